/*
 * Reads a chunk's cue-point records into host-order memory, lets callers add, trim, shift, rescale
 * and sort them, and writes them back. Init decodes the count and records through the base class's
 * bounded payload reads. It also records the highest identifier so that AddCue can hand out fresh
 * ones. Each edit keeps m_Header.ckSize in step with the record count. UpdateCueInfo rewrites in
 * place, which the base class refuses once that size differs from the size found in the file, so
 * an add or trim done first makes it fail.
 */
#include "OmCueChunk.h"

#include "OmChunkCodecs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

uint32_t OmScalePosition(uint32_t position, double ratio)
{
    double x = static_cast<double>(position) * ratio;
    // Rounds half away from zero: 2.5 gives 3 and -2.5 gives -3. A result can only be negative
    // when ratio is negative.
    x = x >= 0 ? std::floor(x + 0.5) : std::ceil(x - 0.5);
    // Converting a negative, undefined or too large value to an integer is
    // undefined; clamp to the 32-bit range first.
    if (!(x >= 0))
        return 0;
    // Any value from 4294967295.0 upward, infinity included, maps to the largest index.
    if (x >= 4294967295.0)
        return 0xFFFFFFFFu;
    return static_cast<uint32_t>(x);
}

uint32_t OmScaleFramePosition(uint32_t position, double ratio, unsigned numFrames)
{
    const uint32_t p = OmScalePosition(position, ratio);
    if (p < numFrames)
        return p;
    // A position past the end lands on the last frame: numFrames 100 and p 150 give 99. With no
    // frames the result is 0.
    return numFrames == 0 ? 0 : numFrames - 1;
}

OmCueChunk::OmCueChunk() : m_HighestId(0) {}

uint32_t OmCueChunk::GetChunkID()
{
    return OmWavFourCC::CUE;
}

void OmCueChunk::Reset()
{
    OmFormatChunkBase::Reset();
    m_Cues.clear();
    m_HighestId = 0;
}

bool OmCueChunk::Init(const vo::File& file, OmFormatChunkBase* parent)
{
    m_Cues.clear();
    m_HighestId = 0;
    if (!OmFormatChunkBase::Init(file, parent))
    {
        m_Header.ckSize = 0;
        return false;
    }
    // The base Init marked the chunk valid; it stays invalid until its records are decoded.
    m_bValid = false;

    uint8_t countBytes[OmCueCodec::kCountSize];
    uint32_t count = 0;
    // When the count cannot be read, count stays 0 and Init fails below.
    if (ReadPayload(countBytes, sizeof countBytes, 0) == sizeof countBytes)
        count = OmCueCodec::DecodeCount(countBytes, m_bSwap);

    // The count is trusted only as far as the chunk holds records. A record that the end of
    // the chunk cuts short is kept too, its missing bytes zero.
    const uint32_t available = GetAvailableSize();
    const uint32_t whole = OmCueCodec::RecordsHeld(count, available);
    uint64_t wanted = uint64_t(whole) * OmCueCodec::kRecordSize;
    // When the declared count exceeds the whole records present, everything after the count is
    // read, so a trailing fragment becomes one more record.
    if (count > whole && available > OmCueCodec::kCountSize)
        wanted = available - OmCueCodec::kCountSize;
    std::vector<uint8_t> bytes(static_cast<size_t>(wanted));
    const uint32_t got =
        wanted == 0 ? 0 : ReadPayload(bytes.data(), static_cast<uint32_t>(wanted), OmCueCodec::kCountSize);
    const uint32_t records = got / OmCueCodec::kRecordSize;
    const bool partial = (got % OmCueCodec::kRecordSize) != 0;
    m_Cues.reserve(records + (partial ? 1 : 0));
    for (uint32_t i = 0; i < records; ++i)
        m_Cues.push_back(
            OmCueCodec::DecodeRecord(bytes.data() + size_t(i) * OmCueCodec::kRecordSize, m_bSwap));
    if (partial)
    {
        // Zero-filled so that the fields missing from the fragment decode as 0.
        uint8_t last[OmCueCodec::kRecordSize] = {};
        std::memcpy(last, bytes.data() + size_t(records) * OmCueCodec::kRecordSize,
                    got % OmCueCodec::kRecordSize);
        m_Cues.push_back(OmCueCodec::DecodeRecord(last, m_bSwap));
    }
    for (const WAV_CUE& cue : m_Cues)
        m_HighestId = std::max(m_HighestId, cue.dwName);

    uint32_t size = 0;
    // Fails for a zero count, for no readable record, or when PayloadSize rejects the record
    // count.
    if (count == 0 || m_Cues.empty() || !OmCueCodec::PayloadSize(m_Cues.size(), size))
    {
        m_Cues.clear();
        m_HighestId = 0;
        m_Header.ckSize = 0;
        return false;
    }
    // Sized for what was read, so that the chunk is written back consistently.
    m_Header.ckSize = size;
    m_bValid = true;
    return true;
}

