// test-peers: sndfile
// CAF files written by libsndfile are read by OmCAFFileReader with the same float samples
// as libsndfile's own float read, bit for bit.

#include "OmCAFFileReader.h"
#include "PeerCheck.h"
#include "TempTree.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if defined(OMBASE_HAVE_SNDFILE)
#include <sndfile.h>

namespace
{
// Deleter for SndPtr, so each handle libsndfile opens is closed with sf_close when the pointer
// leaves scope, also on an early ASSERT return.
struct SndCloser
{
    void operator()(SNDFILE* f) const { sf_close(f); }
};
using SndPtr = std::unique_ptr<SNDFILE, SndCloser>;

// A libsndfile CAF subtype with the bits per sample and float flag the reader is expected to
// report for it.
struct Subtype
{
    const char* name;
    int subtype;
    uint32_t bits;
    bool isFloat;
};
const Subtype kSubtypes[] = {
    {"pcm16", SF_FORMAT_PCM_16, 16, false},
    {"pcm24", SF_FORMAT_PCM_24, 24, false},
    {"pcm32", SF_FORMAT_PCM_32, 32, false},
    {"float", SF_FORMAT_FLOAT, 32, true},
};

// Samples over the whole range: full scale both ways, small values, and a ramp with odd steps
// so that every bit of every byte changes somewhere.
std::vector<int32_t> Pattern(size_t count)
{
    std::vector<int32_t> v(count);
    uint32_t x = 0x12345678u;
    for (size_t i = 0; i < count; ++i)
    {
        // One step of a fixed linear congruential sequence, so every run writes the same samples.
        x = x * 1664525u + 1013904223u;
        v[i] = int32_t(x);
    }
    // Only patterns longer than four get the four extreme values at the start, overwriting the
    // first values of the sequence.
    if (count > 4)
    {
        v[0] = INT32_MAX;
        v[1] = INT32_MIN;
        v[2] = 0;
        v[3] = -1;
    }
    return v;
}

void Write(const std::string& path, const Subtype& s, int endian, int channels, sf_count_t frames)
{
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    info.samplerate = 44100;
    info.channels = channels;
    // Container, sample subtype and byte order are combined into one libsndfile format word.
    info.format = SF_FORMAT_CAF | s.subtype | endian;
    SndPtr sf(sf_open(path.c_str(), SFM_WRITE, &info));
    ASSERT_TRUE(sf) << sf_strerror(nullptr);
    const std::vector<int32_t> ints = Pattern(size_t(frames) * channels);
    if (s.isFloat)
    {
        std::vector<float> f(ints.size());
        for (size_t i = 0; i < f.size(); ++i)
            f[i] = float(ints[i]) / 2147483648.0f * 1.25f; // some values beyond full scale
        ASSERT_EQ(sf_writef_float(sf.get(), f.data(), frames), frames);
    }
    else
    {
        // Integer subtypes take the full 32-bit ints; libsndfile reduces them to the subtype's
        // width when it writes.
        ASSERT_EQ(sf_writef_int(sf.get(), ints.data(), frames), frames);
    }
}

std::vector<float> ReadWithSndfile(const std::string& path, SF_INFO& info)
{
    // sf_open for reading wants the format field zero; on a failed open the result is empty.
    std::memset(&info, 0, sizeof info);
    SndPtr sf(sf_open(path.c_str(), SFM_READ, &info));
    if (!sf)
        return {};
    // Holds every frame interleaved; libsndfile's own float conversion is the reference the reader
    // must match.
    std::vector<float> all(size_t(info.frames) * info.channels);
    sf_readf_float(sf.get(), all.data(), info.frames);
    return all;
}
} // namespace

