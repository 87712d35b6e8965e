#pragma once

#include "OMBaseExport.h"

#include "OmWavStructs.h"
#include "voFile.h"

#include <cstdint>
#include <optional>
#include <vector>

// Creates a WAV file ("RIFF" little-endian or "RIFX" big-endian) in one forward pass:
// Open, the setters, WriteChunks once, any number of sample writes, Close. Close patches
// the RIFF and data sizes.
class OMBASE_EXPORT OmWavFileWriter
{
public:
    OmWavFileWriter();
    ~OmWavFileWriter();

    OmWavFileWriter(const OmWavFileWriter&) = delete;
    OmWavFileWriter& operator=(const OmWavFileWriter&) = delete;

    // Creates or truncates the file and writes the 12-byte file header with size 0. An empty
    // path is refused before any folder is created; a failed header write closes the file.
    bool Open(const vo::Path& path, bool bigEndian);

    // When both formats are set the extensible one is used.
    void SetFormat(const WAVEFORMATEXTENSIBLE& format);
    void SetFormat(const WaveFormatExtensible& format);
    void SetIRMetaData(const OmWAVStructs::IRMETADATA& metadata);
    // `end` is the last frame of the loop.
    void SetLoopPoints(unsigned start, unsigned end);
    // Appends deep copies of the markers to those already held.
    void SetMarkers(const std::vector<OM_WAVE_MARKER>& markers);

    // Writes "fmt ", then by the chunk bits in `flags` "irmd" (0x20), "smpl" (0x4),
    // "cue " (0x8, when markers are held) and "LIST" (0x10, when a marker has a label),
    // then the "data" header.
    bool WriteChunks(uint32_t flags);

    // Samples are converted to the file's format and queued; the queue goes to the file in
    // large blocks, and after each block the header's sizes are updated to cover it. False when the samples
    // do not fit the format or the file's 32-bit sizes, or when writing queued samples failed (a failure can
    // therefore be reported by the call after the one whose samples could not be written, or by Close).
    bool WriteInt16AsPCMData(unsigned frames, int16_t* samples);
    bool WriteReal32AsPCMData(unsigned frames, float* samples);

    // Patches the RIFF size and the data size and closes the file. The file is closed and the
    // markers and loop released even when patching fails; the result then is false.
    bool Close();

    uint32_t GetDataSize() const { return m_DataSize; }
    uint32_t GetDataOffset() const { return m_DataOffset; }

private:
    bool GetLayout(uint32_t& channels, uint32_t& blockAlign, uint32_t& sampleRate) const;
    // Checks that `size` more sample bytes keep the file within its 32-bit sizes.
    bool FitsInFile(uint64_t size) const;
    // Converts `count` samples of `width` stored bytes each straight into the write-behind
    // buffer, through convert(first sample, number of samples, destination).
    template <typename Convert>
    bool WriteConverted(uint64_t count, uint32_t width, Convert convert);
    // Writes the queued bytes; on failure the data size drops to what reached the file.
    bool FlushPending();
    // A recording cut short by a crash or a power cut keeps its samples: every time a block of
    // samples has reached the file, the RIFF and data sizes are set to cover it, with two small
    // positioned writes. Close writes the same fields again with the same final values, so a
    // file that is closed properly is not changed by this.
    bool CoverWrittenSamples();
    // Writes a size field at `position` without moving the file position.
    bool WriteSizeInPlace(int64_t position, uint32_t value);
    bool WriteSize(int64_t position, uint32_t value);
    bool PatchSizes();
    void FreeMarkers();

    vo::File m_File;
    uint32_t m_ChunksWritten;
    uint32_t m_DataOffset;
    uint32_t m_DataSize;
    uint32_t m_LoopStartFrame;
    uint32_t m_LoopEndFrame;
    bool m_bBigEndian;
    std::vector<OM_WAVE_MARKER> m_Markers;
    std::optional<WAVEFORMATEXTENSIBLE> m_FormatExtensible;
    std::optional<WaveFormatExtensible> m_Format;
    OmWAVStructs::IRMETADATA m_IRMetaData;
    // Sample bytes wait here and go to the file in blocks of kWriteBehind bytes, so that a
    // caller's small blocks cost no system call each. They are written before the header is
    // touched again and when the file is closed.
    static constexpr size_t kWriteBehind = 256u << 10;
    std::vector<uint8_t> m_Pending;
    size_t m_PendingSize = 0;
};
