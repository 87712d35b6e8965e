// ctest-labels: large
// test-peers: sndfile
// Files past 4 GiB: ours written with the large-file opt-in and read back by libsndfile, sox and
// ours; libsndfile's RF64 read by ours. Each file is about 4.3 GB, generated from a pattern block
// by block and compared frame by frame, never held in memory, and removed at the end of its test
// whatever the result.

#include "OmWavFileReader.h"
#include "OmWavFileWriter.h"
#include "PeerCheck.h"
#include "WavTestUtil.h"
#include "voPath.h"

#include <gtest/gtest.h>

#if defined(OMBASE_HAVE_SNDFILE)
#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace wavtest;

namespace
{
constexpr uint64_t k4GiB = uint64_t(1) << 32;
constexpr uint32_t kBlock = 1u << 16; // frames per block

struct SndCloser
{
    void operator()(SNDFILE* f) const { sf_close(f); }
};
using SndPtr = std::unique_ptr<SNDFILE, SndCloser>;

// Stereo 16-bit samples that differ from frame to frame and from channel to channel, so that a
// frame read from the wrong place or a swapped channel shows.
int16_t Pattern16(uint64_t frame, unsigned channel)
{
    const uint64_t x = (frame + 1) * 0x9E3779B97F4A7C15ull + channel * 0xC2B2AE3D27D4EB4Full;
    return int16_t(uint16_t(x >> 48));
}

// Float samples exact in 24 bits.
float PatternFloat(uint64_t frame, unsigned channel)
{
    return float(int32_t(uint32_t(Pattern16(frame, channel)) << 8 | (frame & 0xFF))) * (1.0f / 8388608.0f);
}

void Fill16(std::vector<int16_t>& block, uint64_t first, uint32_t frames)
{
    for (uint32_t i = 0; i < frames; ++i)
        for (unsigned c = 0; c < 2; ++c)
            block[size_t(i) * 2 + c] = Pattern16(first + i, c);
}

// The first frame in [first, first + frames) whose samples differ from the pattern, or ~0.
template <typename T, typename Pattern>
uint64_t FirstMismatch(const std::vector<T>& block, uint64_t first, uint32_t frames, Pattern pattern)
{
    for (uint32_t i = 0; i < frames; ++i)
        for (unsigned c = 0; c < 2; ++c)
            if (std::memcmp(&block[size_t(i) * 2 + c], &static_cast<const T&>(pattern(first + i, c)),
                            sizeof(T)) != 0)
                return first + i;
    return ~uint64_t(0);
}

using peercheck::RunCommand;
} // namespace

