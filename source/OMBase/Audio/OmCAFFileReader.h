#pragma once

#include "OMBaseExport.h"

#include "OmAudioFileReader.h"
#include "OmCAFReader.h"
#include "OmSimpleStreamStdio.h"

#include <cstdint>
#include <vector>

// Reads a linear-PCM CAF file through the audio-file reader interface. An ambisonic file
// with an AmbiX matrix is read as the matrix's output channels.
class OMBASE_EXPORT OmCAFFileReader : public OmAudioFileReader
{
public:
    OmCAFFileReader();
    ~OmCAFFileReader() override;

    OmCAFFileReader(const OmCAFFileReader&) = delete;
    OmCAFFileReader& operator=(const OmCAFFileReader&) = delete;

    // Opens the file (UTF-8 path) and hands it to the parser; nothing is parsed yet.
    bool Open(const char* path);
    // Parses the chunks up to "data" and fills the format; `flags` is not used. On failure
    // GetLastResult tells why.
    bool ReadChunks(uint32_t flags) override;
    // Nothing to do: the file is closed by the destructor.
    void Close() {}

    // The result of the last parse (OmResultSuccess, or the code that ended it).
    OMRESULT GetLastResult() const { return m_LastResult; }
    // The parser, for what the format record cannot hold (data offset, AmbiX matrix).
    const OmCAFReader& GetParser() const { return m_Parser; }
    // Bytes of one frame as stored in the file.
    uint32_t GetFrameSize() const { return m_FrameSize; }

    // Always the format and data bits, whether parsed or not.
    uint32_t ChunksRead() const override { return OmWavChunkFmt | OmWavChunkData; }
    // Channels, rate, block size, bits and channel configuration of the output; wFormatTag,
    // cbSize and wValidBitsPerSample are 0. All zero until ReadChunks succeeds.
    const WaveFormatExtensible& GetFormat() const override { return m_Format; }
    // Always ChannelOrdering_Standard (AmbiX for ambisonic content).
    OmSourceChannelOrdering GetChannelOrdering() const override { return ChannelOrdering_Standard; }
    double GetDuration() const override;
    double GetLoopStart() const override { return 0.0; }
    double GetLoopEnd() const override { return 0.0; }
    uint64_t GetDataSize() const override;
    // Always empty: markers of a CAF file are not read.
    const std::vector<OM_WAVE_MARKER>& GetMarkers() const override;
    // Always 0: loops of a CAF file are not read.
    uint32_t GetLoopStartFrame() const override { return 0; }
    // Always 0: loops of a CAF file are not read.
    uint32_t GetLoopEndFrame() const override { return 0; }
    // Frames of the data chunk; 0 until ReadChunks succeeds.
    uint32_t GetNumFrames() const override;
    // Sets the stream at `frame` of the data chunk (not clamped; a read past the end gives 0
    // frames); ignored until ReadChunks succeeds.
    void SeekToAudioFrame(uint32_t frame) override;
    // Reads up to `frames` frames of the data chunk at the stream's position; returns the
    // frames read (fewer at the end of the data, 0 past it).
    uint32_t ReadPCMDataAsFloat32(uint32_t frames, float* out) override;

#if defined(_WIN32)
    // Open with the path as the system's UTF-16 text (Windows builds).
    bool Open(const wchar_t* path);
#endif

private:
    bool UsesMatrix() const;
    // Forgets the former file and hands the stream to the parser if it opened.
    bool Opened(bool streamOpened);

    OmSimpleStreamStdio m_Stream;
    OmCAFReader m_Parser;
    WaveFormatExtensible m_Format;
    uint32_t m_FrameSize = 0;
    bool m_bParsed = false;
    OMRESULT m_LastResult = OmResultSuccess;
    // File channels of one frame as the conversion sees them.
    uint32_t m_FileChannels = 0;
    // Converted file channels before the matrix is applied, reused between reads.
    std::vector<float> m_MatrixInput;
};
