#include "OmWavFileReader.h"

#include "OmChunkCodecs.h"
#include "OmRiffChunkWalker.h"
#include "OmSampleConversion.h"
#include "voPath.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace
{
constexpr uint32_t kFileHeaderSize = 12;
// Cue points are read in batches of this many records.
constexpr uint32_t kCueBatch = 256;

inline uint32_t Host32(uint32_t v, bool swapped)
{
    return swapped ? WavByteSwapHelpers::Swap32(v) : v;
}

// The ambisonic B-format subformat for IEEE float samples.
constexpr OmGuid kAmbisonicFloatSubFormat = {
    0x00000003, 0x0721, 0x11D3, {0x86, 0x44, 0xC8, 0xC1, 0xCA, 0x00, 0x00, 0x00}};

bool IsKnownSubFormat(const OmGuid& g)
{
    return g == KSDATAFORMAT_SUBTYPE_PCM || g == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT ||
           g == KSDATAFORMAT_SUBTYPE_AMBISONIC_B_FORMAT_PCM || g == kAmbisonicFloatSubFormat;
}
} // namespace

OmWavFileReader::OmWavFileReader()
    : m_Format(), m_ChannelOrdering(ChannelOrdering_Standard), m_bFloat(false), m_LoopStartFrame(0),
      m_LoopEndFrame(0), m_IRMetaData(), m_EndOfRiffData(0), m_ChunksRead(0), m_DataSize(0), m_DataOffset(0),
      m_CurrentDataPos(0), m_bByteSwapped(false), m_bEncrypted(false), m_pDecipher(nullptr), m_FileSize(0),
      m_FilePos(kUnknownPos)
{
}

OmWavFileReader::~OmWavFileReader()
{
    Close();
}

bool OmWavFileReader::ReadAt(uint64_t position, void* buffer, uint32_t size, uint32_t& done)
{
    done = 0;
    // Sequential sample reads find the file where the previous read left it; anything
    // else seeks first.
    if (position != m_FilePos)
    {
        m_FilePos = kUnknownPos;
        if (m_File.SetFilePointer(static_cast<int64_t>(position), vo::FilePointerBegin) < 0)
            return false;
    }
    if (!m_File.Read(buffer, size, done))
    {
        m_FilePos = kUnknownPos;
        return false;
    }
    m_FilePos = position + done;
    return true;
}

bool OmWavFileReader::ReadExactAt(uint64_t position, void* buffer, uint32_t size)
{
    uint32_t done = 0;
    return ReadAt(position, buffer, size, done) && done == size;
}

bool OmWavFileReader::Open(const vo::Path& path)
{
    if (m_File.IsOpen())
        Close();
    m_FilePos = kUnknownPos;
    // Whether the payload carries a transform header is a property of each file: a reader reused
    // after a transformed file must not decipher the next one's plain samples.
    m_bEncrypted = false;
    if (m_File.Open(path, OmOpenRead, vo::kFileRegularOnly) != OmResultSuccess)
        return false;

    uint8_t header[kFileHeaderSize];
    uint32_t id = 0, riffSize = 0, form = 0;
    const uint64_t fileSize = m_File.GetFileSize();
    if (fileSize == ~uint64_t(0) || !ReadExactAt(0, header, kFileHeaderSize))
    {
        m_File.Close();
        return false;
    }
    std::memcpy(&id, header, 4);
    std::memcpy(&riffSize, header + 4, 4);
    std::memcpy(&form, header + 8, 4);
    if ((id != OmWavFourCC::RIFF && id != OmWavFourCC::RIFX && !OmRiffChunkWalker::IsLargeFileId(id)) ||
        form != OmWavFourCC::WAVE)
    {
        m_File.Close();
        m_HeaderId = 0;
        return false;
    }
    m_bByteSwapped = (id == OmWavFourCC::RIFX);
    m_bLargeFile = false;
    m_FileSize = fileSize;
    m_HeaderId = id;
    m_RiffSize = Host32(riffSize, m_bByteSwapped);
    m_Walker = std::make_unique<OmRiffChunkWalker>(
        [this](uint64_t position, void* buffer, uint32_t size, uint32_t& done)
        { return ReadAt(position, buffer, size, done); },
        kFileHeaderSize, fileSize, m_bByteSwapped);
    if (OmRiffChunkWalker::IsLargeFileId(id))
    {
        // The 64-bit form: its sizes are in the "ds64" chunk that must come first.
        OmRiffChunkWalker::LargeSizes sizes{};
        if (!m_Walker->ReadLargeSizes(sizes))
        {
            Close();
            m_HeaderId = 0;
            return false;
        }
        m_bLargeFile = true;
        if (m_RiffSize == 0xFFFFFFFFu)
            m_RiffSize = sizes.riffSize;
    }
    // Offsets in a plain file are 32-bit: a file beyond 4 GiB is read as far as they reach.
    const uint64_t limit = m_bLargeFile ? fileSize : std::min<uint64_t>(fileSize, 0xFFFFFFFFu);
    m_EndOfRiffData = m_RiffSize > limit - std::min<uint64_t>(limit, 8) ? limit : m_RiffSize + 8;
    return true;
}

