#include "OmCAFReader.h"

#include "OmWavStructs.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstring>

namespace
{
constexpr uint32_t kCaff = OmMakeFourCC('c', 'a', 'f', 'f');
constexpr uint32_t kDesc = OmMakeFourCC('d', 'e', 's', 'c');
constexpr uint32_t kChan = OmMakeFourCC('c', 'h', 'a', 'n');
constexpr uint32_t kUuid = OmMakeFourCC('u', 'u', 'i', 'd');
constexpr uint32_t kData = OmMakeFourCC('d', 'a', 't', 'a');
constexpr uint32_t kLpcm = OmMakeFourCC('l', 'p', 'c', 'm');

// {1AD318C3-00E5-5576-BE2D-0DCA2460BC89} as its bytes lie in the file.
constexpr uint8_t kAmbiXId[16] = {0x1A, 0xD3, 0x18, 0xC3, 0x00, 0xE5, 0x55, 0x76,
                                  0xBE, 0x2D, 0x0D, 0xCA, 0x24, 0x60, 0xBC, 0x89};

// Speaker bits a "chan" bitmap may carry: the standard ones without front left and right of
// centre.
constexpr uint32_t kChanBitmapMask = 0x3F73F;

uint32_t FourCC(const uint8_t* p)
{
    return OmMakeFourCC(char(p[0]), char(p[1]), char(p[2]), char(p[3]));
}
uint16_t BE16(const uint8_t* p)
{
    return uint16_t((p[0] << 8) | p[1]);
}
uint32_t BE32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
uint64_t BE64(const uint8_t* p)
{
    return (uint64_t(BE32(p)) << 32) | BE32(p + 4);
}
float BEFloat(const uint8_t* p)
{
    const uint32_t bits = BE32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
double BEDouble(const uint8_t* p)
{
    const uint64_t bits = BE64(p);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}
} // namespace

OmCAFReader::OmCAFReader(OM::IOmPluginMemAlloc* allocator) : m_pAllocator(allocator) {}

OmCAFReader::~OmCAFReader()
{
    FreeMatrix();
}

OMRESULT OmCAFReader::Init(IOmSimpleStream* stream)
{
    m_pStream = stream;
    m_State = StateFileHeader;
    return OmResultSuccess;
}

OMRESULT OmCAFReader::OnUnknownChunk(void*, int64_t)
{
    return OmResultSuccess;
}

void OmCAFReader::FreeMatrix()
{
    if (m_pMatrix && m_pAllocator)
        m_pAllocator->Free(m_pMatrix);
    m_pMatrix = nullptr;
    m_MatrixRows = 0;
    m_MatrixColumns = 0;
}

void OmCAFReader::Reset()
{
    FreeMatrix();
    m_ChunkType = 0;
    m_ChunkSize = 0;
    m_SampleRate = 0;
    m_ChannelConfig = OmChannelConfig();
    m_SampleFormat = 0;
    m_DataOffset = 0;
    m_DataSize = 0;
    m_bBigEndian = true;
    m_bHaveDesc = false;
}

OMRESULT OmCAFReader::ReadChunks()
{
    if (!m_pStream)
        return OmResultFailure;
    for (;;)
    {
        OMRESULT result = OmResultSuccess;
        switch (m_State)
        {
        case StateFileHeader:
            result = ReadFileHeader();
            break;
        case StateChunkHeader:
            result = ReadChunkHeader();
            break;
        case StateChunkBody:
            result = ReadChunkBody();
            break;
        case StateDone:
            return OmResultSuccess;
        default:
            result = OmResultFailure;
            break;
        }
        if (result != OmResultSuccess)
        {
            // The next call starts over from the file header rather than from a state that
            // the failure left half done.
            m_State = StateFileHeader;
            return result;
        }
    }
}

OMRESULT OmCAFReader::ReadFileHeader()
{
    Reset();
    if (m_pStream->SetPosition(0) != OmResultSuccess)
        return OmResultFailure;
    void* data = nullptr;
    uint32_t read = 0;
    const OMRESULT r = m_pStream->Read(8, data, read);
    if (r != OmResultAllDataRead)
        return r;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (FourCC(p) != kCaff || BE16(p + 4) != 1)
        return OmResultFailure;
    m_State = StateChunkHeader;
    return OmResultSuccess;
}

OMRESULT OmCAFReader::ReadChunkHeader()
{
    void* data = nullptr;
    uint32_t read = 0;
    const OMRESULT r = m_pStream->Read(12, data, read);
    if (r != OmResultAllDataRead)
        return r;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    const uint32_t type = FourCC(p);
    const int64_t size = static_cast<int64_t>(BE64(p + 4));

    uint64_t fileSize = 0;
    if (m_pStream->GetFileSize(fileSize) != OmResultSuccess)
        return OmResultFailure;
    const int64_t position = m_pStream->GetPosition();
    if (position < 0)
        return OmResultFailure;
    const uint64_t remaining = fileSize > uint64_t(position) ? fileSize - uint64_t(position) : 0;

    if (type == kData)
    {
        // Samples cannot be read without the format, which comes first in every CAF file.
        if (!m_bHaveDesc)
            return OmResultFailure;
        // The payload starts after the 32-bit edit count. A size of -1 means the writer left
        // the size open: the data runs to the end of the file. A size past the end of the
        // file is clamped to it.
        const uint64_t available = remaining > 4 ? remaining - 4 : 0;
        m_DataOffset = position + 4;
        if (size == -1)
            m_DataSize = int64_t(available);
        else if (size < 4)
            m_DataSize = 0;
        else
            m_DataSize = int64_t(std::min<uint64_t>(uint64_t(size) - 4, available));
        m_pStream->SetPosition(m_DataOffset);
        m_State = StateDone;
        return OmResultSuccess;
    }

    // The body is read whole, so its size is checked against the file before anything is
    // allocated for it; a body that cannot be there would end in a short read anyway.
    if (size < 0 || uint64_t(size) > remaining || uint64_t(size) > UINT32_MAX)
        return OmResultFailure;
    m_ChunkType = type;
    m_ChunkSize = size;
    m_State = StateChunkBody;
    return OmResultSuccess;
}

OMRESULT OmCAFReader::ReadChunkBody()
{
    const uint32_t size = static_cast<uint32_t>(m_ChunkSize);
    void* data = nullptr;
    uint32_t read = 0;
    const OMRESULT r = m_pStream->Read(size, data, read);
    if (r != OmResultAllDataRead)
        return r;
    const uint8_t* body = static_cast<const uint8_t*>(data);
    OMRESULT result = OmResultSuccess;
    switch (m_ChunkType)
    {
    case kDesc:
        result = HandleDesc(body, size);
        break;
    case kChan:
        HandleChan(body, size);
        break;
    case kUuid:
        result = HandleUuid(body, size);
        break;
    default:
        result = OnUnknownChunk(data, m_ChunkSize);
        break;
    }
    if (result != OmResultSuccess)
        return result;
    m_State = StateChunkHeader;
    return OmResultSuccess;
}

OMRESULT OmCAFReader::HandleDesc(const uint8_t* body, uint32_t size)
{
    // sample rate (float64), format ID, format flags, bytes per packet, frames per packet,
    // channels per frame, bits per channel.
    if (size < 32 || FourCC(body + 8) != kLpcm)
        return OmResultFailure;
    const double rate = BEDouble(body);
    const uint32_t flags = BE32(body + 12);
    const uint32_t bytesPerFrame = BE32(body + 16) & 0x3FFu;
    const uint32_t channels = BE32(body + 24);
    const uint32_t bits = BE32(body + 28) & 0x3Fu;
    // A rate that is not a number in range has no integer value; a frame without channels or
    // bytes cannot be read; frames smaller than their samples would be converted past the
    // bytes read.
    if (!(rate >= 0.0 && rate < 4294967296.0) || (channels & 0xFFu) == 0 || bytesPerFrame == 0 ||
        bytesPerFrame < (channels & 0xFFu) * bits / 8)
        return OmResultFailure;

    m_SampleRate = static_cast<uint32_t>(rate);
    const uint32_t sampleType = (flags & 0x1u) ? SampleTypeFloat : SampleTypeInteger;
    m_bBigEndian = (flags & 0x2u) == 0;
    m_SampleFormat = bits | (bytesPerFrame << 6) | (sampleType << 16);
    const uint32_t mask = OM::GetDefaultChannelMask(channels);
    m_ChannelConfig = OmChannelConfig(
        channels & 0xFFu, mask != 0 ? OmChannelConfig::Standard : OmChannelConfig::Anonymous, mask);
    m_bHaveDesc = true;
    return OmResultSuccess;
}

void OmCAFReader::HandleChan(const uint8_t* body, uint32_t size)
{
    // layout tag, channel bitmap, number of channel descriptions.
    if (size < 8)
        return;
    uint32_t bitmap = BE32(body + 4);
    if (bitmap == 0)
        return;
    bitmap &= kChanBitmapMask;
    if (std::bitset<32>(bitmap).count() == m_ChannelConfig.GetChannelCount())
        m_ChannelConfig =
            OmChannelConfig(m_ChannelConfig.GetChannelCount(), OmChannelConfig::Standard, bitmap);
}

OMRESULT OmCAFReader::HandleUuid(const uint8_t* body, uint32_t size)
{
    if (size < 16 || std::memcmp(body, kAmbiXId, 16) != 0)
        return OmResultSuccess;
    if (size < 24)
        return OmResultInvalidContent;
    const uint32_t rows = BE32(body + 16);
    const uint32_t columns = BE32(body + 20);
    if (columns != m_ChannelConfig.GetChannelCount() || columns == 0 || m_pMatrix)
        return OmResultInvalidContent;
    // The output channel count has to fit the 8-bit count of the channel configuration.
    if (rows == 0 || rows > 0xFF)
        return OmResultInvalidContent;
    const uint32_t floatsInChunk = (size - 24) / 4;
    if (rows > floatsInChunk / columns)
        return OmResultInvalidContent;
    const uint32_t count = rows * columns;
    float* matrix = m_pAllocator ? static_cast<float*>(m_pAllocator->Malloc(count * sizeof(float))) : nullptr;
    if (!matrix)
        return OmResultOutOfMemory;
    const uint8_t* p = body + 24;
    for (uint32_t i = 0; i < count; ++i, p += 4)
        matrix[i] = BEFloat(p);
    m_pMatrix = matrix;
    m_MatrixRows = int32_t(rows);
    m_MatrixColumns = int32_t(columns);
    m_ChannelConfig = OmChannelConfig(rows, OmChannelConfig::Ambisonic, 0);
    return OmResultSuccess;
}
