#include "OmCAFFileReader.h"

#include "OmSampleConversion.h"
#include "voFXMemAlloc.h"

#include <algorithm>
#include <cstring>

OmCAFFileReader::OmCAFFileReader() : m_Parser(&voFXMemAlloc::m_instance)
{
    std::memset(&m_Format, 0, sizeof m_Format);
}

OmCAFFileReader::~OmCAFFileReader() = default;

bool OmCAFFileReader::Opened(bool streamOpened)
{
    m_bParsed = false;
    m_FrameSize = 0;
    std::memset(&m_Format, 0, sizeof m_Format);
    if (!streamOpened)
    {
        m_LastResult = OmResultFileNotFound;
        m_Parser.Init(nullptr);
        return false;
    }
    m_Parser.Init(&m_Stream);
    m_LastResult = OmResultSuccess;
    return true;
}

bool OmCAFFileReader::Open(const char* path)
{
    return Opened(m_Stream.Open(path));
}

#if defined(_WIN32)
bool OmCAFFileReader::Open(const wchar_t* path)
{
    return Opened(m_Stream.Open(path));
}
#endif

namespace
{
// The stored samples the sample conversion turns into floats: 16-, 24- and 32-bit integers and
// 32-bit floats. It takes any other sample as an integer of its width, so a 16-bit float would
// come out as an integer; 8-bit, 64-bit and odd widths it does not convert at all.
bool IsConvertible(uint32_t bits, bool isFloat)
{
    if (isFloat)
        return bits == 32;
    return bits == 16 || bits == 24 || bits == 32;
}
} // namespace

bool OmCAFFileReader::UsesMatrix() const
{
    return m_Parser.GetChannelConfig().IsAmbisonic() && m_Parser.GetMatrix() != nullptr;
}

bool OmCAFFileReader::ReadChunks(uint32_t)
{
    m_bParsed = false;
    m_LastResult = m_Parser.ReadChunks();
    if (m_LastResult != OmResultSuccess)
        return false;

    const OmChannelConfig config = m_Parser.GetChannelConfig();
    const uint32_t bits = m_Parser.GetBitsPerSample();
    const uint32_t blockAlign = m_Parser.GetBytesPerFrame();
    // A format the conversion cannot turn into floats is refused here, as a compressed one is
    // by the parser, rather than read as samples that were never converted.
    if (!IsConvertible(bits, m_Parser.GetSampleType() == OmCAFReader::SampleTypeFloat))
    {
        m_LastResult = OmResultFailure;
        return false;
    }
    uint32_t frameSize = blockAlign;
    uint32_t fileChannels = config.GetChannelCount();
    if (UsesMatrix())
    {
        fileChannels = uint32_t(m_Parser.GetMatrixColumns());
        frameSize = bits * fileChannels / 8;
    }
    // A speaker bitmap that changed the channel count after the matrix was read would make
    // the conversion read past the frame.
    if (frameSize == 0 || fileChannels * bits / 8 > frameSize)
    {
        m_LastResult = OmResultInvalidContent;
        return false;
    }
    // The conversion reads packed samples: frames with room to spare (samples in wider
    // containers, or padding) would be read from the wrong bytes. A width the parser keeps only
    // in part (its low six bits: 80 becomes 16) shows here as such a frame.
    if (fileChannels * bits / 8 != frameSize)
    {
        m_LastResult = OmResultFailure;
        return false;
    }

    std::memset(&m_Format, 0, sizeof m_Format);
    m_Format.nChannels = uint16_t(config.GetChannelCount());
    m_Format.nSamplesPerSec = m_Parser.GetSampleRate();
    m_Format.nBlockAlign = uint16_t(blockAlign);
    m_Format.wBitsPerSample = uint16_t(bits);
    m_Format.nAvgBytesPerSec = m_Parser.GetSampleRate() * blockAlign;
    m_Format.dwChannelConfig = config.GetValue();
    m_FrameSize = frameSize;
    m_FileChannels = fileChannels;
    m_bParsed = true;
    return true;
}

