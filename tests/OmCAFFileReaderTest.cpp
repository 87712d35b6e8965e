// The CAF reader: formats, speaker bitmaps, AmbiX matrices, the data chunk's extent, and the
// result codes of malformed files.

#include "CafTestUtil.h"
#include "NotRegularFiles.h"
#include "OmCAFFileReader.h"
#include "OmCAFReader.h"
#include "TempTree.h"
#include "voFXMemAlloc.h"

#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace caftest;

namespace
{
// A reader on a CAF image written to a temporary file.
struct OpenedCaf
{
    // Declared before the reader, so it is destroyed after it: the reader is gone before the
    // temporary folder and its file are removed.
    TempTree tree;
    OmCAFFileReader reader;
    bool opened = false;
    // True only if Open succeeded and then ReadChunks(0) succeeded; ReadChunks is never called on
    // an unopened reader.
    bool parsed = false;

    explicit OpenedCaf(const std::string& bytes)
    {
        opened = reader.Open(tree.File("t.caf", bytes).c_str());
        parsed = opened && reader.ReadChunks(0);
    }
    // Reads from frame 0 in blocks of the given size until a read returns zero frames, keeping n
    // times the output channel count of each block.
    std::vector<float> ReadAll(uint32_t block = 1000)
    {
        std::vector<float> all;
        // Output channels from the parsed format: for an AmbiX file this is the matrix's row
        // count, not the file's channels.
        const uint32_t channels = reader.GetFormat().nChannels;
        std::vector<float> buf(size_t(block) * channels);
        reader.SeekToAudioFrame(0);
        while (uint32_t n = reader.ReadPCMDataAsFloat32(block, buf.data()))
            all.insert(all.end(), buf.begin(), buf.begin() + size_t(n) * channels);
        return all;
    }
};

// An in-memory stream, for driving the parser directly.
class MemoryStream : public IOmSimpleStream
{
public:
    explicit MemoryStream(std::string bytes) : m_bytes(std::move(bytes)) {}
    // Copies at most size bytes from the position into m_buffer and points buffer at it, so the
    // pointer is valid until the next Read; past the end the copy is empty and read is 0.
    OMRESULT Read(uint32_t size, void*& buffer, uint32_t& read) override
    {
        const size_t left = m_pos < m_bytes.size() ? m_bytes.size() - m_pos : 0;
        read = uint32_t(std::min<size_t>(size, left));
        // The start is clamped to the end, since SetPosition may put m_pos beyond the bytes and
        // assign throws on a start past the string.
        m_buffer.assign(m_bytes, m_pos < m_bytes.size() ? m_pos : m_bytes.size(), read);
        m_pos += read;
        buffer = &m_buffer[0];
        // Records the largest size asked for, not delivered, which the chunk-body test bounds.
        m_largestRead = std::max(m_largestRead, size);
        // Any short read is a failure, as with the file stream when a read reaches the end.
        return read == size ? OmResultAllDataRead : OmResultFailure;
    }
    int64_t GetPosition() override { return int64_t(m_pos); }
    OMRESULT SetPosition(int64_t position) override
    {
        // Accepts any position, even a negative one or one past the end; Read then delivers
        // nothing.
        m_pos = size_t(position);
        return OmResultSuccess;
    }
    OMRESULT GetFileSize(uint64_t& size) override
    {
        size = m_bytes.size();
        return OmResultSuccess;
    }
    uint32_t m_largestRead = 0;

private:
    std::string m_bytes;
    std::string m_buffer;
    size_t m_pos = 0;
};

// Counts what the parser asks for; can refuse every allocation.
class CountingAlloc : public OM::IOmPluginMemAlloc
{
public:
    // Counts every call and tracks the largest size, even when m_refuse makes it return null.
    void* Malloc(size_t size) override
    {
        ++m_calls;
        m_largest = std::max(m_largest, size);
        return m_refuse ? nullptr : std::malloc(size);
    }
    // Counts every call, null included, so m_frees counts Free calls rather than blocks.
    void Free(void* memory) override
    {
        ++m_frees;
        std::free(memory);
    }
    bool m_refuse = false;
    int m_calls = 0;
    int m_frees = 0;
    size_t m_largest = 0;
};

// 16-bit samples in the chosen byte order: BE16 for big-endian, else low byte first.
std::string Samples16(const std::vector<uint16_t>& v, bool big)
{
    std::string s;
    for (uint16_t x : v)
    {
        if (big)
            s += BE16(x);
        else
            s += std::string{char(x & 0xFF), char(x >> 8)};
    }
    return s;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Sample formats

struct FormatCase
{
    const char* name;
    uint32_t flags;
    uint32_t bits;
    uint32_t channels;
    std::string samples; // stored bytes
    // The floats the stored samples must read as, in interleaved order.
    std::vector<float> expected;
};

TEST(OmCAFFileReader, SampleFormatsConvertAsStored)
{
    const FormatCase cases[] = {
        {"int16 big-endian mono",
         0,
         16,
         1,
         std::string("\x00\x00\x7F\xFF\x80\x00\x40\x00", 8),
         {0.0f, 32767.0f / 32768.0f, -1.0f, 0.5f}},
        {"int16 little-endian stereo",
         kLittleEndian,
         16,
         2,
         std::string("\x00\x40\x00\x80\xFF\x7F\x00\x00", 8),
         {0.5f, -1.0f, 32767.0f / 32768.0f, 0.0f}},
        {"int24 big-endian, most significant byte first",
         0,
         24,
         1,
         std::string("\x7F\xFF\xFF\x80\x00\x00\x40\x00\x00", 9),
         {8388607.0f / 8388608.0f, -1.0f, 0.5f}},
        {"int24 little-endian",
         kLittleEndian,
         24,
         1,
         std::string("\xFF\xFF\x7F\x00\x00\x80\x00\x00\xC0", 9),
         {8388607.0f / 8388608.0f, -1.0f, -0.5f}},
        {"int32 big-endian", 0, 32, 1, std::string("\x40\x00\x00\x00\x80\x00\x00\x00", 8), {0.5f, -1.0f}},
        {"float big-endian stereo", kFloat, 32, 2, BEFloat(1.5f) + BEFloat(-0.25f), {1.5f, -0.25f}},
        {"float little-endian", kFloat | kLittleEndian, 32, 1, std::string("\x00\x00\xC0\x3F", 4), {1.5f}},
    };
    for (const FormatCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Whole bytes per sample times channels, e.g. 3 for 24-bit mono and 4 for 16-bit stereo;
        // it goes into desc as bytes per frame.
        const uint32_t frameBytes = c.bits / 8 * c.channels;
        OpenedCaf caf(
            CafImage().Desc(48000.0, c.flags, frameBytes, c.channels, c.bits).Data(c.samples).Bytes());
        ASSERT_TRUE(caf.parsed) << caf.reader.GetLastResult();
        const WaveFormatExtensible& f = caf.reader.GetFormat();
        // CAF input leaves the WAV-only fields at zero: format tag, extension size and valid bits.
        EXPECT_EQ(f.wFormatTag, 0);
        EXPECT_EQ(f.nChannels, c.channels);
        EXPECT_EQ(f.nSamplesPerSec, 48000u);
        EXPECT_EQ(f.nBlockAlign, frameBytes);
        EXPECT_EQ(f.wBitsPerSample, c.bits);
        // Bytes per second is rate times frame size: 48000 times 4 is 192000 for 16-bit stereo.
        EXPECT_EQ(f.nAvgBytesPerSec, 48000u * frameBytes);
        EXPECT_EQ(f.cbSize, 0);
        EXPECT_EQ(f.wValidBitsPerSample, 0);
        // The default mask follows only the channel count here: one value for mono, another for
        // both stereo cases.
        const uint32_t mask = c.channels == 1 ? 0x4 : 0x3;
        EXPECT_EQ(f.dwChannelConfig, OmChannelConfig(c.channels, OmChannelConfig::Standard, mask).GetValue());
        EXPECT_EQ(caf.reader.GetDataSize(), c.samples.size());
        // Frames are data bytes over frame size: 8 bytes of 16-bit stereo make 2 frames.
        EXPECT_EQ(caf.reader.GetNumFrames(), c.samples.size() / frameBytes);
        EXPECT_DOUBLE_EQ(caf.reader.GetDuration(), double(c.samples.size() / frameBytes) / 48000.0);
        EXPECT_EQ(caf.reader.ChunksRead(), 0x3u);
        EXPECT_EQ(caf.reader.GetChannelOrdering(), ChannelOrdering_Standard);
        EXPECT_TRUE(caf.reader.GetMarkers().empty());
        // Exact float equality holds, since each stored integer is divided by a power of two and
        // each stored float is taken as it is.
        EXPECT_EQ(caf.ReadAll(), c.expected);
    }
}

TEST(OmCAFFileReader, SampleRateIsTruncatedAndDefaultMasksFollowTheChannelCount)
{
    const struct
    {
        uint32_t channels;
        uint32_t config;
    } cases[] = {
        {1, OmChannelConfig(1, OmChannelConfig::Standard, 0x4).GetValue()},
        {6, OmChannelConfig(6, OmChannelConfig::Standard, 0x60F).GetValue()},
        {8, OmChannelConfig(8, OmChannelConfig::Standard, 0x63F).GetValue()},
        {10, OmChannelConfig(10, OmChannelConfig::Anonymous, 0).GetValue()},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.channels);
        // Desc gets 44100.9 Hz and two bytes per channel; the empty data chunk gives zero frames
        // whatever the channel count.
        OpenedCaf caf(CafImage().Desc(44100.9, 0, 2 * c.channels, c.channels, 16).Data("").Bytes());
        ASSERT_TRUE(caf.parsed);
        // The fractional rate is truncated, not rounded, to 44100.
        EXPECT_EQ(caf.reader.GetFormat().nSamplesPerSec, 44100u);
        // Counts that have a default mask get it as Standard; ten channels become Anonymous with
        // mask 0.
        EXPECT_EQ(caf.reader.GetFormat().dwChannelConfig, c.config);
        EXPECT_EQ(caf.reader.GetNumFrames(), 0u);
    }
}

// ---------------------------------------------------------------------------------------------
// Speaker bitmaps

TEST(OmCAFFileReader, ChanBitmapReplacesTheDefaultOnlyWhenItsBitsMatchTheChannels)
{
    const struct
    {
        const char* name;
        uint32_t channels;
        uint32_t bitmap;
        bool afterData;
        uint32_t config;
    } cases[] = {
        {"stereo bitmap on stereo", 2, 0x3, false, OmChannelConfig(2, 1, 0x3).GetValue()},
        {"centre and low frequency on stereo", 2, 0xC, false, OmChannelConfig(2, 1, 0xC).GetValue()},
        {"three bits on stereo: ignored", 2, 0x7, false, OmChannelConfig(2, 1, 0x3).GetValue()},
        {"zero bitmap: ignored", 2, 0, false, OmChannelConfig(2, 1, 0x3).GetValue()},
        {"left and right of centre are dropped", 2, 0xC0, false, OmChannelConfig(2, 1, 0x3).GetValue()},
        {"left of centre dropped, the rest counts", 2, 0x41 | 0x4, false,
         OmChannelConfig(2, 1, 0x5).GetValue()},
        {"5.1 with back speakers", 6, 0x3F, false, OmChannelConfig(6, 1, 0x3F).GetValue()},
        {"after the data chunk: ignored", 2, 0xC, true, OmChannelConfig(2, 1, 0x3).GetValue()},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CafImage image;
        image.Desc(48000, 0, 2 * c.channels, c.channels, 16);
        // The data is two frames of zeros, 4 bytes per channel; the two branches differ only in
        // the order of chan and data.
        if (c.afterData)
            image.Data(std::string(4 * c.channels, '\0')).Chan(c.bitmap);
        else
            image.Chan(c.bitmap).Data(std::string(4 * c.channels, '\0'));
        OpenedCaf caf(image.Bytes());
        ASSERT_TRUE(caf.parsed);
        // Per the case names, a bitmap after data, a zero bitmap or one whose counted bits differ
        // from the channel count keeps the default mask, and the left and right of centre bits are
        // dropped before counting.
        EXPECT_EQ(caf.reader.GetFormat().dwChannelConfig, c.config);
        // 4 bytes per channel over frames of 2 bytes per channel: always 2 frames.
        EXPECT_EQ(caf.reader.GetNumFrames(), 2u);
    }
}

// ---------------------------------------------------------------------------------------------
// AmbiX matrices

TEST(OmCAFFileReader, IdentityMatrixGivesTheStoredSamples)
{
    std::vector<float> identity(16, 0.0f);
    // Sets the diagonal, element i*4+i, so each output channel equals one file channel.
    for (int i = 0; i < 4; ++i)
        identity[i * 4 + i] = 1.0f;
    const std::string samples =
        Samples16({0x4000, 0xC000, 0x2000, 0x1000, 0x0001, 0x7FFF, 0x8000, 0x0000}, true);
    OpenedCaf caf(CafImage().Desc(48000, 0, 8, 4, 16).AmbiX(4, 4, identity).Data(samples).Bytes());
    ASSERT_TRUE(caf.parsed) << caf.reader.GetLastResult();
    EXPECT_EQ(caf.reader.GetFormat().nChannels, 4);
    EXPECT_EQ(caf.reader.GetFormat().dwChannelConfig,
              OmChannelConfig(4, OmChannelConfig::Ambisonic, 0).GetValue());
    // Frame size is four 16-bit channels, 8 bytes, and 16 data bytes make 2 frames.
    EXPECT_EQ(caf.reader.GetFrameSize(), 8u);
    EXPECT_EQ(caf.reader.GetNumFrames(), 2u);
    EXPECT_EQ(caf.reader.GetChannelOrdering(), ChannelOrdering_Standard);
    const std::vector<float> expected = {0.5f,  -0.5f, 0.25f, 0.125f, 1.0f / 32768, 32767.0f / 32768,
                                         -1.0f, 0.0f};
    // The identity output equals the stored samples over 32768, so reading through the matrix
    // changes no value.
    EXPECT_EQ(caf.ReadAll(), expected);
}

TEST(OmCAFFileReader, NineRowMatrixOverFourChannelsGivesNineOutputsPerFrame)
{
    // Weight of file channel k in output j: M[j + 9k] = (j + 1) / 8 for k = 0, and for the
    // other channels a single 1 in output j = 4 + k, so each output is easy to state.
    std::vector<float> m(36, 0.0f);
    // Column 0 holds the weights of file channel 0 in outputs 0 to 8: 1/8 up to 9/8.
    for (int j = 0; j < 9; ++j)
        m[j] = float(j + 1) / 8.0f;
    // Channels 1 to 3 also feed outputs 5, 6 and 7, with weights 1, 1 and -1.
    m[5 + 9 * 1] = 1.0f;
    m[6 + 9 * 2] = 1.0f;
    m[7 + 9 * 3] = -1.0f;
    // Two frames of four 24-bit big-endian channels.
    const std::string frame1 = std::string("\x40\x00\x00", 3) + std::string("\x20\x00\x00", 3) +
                               std::string("\x10\x00\x00", 3) + std::string("\x08\x00\x00", 3);
    const std::string frame2 = std::string("\xC0\x00\x00", 3) + std::string(9, '\0');
    // Bytes per frame in "desc" is padded: the frame size comes from the matrix's columns.
    OpenedCaf caf(CafImage().Desc(96000, 0, 12, 4, 24).AmbiX(9, 4, m).Data(frame1 + frame2).Bytes());
    ASSERT_TRUE(caf.parsed) << caf.reader.GetLastResult();
    const WaveFormatExtensible& f = caf.reader.GetFormat();
    // Output channels are the matrix rows, 9, while the frame size stays four 24-bit file
    // channels, 12 bytes.
    EXPECT_EQ(f.nChannels, 9);
    EXPECT_EQ(f.nBlockAlign, 12);
    EXPECT_EQ(f.dwChannelConfig, OmChannelConfig(9, OmChannelConfig::Ambisonic, 0).GetValue());
    EXPECT_EQ(caf.reader.GetFrameSize(), 12u);
    EXPECT_EQ(caf.reader.GetNumFrames(), 2u);
    EXPECT_EQ(caf.reader.GetParser().GetMatrixRows(), 9);
    EXPECT_EQ(caf.reader.GetParser().GetMatrixColumns(), 4);
    // Worked for frame 1, output 5: 6/8 times 0.5 is 0.375, plus 1 times channel 1's 0.25; output
    // 7: 8/8 times 0.5, minus channel 3's 0.0625.
    const std::vector<float> expected = {
        // frame 1: in = {0.5, 0.25, 0.125, 0.0625}
        0.0625f, 0.125f, 0.1875f, 0.25f, 0.3125f, 0.375f + 0.25f, 0.4375f + 0.125f, 0.5f - 0.0625f, 0.5625f,
        // frame 2: in = {-0.5, 0, 0, 0}
        -0.0625f, -0.125f, -0.1875f, -0.25f, -0.3125f, -0.375f, -0.4375f, -0.5f, -0.5625f};
    EXPECT_EQ(caf.ReadAll(), expected);
}

TEST(OmCAFFileReader, AmbiXChunkAfterDataAndOtherUuidsAreIgnored)
{
    const std::vector<float> m(16, 1.0f);
    // A matrix chunk after data leaves the file as plain four channels with their standard mask
    // and no matrix.
    OpenedCaf after(CafImage().Desc(48000, 0, 8, 4, 16).Data(std::string(8, '\0')).AmbiX(4, 4, m).Bytes());
    ASSERT_TRUE(after.parsed);
    EXPECT_EQ(after.reader.GetFormat().dwChannelConfig, OmChannelConfig(4, 1, 0x603).GetValue());
    EXPECT_EQ(after.reader.GetParser().GetMatrix(), nullptr);

    // A uuid chunk with another 16-byte ID but AmbiX-like sizes is skipped, not read as a matrix.
    const std::string otherId(16, '\x11');
    OpenedCaf other(CafImage()
                        .Desc(48000, 0, 8, 4, 16)
                        .Chunk("uuid", otherId + BE32(4) + BE32(4))
                        .Data(std::string(8, '\0'))
                        .Bytes());
    ASSERT_TRUE(other.parsed);
    EXPECT_EQ(other.reader.GetParser().GetMatrix(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// The data chunk's extent

TEST(OmCAFFileReader, DataSizeOfMinusOneRunsToTheEndOfTheFile)
{
    const std::string samples = Samples16({1, 2, 3, 4, 5, 6}, true);
    // A declared data size of -1 means the samples run to the end of the file: 12 bytes, so 3
    // stereo frames and 6 floats.
    OpenedCaf caf(CafImage().Desc(8000, 0, 4, 2, 16).Data(samples, -1).Bytes());
    ASSERT_TRUE(caf.parsed);
    EXPECT_EQ(caf.reader.GetDataSize(), 12u);
    EXPECT_EQ(caf.reader.GetNumFrames(), 3u);
    EXPECT_EQ(caf.ReadAll().size(), 6u);
}

TEST(OmCAFFileReader, DataSizePastTheEndIsClampedAndReadsStopAtTheDataEnd)
{
    const std::string samples = Samples16({0x4000, 0x4000, 0x4000}, true);
    // The declared size runs far past the six sample bytes in the file, so the data size is
    // clamped to what exists.
    OpenedCaf longer(CafImage().Desc(8000, 0, 2, 1, 16).Data(samples, 4 + 1000).Bytes());
    ASSERT_TRUE(longer.parsed);
    EXPECT_EQ(longer.reader.GetDataSize(), 6u);
    EXPECT_EQ(longer.ReadAll(), std::vector<float>(3, 0.5f));

    // A chunk after the data is not read as samples.
    OpenedCaf trailing(
        CafImage().Desc(8000, 0, 2, 1, 16).Data(samples).Chunk("free", std::string(64, '\x7F')).Bytes());
    ASSERT_TRUE(trailing.parsed);
    EXPECT_EQ(trailing.reader.GetDataSize(), 6u);
    EXPECT_EQ(trailing.ReadAll(), std::vector<float>(3, 0.5f));
}

TEST(OmCAFFileReader, SeekAndPartialReads)
{
    const std::string samples = Samples16({0, 0x1000, 0x2000, 0x3000, 0x4000}, true);
    OpenedCaf caf(CafImage().Desc(8000, 0, 2, 1, 16).Data(samples).Bytes());
    ASSERT_TRUE(caf.parsed);
    float out[8] = {};
    // Of five frames, 3 and 4 remain, so a request for 8 delivers 2: 0x3000 and 0x4000 over 32768
    // are 0.375 and 0.5.
    caf.reader.SeekToAudioFrame(3);
    ASSERT_EQ(caf.reader.ReadPCMDataAsFloat32(8, out), 2u);
    EXPECT_EQ(out[0], 0.375f);
    EXPECT_EQ(out[1], 0.5f);
    // At the data end, and after seeking past it, reads deliver zero frames.
    EXPECT_EQ(caf.reader.ReadPCMDataAsFloat32(8, out), 0u);
    caf.reader.SeekToAudioFrame(100);
    EXPECT_EQ(caf.reader.ReadPCMDataAsFloat32(8, out), 0u);
    caf.reader.SeekToAudioFrame(1);
    // Seeking back works after reaching the end: frame 1 is 0x1000 over 32768, 0.125.
    ASSERT_EQ(caf.reader.ReadPCMDataAsFloat32(1, out), 1u);
    EXPECT_EQ(out[0], 0.125f);
}

// Sample widths and format flags: each file is either read as stored or refused by ReadChunks
// with the code of an unsupported format; a refused file gives no frames.
TEST(OmCAFFileReader, SampleWidthsAndFlagsAreReadOrRefused)
{
    const struct
    {
        const char* name;
        uint32_t flags;
        uint32_t bits;
        uint32_t bytesPerFrame;
        uint32_t channels;
        std::string samples;
        bool read;
        std::vector<float> expected;
    } cases[] = {
        {"8-bit integer", 0, 8, 1, 1, "\x01\x02\x03", false, {}},
        {"12-bit integer in two bytes", 0, 12, 2, 1, std::string("\x50\x80\x10\x00", 4), false, {}},
        {"16-bit integer", 0, 16, 2, 1, std::string("\x50\x80\x10\x00", 4), true, {0.62890625f, 0.125f}},
        // 0x3908 is 0.62890625 as a half-precision float; read as an integer it would be 0.4456.
        {"16-bit float", kFloat, 16, 2, 1, std::string("\x39\x08", 2), false, {}},
        {"16-bit float little-endian",
         kFloat | kLittleEndian,
         16,
         2,
         1,
         std::string("\x08\x39", 2),
         false,
         {}},
        {"24-bit float", kFloat, 24, 3, 1, std::string("\x3F\x20\x00", 3), false, {}},
        {"32-bit integer little-endian",
         kLittleEndian,
         32,
         4,
         1,
         std::string("\x00\x00\x00\xC0", 4),
         true,
         {-0.5f}},
        {"32-bit float little-endian",
         kFloat | kLittleEndian,
         32,
         4,
         1,
         std::string("\x00\x00\x20\x3F", 4),
         true,
         {0.625f}},
        {"64-bit integer", 0, 64, 8, 1, std::string("\x40\x00\x00\x00\x00\x00\x00\x00", 8), false, {}},
        {"64-bit float", kFloat, 64, 8, 1, std::string("\x3F\xE4\x00\x00\x00\x00\x00\x00", 8), false, {}},
        {"64-bit float little-endian stereo",
         kFloat | kLittleEndian,
         64,
         16,
         2,
         std::string(16, '\0'),
         false,
         {}},
        {"80-bit float", kFloat, 80, 10, 1, std::string(10, '\0'), false, {}},
        {"16-bit samples in four-byte frames", 0, 16, 4, 1, std::string("\x50\x80\x00\x00", 4), false, {}},
        {"24-bit samples in 32-bit containers", 0, 24, 8, 2, std::string(8, '\0'), false, {}},
        {"other flag bits are not looked at",
         0xC,
         16,
         4,
         2,
         std::string("\x50\x80\x10\x00", 4),
         true,
         {0.62890625f, 0.125f}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Open must succeed for every case; only ReadChunks decides between reading and refusing.
        OpenedCaf caf(
            CafImage().Desc(44100, c.flags, c.bytesPerFrame, c.channels, c.bits).Data(c.samples).Bytes());
        ASSERT_TRUE(caf.opened);
        float out[4] = {7, 7, 7, 7};
        if (c.read)
        {
            ASSERT_TRUE(caf.parsed) << caf.reader.GetLastResult();
            EXPECT_EQ(caf.reader.GetFormat().wBitsPerSample, c.bits);
            EXPECT_EQ(caf.ReadAll(), c.expected);
            continue;
        }
        // Refused cases include integer widths other than 16, 24 and 32 bits, floats other than 32
        // bits, and frames wider than their samples, such as 16-bit mono in four bytes.
        EXPECT_FALSE(caf.parsed);
        EXPECT_EQ(caf.reader.GetLastResult(), OmResultFailure);
        // A refused file keeps no frames, and a read delivers nothing and leaves out at 7.
        EXPECT_EQ(caf.reader.GetNumFrames(), 0u);
        caf.reader.SeekToAudioFrame(0);
        EXPECT_EQ(caf.reader.ReadPCMDataAsFloat32(1, out), 0u);
        EXPECT_EQ(out[0], 7.0f);
    }
}

// ---------------------------------------------------------------------------------------------
// Malformed files

TEST(OmCAFFileReader, MalformedFilesGiveTheirResultCodes)
{
    const std::vector<float> m16(16, 0.0f);
    const std::string data8 = BE32(0) + std::string(8, '\0');
    // Structural faults give OmResultFailure; faults in the AmbiX matrix, or in its agreement with
    // the channels, give OmResultInvalidContent.
    const struct
    {
        const char* name;
        std::string bytes;
        OMRESULT result;
    } cases[] = {
        {"empty file", "", OmResultFailure},
        {"short header", "caff", OmResultFailure},
        {"not caff", CafImage(1, "RIFF").Desc(8000, 0, 2, 1, 16).Data("").Bytes(), OmResultFailure},
        {"version 2", CafImage(2).Desc(8000, 0, 2, 1, 16).Data("").Bytes(), OmResultFailure},
        {"compressed format", CafImage().Desc(44100, 0, 0, 2, 0, "aac ").Data("").Bytes(), OmResultFailure},
        {"no data chunk", CafImage().Desc(8000, 0, 2, 1, 16).Bytes(), OmResultFailure},
        {"data before desc", CafImage().Data("").Desc(8000, 0, 2, 1, 16).Bytes(), OmResultFailure},
        {"desc shorter than its fields", CafImage().Chunk("desc", std::string(20, '\0')).Data("").Bytes(),
         OmResultFailure},
        {"zero channels", CafImage().Desc(8000, 0, 2, 0, 16).Data("").Bytes(), OmResultFailure},
        {"zero bytes per frame", CafImage().Desc(8000, 0, 0, 1, 16).Data("").Bytes(), OmResultFailure},
        {"frame smaller than its samples", CafImage().Desc(8000, 0, 2, 2, 16).Data("").Bytes(),
         OmResultFailure},
        {"sample rate not a number", CafImage().Desc(std::nan(""), 0, 2, 1, 16).Data("").Bytes(),
         OmResultFailure},
        {"negative sample rate", CafImage().Desc(-1.0, 0, 2, 1, 16).Data("").Bytes(), OmResultFailure},
        {"chunk larger than the file",
         CafImage().Desc(8000, 0, 2, 1, 16).Chunk("info", "abc", 1 << 30).Bytes(), OmResultFailure},
        {"negative chunk size", CafImage().Desc(8000, 0, 2, 1, 16).Chunk("info", "", -8).Data("").Bytes(),
         OmResultFailure},
        {"truncated chunk header", CafImage().Desc(8000, 0, 2, 1, 16).Raw("dat").Bytes(), OmResultFailure},
        {"matrix columns differ from the channels",
         CafImage().Desc(8000, 0, 4, 2, 16).AmbiX(4, 4, m16).Data("").Bytes(), OmResultInvalidContent},
        {"second matrix",
         CafImage().Desc(8000, 0, 8, 4, 16).AmbiX(4, 4, m16).AmbiX(4, 4, m16).Data("").Bytes(),
         OmResultInvalidContent},
        {"matrix larger than its chunk", CafImage().Desc(8000, 0, 8, 4, 16).AmbiX(5, 4, m16).Data("").Bytes(),
         OmResultInvalidContent},
        {"matrix without rows", CafImage().Desc(8000, 0, 8, 4, 16).AmbiX(0, 4, {}).Data("").Bytes(),
         OmResultInvalidContent},
        {"more rows than a configuration counts",
         CafImage().Desc(8000, 0, 2, 1, 16).AmbiX(256, 1, std::vector<float>(256, 0.0f)).Data("").Bytes(),
         OmResultInvalidContent},
        {"AmbiX chunk without its sizes",
         CafImage().Desc(8000, 0, 2, 1, 16).Chunk("uuid", kAmbiXId + "ab").Data("").Bytes(),
         OmResultInvalidContent},
        {"speaker bitmap changes the count after the matrix",
         CafImage()
             .Desc(8000, 0, 4, 2, 16)
             .AmbiX(3, 2, std::vector<float>(6, 0.0f))
             .Chan(0x7)
             .Data("")
             .Bytes(),
         OmResultInvalidContent},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Every case is written to a file and opened; the parse alone must fail.
        OpenedCaf caf(c.bytes);
        ASSERT_TRUE(caf.opened);
        EXPECT_FALSE(caf.parsed);
        EXPECT_EQ(caf.reader.GetLastResult(), c.result);
        // A failed parse leaves a reader that reads nothing and can be asked again.
        float out[4];
        // out is never looked at: the check is only that no frame is delivered.
        EXPECT_EQ(caf.reader.ReadPCMDataAsFloat32(1, out), 0u);
        EXPECT_EQ(caf.reader.GetNumFrames(), 0u);
        // The second call reports the same code as the first.
        EXPECT_FALSE(caf.reader.ReadChunks(0));
        EXPECT_EQ(caf.reader.GetLastResult(), c.result);
    }
}

TEST(OmCAFFileReader, OpenFailsForAMissingFileAndNothingIsRead)
{
    TempTree tree;
    OmCAFFileReader reader;
    EXPECT_FALSE(reader.Open(tree("missing.caf").c_str()));
    EXPECT_FALSE(reader.Open(""));
    // After failed opens the reader parses nothing, reads nothing and reports no data.
    EXPECT_FALSE(reader.ReadChunks(0));
    float out[2];
    EXPECT_EQ(reader.ReadPCMDataAsFloat32(1, out), 0u);
    EXPECT_EQ(reader.GetDataSize(), 0u);
}

// A FIFO or a device is refused at once, as a missing file is, by the reader and its stream.
TEST(OmCAFFileReader, ItemsThatAreNoRegularFilesAreRefused)
{
    if (const char* reason = NotRegularFiles::Unavailable())
        GTEST_SKIP() << reason;
    TempTree tree;
    for (const NotRegularFiles::Item& item : NotRegularFiles::Make(tree, ".caf"))
    {
        SCOPED_TRACE(item.what);
        OmCAFFileReader reader;
        // Promptly ends the program if Open blocks on the FIFO; otherwise Open must return false
        // at once.
        EXPECT_FALSE(NotRegularFiles::Promptly("OmCAFFileReader::Open of " + item.what,
                                               [&] { return reader.Open(item.path.c_str()); }));
        // A refused item reports the same code as a missing file.
        EXPECT_EQ(reader.GetLastResult(), OmResultFileNotFound);
        EXPECT_FALSE(reader.ReadChunks(0));
        // The stdio stream must refuse the item by itself as well, and stay closed.
        OmSimpleStreamStdio stream;
        EXPECT_FALSE(NotRegularFiles::Promptly("OmSimpleStreamStdio::Open of " + item.what,
                                               [&] { return stream.Open(item.path.c_str()); }));
        EXPECT_FALSE(stream.IsOpen());
    }
}

#if defined(_WIN32)
// Windows builds also take the path as UTF-16 text: a name outside the system's 8-bit code page
// reaches the file whole, for the reader and for its stream.
TEST(OmCAFFileReader, OpenTakesTheSystemsWideText)
{
    TempTree tree;
    // Made through the wide interface: narrow names reach the system in its 8-bit code page.
    const std::wstring wide = StringHelp::UTF8ToWide(tree("\xE6\x97\xA5\xE6\x9C\xAC \xCE\xB1.caf"));
    // _wfopen creates the file under the wide name, one byte long, so the size below can be
    // checked.
    FILE* made = _wfopen(wide.c_str(), L"wb");
    ASSERT_NE(made, nullptr);
    std::fputc('x', made);
    std::fclose(made);
    OmSimpleStreamStdio s;
    EXPECT_TRUE(s.Open(wide.c_str()));
    uint64_t size = 0;
    EXPECT_EQ(s.GetFileSize(size), OmResultSuccess);
    EXPECT_EQ(size, 1u);
    // A null or empty wide path fails, and leaves the stream closed although it was open before.
    EXPECT_FALSE(s.Open(static_cast<const wchar_t*>(nullptr)));
    EXPECT_FALSE(s.Open(L""));
    EXPECT_FALSE(s.IsOpen());

    OmCAFFileReader reader;
    EXPECT_TRUE(reader.Open(wide.c_str()));
    // A missing file through the wide interface gives the same code as through the narrow one.
    EXPECT_FALSE(reader.Open(StringHelp::UTF8ToWide(tree("missing.caf")).c_str()));
    EXPECT_EQ(reader.GetLastResult(), OmResultFileNotFound);
    EXPECT_FALSE(reader.Open(L""));
}
#endif

// ---------------------------------------------------------------------------------------------
// The parser on its own stream and allocator

TEST(OmCAFReader, MatrixSizeIsCheckedBeforeAnythingIsAllocated)
{
    // A huge row count in a chunk that holds 16 floats: refused without an allocation.
    MemoryStream stream(CafImage()
                            .Desc(8000, 0, 8, 4, 16)
                            .Chunk("uuid", kAmbiXId + BE32(0x40000000) + BE32(4) + std::string(64, '\0'))
                            .Data("")
                            .Bytes());
    // Rows times columns times four bytes would be 2^30 × 4 × 4, 16 GiB, against a chunk body of
    // 64 float bytes; no Malloc call at all may happen.
    CountingAlloc alloc;
    OmCAFReader parser(&alloc);
    // Init binds the parser to the stream; ReadChunks then walks the chunks from it.
    parser.Init(&stream);
    EXPECT_EQ(parser.ReadChunks(), OmResultInvalidContent);
    EXPECT_EQ(alloc.m_calls, 0);
}

TEST(OmCAFReader, ChunkBodiesAreNotReadPastTheFile)
{
    // The info chunk claims about 2 GiB, but the file ends at its header.
    MemoryStream stream(CafImage().Desc(8000, 0, 2, 1, 16).Chunk("info", "", 0x7FFFFFFF).Bytes());
    CountingAlloc alloc;
    OmCAFReader parser(&alloc);
    parser.Init(&stream);
    EXPECT_EQ(parser.ReadChunks(), OmResultFailure);
    // No single read asks for the claimed body: every request stays under 64 bytes.
    EXPECT_LT(stream.m_largestRead, 64u);
}

TEST(OmCAFReader, RefusedAllocationGivesOutOfMemoryAndTheMatrixIsFreedByTheDestructor)
{
    // Eight floats for four rows over two channels, all 0.5.
    const std::vector<float> m(8, 0.5f);
    const std::string bytes = CafImage().Desc(8000, 0, 4, 2, 16).AmbiX(4, 2, m).Data("").Bytes();
    CountingAlloc alloc;
    {
        MemoryStream stream(bytes);
        alloc.m_refuse = true;
        OmCAFReader parser(&alloc);
        parser.Init(&stream);
        EXPECT_EQ(parser.ReadChunks(), OmResultOutOfMemory);
        // The largest request was the matrix, 4 × 2 floats, 32 bytes.
        EXPECT_EQ(alloc.m_largest, 8 * sizeof(float));
    }
    {
        MemoryStream stream(bytes);
        alloc.m_refuse = false;
        OmCAFReader parser(&alloc);
        parser.Init(&stream);
        ASSERT_EQ(parser.ReadChunks(), OmResultSuccess);
        // A finished parse stays in StateDone, and a further ReadChunks returns success again.
        EXPECT_EQ(parser.GetState(), OmCAFReader::StateDone);
        EXPECT_EQ(parser.GetMatrix()[0], 0.5f);
        EXPECT_EQ(parser.ReadChunks(), OmResultSuccess); // done stays done
    }
    // One Free call in all: the refused parse frees nothing, and the destructor frees the matrix
    // of the successful one.
    EXPECT_EQ(alloc.m_frees, 1);
}

namespace
{
class StopOnInfo : public OmCAFReader
{
public:
    using OmCAFReader::OmCAFReader;
    // Records each unknown chunk's body and ends the parse with OmResultInvalidParameter on a body
    // of "stop"; success lets it go on.
    OMRESULT OnUnknownChunk(void* data, int64_t size) override
    {
        // The body arrives as a pointer and a size, so an empty body gives an empty string.
        m_seen.emplace_back(static_cast<const char*>(data), size_t(size));
        return m_seen.back() == "stop" ? OmResultInvalidParameter : OmResultSuccess;
    }
    std::vector<std::string> m_seen;
};
} // namespace

TEST(OmCAFReader, UnknownChunksGoToTheHandlerWhichCanEndTheParse)
{
    MemoryStream go(
        CafImage().Desc(8000, 0, 2, 1, 16).Chunk("info", "abc").Chunk("free", "").Data("").Bytes());
    StopOnInfo a(&voFXMemAlloc::m_instance);
    a.Init(&go);
    EXPECT_EQ(a.ReadChunks(), OmResultSuccess);
    // The info and free bodies reach the handler in file order; desc and data do not.
    EXPECT_EQ(a.m_seen, (std::vector<std::string>{"abc", ""}));

    MemoryStream stop(CafImage().Desc(8000, 0, 2, 1, 16).Chunk("info", "stop").Data("").Bytes());
    StopOnInfo b(&voFXMemAlloc::m_instance);
    b.Init(&stop);
    // The handler's code becomes the result of ReadChunks.
    EXPECT_EQ(b.ReadChunks(), OmResultInvalidParameter);
}

TEST(voFXMemAlloc, BlocksAreSixteenByteAligned)
{
    std::vector<void*> blocks;
    // Odd and even sizes, from one byte to 64 KiB, each 16-byte aligned.
    for (size_t size : {1, 3, 16, 17, 1000, 65536})
    {
        void* p = voFXMemAlloc::m_instance.Malloc(size);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        // Fills each whole block, so a block shorter than asked would show under a memory checker.
        std::memset(p, 0xAB, size);
        blocks.push_back(p);
    }
    for (void* p : blocks)
        voFXMemAlloc::m_instance.Free(p);
    // Free of null must be accepted.
    voFXMemAlloc::m_instance.Free(nullptr);
}

TEST(OmSimpleStreamStdio, ReadsPositionsAndSizes)
{
    TempTree tree;
    const std::string path = tree.File("s.bin", "0123456789");
    OmSimpleStreamStdio s;
    uint64_t size = 1;
    void* buf = nullptr;
    uint32_t read = 7;
    EXPECT_EQ(s.Read(4, buf, read), OmResultFailure); // not open
    EXPECT_EQ(s.GetFileSize(size), OmResultFailure);
    ASSERT_TRUE(s.Open(path.c_str()));
    ASSERT_EQ(s.GetFileSize(size), OmResultSuccess);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(s.SetPosition(3), OmResultSuccess);
    // From position 3, all four bytes are there: full count and AllDataRead.
    ASSERT_EQ(s.Read(4, buf, read), OmResultAllDataRead);
    EXPECT_EQ(std::string(static_cast<char*>(buf), read), "3456");
    EXPECT_EQ(s.GetPosition(), 7);
    // Only three bytes remain after position 7: the read fails, yet it delivers those three and
    // moves to the end.
    ASSERT_EQ(s.Read(8, buf, read), OmResultFailure);
    EXPECT_EQ(std::string(static_cast<char*>(buf), read), "789");
    EXPECT_EQ(s.GetPosition(), 10);
    char direct[4] = {};
    EXPECT_EQ(s.SetPosition(1), OmResultSuccess);
    // ReadInto fills the caller's buffer instead of handing back the stream's own.
    ASSERT_EQ(s.ReadInto(direct, 4, read), OmResultAllDataRead);
    EXPECT_EQ(std::string(direct, 4), "1234");
    EXPECT_EQ(s.GetPosition(), 5);
    EXPECT_EQ(s.SetPosition(-1), OmResultFailure);
    // A failed Open leaves the stream closed, even though it was open on s.bin.
    EXPECT_FALSE(s.Open(tree("none").c_str()));
    EXPECT_FALSE(s.IsOpen());
}

// Positions and sizes past 4 GiB, which a 32-bit long (the C library's on Windows) cannot hold:
// the stream reads the right place instead of a wrapped one. The file is sparse.
TEST(OmSimpleStreamStdio, PositionsPastFourGiB)
{
    TempTree tree;
    const std::string path = tree.File("big.bin", "");
    // 4 GiB plus 10: cut to 32 bits this is 10, where LOW! is written, so a wrapped seek reads the
    // wrong marker.
    const uint64_t mark = (uint64_t(4) << 30) + 10;
    {
        // Opened for both in and out, so the existing empty file is written in place and not
        // truncated.
        boost::filesystem::fstream out(TempTree::FsPath(path),
                                       std::ios::in | std::ios::out | std::ios::binary);
        out.seekp(std::streamoff(10));
        out.write("LOW!", 4);
        out.seekp(std::streamoff(mark));
        out.write("MARK", 4);
        ASSERT_TRUE(out.good());
    }
    // Extends the file to 5 GiB, so the size itself needs more than 32 bits.
    boost::filesystem::resize_file(TempTree::FsPath(path), uint64_t(5) << 30);
    OmSimpleStreamStdio s;
    ASSERT_TRUE(s.Open(path.c_str()));
    uint64_t size = 0;
    ASSERT_EQ(s.GetFileSize(size), OmResultSuccess);
    EXPECT_EQ(size, uint64_t(5) << 30);
    EXPECT_EQ(s.GetPosition(), 0);
    EXPECT_EQ(s.SetPosition(int64_t(mark)), OmResultSuccess);
    EXPECT_EQ(s.GetPosition(), int64_t(mark));
    void* buf = nullptr;
    uint32_t read = 0;
    ASSERT_EQ(s.Read(4, buf, read), OmResultAllDataRead);
    EXPECT_EQ(std::string(static_cast<char*>(buf), read), "MARK") << "a wrapped position reads LOW!";
    EXPECT_EQ(s.GetPosition(), int64_t(mark) + 4);
    ASSERT_EQ(s.GetFileSize(size), OmResultSuccess);
    // GetFileSize between reads must leave the position at mark + 4, where the unwritten area
    // reads as zeros.
    ASSERT_EQ(s.Read(4, buf, read), OmResultAllDataRead) << "the size query keeps the position";
    EXPECT_EQ(std::string(static_cast<char*>(buf), read), std::string(4, '\0'));
}