// Our writer with the opt-in, 16-bit stereo past 4 GiB: the file becomes RF64 while it is being
// written (a reader opening it then, as after a crash, finds an RF64 file with every block so far),
// and after Close libsndfile, sox and our reader read every frame; our reader the markers and the
// loop.
TEST(OmWavFileLarge, WeWriteRf64PastFourGiBThatPeersAndWeRead)
{
    TempTree dir;
    const std::string path = dir("large.wav");
    const uint64_t frames = (k4GiB + (64u << 20)) / 4 + 12345; // 4.36 GB of samples
    const uint32_t lastMarker = uint32_t(frames - 7);
    {
        OmWavFileWriter w;
        w.SetLargeFile(true);
        ASSERT_TRUE(w.Open(vo::Path(path.c_str()), false));
        WaveFormatExtensible format{};
        format.wFormatTag = 1;
        format.nChannels = 2;
        format.nSamplesPerSec = 48000;
        format.nBlockAlign = 4;
        format.nAvgBytesPerSec = 48000 * 4;
        format.wBitsPerSample = 16;
        format.cbSize = 6;
        format.dwChannelConfig = 0x3102;
        w.SetFormat(format);
        char first[] = "first";
        char last[] = "past four";
        w.SetMarkers({{1, 10, 6, first}, {2, lastMarker, 10, last}});
        w.SetLoopPoints(100, lastMarker);
        ASSERT_TRUE(w.WriteChunks(0x3F));
        std::vector<int16_t> block(size_t(kBlock) * 2);
        bool checkedMidway = false;
        for (uint64_t done = 0; done < frames;)
        {
            const uint32_t n = uint32_t(std::min<uint64_t>(kBlock, frames - done));
            Fill16(block, done, n);
            ASSERT_TRUE(w.WriteInt16AsPCMData(n, block.data())) << "at frame " << done;
            done += n;
            if (!checkedMidway && w.GetDataSize64() > k4GiB + (8u << 20))
            {
                // A recording stopped here (a crash) leaves an RF64 file with the blocks so far.
                checkedMidway = true;
                EXPECT_TRUE(w.IsLargeFile());
                EXPECT_EQ(w.GetDataSize(), 0xFFFFFFFFu);
                OmWavFileReader r;
                ASSERT_TRUE(r.Open(vo::Path(path.c_str())));
                ASSERT_TRUE(r.ReadChunks(0x3));
                EXPECT_TRUE(r.IsLargeFile());
                EXPECT_GT(r.GetDataSize(), k4GiB);
                EXPECT_LE(r.GetDataSize(), w.GetDataSize64());
                const uint64_t available = r.GetNumFrames64();
                r.SeekToAudioFrame(uint32_t(available - 1000));
                std::vector<int16_t> tail(2000);
                ASSERT_EQ(r.ReadPCMDataAsInt16(1000, tail.data()), 1000u);
                EXPECT_EQ(FirstMismatch(tail, available - 1000, 1000, Pattern16), ~uint64_t(0));
            }
        }
        EXPECT_TRUE(checkedMidway);
        ASSERT_TRUE(w.Close());
        EXPECT_TRUE(w.IsLargeFile());
    }
    const uint64_t dataSize = frames * 4;
    {
        // The layout: RF64, ds64 in place of the reserved chunk, 32-bit sizes all ones.
        Bytes head(72);
        FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fread(head.data(), 1, head.size(), f), head.size());
        std::fclose(f);
        EXPECT_EQ(FourCCAt(head, 0), "RF64");
        EXPECT_EQ(Le32(head, 4), 0xFFFFFFFFu);
        EXPECT_EQ(FourCCAt(head, 12), "ds64");
        EXPECT_EQ(Le32(head, 16), 28u);
        EXPECT_EQ(Le32(head, 28) + (uint64_t(Le32(head, 32)) << 32), dataSize);
        EXPECT_EQ(Le32(head, 36) + (uint64_t(Le32(head, 40)) << 32), frames);
    }

    {
        SF_INFO info;
        std::memset(&info, 0, sizeof info);
        SndPtr sf(sf_open(path.c_str(), SFM_READ, &info));
        ASSERT_TRUE(sf) << sf_strerror(nullptr);
        EXPECT_EQ((info.format & SF_FORMAT_TYPEMASK), SF_FORMAT_RF64);
        ASSERT_EQ(uint64_t(info.frames), frames);
        ASSERT_EQ(info.channels, 2);
        std::vector<int16_t> block(size_t(kBlock) * 2);
        for (uint64_t done = 0; done < frames;)
        {
            const sf_count_t got = sf_readf_short(sf.get(), block.data(), kBlock);
            ASSERT_GT(got, 0) << "libsndfile stops at frame " << done;
            ASSERT_EQ(FirstMismatch(block, done, uint32_t(got), Pattern16), ~uint64_t(0))
                << "libsndfile reads another sample";
            done += uint64_t(got);
        }
        // libsndfile reads no cue points from RF64 files (it reports none for its own either);
        // the markers are checked with our reader below.
    }

    {
        OmWavFileReader r;
        ASSERT_TRUE(r.Open(vo::Path(path.c_str())));
        ASSERT_TRUE(r.ReadChunks(0x3F));
        EXPECT_TRUE(r.IsLargeFile());
        EXPECT_EQ(r.GetDataSize(), dataSize);
        EXPECT_EQ(r.GetNumFrames64(), frames);
        ASSERT_EQ(r.GetNumMarkers(), 2u);
        EXPECT_EQ(r.GetMarkers()[1].dwPosition, lastMarker);
        EXPECT_STREQ(r.GetMarkers()[1].pLabel, "past four");
        EXPECT_EQ(r.GetLoopEndFrame(), lastMarker);
        std::vector<int16_t> block(size_t(kBlock) * 2);
        r.SeekToAudioFrame(0);
        for (uint64_t done = 0; done < frames;)
        {
            const uint32_t got = r.ReadPCMDataAsInt16(kBlock, block.data());
            ASSERT_GT(got, 0u) << "our reader stops at frame " << done;
            ASSERT_EQ(FirstMismatch(block, done, got, Pattern16), ~uint64_t(0));
            done += got;
        }
        EXPECT_EQ(r.GetCurrentDataPos64(), dataSize);
    }

    if (std::system("sox --version >/dev/null 2>&1") != 0)
        OMBASE_PEER_MISSING("sox is not installed");
    int status = 0;
    const std::string out = RunCommand("sox --i -s '" + path + "' 2>&1", status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(std::strtoull(out.c_str(), nullptr, 10), frames) << out;
    // The last frames as sox decodes them, past 4 GiB.
    const std::string raw = dir("tail.raw");
    RunCommand("sox '" + path + "' -t raw -e signed -b 16 -L '" + raw + "' trim " +
                   std::to_string(frames - 1000) + "s 2>&1",
               status);
    ASSERT_EQ(status, 0);
    const Bytes tail = ReadFile(raw);
    ASSERT_EQ(tail.size(), 4000u);
    std::vector<int16_t> samples(2000);
    std::memcpy(samples.data(), tail.data(), tail.size());
    EXPECT_EQ(FirstMismatch(samples, frames - 1000, 1000, Pattern16), ~uint64_t(0))
        << "sox reads another sample";
}