bool OmWavFileReader::ReadChunks(uint32_t flags)
{
    if (!m_File.IsOpen())
        return false;

    // The walk goes on from where the previous call stopped. It visits the chunks that start
    // within the RIFF data, including one that starts right at its end (a chunk appended by a
    // tool that did not update the RIFF size); their payloads are clamped to the file.
    const uint64_t end = EndOfRiffData();
    OmRiffChunkWalker::Chunk chunk;
    while (m_Walker && m_Walker->Next(chunk))
    {
        if (chunk.header > end)
        {
            m_Walker.reset();
            break;
        }
        const uint32_t size = chunk.size;
        uint64_t length = chunk.length;
        bool ok = true;
        switch (chunk.id)
        {
        case OmWavFourCC::FMT:
            ok = HandleFormat(chunk.payload, size);
            break;
        case OmWavFourCC::DATA:
            // Audio that runs to the end of the file is the last chunk: the walk ends with it
            // rather than reading samples as chunk headers.
            if (HandleData(chunk.payload, length))
                m_Walker.reset();
            break;
        case OmWavFourCC::SMPL:
            ok = HandleSampler(chunk.payload, size);
            break;
        case OmWavFourCC::CUE:
            ok = HandleCue(chunk.payload, chunk.available);
            break;
        case OmWavFourCC::LIST:
            ok = HandleList(chunk.payload, chunk.available);
            break;
        case OmWavFourCC::IRMD:
            ok = HandleIRMetaData(chunk.payload, size);
            break;
        default:
            break;
        }
        if (!ok)
            return false;
        if ((flags & m_ChunksRead) == flags)
            break;
    }
    if (m_Walker && m_Walker->Failed())
        return false;
    const uint32_t required = flags & (OmWavChunkFmt | OmWavChunkData);
    return (m_ChunksRead & required) == required;
}

