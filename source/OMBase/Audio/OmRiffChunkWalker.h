#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

// Walks the chunks of one level of a RIFF container: the chunks of a file after its 12-byte
// header, or the sub-chunks of a list. It reads each 8-byte chunk header, distrusts the size
// it declares (the payload is clamped to the parent and to the file) and alone decides where
// the next header starts, so that a handler never moves the walk, whatever it reads.
//
// The pad byte rule, the one place it is written down: after a payload of odd size the next
// header starts one byte further on when that byte is zero (the pad byte) or when it is not
// zero but only the header one byte on has a chunk identifier (a pad byte holding garbage, as
// peers accept); otherwise the writer left the pad byte out and the next header starts right
// after the payload.
//
// Files past 4 GiB ("RF64", "BW64") put 0xFFFFFFFF in a 32-bit size that does not fit and keep
// the real size in the "ds64" chunk that opens the file: ReadLargeSizes reads it and the walk
// then takes the 64-bit size of "data" (and of any chunk its table lists) in place of the
// 0xFFFFFFFF. Those sizes are distrusted like any other: clamped to the parent and the file.
class OmRiffChunkWalker
{
public:
    // Reads up to `size` bytes at absolute file position `position` into `buffer`; `done`
    // receives the count. False when the read itself failed.
    using ReadFunction = std::function<bool(uint64_t position, void* buffer, uint32_t size, uint32_t& done)>;

    struct Chunk
    {
        uint32_t id;        // the four characters in file order
        uint32_t size;      // the declared payload size, in host order
        uint64_t header;    // absolute position of the chunk header
        uint64_t payload;   // absolute position of the first payload byte
        uint32_t available; // payload bytes that lie inside the parent: length clamped to the end
                            // (and to 0xFFFFFFFF)
        uint64_t end;       // where the payload ends by its length (before any pad byte)
        uint64_t length;    // the payload size: `size`, or the 64-bit size from "ds64" when
                            // `size` is 0xFFFFFFFF and "ds64" gives one for this chunk
    };

    // The sizes an "RF64" or "BW64" file keeps in its "ds64" chunk, in host order.
    struct LargeSizes
    {
        uint64_t riffSize;    // the RIFF size: the file length - 8
        uint64_t dataSize;    // the payload size of "data"
        uint64_t sampleCount; // sample frames in "data"
    };
    // The file header identifiers of the 64-bit forms, both little-endian.
    static bool IsLargeFileId(uint32_t id);

    // Walks from `start` (the first header) to `end` (the end of the parent, exclusive; the
    // caller clamps it to the file). `bigEndian`: the sizes are stored big-endian ("RIFX");
    // a walk over a whole file (start 0) finds that out from the file header itself.
    OmRiffChunkWalker(ReadFunction read, uint64_t start, uint64_t end, bool bigEndian);

    // Reads the next chunk header. False at the end of the parent, when the header does not
    // fit before it, after a chunk whose declared size runs past it, or when a read failed
    // (Failed() tells which). Every call continues after the chunk returned by the previous one.
    bool Next(Chunk& chunk);
    bool Failed() const { return m_bFailed; }
    // Where the next header is looked for (before the pad byte rule is applied).
    uint64_t Position() const { return m_Next; }
    bool IsBigEndian() const { return m_bBigEndian; }

    // Reads the next chunk, which must be "ds64" with at least its three sizes, and takes its
    // sizes for the rest of the walk. False (nothing taken) for any other chunk, a "ds64" too
    // small for its fields, or a failed read; the walk then stands after that chunk.
    bool ReadLargeSizes(LargeSizes& sizes);
    // The 64-bit payload size of chunk `id` for a header whose 32-bit size is 0xFFFFFFFF.
    void SetLargeSize(uint32_t id, uint64_t size);

    // True for an identifier of four printable ASCII characters, as every chunk identifier is.
    static bool IsChunkId(uint32_t id);

private:
    bool ReadHeader(uint64_t position, uint32_t& id, uint32_t& size, bool& complete);
    uint64_t LengthOf(uint32_t id, uint32_t size) const;

    ReadFunction m_Read;
    uint64_t m_Next;
    uint64_t m_End;
    bool m_bBigEndian;
    bool m_bPadPending;
    bool m_bDone;
    bool m_bFailed;
    std::vector<std::pair<uint32_t, uint64_t>> m_LargeSizes; // chunk identifier, 64-bit size
};
