#include "OmWavFileWriter.h"

#include "OmAudioFileReader.h"
#include "OmSampleConversion.h"
#include "voPath.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr uint32_t kMaxFileSize = 0xFFFFFFFFu;
// The "JUNK" chunk reserved for "ds64": its payload holds the RIFF size, the data size, the frame
// count (64-bit each) and the length of a table this writer leaves empty.
constexpr uint32_t kDs64Payload = 28;
constexpr int64_t kDs64Position = 12;
// A file that may grow past 4 GiB is still refused sizes no file system takes.
constexpr uint64_t kMaxLargeFileSize = uint64_t(1) << 62;

void Store64(uint8_t* p, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Bytes of a chunk in the file's byte order, assembled before they are written.
class ChunkBytes
{
public:
    explicit ChunkBytes(bool bigEndian) : m_bBigEndian(bigEndian) {}
    void Id(uint32_t fourcc) { Raw(&fourcc, 4); }
    void U32(uint32_t v)
    {
        if (m_bBigEndian)
            v = WavByteSwapHelpers::Swap32(v);
        Raw(&v, 4);
    }
    void Raw(const void* data, size_t size)
    {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        m_Bytes.insert(m_Bytes.end(), p, p + size);
    }
    void U16(uint16_t v)
    {
        if (m_bBigEndian)
            v = WavByteSwapHelpers::Swap16(v);
        Raw(&v, 2);
    }
    void Zero(size_t size) { m_Bytes.insert(m_Bytes.end(), size, 0); }
    const std::vector<uint8_t>& Bytes() const { return m_Bytes; }

private:
    bool m_bBigEndian;
    std::vector<uint8_t> m_Bytes;
};
// True when a plain PCM or float record carries everything the extensible one says:
// a PCM or float subformat, the default speakers for the channel count, every bit valid.
bool IsPlainEquivalent(const WAVEFORMATEXTENSIBLE& f)
{
    const bool pcmOrFloat =
        f.SubFormat == KSDATAFORMAT_SUBTYPE_PCM || f.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
    const uint16_t valid = f.Samples.wValidBitsPerSample;
    return pcmOrFloat && f.dwChannelMask == OM::GetDefaultChannelMask(f.Format.nChannels) &&
           (valid == 0 || valid == f.Format.wBitsPerSample) && f.Format.wBitsPerSample % 8 == 0;
}
} // namespace

OmWavFileWriter::OmWavFileWriter()
    : m_ChunksWritten(0), m_DataOffset(0), m_DataSize(0), m_LoopStartFrame(0), m_LoopEndFrame(0),
      m_bBigEndian(false), m_IRMetaData()
{
}

OmWavFileWriter::~OmWavFileWriter()
{
    Close();
}

bool OmWavFileWriter::Open(const vo::Path& path, bool bigEndian)
{
    if (m_File.IsOpen())
        Close();
    // A path that cannot name a file (empty, or ending in a separator, "." or "..") is refused
    // before any folder is created on disk.
    const vo::Path::String name = path.GetFileName();
    if (path.IsEmpty() || name.empty() || name == "." || name == "..")
        return false;
    vo::EnsureDirectoryExists(vo::Path::String(path.GetParent()));
    if (m_File.Open(path, OmOpenOverwrite, 0) != OmResultSuccess)
        return false;
    m_bBigEndian = bigEndian;
    m_ChunksWritten = 0;
    m_DataOffset = 0;
    m_DataSize = 0;
    m_PendingSize = 0;
    m_bJunkReserved = false;
    m_bRF64 = false;
    ChunkBytes header(bigEndian);
    header.Id(bigEndian ? OmWavFourCC::RIFX : OmWavFourCC::RIFF);
    header.U32(0);
    header.Id(OmWavFourCC::WAVE);
    if (m_File.WriteExact(header.Bytes().data(), static_cast<uint32_t>(header.Bytes().size())))
        return true;
    // Without its header the file is no WAV file: the writer goes back to closed.
    m_File.Close();
    return false;
}

void OmWavFileWriter::SetFormat(const WAVEFORMATEXTENSIBLE& format)
{
    m_FormatExtensible = format;
}

void OmWavFileWriter::SetFormat(const WaveFormatExtensible& format)
{
    m_Format = format;
}