bool OmWavFileReader::HandleFormat(uint64_t payload, uint32_t size)
{
    WAVEFORMATEXTENSIBLE w;
    std::memset(&w, 0, sizeof w);
    const uint32_t n = std::min<uint32_t>(size, sizeof w);
    if (!ReadExactAt(payload, &w, n))
        return false;
    if (m_bByteSwapped)
    {
        WavByteSwapHelpers::Convert(w);
        // Big-endian files store the subformat's integer fields either in the file's byte
        // order (as most writers do) or as in a little-endian file. Take whichever names a
        // known subformat.
        OmGuid swapped = w.SubFormat;
        swapped.Data1 = WavByteSwapHelpers::Swap32(swapped.Data1);
        swapped.Data2 = WavByteSwapHelpers::Swap16(swapped.Data2);
        swapped.Data3 = WavByteSwapHelpers::Swap16(swapped.Data3);
        if (!IsKnownSubFormat(w.SubFormat) && IsKnownSubFormat(swapped))
            w.SubFormat = swapped;
    }

    if (w.Format.wFormatTag == OmWaveFormatExtensible && n == sizeof(WaveFormatExtensible))
    {
        // The library's own compact record, taken as it is. A record without channels or
        // without a frame size could not address a single sample.
        WaveFormatExtensible compact;
        std::memcpy(static_cast<void*>(&compact), &w, sizeof compact);
        if (compact.nChannels == 0 || compact.nBlockAlign == 0)
            return false;
        compact.cbSize = 6;
        m_Format = compact;
        m_bFloat = (compact.wBitsPerSample == 32);
        m_ChunksRead |= OmWavChunkFmt;
        return true;
    }

    if (w.Format.wFormatTag == OmWaveFormatPCM || w.Format.wFormatTag == OmWaveFormatIEEEFloat)
    {
        w.SubFormat = (w.Format.wFormatTag == OmWaveFormatPCM) ? KSDATAFORMAT_SUBTYPE_PCM
                                                               : KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
        w.dwChannelMask = OM::GetDefaultChannelMask(w.Format.nChannels);
        w.Format.wFormatTag = OmWaveFormatExtensible;
        w.Samples.wValidBitsPerSample = 0;
    }
    // Integer samples are the PCM subformat and its ambisonic B-format sibling; every other
    // subformat is taken as floating point.
    m_bFloat = !(w.SubFormat == KSDATAFORMAT_SUBTYPE_PCM ||
                 w.SubFormat == KSDATAFORMAT_SUBTYPE_AMBISONIC_B_FORMAT_PCM);

    const OmChannelConfig config = OM::SetChannelConfigFromWAVEFORMATEXTENSIBLE(w);
    const uint32_t channels = config.GetChannelCount();
    if (channels == 0)
        return false;
    const uint32_t align =
        std::max<uint32_t>(w.Format.nBlockAlign, uint32_t(w.Format.wBitsPerSample) * channels / 8);
    if (align == 0 || align > 0xFFFF)
        return false;
    w.Format.nChannels = static_cast<uint16_t>(channels);
    w.Format.nBlockAlign = static_cast<uint16_t>(align);
    std::memcpy(static_cast<void*>(&m_Format), &w, sizeof m_Format);
    m_Format.dwChannelConfig = config.GetValue();
    m_Format.cbSize = 6;
    m_ChannelOrdering = config.IsAmbisonic() ? ChannelOrdering_FuMa : ChannelOrdering_Standard;
    m_ChunksRead |= OmWavChunkFmt;
    return true;
}

uint64_t OmWavFileReader::EndOfRiffData() const
{
    // A RIFF size of 0 is the one a writer puts in the file header before it knows the length,
    // still there when the writer never got to patch it: the RIFF data then runs to the end of
    // the file.
    if (m_RiffSize == 0)
        return m_bLargeFile ? m_FileSize : std::min<uint64_t>(m_FileSize, 0xFFFFFFFFu);
    return m_EndOfRiffData;
}

bool OmWavFileReader::IsLastChunk(uint64_t payload, uint64_t end)
{
    // Whatever follows a data chunk is another chunk only when it starts with a chunk header
    // that fits in the RIFF data; samples hardly ever look like one.
    if (payload > end || end - payload < 8)
        return true;
    uint8_t header[8];
    if (!ReadExactAt(payload, header, sizeof header))
        return true;
    uint32_t id = 0, size = 0;
    std::memcpy(&id, header, 4);
    std::memcpy(&size, header + 4, 4);
    size = Host32(size, m_bByteSwapped);
    return !OmRiffChunkWalker::IsChunkId(id) || size > end - payload - 8;
}