// libsndfile's RF64 past 4 GiB (float stereo): every frame is read by ours bit-exactly.
TEST(OmWavFileLarge, ReadsLibsndfilesRf64PastFourGiB)
{
    TempTree dir;
    const std::string path = dir("theirs.wav");
    const uint64_t frames = (k4GiB + (64u << 20)) / 8 + 777;
    {
        SF_INFO info;
        std::memset(&info, 0, sizeof info);
        info.samplerate = 48000;
        info.channels = 2;
        info.format = SF_FORMAT_RF64 | SF_FORMAT_FLOAT;
        SndPtr sf(sf_open(path.c_str(), SFM_WRITE, &info));
        ASSERT_TRUE(sf) << sf_strerror(nullptr);
        std::vector<float> block(size_t(kBlock) * 2);
        for (uint64_t done = 0; done < frames;)
        {
            const uint32_t n = uint32_t(std::min<uint64_t>(kBlock, frames - done));
            for (uint32_t i = 0; i < n; ++i)
                for (unsigned c = 0; c < 2; ++c)
                    block[size_t(i) * 2 + c] = PatternFloat(done + i, c);
            ASSERT_EQ(sf_writef_float(sf.get(), block.data(), n), sf_count_t(n));
            done += n;
        }
    }
    OmWavFileReader r;
    ASSERT_TRUE(r.Open(vo::Path(path.c_str())));
    ASSERT_TRUE(r.ReadChunks(0x3));
    EXPECT_TRUE(r.IsLargeFile());
    EXPECT_TRUE(r.IsFloat());
    ASSERT_EQ(r.GetNumFrames64(), frames);
    EXPECT_GT(r.GetDataSize(), k4GiB);
    std::vector<float> block(size_t(kBlock) * 2);
    r.SeekToAudioFrame(0);
    for (uint64_t done = 0; done < frames;)
    {
        const uint32_t got = r.ReadPCMDataAsFloat32(kBlock, block.data());
        ASSERT_GT(got, 0u) << "our reader stops at frame " << done;
        ASSERT_EQ(FirstMismatch(block, done, got, PatternFloat), ~uint64_t(0));
        done += got;
    }
}

#else
TEST(OmWavFileLarge, WeWriteRf64PastFourGiBThatPeersAndWeRead)
{
    OMBASE_PEER_MISSING("libsndfile is not available");
}
TEST(OmWavFileLarge, ReadsLibsndfilesRf64PastFourGiB)
{
    OMBASE_PEER_MISSING("libsndfile is not available");
}
#endif
