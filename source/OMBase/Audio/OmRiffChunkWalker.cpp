#include "OmRiffChunkWalker.h"

#include "OmWavStructs.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace
{
constexpr uint32_t kHeaderSize = 8;
}

OmRiffChunkWalker::OmRiffChunkWalker(ReadFunction read, uint64_t start, uint64_t end, bool bigEndian)
    : m_Read(std::move(read)), m_Next(start), m_End(end), m_bBigEndian(bigEndian), m_bPadPending(false),
      m_bDone(false), m_bFailed(false)
{
}

bool OmRiffChunkWalker::IsChunkId(uint32_t id)
{
    for (int i = 0; i < 4; ++i)
    {
        const uint32_t c = (id >> (8 * i)) & 0xFF;
        if (c < 0x20 || c > 0x7E)
            return false;
    }
    return true;
}

bool OmRiffChunkWalker::ReadHeader(uint64_t position, uint32_t& id, uint32_t& size, bool& complete)
{
    complete = false;
    if (position > m_End || m_End - position < kHeaderSize)
        return true;
    uint8_t bytes[kHeaderSize];
    uint32_t done = 0;
    if (!m_Read(position, bytes, kHeaderSize, done))
        return false;
    if (done < kHeaderSize)
        return true;
    std::memcpy(&id, bytes, 4);
    std::memcpy(&size, bytes + 4, 4);
    // A file that starts with "RIFX" stores every size big-endian, its own included.
    if (position == 0 && id == OmWavFourCC::RIFX)
        m_bBigEndian = true;
    if (m_bBigEndian)
        size = WavByteSwapHelpers::Swap32(size);
    complete = true;
    return true;
}

bool OmRiffChunkWalker::Next(Chunk& chunk)
{
    if (m_bDone)
        return false;
    uint32_t id = 0;
    uint32_t size = 0;
    bool complete = false;
    uint64_t position = m_Next;
    if (!ReadHeader(position, id, size, complete))
    {
        m_bFailed = m_bDone = true;
        return false;
    }
    if (m_bPadPending && position < m_End)
    {
        // The byte after an odd payload: see the rule in the header.
        const bool zero = complete ? (id & 0xFF) == 0 : true;
        bool skip = zero;
        if (!zero && !IsChunkId(id))
        {
            uint32_t nextId = 0;
            uint32_t nextSize = 0;
            bool nextComplete = false;
            if (!ReadHeader(position + 1, nextId, nextSize, nextComplete))
            {
                m_bFailed = m_bDone = true;
                return false;
            }
            skip = nextComplete && IsChunkId(nextId);
        }
        if (skip)
        {
            ++position;
            if (!ReadHeader(position, id, size, complete))
            {
                m_bFailed = m_bDone = true;
                return false;
            }
        }
    }
    m_bPadPending = false;
    if (!complete)
    {
        m_bDone = true;
        return false;
    }

    const uint64_t payload = position + kHeaderSize;
    chunk.id = id;
    chunk.size = size;
    chunk.header = position;
    chunk.payload = payload;
    chunk.end = payload + size;
    chunk.available = static_cast<uint32_t>(std::min<uint64_t>(size, m_End - payload));

    // The walk goes on after the declared payload, whatever the handler of this chunk read;
    // a chunk that claims more than its parent holds is the last one.
    m_Next = chunk.end;
    m_bPadPending = (size & 1) != 0;
    if (m_Next > m_End)
        m_bDone = true;
    return true;
}
