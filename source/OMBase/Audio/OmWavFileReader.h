#pragma once

#include "OMBaseExport.h"

#include "OmAudioFileReader.h"
#include "voFile.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class OmRiffChunkWalker;

// Reads the format, markers, labels, loop points, impulse-response metadata and samples
// of a WAV file ("RIFF" or "RIFX") in one forward pass over its chunks, then streams the
// samples as 32-bit floats or 16-bit integers.
//
// Files past 4 GiB in their 64-bit forms ("RF64", "BW64": little-endian, a "ds64" chunk right
// after the file header) are read the same way: wherever a 32-bit size holds 0xFFFFFFFF, the
// size comes from "ds64". A 64-bit file without a usable "ds64" is refused by Open.
//
// A recording whose writer was stopped before it patched the header (a crash, a power cut) is
// read as far as its samples reached the file: a RIFF size of 0 is taken to run to the end of
// the file, and a "data" chunk that declares 0 bytes and is the last chunk of the file runs to
// the end of the file, in whole frames (as the CAF reader reads an audio size of -1). A 0-byte
// "data" chunk followed by another chunk stays empty.
class OMBASE_EXPORT OmWavFileReader : public OmAudioFileReader
{
public:
    OmWavFileReader();
    ~OmWavFileReader() override;

    OmWavFileReader(const OmWavFileReader&) = delete;
    OmWavFileReader& operator=(const OmWavFileReader&) = delete;

    // Opens the file and checks its 12-byte header. No chunk is read yet.
    bool Open(const vo::Path& path);
    // Walks the chunks from where the last walk stopped until every chunk kind in
    // `flags` has been read. True when the "fmt " and "data" bits asked for were found.
    // Label blocks handed out by GetMarkers() stay valid until Close, even when a later
    // call replaces a marker's label.
    bool ReadChunks(uint32_t flags) override;
    // Closes the file and frees the markers and their labels; the chunks-read mask, data size
    // and data offset become 0. Format, loop and metadata stay as they were.
    void Close();

    uint32_t ChunksRead() const override { return m_ChunksRead; }
    // The format, in host order, as the compact record.
    const WaveFormatExtensible& GetFormat() const override { return m_Format; }
    // Channels per frame, from the format.
    uint16_t GetNumChannels() const { return m_Format.nChannels; }
    // FuMa for an ambisonic (B-format) file, else standard.
    OmSourceChannelOrdering GetChannelOrdering() const override { return m_ChannelOrdering; }
    // The words of the last "irmd" chunk read, in host order, kept by Close and Open; 0 before any.
    const OmWAVStructs::IRMETADATA& GetIRMetaData() const { return m_IRMetaData; }
    // One marker per cue identifier, in the order first met in "cue " or "labl", with its label
    // when there is one.
    const std::vector<OM_WAVE_MARKER>& GetMarkers() const override { return m_Markers; }
    // The number of markers.
    uint32_t GetNumMarkers() const { return static_cast<uint32_t>(m_Markers.size()); }
    // True when the samples are IEEE floats.
    bool IsFloat() const { return m_bFloat; }

    uint64_t GetDataSize() const override { return m_DataSize; }
    // At most 0xFFFFFFFF; GetNumFrames64 counts every frame of a larger file.
    uint32_t GetNumFrames() const override;
    // Whole frames of the data: data size / block size (0 without a block size).
    uint64_t GetNumFrames64() const;
    double GetDuration() const override;

    // First frame of the last "smpl" loop read, kept by Close and Open; 0 before any.
    uint32_t GetLoopStartFrame() const override { return m_LoopStartFrame; }
    // Last frame (inclusive) of the last "smpl" loop read, kept by Close and Open; 0 before any.
    uint32_t GetLoopEndFrame() const override { return m_LoopEndFrame; }
    double GetLoopStart() const override;
    double GetLoopEnd() const override;

    // Positions the sample stream at `frame` (clamped to the end of the data).
    void SeekToAudioFrame(uint32_t frame) override;
    // Reads up to `frames` whole frames at the current position; returns the frames read.
    uint32_t ReadPCMDataAsFloat32(uint32_t frames, float* out) override;
    // The same as 16-bit integers: 16-bit samples as they are; 24-bit and 32-bit integers
    // truncated to their most significant 16 bits; floats limited to [-1, 1] and scaled by 32767,
    // truncated. Other widths read nothing.
    uint32_t ReadPCMDataAsInt16(uint32_t frames, int16_t* out);
    // Points `out` into the read buffer at the payload bytes [position, position + size)
    // (relative to the data offset); `bytes` receives how many are there.
    void ReadDataFromFile(uint32_t position, uint32_t size, uint8_t*& out, uint32_t& bytes);

