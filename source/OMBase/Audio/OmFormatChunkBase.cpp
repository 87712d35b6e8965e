#include "OmFormatChunkBase.h"

#include "OmRiffChunkWalker.h"

#include <algorithm>
#include <cstring>
#include <vector>

using WavByteSwapHelpers::Swap32;

namespace
{
// Remembers where a file stands and puts it back, on Restore() or at the latest when the
// guard goes out of scope, so that an in-place rewrite leaves the position it found.
class FilePositionGuard
{
public:
    explicit FilePositionGuard(const vo::File& file)
        : m_File(file), m_Saved(file.SetFilePointer(0, vo::FilePointerCurrent)), m_bRestored(false)
    {
    }
    ~FilePositionGuard() { Restore(); }
    FilePositionGuard(const FilePositionGuard&) = delete;
    FilePositionGuard& operator=(const FilePositionGuard&) = delete;

    // False when the position could not be taken; nothing can be restored then.
    bool IsSaved() const { return m_Saved >= 0; }
    // Puts the position back once; true when it is back where it was.
    bool Restore()
    {
        if (m_bRestored)
            return m_bRestoreOk;
        m_bRestored = true;
        m_bRestoreOk = m_Saved >= 0 && m_File.SetFilePointer(m_Saved, vo::FilePointerBegin) == m_Saved;
        return m_bRestoreOk;
    }

private:
    const vo::File& m_File;
    const int64_t m_Saved;
    bool m_bRestored;
    bool m_bRestoreOk = false;
};
} // namespace

// ---------------------------------------------------------------------------
// OmFormatChunkBase

OmFormatChunkBase::OmFormatChunkBase()
    : m_Header{0, 0}, m_DataOffset(0), m_bValid(false), m_bSwap(false), m_SourceSize(0)
{
}

OmFormatChunkBase::~OmFormatChunkBase() = default;

bool OmFormatChunkBase::IsValid() const
{
    return m_bValid;
}

uint32_t OmFormatChunkBase::GetChunkSize() const
{
    return m_Header.ckSize;
}

uint32_t OmFormatChunkBase::GetDataOffset() const
{
    return m_DataOffset;
}

bool OmFormatChunkBase::NeedSwapRead() const
{
    return m_bSwap;
}

uint32_t OmFormatChunkBase::GetFileChunkSize() const
{
    return m_Header.ckSize + 8 + (m_Header.ckSize & 1);
}

void OmFormatChunkBase::Reset()
{
    m_Header = RIFFHEADER{0, 0};
    m_DataOffset = 0;
    m_pFile.reset();
    m_bValid = false;
    m_bSwap = false;
    m_SourceSize = 0;
}

bool OmFormatChunkBase::IsValidChunk(const RIFFHEADER& header, uint32_t /*position*/)
{
    return header.ckID == GetChunkID();
}