bool OmWavFileReader::HandleData(uint64_t payload, uint64_t& size)
{
    // A payload that runs past the end of the RIFF data (or of the file, for a chunk found
    // beyond the RIFF data) is clamped to it.
    const uint64_t end = EndOfRiffData();
    const uint64_t limit = (payload <= end) ? end : m_FileSize;
    bool toTheEnd = false;
    if (payload >= limit || payload > 0xFFFFFFFFu)
        size = 0;
    else if (limit - payload < size)
        size = limit - payload;
    else if (size == 0 && IsLastChunk(payload, limit))
    {
        // A data chunk that declares no bytes and is the last chunk of the file is a recording
        // whose writer stopped (a crash, a power cut) before it could patch the size: the audio
        // runs to the end of the file, in whole frames, as a CAF file whose audio size is -1.
        // A data chunk of 0 bytes followed by another chunk stays empty.
        size = m_bLargeFile ? limit - payload : std::min<uint64_t>(limit - payload, 0xFFFFFFFFu);
        if ((m_ChunksRead & OmWavChunkFmt) && m_Format.nBlockAlign != 0)
            size -= size % m_Format.nBlockAlign;
        toTheEnd = true;
    }
    m_DataSize = size;
    m_DataOffset = static_cast<uint32_t>(std::min<uint64_t>(payload, 0xFFFFFFFFu));
    m_ChunksRead |= OmWavChunkData;

    if (m_pDecipher && (m_ChunksRead & OmWavChunkFmt) && m_DataSize >= 16)
    {
        uint8_t header[16];
        if (ReadExactAt(payload, header, sizeof header) && m_pDecipher->CheckHeader(header))
        {
            m_bEncrypted = true;
            m_DataOffset += 16;
            m_DataSize -= 16;
        }
    }
    return toTheEnd;
}

bool OmWavFileReader::HandleSampler(uint64_t payload, uint32_t size)
{
    if (size >= OmSamplerCodec::kPayloadSize)
    {
        uint8_t bytes[OmSamplerCodec::kPayloadSize];
        if (!ReadExactAt(payload, bytes, sizeof bytes))
            return false;
        // Only the first loop is taken; the number of loops is not consulted.
        const SAMPLER_LOOP loop =
            OmSamplerCodec::DecodeLoop(bytes + OmSamplerCodec::kSamplerSize, m_bByteSwapped);
        m_LoopStartFrame = loop.dwStart;
        m_LoopEndFrame = loop.dwEnd;
    }
    m_ChunksRead |= OmWavChunkSmpl;
    return true;
}

bool OmWavFileReader::HandleCue(uint64_t payload, uint32_t size)
{
    if (size >= OmCueCodec::kCountSize)
    {
        uint8_t countBytes[OmCueCodec::kCountSize];
        if (!ReadExactAt(payload, countBytes, sizeof countBytes))
            return false;
        // Only the cue points that lie inside the chunk are read, whatever the count says.
        uint32_t count = OmCueCodec::RecordsHeld(OmCueCodec::DecodeCount(countBytes, m_bByteSwapped), size);
        uint8_t batch[kCueBatch * OmCueCodec::kRecordSize];
        uint64_t position = payload + OmCueCodec::kCountSize;
        while (count > 0)
        {
            const uint32_t n = std::min(count, kCueBatch);
            if (!ReadExactAt(position, batch, n * OmCueCodec::kRecordSize))
                return false;
            for (uint32_t i = 0; i < n; ++i)
            {
                const WAV_CUE cue =
                    OmCueCodec::DecodeRecord(batch + i * OmCueCodec::kRecordSize, m_bByteSwapped);
                FindOrAddMarker(cue.dwName).dwPosition = cue.dwPosition;
            }
            count -= n;
            position += uint64_t(n) * OmCueCodec::kRecordSize;
        }
    }
    m_ChunksRead |= OmWavChunkCue;
    return true;
}