void OmWavFileWriter::SetIRMetaData(const OmWAVStructs::IRMETADATA& metadata)
{
    m_IRMetaData = metadata;
}

void OmWavFileWriter::SetLoopPoints(unsigned start, unsigned end)
{
    m_LoopStartFrame = start;
    m_LoopEndFrame = end;
}

void OmWavFileWriter::SetMarkers(const std::vector<OM_WAVE_MARKER>& markers)
{
    for (const OM_WAVE_MARKER& marker : markers)
    {
        OM_WAVE_MARKER copy = marker;
        copy.pLabel = nullptr;
        copy.dwLabelSize = 0;
        if (marker.dwLabelSize != 0 && marker.pLabel)
        {
            copy.pLabel = static_cast<char*>(std::malloc(marker.dwLabelSize));
            if (copy.pLabel)
            {
                std::memcpy(copy.pLabel, marker.pLabel, marker.dwLabelSize);
                copy.dwLabelSize = marker.dwLabelSize;
            }
        }
        m_Markers.push_back(copy);
    }
}

void OmWavFileWriter::FreeMarkers()
{
    for (OM_WAVE_MARKER& marker : m_Markers)
        std::free(marker.pLabel);
    m_Markers.clear();
}

bool OmWavFileWriter::GetLayout(uint32_t& channels, uint32_t& blockAlign, uint32_t& sampleRate) const
{
    if (m_FormatExtensible)
    {
        channels = m_FormatExtensible->Format.nChannels;
        blockAlign = m_FormatExtensible->Format.nBlockAlign;
        sampleRate = m_FormatExtensible->Format.nSamplesPerSec;
        return true;
    }
    if (m_Format)
    {
        channels = m_Format->nChannels;
        blockAlign = m_Format->nBlockAlign;
        sampleRate = m_Format->nSamplesPerSec;
        return true;
    }
    return false;
}