OmFormatChunkBase::ErrorCode OmCueChunk::WriteToFile(const vo::File& file, bool swap)
{
    if (!m_bValid || !WriteChunkHeader(file, swap))
        return Error;
    OmChunkBytes payload(swap);
    OmCueCodec::Encode(m_Cues.data(), m_Cues.size(), payload);
    return WriteBytes(file, payload.Data(), static_cast<uint32_t>(payload.Size()));
}

void OmCueChunk::GetCuesVector(std::vector<WAV_CUE>& cues) const
{
    cues = m_Cues;
}

uint32_t OmCueChunk::AddCue(uint32_t position)
{
    // Pre-increment, so the first cue of an empty chunk gets identifier 1.
    const uint32_t id = ++m_HighestId;
    m_Cues.push_back(WAV_CUE{id, position, OmWavFourCC::DATA, 0, 0, position});
    m_Header.ckSize += sizeof(WAV_CUE);
    if (!m_bValid)
    {
        m_Header.ckID = OmWavFourCC::CUE;
        // The first cue of a chunk that was not found also accounts for the 4-byte count field.
        m_Header.ckSize += 4;
        m_bValid = true;
    }
    return id;
}

void OmCueChunk::TrimCues(uint32_t start, uint32_t length, std::function<void(uint32_t)> onRemoved)
{
    for (size_t i = 0; i < m_Cues.size();)
    {
        const uint32_t p = m_Cues[i].dwPosition;
        // The unsigned difference keeps positions in [start, start + length] inclusive: with start
        // 100 and length 50, 150 is kept as 50 and 151 is removed.
        if (p < start || p - start > length)
        {
            const uint32_t id = m_Cues[i].dwName;
            // i is not advanced, so the element moved into slot i is examined next.
            m_Cues.erase(m_Cues.begin() + static_cast<std::ptrdiff_t>(i));
            m_Header.ckSize -= sizeof(WAV_CUE);
            if (onRemoved)
                onRemoved(id);
        }
        else
        {
            m_Cues[i].dwPosition = p - start;
            ++i;
        }
    }
}

void OmCueChunk::AdjustCuesPosition(uint32_t offset, uint32_t granularity, uint32_t maxPosition)
{
    const uint64_t g = granularity == 0 ? 1 : granularity;
    for (WAV_CUE& cue : m_Cues)
    {
        uint64_t d = static_cast<uint64_t>(cue.dwPosition) + offset;
        const uint64_t r = d % g;
        if (r != 0)
        {
            // Snaps to the nearest multiple, with ties going down: with g 4, d 10 becomes 8 and d
            // 11 becomes 12. Only snapped values are clamped to maxPosition; an aligned value past
            // 32 bits becomes maxPosition.
            d = r > g / 2 ? d - r + g : d - r;
            d = std::min<uint64_t>(d, maxPosition);
        }
        else if (d > 0xFFFFFFFFull)
        {
            d = maxPosition;
        }
        cue.dwPosition = static_cast<uint32_t>(d);
        cue.dwSampleOffset = static_cast<uint32_t>(d);
    }
}

OmFormatChunkBase::ErrorCode OmCueChunk::UpdateCueInfo(double ratio, unsigned numFrames, bool swap)
{
    if (!m_bValid)
        return Error;
    for (WAV_CUE& cue : m_Cues)
    {
        const uint32_t p = OmScaleFramePosition(cue.dwPosition, ratio, numFrames);
        cue.dwPosition = p;
        cue.dwSampleOffset = p;
    }
    return RewriteInPlace(swap);
}

void OmCueChunk::SortCues()
{
    // Stable, so cues at equal positions keep their relative order.
    std::stable_sort(m_Cues.begin(), m_Cues.end(),
                     [](const WAV_CUE& a, const WAV_CUE& b) { return a.dwPosition < b.dwPosition; });
}
