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
//
// A file's sizes are 32-bit, so a file stops at 4 GiB unless the caller allows it to grow
// further (SetLargeFile). The writer then reserves a 28-byte "JUNK" chunk right after the file
// header. A file that stays below 4 GiB is an ordinary WAV file with that "JUNK" chunk, which
// readers skip. Once the file passes 4 GiB the writer turns it into its 64-bit form, "RF64", in
// place: the "JUNK" becomes "ds64" holding the 64-bit RIFF size, data size and frame count, and
// the 32-bit RIFF and data sizes become 0xFFFFFFFF. This happens as soon as a block of samples
// takes the file past 4 GiB, and "ds64" is kept up to date after every block as the 32-bit sizes
// are below it, so a recording cut short past 4 GiB is still a readable RF64 file.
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
    // The words of the "irmd" chunk that WriteChunks writes when asked (copied).
    void SetIRMetaData(const OmWAVStructs::IRMETADATA& metadata);
    // `end` is the last frame of the loop.
    void SetLoopPoints(unsigned start, unsigned end);
    // Appends deep copies of the markers to those already held.
    void SetMarkers(const std::vector<OM_WAVE_MARKER>& markers);
    // Allows the file to grow past 4 GiB (see the class comment); off by default, when the file
    // is exactly what it always was. Takes effect at WriteChunks and stays set for the next
    // file. The 64-bit form is little-endian only: WriteChunks refuses a big-endian file with it.
    void SetLargeFile(bool enable) { m_bLargeFileAllowed = enable; }
    // True when SetLargeFile allowed the file to grow past 4 GiB.
    bool IsLargeFileAllowed() const { return m_bLargeFileAllowed; }

    // Writes "fmt ", then by the chunk bits in `flags` "irmd" (0x20), "smpl" (0x4),
    // "cue " (0x8, when markers are held) and "LIST" (0x10, when a marker has a label),
    // then the "data" header; with SetLargeFile, a 28-byte "JUNK" chunk first (when no samples
    // were written before it). False, with nothing written, for SetLargeFile on a big-endian file.
    bool WriteChunks(uint32_t flags);

    // Samples are converted to the file's format and queued; the queue goes to the file in
    // large blocks, and after each block the header's sizes are updated to cover it. False when the samples
    // do not fit the format or the file's 32-bit sizes (without SetLargeFile), or when writing queued samples
    // failed (a failure can therefore be reported by the call after the one whose samples could not be
    // written, or by Close).
    // Writes `frames` frames of interleaved 16-bit samples; the format must have 16-bit samples.
    bool WriteInt16AsPCMData(unsigned frames, int16_t* samples);
    // Writes `frames` frames of interleaved floats (full scale +-1) as 16-bit or 24-bit integers
    // (limited to their range, truncated) or, for 32-bit samples, as IEEE floats.
    bool WriteReal32AsPCMData(unsigned frames, float* samples);

    // Patches the RIFF size and the data size and closes the file. The file is closed and the
    // markers and loop released even when patching fails; the result then is false.
    bool Close();

    // At most 0xFFFFFFFF; GetDataSize64 past 4 GiB.
    uint32_t GetDataSize() const
    {
        return static_cast<uint32_t>(m_DataSize < 0xFFFFFFFFu ? m_DataSize : 0xFFFFFFFFu);
    }
    // Bytes of samples written so far (queued ones included); 0 after Close.
    uint64_t GetDataSize64() const { return m_DataSize; }
    // File position of the first sample byte, known after WriteChunks; 0 before and after Close.
    uint32_t GetDataOffset() const { return m_DataOffset; }
    // True once the file has been turned into its 64-bit form (until the next Open).
    bool IsLargeFile() const { return m_bRF64; }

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
    // Bytes at `position`: without moving the file position when `inPlace`, else by seeking.
    bool WriteBytesAt(int64_t position, const void* data, uint32_t size, bool inPlace);
    // Sets the sizes of a file that has passed 4 GiB, turning it into "RF64" the first time.
    bool WriteLargeSizes(uint64_t fileSize, bool inPlace);
    bool PatchSizes();
    void FreeMarkers();

    vo::File m_File;
    uint32_t m_ChunksWritten;
    uint32_t m_DataOffset;
    uint64_t m_DataSize;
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
    bool m_bLargeFileAllowed = false;
    bool m_bJunkReserved = false; // the 28-byte "JUNK" after the file header is there to become "ds64"
    bool m_bRF64 = false;         // the file has been turned into "RF64"
};