bool OmWavFileReader::HandleList(uint64_t payload, uint32_t size)
{
    if (size < OmLabelCodec::kListTypeSize)
        return true;
    uint8_t type[OmLabelCodec::kListTypeSize];
    if (!ReadExactAt(payload, type, sizeof type))
        return false;
    if (!OmLabelCodec::IsLabelList(type))
        return true;

    bool ok = true;
    const bool read =
        OmLabelCodec::Decode([this](uint64_t position, void* buffer, uint32_t bytes, uint32_t& done)
                             { return ReadAt(position, buffer, bytes, done); },
                             payload + OmLabelCodec::kListTypeSize, payload + size, m_bByteSwapped,
                             [this, &ok](const OmLabelCodec::Label& found)
                             {
                                 // A label that does not fit in the list ends it.
                                 if (!found.complete)
                                     return false;
                                 char* label = nullptr;
                                 if (found.size > 0)
                                 {
                                     // One byte more than the text, always zero, so that a label stored
                                     // without its terminating NUL can still be used as a C string.
                                     label = static_cast<char*>(std::malloc(size_t(found.size) + 1));
                                     if (!label)
                                     {
                                         ok = false;
                                         return false;
                                     }
                                     std::memcpy(label, found.text, found.size);
                                     label[found.size] = 0;
                                 }
                                 OM_WAVE_MARKER& marker = FindOrAddMarker(found.cueId);
                                 // A label the caller may already hold stays valid until Close.
                                 if (marker.pLabel)
                                     m_RetiredLabels.push_back(marker.pLabel);
                                 marker.pLabel = label;
                                 marker.dwLabelSize = found.size;
                                 return true;
                             });
    if (!read || !ok)
        return false;
    m_ChunksRead |= OmWavChunkList;
    return true;
}

bool OmWavFileReader::HandleIRMetaData(uint64_t payload, uint32_t size)
{
    if (size >= sizeof(OmWAVStructs::IRMETADATA))
    {
        OmWAVStructs::IRMETADATA metadata;
        if (!ReadExactAt(payload, &metadata, sizeof metadata))
            return false;
        if (m_bByteSwapped)
            WavByteSwapHelpers::Convert(metadata);
        m_IRMetaData = metadata;
    }
    m_ChunksRead |= OmWavChunkIrmd;
    return true;
}

OM_WAVE_MARKER& OmWavFileReader::FindOrAddMarker(uint32_t identifier)
{
    auto found = m_MarkerIndex.find(identifier);
    if (found != m_MarkerIndex.end())
        return m_Markers[found->second];
    m_MarkerIndex.emplace(identifier, m_Markers.size());
    m_Markers.push_back(OM_WAVE_MARKER{identifier, 0, 0, nullptr});
    return m_Markers.back();
}

void OmWavFileReader::FreeMarkers()
{
    for (OM_WAVE_MARKER& marker : m_Markers)
        std::free(marker.pLabel);
    for (char* label : m_RetiredLabels)
        std::free(label);
    m_Markers.clear();
    m_RetiredLabels.clear();
    m_MarkerIndex.clear();
}

void OmWavFileReader::Close()
{
    if (m_File.IsOpen())
        m_File.Close();
    m_Walker.reset();
    m_FilePos = kUnknownPos;
    m_WindowSize = 0;
    m_ChunksRead = 0;
    m_DataSize = 0;
    m_DataOffset = 0;
    m_CurrentDataPos = 0xFFFFFFFFu;
    FreeMarkers();
}

uint32_t OmWavFileReader::GetNumFrames() const
{
    return static_cast<uint32_t>(std::min<uint64_t>(GetNumFrames64(), 0xFFFFFFFFu));
}

uint64_t OmWavFileReader::GetNumFrames64() const
{
    return m_Format.nBlockAlign ? m_DataSize / m_Format.nBlockAlign : 0;
}

double OmWavFileReader::GetDuration() const
{
    return m_Format.nSamplesPerSec ? double(GetNumFrames64()) / m_Format.nSamplesPerSec : 0.0;
}

double OmWavFileReader::GetLoopStart() const
{
    return m_Format.nSamplesPerSec ? double(m_LoopStartFrame) / m_Format.nSamplesPerSec : 0.0;
}

