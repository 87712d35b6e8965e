#include "OmRiffChunkWalker.h"

#include "OmWavStructs.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace
{
constexpr uint32_t kHeaderSize = 8;
// The three 64-bit sizes and the table length of "ds64"; the table follows.
constexpr uint32_t kDs64Fixed = 28;
constexpr uint32_t kDs64Sizes = 24;
constexpr uint32_t kDs64Entry = 12; // chunk identifier, 64-bit size
// A table lists the few chunks besides "data" that passed 4 GiB; longer tables are read this far.
constexpr uint32_t kMaxTableEntries = 64;

uint64_t Load64(const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}
} // namespace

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

bool OmRiffChunkWalker::IsLargeFileId(uint32_t id)
{
    return id == OmWavFourCC::RF64 || id == OmWavFourCC::BW64;
}

void OmRiffChunkWalker::SetLargeSize(uint32_t id, uint64_t size)
{
    for (auto& entry : m_LargeSizes)
        if (entry.first == id)
        {
            entry.second = size;
            return;
        }
    m_LargeSizes.emplace_back(id, size);
}

uint64_t OmRiffChunkWalker::LengthOf(uint32_t id, uint32_t size) const
{
    if (size == 0xFFFFFFFFu)
        for (const auto& entry : m_LargeSizes)
            if (entry.first == id)
                return entry.second;
    return size;
}

bool OmRiffChunkWalker::ReadLargeSizes(LargeSizes& sizes)
{
    Chunk chunk;
    if (!Next(chunk) || chunk.id != OmWavFourCC::DS64 || chunk.size < kDs64Sizes ||
        chunk.available < kDs64Sizes)
        return false;
    uint8_t fixed[kDs64Fixed] = {};
    const uint32_t wanted = std::min<uint32_t>(chunk.available, kDs64Fixed);
    uint32_t done = 0;
    if (!m_Read(chunk.payload, fixed, wanted, done) || done < kDs64Sizes)
        return false;
    sizes.riffSize = Load64(fixed);
    sizes.dataSize = Load64(fixed + 8);
    sizes.sampleCount = Load64(fixed + 16);
    SetLargeSize(OmWavFourCC::DATA, sizes.dataSize);
    if (done < kDs64Fixed)
        return true;
    // The table: only the entries that lie inside the chunk, and no more than a few.
    uint32_t count = 0;
    std::memcpy(&count, fixed + kDs64Sizes, 4);
    count = std::min(count, (chunk.available - kDs64Fixed) / kDs64Entry);
    count = std::min(count, kMaxTableEntries);
    uint8_t table[kMaxTableEntries * kDs64Entry];
    if (count > 0 &&
        (!m_Read(chunk.payload + kDs64Fixed, table, count * kDs64Entry, done) || done < count * kDs64Entry))
        return true;
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t id = 0;
        std::memcpy(&id, table + i * kDs64Entry, 4);
        // "data" comes from the fixed field, whatever a table says.
        if (id != OmWavFourCC::DATA)
            SetLargeSize(id, Load64(table + i * kDs64Entry + 4));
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
    const uint64_t length = LengthOf(id, size);
    chunk.length = length;
    // A 64-bit size is clamped before it is added, so that the end cannot wrap.
    chunk.end = payload + std::min<uint64_t>(length, ~uint64_t(0) - payload);
    chunk.available =
        static_cast<uint32_t>(std::min<uint64_t>(std::min<uint64_t>(length, m_End - payload), 0xFFFFFFFFu));

    // The walk goes on after the declared payload, whatever the handler of this chunk read;
    // a chunk that claims more than its parent holds is the last one.
    m_Next = chunk.end;
    m_bPadPending = (length & 1) != 0;
    if (m_Next > m_End)
        m_bDone = true;
    return true;
}
