#pragma once

#include "OMBaseExport.h"

#include "CStdStr.h"
#include "IDataDecipher.h"
#include "OmWavStructs.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vo
{
class Path;
}

// Chunk bits used by ReadChunks, ChunksRead and the writer's WriteChunks.
enum OmWavChunkBits : uint32_t
{
    OmWavChunkFmt = 0x1,
    OmWavChunkData = 0x2,
    OmWavChunkSmpl = 0x4,
    OmWavChunkCue = 0x8,
    OmWavChunkList = 0x10,
    OmWavChunkIrmd = 0x20,
};

// The channel order of a file's samples.
enum OmSourceChannelOrdering
{
    ChannelOrdering_Standard = 0, // standard speaker order; AmbiX for ambisonic content
    ChannelOrdering_FuMa = 2,     // ambisonic channels in FuMa order
};

// The abstract audio-file reader: format, markers, loop and sample streaming.
class OMBASE_EXPORT OmAudioFileReader
{
public:
    virtual ~OmAudioFileReader();

    // Reads the file's chunks as far as the OmWavChunkBits in `flags` ask; false when the file is
    // malformed, a read fails or the format or the audio asked for is missing.
    virtual bool ReadChunks(uint32_t flags) = 0;
    // The OmWavChunkBits of the chunks read so far.
    virtual uint32_t ChunksRead() const = 0;
    // The format record, filled by ReadChunks.
    virtual const WaveFormatExtensible& GetFormat() const = 0;
    // The channel order of the samples.
    virtual OmSourceChannelOrdering GetChannelOrdering() const = 0;
    virtual double GetDuration() const = 0;   // seconds
    virtual double GetLoopStart() const = 0;  // seconds
    virtual double GetLoopEnd() const = 0;    // seconds
    virtual uint64_t GetDataSize() const = 0; // bytes of audio payload
    // The markers with their labels; the label blocks belong to the reader.
    virtual const std::vector<OM_WAVE_MARKER>& GetMarkers() const = 0;
    // First frame of the loop; 0 when the reader has read none.
    virtual uint32_t GetLoopStartFrame() const = 0;
    // Last frame of the loop (inclusive); 0 when the reader has read none.
    virtual uint32_t GetLoopEndFrame() const = 0;
    // Sample frames of the audio.
    virtual uint32_t GetNumFrames() const = 0;
    // Positions the sample stream at `frame`; call it after ReadChunks, before the first read.
    virtual void SeekToAudioFrame(uint32_t frame) = 0;
    // Reads up to `frames` frames at the stream position into `out` (room for frames x channels
    // interleaved floats, full scale +-1) and advances; returns the frames read, 0 at the end.
    virtual uint32_t ReadPCMDataAsFloat32(uint32_t frames, float* out) = 0;

    // Picks a reader by the path's extension (".wav", ".amb" or ".vem", any case) and
    // opens the file. Null for another extension or a file that cannot be opened. The
    // caller owns the reader and still has to call ReadChunks.
    static OmAudioFileReader* Create(const vo::Path& path, IDataDecipher* decipher);
    // The same with the path as UTF-8 text.
    static OmAudioFileReader* Create(const char* path, IDataDecipher* decipher);
#if defined(_WIN32)
    // The same with the path as the system's UTF-16 text (Windows builds).
    static OmAudioFileReader* Create(const wchar_t* path, IDataDecipher* decipher);
#endif

    // What the first bytes of a file say it holds.
    enum ContentKind
    {
        ContentUnknown = 0,
        ContentWav = 1, // "RIFF", "RIFX", "RF64" or "BW64", then "WAVE" at byte 8
        ContentCaf = 2, // "caff" and the rest of the 8-byte CAF file header
    };
    // The number of first bytes that tells every kind apart.
    enum : size_t
    {
        kContentHeadSize = 12
    };
    // The kind of content whose first `size` bytes are `head` (fewer than kContentHeadSize
    // bytes when the file is that short). Null or too few bytes give ContentUnknown.
    static ContentKind GetContentKind(const void* head, size_t size);

    // Picks a reader by the file's first bytes, whatever its name: an OmWavFileReader for
    // ContentWav (the decipher is handed to it), an OmCAFFileReader for ContentCaf (which reads
    // no transformed audio and ignores the decipher). Only a regular file is opened: a
    // directory, a FIFO or a device is refused without waiting, as the readers refuse them.
    // Null for a file that cannot be opened, an unknown kind, or a header the reader refuses.
    // The caller still has to call ReadChunks.
    static std::unique_ptr<OmAudioFileReader> CreateForContent(const vo::Path& path, IDataDecipher* decipher);

    // Converts numFrames x numChannels interleaved samples to float. Supported widths:
    // 16, 24 and 32 bits (32 bits as IEEE floats when isFloat is 1, else as integers).
    // False for any other width, with nothing written.
    static bool ConvertToFloat32(void* src, float* dst, uint32_t bitsPerSample, uint32_t numChannels,
                                 uint32_t isFloat, uint32_t numFrames, bool byteSwapped);

    static const CString s_csOriginalFileExtAmb; // ".amb"
    static const CString s_csOriginalFileExtWav; // ".wav"
    static const CString s_csOriginalFileExtVem; // ".vem"
};