double OmWavFileReader::GetLoopEnd() const
{
    return m_Format.nSamplesPerSec ? double(m_LoopEndFrame) / m_Format.nSamplesPerSec : 0.0;
}

void OmWavFileReader::SeekToAudioFrame(uint32_t frame)
{
    const uint64_t position = std::min<uint64_t>(uint64_t(frame) * m_Format.nBlockAlign, m_DataSize);
    m_CurrentDataPos = position;
    if (m_File.IsOpen())
    {
        const int64_t target = int64_t(m_DataOffset) + int64_t(position);
        m_FilePos =
            m_File.SetFilePointer(target, vo::FilePointerBegin) == target ? uint64_t(target) : kUnknownPos;
    }
}

uint32_t OmWavFileReader::FramesAvailable(uint32_t frames) const
{
    const uint32_t align = m_Format.nBlockAlign;
    if (align == 0 || m_Format.nChannels == 0 || m_CurrentDataPos >= m_DataSize)
        return 0;
    return static_cast<uint32_t>(std::min<uint64_t>(frames, (m_DataSize - m_CurrentDataPos) / align));
}

bool OmWavFileReader::ReadThroughWindow(uint64_t from, uint32_t size, uint8_t*& out, uint32_t& bytes)
{
    const uint64_t windowEnd = m_WindowStart + m_WindowSize;
    if (m_WindowSize != 0 && from >= m_WindowStart && from + size <= windowEnd)
    {
        out = m_ReadBuffer.data() + (from - m_WindowStart);
        bytes = size;
        return true;
    }
    // The window moves to start at the request. Bytes of the old window that are still wanted
    // move to its front, so that the file is read on from where the last read ended, without
    // a seek and without reading a byte twice.
    const uint64_t dataEnd = uint64_t(m_DataOffset) + m_DataSize;
    const uint64_t wanted =
        std::max<uint64_t>(size, std::min<uint64_t>(kReadAhead, dataEnd > from ? dataEnd - from : 0));
    if (wanted > 0xFFFFFFFFu)
        return false;
    if (m_ReadBuffer.size() < wanted)
    {
        try
        {
            m_ReadBuffer.resize(static_cast<size_t>(wanted));
        }
        catch (const std::bad_alloc&)
        {
            m_WindowSize = 0;
            return false;
        }
    }
    uint64_t kept = 0;
    if (m_WindowSize != 0 && from >= m_WindowStart && from < windowEnd)
    {
        kept = windowEnd - from;
        std::memmove(m_ReadBuffer.data(), m_ReadBuffer.data() + (from - m_WindowStart),
                     static_cast<size_t>(kept));
    }
    uint32_t n = 0;
    const bool ok = ReadAt(from + kept, m_ReadBuffer.data() + kept, static_cast<uint32_t>(wanted - kept), n);
    if (!ok)
    {
        m_WindowSize = 0;
        return false;
    }
    m_WindowStart = from;
    m_WindowSize = kept + n;
    out = m_ReadBuffer.data();
    bytes = static_cast<uint32_t>(std::min<uint64_t>(size, m_WindowSize));
    return true;
}

void OmWavFileReader::ReadDataFromFile(uint32_t position, uint32_t size, uint8_t*& out, uint32_t& bytes)
{
    ReadDataAt(position, size, out, bytes);
}