uint64_t OmCAFFileReader::GetDataSize() const
{
    return m_bParsed ? uint64_t(m_Parser.GetDataSize()) : 0;
}

uint32_t OmCAFFileReader::GetNumFrames() const
{
    return m_FrameSize ? uint32_t(GetDataSize() / m_FrameSize) : 0;
}

double OmCAFFileReader::GetDuration() const
{
    if (!m_FrameSize || !m_Format.nSamplesPerSec)
        return 0.0;
    return double(GetDataSize() / m_FrameSize) / m_Format.nSamplesPerSec;
}

const std::vector<OM_WAVE_MARKER>& OmCAFFileReader::GetMarkers() const
{
    static const std::vector<OM_WAVE_MARKER> none;
    return none;
}

void OmCAFFileReader::SeekToAudioFrame(uint32_t frame)
{
    if (m_bParsed)
        m_Stream.SetPosition(m_Parser.GetDataOffset() + int64_t(frame) * m_FrameSize);
}

uint32_t OmCAFFileReader::ReadPCMDataAsFloat32(uint32_t frames, float* out)
{
    if (!m_bParsed || !out || frames == 0)
        return 0;
    // Reads stop at the end of the data chunk: chunks that follow it are not samples.
    const int64_t position = m_Stream.GetPosition();
    const int64_t dataEnd = m_Parser.GetDataOffset() + m_Parser.GetDataSize();
    if (position < m_Parser.GetDataOffset() || position >= dataEnd)
        return 0;
    uint64_t want = std::min<uint64_t>(frames, uint64_t(dataEnd - position) / m_FrameSize);
    want = std::min<uint64_t>(want, UINT32_MAX / m_FrameSize);
    if (want == 0)
        return 0;

    const uint32_t bits = m_Parser.GetBitsPerSample();
    const bool isFloat = m_Parser.GetSampleType() == OmCAFReader::SampleTypeFloat;
    const bool bigEndian = m_Parser.IsBigEndian();

    // Packed 32-bit floats are already the output: they are read straight into it and only
    // their byte order is put right, which saves a pass over the samples.
    if (!UsesMatrix() && bits == 32 && isFloat && m_FrameSize == 4 * m_FileChannels)
    {
        uint32_t read = 0;
        m_Stream.ReadInto(out, uint32_t(want * m_FrameSize), read);
        const uint32_t n = read / m_FrameSize;
        // The swap reads each group of samples before writing it back, so it works in place.
        if (n != 0 && bigEndian)
            OmSampleConversion::Float32ToFloat(reinterpret_cast<const uint8_t*>(out), out,
                                               size_t(n) * m_FileChannels, true);
        return n;
    }

    void* data = nullptr;
    uint32_t read = 0;
    m_Stream.Read(uint32_t(want * m_FrameSize), data, read);
    const uint32_t n = read / m_FrameSize;
    if (n == 0)
        return 0;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // Only frames the conversion wrote are reported: the caller's buffer holds nothing else.
    if (!UsesMatrix())
        return OmSampleConversion::StoredToFloat(bytes, out, size_t(n) * m_FileChannels, bits, isFloat,
                                                 bigEndian)
                   ? n
                   : 0;

    const uint32_t rows = uint32_t(m_Parser.GetMatrixRows());
    const uint32_t columns = m_FileChannels;
    const float* matrix = m_Parser.GetMatrix();
    m_MatrixInput.assign(size_t(n) * columns, 0.0f);
    if (!OmSampleConversion::StoredToFloat(bytes, m_MatrixInput.data(), size_t(n) * columns, bits, isFloat,
                                           bigEndian))
        return 0;
    const float* in = m_MatrixInput.data();
    for (uint32_t f = 0; f < n; ++f, in += columns, out += rows)
    {
        for (uint32_t j = 0; j < rows; ++j)
        {
            float sum = 0.0f;
            for (uint32_t k = 0; k < columns; ++k)
                sum += matrix[j + k * rows] * in[k];
            out[j] = sum;
        }
    }
    return n;
}
