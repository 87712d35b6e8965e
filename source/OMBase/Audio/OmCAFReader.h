#pragma once

#include "OMBaseExport.h"

#include "IOmPluginMemAlloc.h"
#include "IOmSimpleStream.h"
#include "OMResult.h"
#include "OmChannelConfig.h"

#include <cstdint>

// Parses the chunks of a Core Audio Format file up to its "data" chunk: the linear-PCM
// format ("desc"), the speaker bitmap ("chan") and an AmbiX conversion matrix ("uuid").
// Every field of a CAF file is big-endian.
class OMBASE_EXPORT OmCAFReader
{
public:
    // Parsing states.
    enum State : int
    {
        StateFileHeader = 0,  // the file header is next
        StateChunkHeader = 1, // a chunk header is next
        StateChunkBody = 2,   // the body of the chunk just read is next
        StateDone = 4,        // the "data" chunk was reached
    };

    // The sample-format word: bits 0-5 bits per sample, 6-15 bytes per frame, 16-17 sample type.
    enum SampleType : uint32_t
    {
        SampleTypeInteger = 0, // integer samples
        SampleTypeFloat = 1,   // IEEE floating-point samples
    };

    // The allocator gives the conversion matrix; it must outlive the parser.
    explicit OmCAFReader(OM::IOmPluginMemAlloc* allocator);
    virtual ~OmCAFReader();

    OmCAFReader(const OmCAFReader&) = delete;
    OmCAFReader& operator=(const OmCAFReader&) = delete;

    // Sets the stream (borrowed; it must outlive the parser) and starts a new parse.
    OMRESULT Init(IOmSimpleStream* stream);
    // Runs the parse to the "data" chunk and leaves the stream at the first sample byte.
    // 1 on success; 2 for a short read, a file that is not CAF version 1, a format other than
    // linear PCM or a malformed chunk; 7 for an AmbiX matrix that does not fit the channels
    // or its chunk, or a second matrix; 52 when the matrix cannot be allocated; or the
    // result of OnUnknownChunk. After a failure the next call parses again from the start.
    OMRESULT ReadChunks();

    // Called with the body of every chunk type the parser does not handle; a result other
    // than 1 ends the parse with that result.
    virtual OMRESULT OnUnknownChunk(void* data, int64_t size);

    // The parsing state, a State value.
    int GetState() const { return m_State; }
    // Sample frames per second, truncated to an integer.
    uint32_t GetSampleRate() const { return m_SampleRate; }
    // The channel configuration of the output: the matrix's rows when there is one.
    OmChannelConfig GetChannelConfig() const { return m_ChannelConfig; }
    // The whole sample-format word (see SampleType).
    uint32_t GetSampleFormat() const { return m_SampleFormat; }
    // Bits per sample, the low six bits of the file's value.
    uint32_t GetBitsPerSample() const { return m_SampleFormat & 0x3Fu; }
    // Bytes per frame as the file stores it (low ten bits).
    uint32_t GetBytesPerFrame() const { return (m_SampleFormat >> 6) & 0x3FFu; }
    // A SampleType value.
    uint32_t GetSampleType() const { return (m_SampleFormat >> 16) & 0x3u; }
    // Absolute stream position of the first sample byte; 0 until "data" is reached.
    int64_t GetDataOffset() const { return m_DataOffset; }
    // Bytes of samples, clamped to the end of the file (a size of -1 runs to it).
    int64_t GetDataSize() const { return m_DataSize; }
    // True when the samples are big-endian (the format's little-endian flag is clear).
    bool IsBigEndian() const { return m_bBigEndian; }
    // Output channels of the AmbiX matrix; 0 without one.
    int32_t GetMatrixRows() const { return m_MatrixRows; }
    // File channels the AmbiX matrix takes; 0 without one.
    int32_t GetMatrixColumns() const { return m_MatrixColumns; }
    // M[j + k * rows] is the weight of file channel k in output channel j; null without a matrix.
    const float* GetMatrix() const { return m_pMatrix; }

private:
    OMRESULT ReadFileHeader();
    OMRESULT ReadChunkHeader();
    OMRESULT ReadChunkBody();
    OMRESULT HandleDesc(const uint8_t* body, uint32_t size);
    void HandleChan(const uint8_t* body, uint32_t size);
    OMRESULT HandleUuid(const uint8_t* body, uint32_t size);
    void Reset();
    void FreeMatrix();

    uint32_t m_ChunkType = 0; // four characters in file order
    int64_t m_ChunkSize = 0;
    OM::IOmPluginMemAlloc* m_pAllocator;
    IOmSimpleStream* m_pStream = nullptr;
    int32_t m_MatrixRows = 0;
    int32_t m_MatrixColumns = 0;
    float* m_pMatrix = nullptr;
    int m_State = StateFileHeader;
    uint32_t m_SampleRate = 0;
    OmChannelConfig m_ChannelConfig;
    uint32_t m_SampleFormat = 0;
    int64_t m_DataOffset = 0;
    int64_t m_DataSize = 0;
    bool m_bBigEndian = true;
    bool m_bHaveDesc = false;
};
