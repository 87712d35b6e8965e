/*
 * Converts the payloads of "cue ", "adtl" label lists and "smpl" chunks between a file's bytes and
 * host-order records. OmChunkBytes appends values to one growing vector, swapping integers only
 * for a big-endian file, and whole records are copied with memcpy and then swapped by
 * WavByteSwapHelpers::Convert. Label lists are walked with OmRiffChunkWalker through the caller's
 * read function, each label's text loaded into one reused buffer.
 */
#include "OmChunkCodecs.h"

#include <cstring>
#include <new>

// ---------------------------------------------------------------------------
// Byte order

void OmChunkBytes::U16(uint16_t v)
{
    // Values arrive in host order, so only a big-endian target needs the swap before the raw bytes
    // are appended.
    if (m_bBigEndian)
        v = WavByteSwapHelpers::Swap16(v);
    Raw(&v, 2);
}

void OmChunkBytes::U32(uint32_t v)
{
    if (m_bBigEndian)
        v = WavByteSwapHelpers::Swap32(v);
    Raw(&v, 4);
}

void OmChunkBytes::Raw(const void* data, size_t size)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    m_Bytes.insert(m_Bytes.end(), p, p + size);
}

uint32_t OmLoad32(const uint8_t* bytes, bool bigEndian)
{
    uint32_t v = 0;
    // memcpy reads the four bytes at any offset in a payload, with no alignment needed.
    std::memcpy(&v, bytes, 4);
    return bigEndian ? WavByteSwapHelpers::Swap32(v) : v;
}

namespace
{
// A packed record from its bytes in the file, converted to host order.
template <typename Record>
Record DecodeRecordAs(const uint8_t* bytes, bool bigEndian)
{
    Record record;
    std::memcpy(&record, bytes, sizeof record);
    if (bigEndian)
        WavByteSwapHelpers::Convert(record);
    return record;
}

// A packed record appended in the file's byte order.
template <typename Record>
void EncodeRecordAs(Record record, OmChunkBytes& out)
{
    // The record is a by-value copy, so swapping it leaves the caller's record unchanged.
    if (out.IsBigEndian())
        WavByteSwapHelpers::Convert(record);
    out.Raw(&record, sizeof record);
}
} // namespace

// ---------------------------------------------------------------------------
// "cue "

uint32_t OmCueCodec::DecodeCount(const uint8_t* bytes, bool bigEndian)
{
    return OmLoad32(bytes, bigEndian);
}

uint32_t OmCueCodec::RecordsHeld(uint32_t count, uint64_t payloadSize)
{
    // A payload of at most the count's four bytes holds no records, and the check keeps the
    // subtraction below from wrapping.
    if (payloadSize <= kCountSize)
        return 0;
    // Example: count 10 in an 86-byte payload gives (86 - 4) / 24 = 3 whole records, so 3 is
    // returned.
    const uint64_t held = (payloadSize - kCountSize) / kRecordSize;
    return count < held ? count : static_cast<uint32_t>(held);
}

WAV_CUE OmCueCodec::DecodeRecord(const uint8_t* bytes, bool bigEndian)
{
    return DecodeRecordAs<WAV_CUE>(bytes, bigEndian);
}

bool OmCueCodec::PayloadSize(size_t count, uint32_t& size)
{
    // Dividing bounds the count without overflow: (0xFFFFFFFF - 4) / 24 = 178956970 cue points
    // still fit the 32-bit size.
    if (count > (0xFFFFFFFFu - kCountSize) / kRecordSize)
        return false;
    size = kCountSize + static_cast<uint32_t>(count) * kRecordSize;
    return true;
}

void OmCueCodec::Encode(const WAV_CUE* cues, size_t count, OmChunkBytes& out)
{
    out.U32(static_cast<uint32_t>(count));
    for (size_t i = 0; i < count; ++i)
        EncodeRecordAs(cues[i], out);
}

// ---------------------------------------------------------------------------
// "LIST" / "adtl"

bool OmLabelCodec::IsLabelList(const uint8_t* bytes)
{
    uint32_t type = 0;
    // Identifiers are compared in file order, never swapped.
    std::memcpy(&type, bytes, 4);
    return type == OmWavFourCC::ADTL;
}

bool OmLabelCodec::Decode(const OmRiffChunkWalker::ReadFunction& read, uint64_t start, uint64_t end,
                          bool bigEndian, const std::function<bool(const Label&)>& onLabel)
{
    OmRiffChunkWalker walker(read, start, end, bigEndian);
    OmRiffChunkWalker::Chunk sub;
    std::vector<uint8_t> bytes;
    while (walker.Next(sub))
    {
        // A "labl" needs its 4-byte cue identifier both declared and actually present inside the
        // list.
        if (sub.id != OmWavFourCC::LABL || sub.size < 4 || sub.available < 4)
            continue;
        // The walker has clamped `available` to the list, which its caller clamped to the file.
        try
        {
            // A huge `available` could make the resize throw; that becomes a failed decode
            // instead.
            bytes.resize(sub.available);
        }
        catch (const std::bad_alloc&)
        {
            return false;
        }
        uint32_t done = 0;
        if (!read(sub.payload, bytes.data(), sub.available, done) || done != sub.available)
            return false;
        // The text points into `bytes`, which the next resize may move, so it stays valid only
        // during onLabel.
        const Label label{OmLoad32(bytes.data(), bigEndian), reinterpret_cast<const char*>(bytes.data()) + 4,
                          sub.available - 4, sub.available >= sub.size};
        // A stop asked for by the callback still counts as success.
        if (!onLabel(label))
            return true;
    }
    return !walker.Failed();
}

uint64_t OmLabelCodec::PayloadSize(const std::vector<Label>& labels)
{
    uint64_t size = kListTypeSize;
    // Summed in 64 bits so that many labels cannot wrap.
    for (const Label& label : labels)
        size += SubChunkSize(label.size);
    return size;
}

void OmLabelCodec::Encode(const std::vector<Label>& labels, OmChunkBytes& out)
{
    out.Id(OmWavFourCC::ADTL);
    for (const Label& label : labels)
    {
        // The size counts the cue identifier but not the pad byte: 5 bytes of text give size 9 and
        // 18 bytes in all, matching SubChunkSize(5).
        out.Header(OmWavFourCC::LABL, label.size + 4);
        out.U32(label.cueId);
        out.Raw(label.text, label.size);
        if (label.size & 1)
            out.Zero(1);
    }
}

// ---------------------------------------------------------------------------
// "smpl"

SAMPLER OmSamplerCodec::DecodeSampler(const uint8_t* bytes, bool bigEndian)
{
    return DecodeRecordAs<SAMPLER>(bytes, bigEndian);
}

SAMPLER_LOOP OmSamplerCodec::DecodeLoop(const uint8_t* bytes, bool bigEndian)
{
    return DecodeRecordAs<SAMPLER_LOOP>(bytes, bigEndian);
}

void OmSamplerCodec::EncodeSampler(const SAMPLER& sampler, OmChunkBytes& out)
{
    EncodeRecordAs(sampler, out);
}

void OmSamplerCodec::EncodeLoop(const SAMPLER_LOOP& loop, OmChunkBytes& out)
{
    EncodeRecordAs(loop, out);
}