bool OmFormatChunkBase::Init(const vo::File& file, OmFormatChunkBase* parent)
{
    m_bValid = false;
    m_SourceSize = 0;
    m_pFile = std::make_unique<vo::File>(file);

    uint64_t start = 0;
    if (parent != nullptr)
    {
        start = static_cast<uint64_t>(parent->GetDataOffset()) + 4;
        m_bSwap = parent->m_Header.ckID == OmWavFourCC::RIFX;
    }
    // The search is bounded by the file, not by the RIFF size, which streaming writers often
    // leave wrong; offsets are 32-bit, so nothing past 4 GiB is looked at.
    const uint64_t fileSize = m_pFile->GetFileSize();
    const uint64_t end = std::min<uint64_t>(fileSize == ~0ull ? 0xFFFFFFFFull : fileSize, 0xFFFFFFFFull);
    vo::File* view = m_pFile.get();
    OmRiffChunkWalker walker(
        [view](uint64_t position, void* buffer, uint32_t size, uint32_t& done)
        {
            done = 0;
            return view->SetFilePointer(static_cast<int64_t>(position), vo::FilePointerBegin) ==
                       static_cast<int64_t>(position) &&
                   view->Read(buffer, size, done);
        },
        start, end, m_bSwap);
    // In a 64-bit file ("RF64", "BW64") the walk takes the sizes of "ds64", which comes first.
    if (parent != nullptr && OmRiffChunkWalker::IsLargeFileId(parent->m_Header.ckID))
    {
        OmRiffChunkWalker::LargeSizes sizes{};
        walker.ReadLargeSizes(sizes);
    }

    OmRiffChunkWalker::Chunk chunk;
    while (walker.Next(chunk))
    {
        m_bSwap = walker.IsBigEndian();
        // Chunk offsets and sizes are 32-bit here: a chunk larger than that is not taken.
        if (chunk.length > 0xFFFFFFFFu)
            continue;
        RIFFHEADER header{chunk.id, static_cast<uint32_t>(chunk.length)};
        const uint32_t payload = static_cast<uint32_t>(chunk.payload);
        if (IsValidChunk(header, payload))
        {
            m_Header = header;
            m_DataOffset = payload;
            m_SourceSize = header.ckSize;
            m_bValid = true;
            return true;
        }
    }
    return false;
}

uint32_t OmFormatChunkBase::ReadData(void* buffer, uint32_t bytes, uint32_t offset)
{
    if (!m_pFile)
        return 0;
    const int64_t position = static_cast<int64_t>(m_DataOffset) + offset;
    if (m_pFile->SetFilePointer(position, vo::FilePointerBegin) != position)
        return 0;
    uint32_t done = 0;
    if (!m_pFile->Read(buffer, bytes, done))
        return 0;
    return done;
}

uint32_t OmFormatChunkBase::GetAvailableSize() const
{
    if (!m_pFile)
        return 0;
    const uint64_t fileSize = m_pFile->GetFileSize();
    if (fileSize == ~0ull)
        return m_Header.ckSize;
    if (fileSize <= m_DataOffset)
        return 0;
    return static_cast<uint32_t>(std::min<uint64_t>(m_Header.ckSize, fileSize - m_DataOffset));
}

uint32_t OmFormatChunkBase::ReadPayload(void* buffer, uint32_t bytes, uint32_t offset)
{
    const uint32_t available = GetAvailableSize();
    if (offset >= available)
        return 0;
    return ReadData(buffer, std::min(bytes, available - offset), offset);
}

bool OmFormatChunkBase::WriteChunkHeader(const vo::File& file, bool swap)
{
    if (!m_bValid)
        return false;
    RIFFHEADER header = m_Header;
    if (swap)
        WavByteSwapHelpers::Convert(header);
    return file.WriteExact(&header, sizeof(header));
}

OmFormatChunkBase::ErrorCode OmFormatChunkBase::WriteBytes(const vo::File& file, const void* data,
                                                           uint32_t size)
{
    if (size == 0)
        return Success;
    if (file.WriteExact(data, size))
        return Success;
    return vo::File::GetLastError() == vo::FileErrorDiskFull ? DiskFull : Error;
}

bool OmFormatChunkBase::IsAppendOnly(const vo::File& file)
{
    return file.IsAppendOnly();
}

OmFormatChunkBase::ErrorCode OmFormatChunkBase::CopyRange(const vo::File& source, uint64_t from,
                                                          const vo::File& target, uint32_t bytes,
                                                          uint32_t& copied, bool& supported)
{
    // The file copies through memory where the system cannot copy, so every copy is supported.
    supported = true;
    if (target.CopyRange(source, from, bytes, copied))
        return Success;
    return vo::File::GetLastError() == vo::FileErrorDiskFull ? DiskFull : Error;
}

