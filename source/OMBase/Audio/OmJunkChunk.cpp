/*
 * Writes a zero-filled JUNK chunk sized so that, once the data chunk's 8-byte header follows it,
 * the first audio byte falls on a multiple of the alignment. Init only marks the chunk valid;
 * WriteToFile measures the padding from the file's current position, so it must be called just
 * before the data chunk is written.
 */
#include "OmJunkChunk.h"

#include <vector>

OmJunkChunk::OmJunkChunk(uint32_t alignment) : m_Alignment(alignment == 0 ? 1 : alignment) {}

uint32_t OmJunkChunk::GetChunkID()
{
    return OmWavFourCC::JUNK;
}

bool OmJunkChunk::Init(const vo::File& file, OmFormatChunkBase* parent)
{
    OmFormatChunkBase::Init(file, parent);
    m_Header.ckID = OmWavFourCC::JUNK;
    m_Header.ckSize = 0;
    m_bValid = true;
    return true;
}

bool OmJunkChunk::ComputeJunkSize(int64_t position)
{
    // Example with alignment 16 at position 36: 44 % 16 is 12, so junk is needed. r = 52 % 16 = 4,
    // giving a payload of 12. Audio then starts at 36 + 8 + 12 + 8 = 64.
    const int64_t a = m_Alignment;
    if ((position + 8) % a == 0)
    {
        m_Header.ckSize = 0;
        return false;
    }
    const int64_t r = (position + 16) % a;
    m_Header.ckSize = r != 0 ? static_cast<uint32_t>(a - r) : 0;
    return true;
}

OmFormatChunkBase::ErrorCode OmJunkChunk::WriteToFile(const vo::File& file, bool swap)
{
    if (!m_bValid)
        return Error;
    const int64_t position = file.SetFilePointer(0, vo::FilePointerCurrent);
    if (position < 0)
        return Error;
    if (!ComputeJunkSize(position))
        return Success;
    if (!WriteChunkHeader(file, swap))
        return Error;
    // An odd size gets its pad byte like any other chunk, so that readers find
    // the chunk that follows.
    const uint32_t bytes = m_Header.ckSize + (m_Header.ckSize & 1);
    if (bytes == 0)
        return Success;
    const std::vector<uint8_t> zeros(bytes, 0);
    return file.WriteExact(zeros.data(), bytes) ? Success : Error;
}
