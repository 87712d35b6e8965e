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
        StateFileHeader = 0,
        StateChunkHeader = 1,
        StateChunkBody = 2,
        StateDone = 4,
    };

    // The sample-format word: bits 0-5 bits per sample, 6-15 bytes per frame, 16-17 sample type.
    enum SampleType : uint32_t
    {
        SampleTypeInteger = 0,
        SampleTypeFloat = 1,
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

    int GetState() const { return m_State; }
    uint32_t GetSampleRate() const { return m_SampleRate; }
    OmChannelConfig GetChannelConfig() const { return m_ChannelConfig; }
    uint32_t GetSampleFormat() const { return m_SampleFormat; }
    uint32_t GetBitsPerSample() const { return m_SampleFormat & 0x3Fu; }
    uint32_t GetBytesPerFrame() const { return (m_SampleFormat >> 6) & 0x3FFu; }
    uint32_t GetSampleType() const { return (m_SampleFormat >> 16) & 0x3u; }
    int64_t GetDataOffset() const { return m_DataOffset; }
    int64_t GetDataSize() const { return m_DataSize; }
    bool IsBigEndian() const { return m_bBigEndian; }
    int32_t GetMatrixRows() const { return m_MatrixRows; }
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