OmFormatChunkBase::ErrorCode OmFormatChunkBase::RewriteInPlace(bool swap)
{
    if (!m_bValid || !m_pFile || m_DataOffset < 8 || m_SourceSize != m_Header.ckSize ||
        IsAppendOnly(*m_pFile))
        return Error;
    FilePositionGuard position(*m_pFile);
    if (!position.IsSaved())
        return Error;
    if (m_pFile->SetFilePointer(static_cast<int64_t>(m_DataOffset) - 8, vo::FilePointerBegin) < 0)
        return Error;
    const ErrorCode result = WriteToFile(*m_pFile, swap);
    if (!position.Restore())
        return Error;
    return result;
}

// ---------------------------------------------------------------------------
// OmRiffChunk

OmRiffChunk::OmRiffChunk() : m_FormType(0) {}

uint32_t OmRiffChunk::GetChunkID()
{
    return m_bSwap ? OmWavFourCC::RIFX : OmWavFourCC::RIFF;
}

uint32_t OmRiffChunk::GetFileChunkSize() const
{
    return 12;
}

bool OmRiffChunk::Init(const vo::File& file, OmFormatChunkBase* parent)
{
    if (!OmFormatChunkBase::Init(file, parent))
        return false;
    // The file header is the first thing in the file; a "RIFF" found further
    // on belongs to something else.
    if (m_DataOffset != 8)
    {
        m_bValid = false;
        return false;
    }
    // The form type is read whatever the RIFF size says: writers that stream
    // often leave that size 0 or wrong.
    m_FormType = 0;
    ReadData(&m_FormType, sizeof(m_FormType), 0);
    return true;
}

bool OmRiffChunk::IsValidChunk(const RIFFHEADER& header, uint32_t position)
{
    return OmFormatChunkBase::IsValidChunk(header, position) || OmRiffChunkWalker::IsLargeFileId(header.ckID);
}

bool OmRiffChunk::IsLargeFile() const
{
    return m_bValid && OmRiffChunkWalker::IsLargeFileId(m_Header.ckID);
}

OmFormatChunkBase::ErrorCode OmRiffChunk::WriteToFile(const vo::File& file, bool swap)
{
    // The chunks of a 64-bit file are written as a plain file, which could not hold its sizes:
    // such a source is not rewritten.
    if (!m_bValid || IsLargeFile())
        return Error;
    // The identifier follows the byte order written, so that a big-endian
    // source rewritten without swapping becomes a correct "RIFF" file.
    m_Header.ckID = swap ? OmWavFourCC::RIFX : OmWavFourCC::RIFF;
    if (!WriteChunkHeader(file, swap))
        return vo::File::GetLastError() == vo::FileErrorDiskFull ? DiskFull : Error;
    return WriteBytes(file, &m_FormType, sizeof(m_FormType));
}

OmFormatChunkBase::ErrorCode OmRiffChunk::UpdateRiffChunkSize(const vo::File& file, bool swap)
{
    if (!m_bValid || IsLargeFile() || IsAppendOnly(file))
        return Error;
    FilePositionGuard position(file);
    if (!position.IsSaved())
        return Error;
    // The length is taken by seeking to the end, which also counts bytes still
    // held in the stream's buffer.
    const int64_t length = file.SetFilePointer(0, vo::FilePointerEnd);
    if (length < 8 || file.SetFilePointer(0, vo::FilePointerBegin) != 0)
        return Error;
    const uint32_t savedSize = m_Header.ckSize;
    m_Header.ckID = swap ? OmWavFourCC::RIFX : OmWavFourCC::RIFF;
    m_Header.ckSize = static_cast<uint32_t>(std::min<int64_t>(length - 8, 0xFFFFFFFF));
    const bool written = WriteChunkHeader(file, swap);
    m_Header.ckSize = savedSize;
    if (!position.Restore() || !written)
        return Error;
    return Success;
}

// ---------------------------------------------------------------------------
// OmFmtChunk

OmFmtChunk::OmFmtChunk() : m_Format{}, m_bUnspecifiedMask(false), m_bFloat(false) {}

uint32_t OmFmtChunk::GetChunkID()
{
    return OmWavFourCC::FMT;
}