TEST(OmCAFFileReaderSndfile, FilesWrittenByLibsndfileReadAsLibsndfileReadsThem)
{
    TempTree tree;
    const struct
    {
        const char* name;
        int endian;
        bool big;
    } orders[] = {{"big", SF_ENDIAN_BIG, true}, {"little", SF_ENDIAN_LITTLE, false}};
    // 3001 frames make the 777-frame reads below end on a partial block: three full blocks of 2331
    // frames in all, then 670.
    const sf_count_t frames = 3001;
    for (const Subtype& s : kSubtypes)
        for (const auto& order : orders)
            for (int channels : {1, 2, 6})
            {
                const std::string name =
                    std::string(s.name) + "-" + order.name + "-" + std::to_string(channels);
                SCOPED_TRACE(name);
                const std::string path = tree(name + ".caf");
                Write(path, s, order.endian, channels, frames);
                SF_INFO info;
                const std::vector<float> theirs = ReadWithSndfile(path, info);
                ASSERT_EQ(info.frames, frames);

                OmCAFFileReader reader;
                ASSERT_TRUE(reader.Open(path.c_str()));
                ASSERT_TRUE(reader.ReadChunks(0)) << reader.GetLastResult();
                const WaveFormatExtensible& f = reader.GetFormat();
                EXPECT_EQ(f.nChannels, channels);
                EXPECT_EQ(f.nSamplesPerSec, 44100u);
                EXPECT_EQ(f.wBitsPerSample, s.bits);
                // Frame size is whole bytes per sample times channels: pcm24 on six channels gives
                // 18.
                EXPECT_EQ(f.nBlockAlign, s.bits / 8 * channels);
                EXPECT_EQ(reader.GetParser().IsBigEndian(), order.big);
                EXPECT_EQ(OmChannelConfig(f.dwChannelConfig).GetChannelCount(), uint32_t(channels));
                EXPECT_EQ(reader.GetNumFrames(), uint32_t(frames));
                EXPECT_EQ(reader.GetDataSize(), uint64_t(frames) * f.nBlockAlign);

                // Read in uneven blocks, so block edges fall everywhere.
                std::vector<float> ours;
                std::vector<float> block(size_t(777) * channels);
                reader.SeekToAudioFrame(0);
                // Reads until a call returns zero frames; only n frames of each block are kept, so
                // the last partial block adds no stale values.
                while (uint32_t n = reader.ReadPCMDataAsFloat32(777, block.data()))
                    ours.insert(ours.end(), block.begin(), block.begin() + size_t(n) * channels);
                ASSERT_EQ(ours.size(), theirs.size());
                // memcmp compares bit patterns, so even a zero of the other sign or a one-step
                // rounding difference would show, which float equality could hide.
                EXPECT_EQ(std::memcmp(ours.data(), theirs.data(), ours.size() * sizeof(float)), 0);
            }
}

TEST(OmCAFFileReaderSndfile, OpenEndedDataSizeReadsToTheEnd)
{
    // libsndfile's file with its data size replaced by -1, as a writer that never finished
    // would leave it.
    TempTree tree;
    const std::string path = tree("open.caf");
    Write(path, kSubtypes[0], SF_ENDIAN_BIG, 2, 500);
    std::string bytes = TempTree::Read(path);
    // rfind takes the last "data" in the file, the chunk ID; its 8-byte size follows at once.
    const size_t data = bytes.rfind("data");
    ASSERT_NE(data, std::string::npos);
    // Eight 0xFF bytes make the 64-bit size read as -1.
    std::memset(&bytes[data + 4], 0xFF, 8);
    // Writes the changed bytes back over the same path the reader then opens.
    tree.File("open.caf", bytes);
    OmCAFFileReader reader;
    ASSERT_TRUE(reader.Open(path.c_str()));
    ASSERT_TRUE(reader.ReadChunks(0));
    // With no size given, the frame count comes from the bytes up to the end of the file: 500
    // stereo 16-bit frames.
    EXPECT_EQ(reader.GetNumFrames(), 500u);
}
TEST(OmCAFFileReaderSndfile, WidthsTheConversionDoesNotHandleAreRefused)
{
    // libsndfile writes and reads these; the reader refuses them rather than hand on samples it
    // did not convert.
    TempTree tree;
    const Subtype refused[] = {
        {"pcm8", SF_FORMAT_PCM_S8, 8, false},
        {"double", SF_FORMAT_DOUBLE, 64, true},
    };
    for (const Subtype& s : refused)
        for (int endian : {SF_ENDIAN_BIG, SF_ENDIAN_LITTLE})
        {
            const std::string name = std::string(s.name) + (endian == SF_ENDIAN_BIG ? "-big" : "-little");
            SCOPED_TRACE(name);
            const std::string path = tree(name + ".caf");
            Write(path, s, endian, 2, 100);
            SF_INFO info;
            // libsndfile reads back 200 floats, 100 frames of two channels, so the file itself is
            // readable.
            ASSERT_EQ(ReadWithSndfile(path, info).size(), 200u);

            OmCAFFileReader reader;
            ASSERT_TRUE(reader.Open(path.c_str()));
            EXPECT_FALSE(reader.ReadChunks(0));
            EXPECT_EQ(reader.GetLastResult(), OmResultFailure);
            float out[2] = {7, 7};
            reader.SeekToAudioFrame(0);
            EXPECT_EQ(reader.ReadPCMDataAsFloat32(1, out), 0u);
            // The refused reader writes nothing: the 7 placed in out stays.
            EXPECT_EQ(out[0], 7.0f);
        }
}
#else
// Without libsndfile these tests keep their names and only record the missing peer.
TEST(OmCAFFileReaderSndfile, FilesWrittenByLibsndfileReadAsLibsndfileReadsThem)
{
    OMBASE_PEER_MISSING("libsndfile is not installed");
}
TEST(OmCAFFileReaderSndfile, WidthsTheConversionDoesNotHandleAreRefused)
{
    OMBASE_PEER_MISSING("libsndfile is not installed");
}
#endif
