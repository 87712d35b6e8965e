#pragma once

#include <cstdint>
#include <functional>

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
        uint32_t available; // payload bytes that lie inside the parent: size clamped to the end
        uint64_t end;       // where the payload ends by its declared size (before any pad byte)
    };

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

    // True for an identifier of four printable ASCII characters, as every chunk identifier is.
    static bool IsChunkId(uint32_t id);

private:
    bool ReadHeader(uint64_t position, uint32_t& id, uint32_t& size, bool& complete);

    ReadFunction m_Read;
    uint64_t m_Next;
    uint64_t m_End;
    bool m_bBigEndian;
    bool m_bPadPending;
    bool m_bDone;
    bool m_bFailed;
};