void OmFmtChunk::Reset()
{
    OmFormatChunkBase::Reset();
    m_Format = WaveFormatExtensible{};
    m_bUnspecifiedMask = false;
    m_bFloat = false;
}

bool OmFmtChunk::Init(const vo::File& file, OmFormatChunkBase* parent)
{
    m_bUnspecifiedMask = false;
    m_bFloat = false;
    if (!OmFormatChunkBase::Init(file, parent))
        return false;
    m_bValid = false;
    if (m_Header.ckSize < 16)
        return false;

    WAVEFORMATEXTENSIBLE work{};
    work.Format.wFormatTag = OmWaveFormatPCM;
    const uint32_t n = ReadPayload(&work, std::min<uint32_t>(m_Header.ckSize, sizeof(work)), 0);
    // A record cut short by the end of the file is no format.
    if (n < 16)
        return false;
    if (m_bSwap)
        WavByteSwapHelpers::Convert(work);

    if (work.Format.wFormatTag == OmWaveFormatExtensible && n == sizeof(WaveFormatExtensible))
    {
        WaveFormatExtensible compact;
        std::memcpy(&compact, &work, sizeof(compact));
        const uint32_t channels = OmChannelConfig(compact.dwChannelConfig).GetChannelCount();
        if (channels == 0 || channels != compact.nChannels)
            return false;
        compact.cbSize = 6;
        m_Format = compact;
        m_bValid = true;
        return true;
    }

    const uint16_t channelsInFile = work.Format.nChannels;
    const bool isFloat = work.Format.wFormatTag == OmWaveFormatIEEEFloat ||
                         (work.Format.wFormatTag == OmWaveFormatExtensible && n == sizeof(work) &&
                          work.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
    if (work.Format.wFormatTag == OmWaveFormatPCM || work.Format.wFormatTag == OmWaveFormatIEEEFloat)
    {
        work.dwChannelMask = OM::GetDefaultChannelMask(work.Format.nChannels);
        work.Format.wFormatTag = OmWaveFormatExtensible;
        work.Samples.wValidBitsPerSample = 0;
        work.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    }

    const OmChannelConfig config = OM::SetChannelConfigFromWAVEFORMATEXTENSIBLE(work);
    if (config.GetChannelCount() == 0)
        return false;
    m_bUnspecifiedMask = channelsInFile > 2 && work.dwChannelMask == 0 && config.GetChannelMask() != 0;

    work.Format.nChannels = static_cast<uint16_t>(config.GetChannelCount());
    const uint32_t minAlign = static_cast<uint32_t>(work.Format.wBitsPerSample) * work.Format.nChannels / 8;
    if (work.Format.nBlockAlign < minAlign)
        work.Format.nBlockAlign = static_cast<uint16_t>(std::min<uint32_t>(minAlign, 0xFFFF));

    WaveFormatExtensible compact;
    std::memcpy(&compact, &work, sizeof(compact));
    compact.dwChannelConfig = config.GetValue();
    compact.cbSize = 6;
    m_Format = compact;
    m_bFloat = isFloat;
    m_bValid = true;
    return true;
}

const WaveFormatExtensible& OmFmtChunk::GetFormat()
{
    return m_Format;
}

bool OmFmtChunk::GetFormatInfo(WaveFormatExtensible* format)
{
    if (m_bValid && format != nullptr)
        *format = m_Format;
    return m_bValid;
}

void OmFmtChunk::SetFormatInfo(WaveFormatExtensible* format)
{
    if (format != nullptr)
        m_Format = *format;
}

bool OmFmtChunk::HasUnspecifiedChannelMask() const
{
    return m_bUnspecifiedMask;
}

OmFormatChunkBase::ErrorCode OmFmtChunk::WriteToFile(const vo::File& file, bool swap)
{
    if (!m_bValid)
        return Error;
    RIFFHEADER header{OmWavFourCC::FMT, sizeof(WaveFormatExtensible)};
    WaveFormatExtensible format = m_Format;
    if (swap)
    {
        WavByteSwapHelpers::Convert(header);
        WavByteSwapHelpers::Convert(format);
    }
    uint8_t bytes[sizeof(header) + sizeof(format)];
    std::memcpy(bytes, &header, sizeof(header));
    std::memcpy(bytes + sizeof(header), &format, sizeof(format));
    return WriteBytes(file, bytes, sizeof(bytes));
}

OmFormatChunkBase::ErrorCode OmFmtChunk::WriteToFileNotExtensible(const vo::File& file, bool swap)
{
    if (!m_bValid)
        return Error;
    RIFFHEADER header{OmWavFourCC::FMT, 16};
    tWAVEFORMATEX pcm{};
    // Labelling float samples as integers would turn them into noise.
    pcm.wFormatTag = m_bFloat ? OmWaveFormatIEEEFloat : OmWaveFormatPCM;
    pcm.nChannels = m_Format.nChannels;
    pcm.nSamplesPerSec = m_Format.nSamplesPerSec;
    pcm.nAvgBytesPerSec = m_Format.nAvgBytesPerSec;
    pcm.nBlockAlign = m_Format.nBlockAlign;
    pcm.wBitsPerSample = m_Format.wBitsPerSample;
    if (swap)
    {
        WavByteSwapHelpers::Convert(header);
        WavByteSwapHelpers::Convert(pcm);
    }
    uint8_t bytes[sizeof(header) + 16];
    std::memcpy(bytes, &header, sizeof(header));
    std::memcpy(bytes + sizeof(header), &pcm, 16);
    return WriteBytes(file, bytes, sizeof(bytes));
}

OmFormatChunkBase::ErrorCode OmFmtChunk::UpdateFormatInfo(WaveFormatExtensible& format, bool swap)
{
    if (!m_bValid)
        return Error;
    // The rewritten chunk has a 24-byte payload; only a chunk of that size in
    // the file can be replaced without damaging its neighbours.
    if (m_SourceSize != sizeof(WaveFormatExtensible))
        return Error;
    m_Format = format;
    const uint32_t size = m_Header.ckSize;
    m_Header.ckSize = sizeof(WaveFormatExtensible);
    const ErrorCode result = RewriteInPlace(swap);
    m_Header.ckSize = size;
    return result;
}

// ---------------------------------------------------------------------------
// OmDataChunk

uint32_t OmDataChunk::GetChunkID()
{
    return OmWavFourCC::DATA;
}

OmFormatChunkBase::ErrorCode OmDataChunk::WriteToFile(const vo::File& file, bool swap)
{
    return WriteToFile(file, swap, nullptr);
}

OmFormatChunkBase::ErrorCode OmDataChunk::WriteChunkHeaderToFile(const vo::File& file, bool swap)
{
    return WriteChunkHeader(file, swap) ? Success : Error;
}

OmFormatChunkBase::ErrorCode OmDataChunk::WriteToFile(const vo::File& file, bool swap,
                                                      OM::Vorle::IProgress* progress)
{
    return Copy(file, swap, 1, progress);
}

OmFormatChunkBase::ErrorCode OmDataChunk::WriteToFileConverted(const vo::File& file, bool swap,
                                                               const WaveFormatExtensible& format,
                                                               OM::Vorle::IProgress* progress)
{
    uint32_t width = 1;
    if (swap != m_bSwap && format.nChannels != 0)
    {
        // Samples are stored in containers of nBlockAlign / nChannels bytes;
        // 8-bit samples are unsigned in both byte orders and stay as they are.
        width = format.nBlockAlign / format.nChannels;
        if (width == 0 || width > 8 || format.nBlockAlign % format.nChannels != 0)
            width = 1;
    }
    return Copy(file, swap, width, progress);
}

namespace
{
void SwapSamples(uint8_t* data, uint32_t size, uint32_t width)
{
    for (uint32_t i = 0; i + width <= size; i += width)
        std::reverse(data + i, data + i + width);
}

// Progress takes 32-bit signed values; large sizes are scaled down to fit.
int32_t ScaleProgress(uint64_t value, unsigned shift)
{
    return static_cast<int32_t>(value >> shift);
}
} // namespace

OmFormatChunkBase::ErrorCode OmDataChunk::Copy(const vo::File& file, bool swap, uint32_t sampleWidth,
                                               OM::Vorle::IProgress* progress)
{
    if (!m_bValid)
        return Error;
    const uint32_t size = m_Header.ckSize;
    unsigned shift = 0;
    while ((static_cast<uint64_t>(size) >> shift) > 0x7FFFFFFFu)
        ++shift;
    if (progress != nullptr)
    {
        progress->SetRange(0, ScaleProgress(size, shift));
        progress->SetPosition(0);
    }
    if (!WriteChunkHeader(file, swap))
        return Error;
    const int64_t payloadStart = file.SetFilePointer(0, vo::FilePointerCurrent);

    uint32_t copied = 0;
    // Audio that needs no conversion is copied by the kernel, in slices that
    // let the progress move; the block copy below takes over where it cannot.
    if (sampleWidth <= 1 && m_pFile)
    {
        constexpr uint32_t kSlice = 32u << 20;
        bool supported = true;
        while (copied < size && supported)
        {
            uint32_t done = 0;
            const ErrorCode r = CopyRange(*m_pFile, static_cast<uint64_t>(m_DataOffset) + copied, file,
                                          std::min(kSlice, size - copied), done, supported);
            if (!supported)
                break;
            if (r != Success)
                return r;
            copied += done;
            if (progress != nullptr)
                progress->SetPosition(ScaleProgress(copied, shift));
            if (done == 0)
                break;
        }
    }

    // Whole samples per block, so that each one can be swapped where it lies.
    const uint32_t blockSize = kCopyBlockSize - kCopyBlockSize % sampleWidth;
    std::vector<uint8_t> block(blockSize);
    while (copied < size)
    {
        const uint32_t got = ReadData(block.data(), std::min(blockSize, size - copied), copied);
        if (got == 0)
        {
            // The source is shorter than its header claims: keep what exists
            // and correct the size in the written header.
            if (payloadStart < 8)
                return Error;
            const ErrorCode patched =
                _UpdateChunkSize(file, static_cast<uint32_t>(payloadStart), copied, swap);
            if (patched != Success)
                return patched;
            break;
        }
        if (sampleWidth > 1)
            SwapSamples(block.data(), got, sampleWidth);
        const ErrorCode written = WriteBytes(file, block.data(), got);
        if (written != Success)
            return written;
        copied += got;
        if (progress != nullptr)
            progress->SetPosition(ScaleProgress(copied, shift));
    }
    // Readers find the chunk after an odd payload one byte further on.
    if (copied & 1)
    {
        const uint8_t pad = 0;
        const ErrorCode written = WriteBytes(file, &pad, 1);
        if (written != Success)
            return written;
    }
    return Success;
}

OmFormatChunkBase::ErrorCode OmDataChunk::UpdateChunkSize(uint32_t size, bool swap)
{
    if (!m_pFile)
        return Error;
    return _UpdateChunkSize(*m_pFile, m_DataOffset, size, swap);
}

OmFormatChunkBase::ErrorCode OmDataChunk::_UpdateChunkSize(const vo::File& file, uint32_t offset,
                                                           uint32_t size, bool swap)
{
    if (!m_bValid || offset < 8 || IsAppendOnly(file))
        return Error;
    m_Header.ckSize = size;
    FilePositionGuard position(file);
    if (!position.IsSaved())
        return Error;
    if (file.SetFilePointer(static_cast<int64_t>(offset) - 8, vo::FilePointerBegin) < 0)
        return Error;
    const bool written = WriteChunkHeader(file, swap);
    if (!position.Restore() || !written)
        return Error;
    return Success;
}
