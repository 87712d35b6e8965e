#include "OmWavFileWriter.h"

#include "OmAudioFileReader.h"
#include "OmChunkCodecs.h"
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

// The stages of the header that WriteChunks assembles, in file order.

// The room that "ds64" takes once the file passes 4 GiB, reserved as a "JUNK" chunk.
void AppendLargeSizesRoom(OmChunkBytes& out)
{
    out.Header(OmWavFourCC::JUNK, kDs64Payload);
    out.Zero(kDs64Payload);
}

// "fmt ": the extensible record when there is one, else the compact one.
void AppendFormat(OmChunkBytes& out, const std::optional<WAVEFORMATEXTENSIBLE>& extensible,
                  const std::optional<WaveFormatExtensible>& compact)
{
    const bool bigEndian = out.IsBigEndian();
    if (extensible && bigEndian && IsPlainEquivalent(*extensible))
    {
        // Readers of big-endian files disagree on the byte order of the extensible record's
        // subformat, and each rejects the other's. A record that says nothing more than the
        // plain one is written as the plain one, which every reader takes the same way.
        const WAVEFORMATEXTENSIBLE& f = *extensible;
        const bool isFloat = (f.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
        out.Header(OmWavFourCC::FMT, isFloat ? 18 : 16);
        out.U16(isFloat ? OmWaveFormatIEEEFloat : OmWaveFormatPCM);
        out.U16(f.Format.nChannels);
        out.U32(f.Format.nSamplesPerSec);
        out.U32(f.Format.nAvgBytesPerSec);
        out.U16(f.Format.nBlockAlign);
        out.U16(f.Format.wBitsPerSample);
        if (isFloat)
            out.U16(0);
    }
    else if (extensible)
    {
        WAVEFORMATEXTENSIBLE format = *extensible;
        if (bigEndian)
        {
            WavByteSwapHelpers::Convert(format);
            // The subformat's three integer fields follow the file's byte order too, as the
            // most common reader of big-endian files expects.
            format.SubFormat.Data1 = WavByteSwapHelpers::Swap32(format.SubFormat.Data1);
            format.SubFormat.Data2 = WavByteSwapHelpers::Swap16(format.SubFormat.Data2);
            format.SubFormat.Data3 = WavByteSwapHelpers::Swap16(format.SubFormat.Data3);
        }
        out.Header(OmWavFourCC::FMT, sizeof format);
        out.Raw(&format, sizeof format);
    }
    else
    {
        WaveFormatExtensible format = *compact;
        if (bigEndian)
            WavByteSwapHelpers::Convert(format);
        out.Header(OmWavFourCC::FMT, sizeof format);
        out.Raw(&format, sizeof format);
    }
}

// "irmd": the two words of the impulse-response metadata.
void AppendIRMetaData(OmChunkBytes& out, const OmWAVStructs::IRMETADATA& metadata)
{
    out.Header(OmWavFourCC::IRMD, sizeof metadata);
    out.U32(metadata.dwWord1);
    out.U32(metadata.dwWord2);
}

// "smpl": a sampler header that names only the sample period, and the one loop.
void AppendSampler(OmChunkBytes& out, uint32_t sampleRate, uint32_t loopStart, uint32_t loopEnd)
{
    // The sampler's third field is the sample period in nanoseconds.
    SAMPLER sampler{};
    sampler.dwSamplePeriod =
        sampleRate ? static_cast<uint32_t>(std::lround(1000000000.0 / double(sampleRate))) : 0;
    sampler.cSampleLoops = 1;
    SAMPLER_LOOP loop{};
    loop.dwStart = loopStart;
    loop.dwEnd = loopEnd;
    out.Header(OmWavFourCC::SMPL, OmSamplerCodec::kPayloadSize);
    OmSamplerCodec::EncodeSampler(sampler, out);
    OmSamplerCodec::EncodeLoop(loop, out);
}

// "cue ": one cue point per marker, in the data chunk at the marker's position. False when the
// markers do not fit a chunk.
bool AppendCues(OmChunkBytes& out, const std::vector<OM_WAVE_MARKER>& markers)
{
    uint32_t size = 0;
    if (!OmCueCodec::PayloadSize(markers.size(), size))
        return false;
    std::vector<WAV_CUE> cues;
    cues.reserve(markers.size());
    for (const OM_WAVE_MARKER& marker : markers)
        cues.push_back(WAV_CUE{marker.dwIdentifier, marker.dwPosition, OmWavFourCC::DATA, 0, 0, 0});
    out.Header(OmWavFourCC::CUE, size);
    OmCueCodec::Encode(cues.data(), cues.size(), out);
    return true;
}

// "LIST" of type "adtl": one label per marker that has one. `written` tells whether there was
// any; false when the labels do not fit a chunk.
bool AppendLabels(OmChunkBytes& out, const std::vector<OM_WAVE_MARKER>& markers, bool& written)
{
    written = false;
    std::vector<OmLabelCodec::Label> labels;
    for (const OM_WAVE_MARKER& marker : markers)
        if (marker.dwLabelSize != 0)
            labels.push_back(
                OmLabelCodec::Label{marker.dwIdentifier, marker.pLabel, marker.dwLabelSize, true});
    if (labels.empty())
        return true;
    // Kept clear of the 32-bit limit so that the chunks around it still fit.
    const uint64_t size = OmLabelCodec::PayloadSize(labels);
    if (size > kMaxFileSize - 64)
        return false;
    out.Header(OmWavFourCC::LIST, static_cast<uint32_t>(size));
    OmLabelCodec::Encode(labels, out);
    written = true;
    return true;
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
    OmChunkBytes header(bigEndian);
    header.Header(bigEndian ? OmWavFourCC::RIFX : OmWavFourCC::RIFF, 0);
    header.Id(OmWavFourCC::WAVE);
    if (m_File.WriteExact(header.Data(), static_cast<uint32_t>(header.Size())))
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

    OmChunkBytes out(m_bBigEndian);
    // The room for "ds64" must be the first chunk; after samples written before the chunks it
    // cannot be, and the file keeps to 4 GiB.
    const bool reserve = m_bLargeFileAllowed && m_DataSize == 0 &&
                         m_File.SetFilePointer(0, vo::FilePointerCurrent) == kDs64Position;
    if (reserve)
        AppendLargeSizesRoom(out);
    AppendFormat(out, m_FormatExtensible, m_Format);
    uint32_t written = OmWavChunkFmt;
    if (flags & OmWavChunkIrmd)
    {
        AppendIRMetaData(out, m_IRMetaData);
        written |= OmWavChunkIrmd;
    }
    if (flags & OmWavChunkSmpl)
    {
        uint32_t channels = 0, blockAlign = 0, sampleRate = 0;
        GetLayout(channels, blockAlign, sampleRate);
        AppendSampler(out, sampleRate, m_LoopStartFrame, m_LoopEndFrame);
        written |= OmWavChunkSmpl;
    }
    if ((flags & OmWavChunkCue) && !m_Markers.empty())
    {
        if (!AppendCues(out, m_Markers))
            return false;
        written |= OmWavChunkCue;
    }
    if (flags & OmWavChunkList)
    {
        bool labels = false;
        if (!AppendLabels(out, m_Markers, labels))
            return false;
        if (labels)
            written |= OmWavChunkList;
    }
    // The data size is patched as samples reach the file.
    out.Header(OmWavFourCC::DATA, 0);
    written |= OmWavChunkData;

    if (out.Size() > kMaxFileSize || !m_File.WriteExact(out.Data(), static_cast<uint32_t>(out.Size())))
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