void OmWavFileReader::ReadDataAt(uint64_t position, uint32_t size, uint8_t*& out, uint32_t& bytes)
{
    out = nullptr;
    bytes = 0;
    if (!m_File.IsOpen())
        return;
    if (!m_bEncrypted)
    {
        if (!ReadThroughWindow(uint64_t(m_DataOffset) + position, size, out, bytes))
        {
            out = nullptr;
            bytes = 0;
        }
        return;
    }
    // Deciphered blocks are read as asked, into the same buffer.
    m_WindowSize = 0;
    const uint64_t block = m_pDecipher ? m_pDecipher->GetBlockSize() : 0;
    if (block == 0 || (block & (block - 1)) != 0)
        return;
    const uint64_t d = position % block;
    const uint64_t start = position - d;
    const uint64_t end = (position + size + block - 1) / block * block;
    const uint64_t length = end - start;
    if (length > 0xFFFFFFFFu)
        return;
    if (m_ReadBuffer.size() < length)
    {
        // The buffer grows to the largest request and is reused; a request the memory cannot
        // hold reads nothing.
        try
        {
            m_ReadBuffer.resize(static_cast<size_t>(length));
        }
        catch (const std::bad_alloc&)
        {
            return;
        }
    }
    // Every read positions the file itself, so that a read is correct whatever moved the
    // file position before it (the chunk walk, a seek, an earlier partial read).
    uint32_t n = 0;
    if (!ReadAt(uint64_t(m_DataOffset) + start, m_ReadBuffer.data(), static_cast<uint32_t>(length), n))
        return;
    m_DecipherBlock.resize(block);
    for (uint64_t offset = 0; offset < n; offset += block)
    {
        m_pDecipher->DecipherBlock(m_ReadBuffer.data() + offset, m_DecipherBlock.data());
        std::memcpy(m_ReadBuffer.data() + offset, m_DecipherBlock.data(), block);
    }
    out = m_ReadBuffer.data() + d;
    bytes = n > d ? static_cast<uint32_t>(std::min<uint64_t>(size, n - d)) : 0;
}

uint32_t OmWavFileReader::ReadPCMDataAsFloat32(uint32_t frames, float* out)
{
    const uint32_t f = FramesAvailable(frames);
    if (f == 0 || !out)
        return 0;
    const uint32_t channels = m_Format.nChannels;
    const uint32_t align = m_Format.nBlockAlign;
    const uint32_t width = align / channels;
    // Unsigned 8-bit samples are converted here; frames that cannot be converted are
    // neither read nor reported.
    const bool eightBit = (width == 1 && !m_bFloat);
    if (!eightBit && width != 2 && width != 3 && width != 4)
        return 0;

    uint8_t* data = nullptr;
    uint32_t bytes = 0;
    ReadDataAt(m_CurrentDataPos, f * align, data, bytes);
    const uint32_t got = bytes / align;
    if (!data || got == 0)
        return 0;
    if (eightBit)
        OmSampleConversion::Int8UnsignedToFloat(data, out, size_t(got) * channels);
    else
        OmSampleConversion::StoredToFloat(data, out, size_t(got) * channels, width * 8, m_bFloat,
                                          m_bByteSwapped);
    m_CurrentDataPos += got * align;
    return got;
}

uint32_t OmWavFileReader::ReadPCMDataAsInt16(uint32_t frames, int16_t* out)
{
    const uint32_t f = FramesAvailable(frames);
    if (f == 0 || !out)
        return 0;
    const uint32_t channels = m_Format.nChannels;
    const uint32_t align = m_Format.nBlockAlign;
    const uint32_t width = align / channels;
    if (width != 2 && width != 3 && width != 4)
        return 0;

    uint8_t* data = nullptr;
    uint32_t bytes = 0;
    ReadDataAt(m_CurrentDataPos, f * align, data, bytes);
    const uint32_t got = bytes / align;
    if (!data || got == 0)
        return 0;
    const size_t count = size_t(got) * channels;
    if (width == 2)
        OmSampleConversion::Int16ToInt16(data, out, count, m_bByteSwapped);
    else if (width == 3)
        OmSampleConversion::Int24ToInt16(data, out, count, m_bByteSwapped);
    else if (m_bFloat)
        OmSampleConversion::Float32ToInt16Clamped(data, out, count, m_bByteSwapped);
    else
        OmSampleConversion::Int32ToInt16(data, out, count, m_bByteSwapped); // truncation, as for 24 bits
    m_CurrentDataPos += got * align;
    return got;
}