bool OmWavFileWriter::WriteChunks(uint32_t flags)
{
    if (!m_File.IsOpen() || (!m_FormatExtensible && !m_Format))
        return false;
    // The 64-bit form has no big-endian variant.
    if (m_bLargeFileAllowed && m_bBigEndian)
        return false;
    // Samples written before the chunks go first, where the caller put them.
    if (!FlushPending())
        return false;

    ChunkBytes out(m_bBigEndian);
    // The room for "ds64" must be the first chunk; after samples written before the chunks it
    // cannot be, and the file keeps to 4 GiB.
    const bool reserve = m_bLargeFileAllowed && m_DataSize == 0 &&
                         m_File.SetFilePointer(0, vo::FilePointerCurrent) == kDs64Position;
    if (reserve)
    {
        out.Id(OmWavFourCC::JUNK);
        out.U32(kDs64Payload);
        out.Zero(kDs64Payload);
    }
    uint32_t written = OmWavChunkFmt;
    out.Id(OmWavFourCC::FMT);
    if (m_FormatExtensible && m_bBigEndian && IsPlainEquivalent(*m_FormatExtensible))
    {
        // Readers of big-endian files disagree on the byte order of the extensible record's
        // subformat, and each rejects the other's. A record that says nothing more than the
        // plain one is written as the plain one, which every reader takes the same way.
        const WAVEFORMATEXTENSIBLE& f = *m_FormatExtensible;
        const bool isFloat = (f.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
        out.U32(isFloat ? 18 : 16);
        out.U16(isFloat ? OmWaveFormatIEEEFloat : OmWaveFormatPCM);
        out.U16(f.Format.nChannels);
        out.U32(f.Format.nSamplesPerSec);
        out.U32(f.Format.nAvgBytesPerSec);
        out.U16(f.Format.nBlockAlign);
        out.U16(f.Format.wBitsPerSample);
        if (isFloat)
            out.U16(0);
    }
    else if (m_FormatExtensible)
    {
        WAVEFORMATEXTENSIBLE format = *m_FormatExtensible;
        if (m_bBigEndian)
        {
            WavByteSwapHelpers::Convert(format);
            // The subformat's three integer fields follow the file's byte order too, as the
            // most common reader of big-endian files expects.
            format.SubFormat.Data1 = WavByteSwapHelpers::Swap32(format.SubFormat.Data1);
            format.SubFormat.Data2 = WavByteSwapHelpers::Swap16(format.SubFormat.Data2);
            format.SubFormat.Data3 = WavByteSwapHelpers::Swap16(format.SubFormat.Data3);
        }
        out.U32(sizeof format);
        out.Raw(&format, sizeof format);
    }
    else
    {
        WaveFormatExtensible format = *m_Format;
        if (m_bBigEndian)
            WavByteSwapHelpers::Convert(format);
        out.U32(sizeof format);
        out.Raw(&format, sizeof format);
    }

    if (flags & OmWavChunkIrmd)
    {
        out.Id(OmWavFourCC::IRMD);
        out.U32(sizeof(OmWAVStructs::IRMETADATA));
        out.U32(m_IRMetaData.dwWord1);
        out.U32(m_IRMetaData.dwWord2);
        written |= OmWavChunkIrmd;
    }

    if (flags & OmWavChunkSmpl)
    {
        uint32_t channels = 0, blockAlign = 0, sampleRate = 0;
        GetLayout(channels, blockAlign, sampleRate);
        // The sampler's third field is the sample period in nanoseconds.
        const uint32_t period =
            sampleRate ? static_cast<uint32_t>(std::lround(1000000000.0 / double(sampleRate))) : 0;
        out.Id(OmWavFourCC::SMPL);
        out.U32(sizeof(SAMPLER) + sizeof(SAMPLER_LOOP));
        const uint32_t sampler[9] = {0, 0, period, 0, 0, 0, 0, 1, 0};
        for (uint32_t v : sampler)
            out.U32(v);
        const uint32_t loop[6] = {0, 0, m_LoopStartFrame, m_LoopEndFrame, 0, 0};
        for (uint32_t v : loop)
            out.U32(v);
        written |= OmWavChunkSmpl;
    }

    auto writeCue = [&]() -> bool
    {
        if ((flags & OmWavChunkCue) && !m_Markers.empty())
        {
            if (m_Markers.size() > (kMaxFileSize - 4) / sizeof(WAV_CUE))
                return false;
            const uint32_t count = static_cast<uint32_t>(m_Markers.size());
            out.Id(OmWavFourCC::CUE);
            out.U32(4 + count * uint32_t(sizeof(WAV_CUE)));
            out.U32(count);
            for (const OM_WAVE_MARKER& marker : m_Markers)
            {
                out.U32(marker.dwIdentifier);
                out.U32(marker.dwPosition);
                out.Id(OmWavFourCC::DATA);
                out.U32(0);
                out.U32(0);
                out.U32(0);
            }
            written |= OmWavChunkCue;
        }
        return true;
    };
    auto writeList = [&]() -> bool
    {
        if (flags & OmWavChunkList)
        {
            uint64_t listSize = 4;
            for (const OM_WAVE_MARKER& marker : m_Markers)
                if (marker.dwLabelSize != 0)
                    listSize += 12 + uint64_t(marker.dwLabelSize) + (marker.dwLabelSize & 1);
            if (listSize > 4)
            {
                if (listSize > kMaxFileSize - 64)
                    return false;
                out.Id(OmWavFourCC::LIST);
                out.U32(static_cast<uint32_t>(listSize));
                out.Id(OmWavFourCC::ADTL);
                for (const OM_WAVE_MARKER& marker : m_Markers)
                {
                    if (marker.dwLabelSize == 0)
                        continue;
                    out.Id(OmWavFourCC::LABL);
                    out.U32(marker.dwLabelSize + 4);
                    out.U32(marker.dwIdentifier);
                    out.Raw(marker.pLabel, marker.dwLabelSize);
                    if (marker.dwLabelSize & 1)
                        out.Zero(1);
                }
                written |= OmWavChunkList;
            }
        }
        return true;
    };
    if (!writeCue() || !writeList())
        return false;

    out.Id(OmWavFourCC::DATA);
    out.U32(0);
    written |= OmWavChunkData;

    const std::vector<uint8_t>& bytes = out.Bytes();
    if (!m_File.WriteExact(bytes.data(), static_cast<uint32_t>(bytes.size())))
        return false;
    const int64_t position = m_File.SetFilePointer(0, vo::FilePointerCurrent);
    if (position < 0 || position > int64_t(kMaxFileSize))
        return false;
    m_DataOffset = static_cast<uint32_t>(position);
    m_ChunksWritten = written;
    m_bJunkReserved = reserve;
    return true;
}

bool OmWavFileWriter::FitsInFile(uint64_t size) const
{
    // The sizes in the file are 32-bit: a write that would take the file past them is
    // refused whole rather than producing sizes that wrap.
    const uint64_t start = std::max<uint64_t>(m_DataOffset, 12);
    const uint64_t limit = m_bJunkReserved ? kMaxLargeFileSize : kMaxFileSize;
    return size <= limit && start + m_DataSize <= limit - size;
}

bool OmWavFileWriter::FlushPending()
{
    if (m_PendingSize == 0)
        return true;
    uint32_t done = 0;
    const bool ok =
        m_File.Write(m_Pending.data(), static_cast<uint32_t>(m_PendingSize), done) && done == m_PendingSize;
    // The data size counted the queued bytes; only those that reached the file stay counted.
    m_DataSize -= m_PendingSize - std::min<size_t>(done, m_PendingSize);
    m_PendingSize = 0;
    return ok;
}

bool OmWavFileWriter::CoverWrittenSamples()
{
    if (m_DataOffset == 0)
        return true;
    // The samples follow each other at the end of the file, so the file ends where they do.
    const int64_t end = m_File.SetFilePointer(0, vo::FilePointerCurrent);
    if (end < 8)
        return false;
    if (m_bRF64 || uint64_t(end) > kMaxFileSize)
        return WriteLargeSizes(uint64_t(end), true);
    return WriteSizeInPlace(4, static_cast<uint32_t>(end - 8)) &&
           WriteSizeInPlace(int64_t(m_DataOffset) - 4, static_cast<uint32_t>(m_DataSize));
}

bool OmWavFileWriter::WriteBytesAt(int64_t position, const void* data, uint32_t size, bool inPlace)
{
    if (inPlace)
        return m_File.WriteAt(uint64_t(position), data, size);
    return m_File.SetFilePointer(position, vo::FilePointerBegin) == position && m_File.WriteExact(data, size);
}

bool OmWavFileWriter::WriteLargeSizes(uint64_t fileSize, bool inPlace)
{
    uint32_t channels = 0, blockAlign = 0, sampleRate = 0;
    if (!m_bJunkReserved || m_DataOffset == 0 || !GetLayout(channels, blockAlign, sampleRate))
        return false;
    uint8_t ds64[kDs64Payload] = {};
    Store64(ds64, fileSize - 8);
    Store64(ds64 + 8, m_DataSize);
    Store64(ds64 + 16, blockAlign ? m_DataSize / blockAlign : 0);
    if (m_bRF64)
        return WriteBytesAt(kDs64Position + 8, ds64, 24, inPlace);
    // Each step leaves a file that readers take: the sizes go into the reserved chunk while it is
    // still "JUNK", then it is named "ds64" (a chunk plain readers skip), then the data size
    // points at it, and last the header names the 64-bit form.
    const uint32_t ds64Id = OmWavFourCC::DS64;
    const uint32_t all = 0xFFFFFFFFu;
    uint8_t header[8];
    const uint32_t rf64Id = OmWavFourCC::RF64;
    std::memcpy(header, &rf64Id, 4);
    std::memcpy(header + 4, &all, 4);
    if (!WriteBytesAt(kDs64Position + 8, ds64, kDs64Payload, inPlace) ||
        !WriteBytesAt(kDs64Position, &ds64Id, 4, inPlace) ||
        !WriteBytesAt(int64_t(m_DataOffset) - 4, &all, 4, inPlace) || !WriteBytesAt(0, header, 8, inPlace))
        return false;
    m_bRF64 = true;
    return true;
}

bool OmWavFileWriter::WriteSizeInPlace(int64_t position, uint32_t value)
{
    if (m_bBigEndian)
        value = WavByteSwapHelpers::Swap32(value);
    return m_File.WriteAt(uint64_t(position), &value, 4);
}

template <typename Convert>
bool OmWavFileWriter::WriteConverted(uint64_t count, uint32_t width, Convert convert)
{
    if (!FitsInFile(count * width))
        return false;
    if (m_Pending.size() < kWriteBehind)
        m_Pending.resize(kWriteBehind);
    for (uint64_t i = 0; i < count;)
    {
        if (m_PendingSize + width > kWriteBehind && (!FlushPending() || !CoverWrittenSamples()))
            return false;
        const size_t n =
            static_cast<size_t>(std::min<uint64_t>(count - i, (kWriteBehind - m_PendingSize) / width));
        convert(static_cast<size_t>(i), n, m_Pending.data() + m_PendingSize);
        m_PendingSize += n * width;
        m_DataSize += n * width;
        i += n;
    }
    return true;
}

bool OmWavFileWriter::WriteInt16AsPCMData(unsigned frames, int16_t* samples)
{
    uint32_t channels = 0, blockAlign = 0, sampleRate = 0;
    if (!m_File.IsOpen() || !GetLayout(channels, blockAlign, sampleRate) || channels == 0)
        return false;
    // The caller's buffer holds frames x channels samples: a frame size larger than that
    // would read past it.
    if (blockAlign / channels != 2 || blockAlign != 2 * channels)
        return false;
    if (frames == 0)
        return true;
    if (!samples)
        return false;
    const uint64_t count = uint64_t(frames) * channels;
    const bool swapped = m_bBigEndian;
    return WriteConverted(count, 2,
                          [samples, swapped](size_t first, size_t n, uint8_t* to)
                          { OmSampleConversion::Int16ToStored16(samples + first, to, n, swapped); });
}

bool OmWavFileWriter::WriteReal32AsPCMData(unsigned frames, float* samples)
{
    uint32_t channels = 0, blockAlign = 0, sampleRate = 0;
    if (!m_File.IsOpen() || !GetLayout(channels, blockAlign, sampleRate) || channels == 0)
        return false;
    const uint32_t width = blockAlign / channels;
    if ((width != 2 && width != 3 && width != 4) || blockAlign != width * channels)
        return false;
    if (frames == 0)
        return true;
    if (!samples)
        return false;
    const uint64_t count = uint64_t(frames) * channels;
    const bool swapped = m_bBigEndian;
    if (width == 2)
        return WriteConverted(count, 2,
                              [samples, swapped](size_t first, size_t n, uint8_t* to)
                              { OmSampleConversion::FloatToInt16(samples + first, to, n, swapped); });
    if (width == 3)
        return WriteConverted(count, 3,
                              [samples, swapped](size_t first, size_t n, uint8_t* to)
                              { OmSampleConversion::FloatToInt24(samples + first, to, n, swapped); });
    return WriteConverted(count, 4,
                          [samples, swapped](size_t first, size_t n, uint8_t* to)
                          { OmSampleConversion::FloatToFloat32(samples + first, to, n, swapped); });
}

bool OmWavFileWriter::WriteSize(int64_t position, uint32_t value)
{
    if (m_bBigEndian)
        value = WavByteSwapHelpers::Swap32(value);
    return m_File.SetFilePointer(position, vo::FilePointerBegin) == position && m_File.WriteExact(&value, 4);
}

bool OmWavFileWriter::Close()
{
    bool ok = true;
    if (m_File.IsOpen())
    {
        // Queued samples reach the file first; whatever failed, the sizes are patched to what
        // the file holds.
        ok = FlushPending();
        ok = PatchSizes() && ok;
        // Seeking to the end pushes the patched sizes out before closing, so that a failure
        // is still reported.
        if (ok && m_File.SetFilePointer(0, vo::FilePointerEnd) < 0)
            ok = false;
        // The file is closed and everything released whatever failed: a writer that kept a
        // half-patched file open could only be closed again by its destructor.
        if (m_File.Close() != OmResultSuccess)
            ok = false;
        m_ChunksWritten = 0;
        m_DataOffset = 0;
        m_DataSize = 0;
        m_bJunkReserved = false;
    }
    m_LoopStartFrame = 0;
    m_LoopEndFrame = 0;
    FreeMarkers();
    return ok;
}

bool OmWavFileWriter::PatchSizes()
{
    // Seeking to the end pushes out every byte still held in the stream's buffer, so the size
    // it reports counts everything written so far.
    const int64_t fileSize = m_File.SetFilePointer(0, vo::FilePointerEnd);
    if (fileSize < 8)
        return false;
    if (m_bRF64 || uint64_t(fileSize) > kMaxFileSize)
        return WriteLargeSizes(uint64_t(fileSize), false);
    if (!WriteSize(4, static_cast<uint32_t>(fileSize - 8)))
        return false;
    return m_DataOffset == 0 || WriteSize(int64_t(m_DataOffset) - 4, static_cast<uint32_t>(m_DataSize));
}
