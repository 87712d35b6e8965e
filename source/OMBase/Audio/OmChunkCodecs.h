#pragma once

// The payloads of the small metadata chunks, "cue ", "LIST" of type "adtl" and "smpl", decoded
// from a file's bytes into the records of OmWavStructs.h and encoded back. The reader, the
// writer and the chunk classes all go through these codecs, so that each payload is laid out,
// byte-swapped and checked in one place. The three live in one file because they are small and
// share the byte-order plumbing (OmChunkBytes, OmLoad32).
//
// The byte order is a flag: `bigEndian` true for a "RIFX" file. Records are in host order,
// which is little-endian on every platform the library supports, so a big-endian payload is
// converted with the record's WavByteSwapHelpers::Convert. A count or size read from a file is
// checked against the bytes that hold the records by division, never by multiplying it out.

#include "OmRiffChunkWalker.h"
#include "OmWavStructs.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// Bytes of one or more chunks in a file's byte order, assembled in memory before they are
// written with one call.
class OmChunkBytes
{
public:
    explicit OmChunkBytes(bool bigEndian) : m_bBigEndian(bigEndian) {}

    // Four characters, never swapped.
    void Id(uint32_t fourcc) { Raw(&fourcc, 4); }
    void U16(uint16_t v);
    void U32(uint32_t v);
    // A chunk header: identifier and payload size.
    void Header(uint32_t id, uint32_t size)
    {
        Id(id);
        U32(size);
    }
    void Raw(const void* data, size_t size);
    void Zero(size_t size) { m_Bytes.insert(m_Bytes.end(), size, 0); }

    bool IsBigEndian() const { return m_bBigEndian; }
    const uint8_t* Data() const { return m_Bytes.data(); }
    size_t Size() const { return m_Bytes.size(); }

private:
    bool m_bBigEndian;
    std::vector<uint8_t> m_Bytes;
};

// The 32-bit integer stored at `bytes` in the given byte order.
uint32_t OmLoad32(const uint8_t* bytes, bool bigEndian);

// "cue ": a uint32 count, then that many 24-byte WAV_CUE records.
namespace OmCueCodec
{
constexpr uint32_t kCountSize = 4;
constexpr uint32_t kRecordSize = sizeof(WAV_CUE);

// The count that opens a payload (its first kCountSize bytes).
uint32_t DecodeCount(const uint8_t* bytes, bool bigEndian);
// How many of `count` cue points a payload of `payloadSize` bytes holds whole.
uint32_t RecordsHeld(uint32_t count, uint64_t payloadSize);
// One cue point from kRecordSize bytes. The chunk code is never swapped.
WAV_CUE DecodeRecord(const uint8_t* bytes, bool bigEndian);

// The payload size of `count` cue points; false when it does not fit a chunk's 32-bit size.
bool PayloadSize(size_t count, uint32_t& size);
// The payload: the count, then the cue points. The caller has checked PayloadSize.
void Encode(const WAV_CUE* cues, size_t count, OmChunkBytes& out);
} // namespace OmCueCodec

// "LIST" of type "adtl": the list type, then sub-chunks; every "labl" sub-chunk holds a uint32 cue
// identifier and the label's text, followed by a pad byte when the sub-chunk's size is odd.
namespace OmLabelCodec
{
constexpr uint32_t kListTypeSize = 4;
// A "labl" sub-chunk's header and cue identifier.
constexpr uint32_t kLabelOverhead = 12;

// One label as it lies in a list (decoding) or is to be written (encoding).
struct Label
{
    uint32_t cueId;
    const char* text; // while decoding, valid during the call that hands the label over
    uint32_t size;    // bytes at `text`
    bool complete;    // decoding: the whole text the sub-chunk declares lies inside the list
};

// Bytes a "labl" sub-chunk with `textSize` bytes of text takes in the list, pad byte included.
constexpr uint64_t SubChunkSize(uint32_t textSize)
{
    return kLabelOverhead + uint64_t(textSize) + (textSize & 1);
}

// True when a list payload's first kListTypeSize bytes name a label list ("adtl").
bool IsLabelList(const uint8_t* bytes);

// Walks the sub-chunks that follow the list type, at [start, end) of the file that `read`
// reads, with the one chunk walker (pad bytes as it decides). Each "labl" sub-chunk that holds
// at least its cue identifier inside the list goes to `onLabel` in file order, its text read
// into a buffer as large as the bytes the list really has for it (a sub-chunk that runs past
// the list is cut there, `complete` false, and is the last one). `onLabel` returns false to stop
// the walk. Other sub-chunks are passed over. False when a read failed.
bool Decode(const OmRiffChunkWalker::ReadFunction& read, uint64_t start, uint64_t end, bool bigEndian,
            const std::function<bool(const Label&)>& onLabel);

// The payload size of a list holding `labels`, as a 64-bit count for the caller to check.
uint64_t PayloadSize(const std::vector<Label>& labels);
// The payload: "adtl", then one "labl" per label in vector order.
void Encode(const std::vector<Label>& labels, OmChunkBytes& out);
} // namespace OmLabelCodec

// "smpl": a 36-byte SAMPLER, then SAMPLER_LOOP records of 24 bytes. This library reads the first
// loop and writes exactly one.
namespace OmSamplerCodec
{
constexpr uint32_t kSamplerSize = sizeof(SAMPLER);
constexpr uint32_t kLoopSize = sizeof(SAMPLER_LOOP);
// The payload as written: the sampler header and one loop.
constexpr uint32_t kPayloadSize = kSamplerSize + kLoopSize;

SAMPLER DecodeSampler(const uint8_t* bytes, bool bigEndian);
SAMPLER_LOOP DecodeLoop(const uint8_t* bytes, bool bigEndian);
void EncodeSampler(const SAMPLER& sampler, OmChunkBytes& out);
void EncodeLoop(const SAMPLER_LOOP& loop, OmChunkBytes& out);
} // namespace OmSamplerCodec