    // At most 0xFFFFFFFF; GetCurrentDataPos64 past 4 GiB.
    uint32_t GetCurrentDataPos() const
    {
        return static_cast<uint32_t>(std::min<uint64_t>(m_CurrentDataPos, 0xFFFFFFFFu));
    }
    // Byte position of the next sample read, relative to the data offset; 0xFFFFFFFF after Close.
    uint64_t GetCurrentDataPos64() const { return m_CurrentDataPos; }
    // File position of the first audio byte (after the 16-byte header of enciphered audio); 0
    // until "data" is read and after Close.
    uint32_t GetDataOffset() const { return m_DataOffset; }
    // True for a big-endian ("RIFX") file.
    bool IsByteSwapped() const { return m_bByteSwapped; }
    // The file header's identifier: "RIFF", "RIFX", "RF64" or "BW64" (0 before Open).
    uint32_t GetHeaderId() const { return m_HeaderId; }
    // True for the 64-bit forms, "RF64" and "BW64".
    bool IsLargeFile() const { return m_bLargeFile; }
    // The RIFF size the header gives (from "ds64" in a 64-bit file), not clamped to the file.
    uint64_t GetRiffSize() const { return m_RiffSize; }
    // True once the decipher has recognised an audio payload's header; the samples are then
    // deciphered as they are read. Neither Close nor Open clears it.
    bool IsEncrypted() const { return m_bEncrypted; }
    // The transform for enciphered audio (borrowed; may be null), used from the next ReadChunks.
    void SetDataDecipher(IDataDecipher* decipher) { m_pDecipher = decipher; }

private:
    bool ReadAt(uint64_t position, void* buffer, uint32_t size, uint32_t& done);
    bool ReadExactAt(uint64_t position, void* buffer, uint32_t size);
    // Points `out` at the file bytes [from, from + size) in the read-ahead window, moving and
    // refilling the window as needed; `bytes` is how many of them the file holds.
    bool ReadThroughWindow(uint64_t from, uint32_t size, uint8_t*& out, uint32_t& bytes);
    bool HandleFormat(uint64_t payload, uint32_t size);
    // The end of the RIFF data the walk goes to.
    uint64_t EndOfRiffData() const;
    // True when nothing that looks like a chunk header starts at `payload` before `end`.
    bool IsLastChunk(uint64_t payload, uint64_t end);
    // True when the data chunk was taken to run to the end of the file (see the class comment).
    bool HandleData(uint64_t payload, uint64_t& size);
    void ReadDataAt(uint64_t position, uint32_t size, uint8_t*& out, uint32_t& bytes);
    bool HandleSampler(uint64_t payload, uint32_t size);
    bool HandleCue(uint64_t payload, uint32_t size);
    bool HandleList(uint64_t payload, uint32_t size);
    bool HandleIRMetaData(uint64_t payload, uint32_t size);
    OM_WAVE_MARKER& FindOrAddMarker(uint32_t identifier);
    uint32_t FramesAvailable(uint32_t frames) const;
    void FreeMarkers();

    WaveFormatExtensible m_Format;
    OmSourceChannelOrdering m_ChannelOrdering;
    bool m_bFloat;
    uint32_t m_LoopStartFrame;
    uint32_t m_LoopEndFrame;
    std::vector<OM_WAVE_MARKER> m_Markers;
    OmWAVStructs::IRMETADATA m_IRMetaData;
    vo::File m_File;
    uint64_t m_EndOfRiffData;
    uint32_t m_ChunksRead;
    uint64_t m_DataSize;
    uint32_t m_DataOffset;
    uint64_t m_CurrentDataPos;
    bool m_bByteSwapped;
    bool m_bLargeFile = false;
    uint32_t m_HeaderId = 0;
    uint64_t m_RiffSize = 0;
    bool m_bEncrypted;
    IDataDecipher* m_pDecipher;
    // Sample reads are served from a window of the file read ahead in large blocks, so that a
    // caller's small blocks cost no system call each. The window holds the file bytes
    // [m_WindowStart, m_WindowStart + m_WindowSize); the deciphering path uses the buffer for
    // its own blocks and empties the window.
    static constexpr uint32_t kReadAhead = 512u << 10;
    std::vector<uint8_t> m_ReadBuffer;
    uint64_t m_WindowStart = 0;
    uint64_t m_WindowSize = 0;
    uint64_t m_FileSize;
    // Where the file stands after the last read, or kUnknownPos.
    static constexpr uint64_t kUnknownPos = ~uint64_t(0);
    uint64_t m_FilePos;
    std::vector<uint8_t> m_DecipherBlock;
    std::unordered_map<uint32_t, size_t> m_MarkerIndex; // cue identifier to index in m_Markers
    // Labels replaced by a later "labl" for the same cue; freed by Close with the others, since
    // a caller may still hold them.
    std::vector<char*> m_RetiredLabels;
    // The chunk walk, kept between ReadChunks calls so that each continues where the last stopped.
    std::unique_ptr<OmRiffChunkWalker> m_Walker;
};
