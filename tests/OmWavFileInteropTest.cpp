// test-peers: sndfile
// Files written by libsndfile are read by OmWavFileReader, and files written by
// OmWavFileWriter are read by libsndfile and accepted by sox.

#include "CutRecording.h"
#include "OmWavFileReader.h"
#include "OmWavFileWriter.h"
#include "PeerCheck.h"
#include "WavTestUtil.h"
#include "voPath.h"

#include <gtest/gtest.h>

#if defined(OMBASE_HAVE_SNDFILE)
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace wavtest;

namespace
{
// One libsndfile sample encoding under test. name labels the trace, subtype is the libsndfile
// format flag, and bits and isFloat are what the reader must report for the file.
struct SndFormat
{
    const char* name;
    int subtype;
    uint16_t bits;
    bool isFloat;
};

// The float entry also stores 32 bits per sample, so it differs from pcm32 only in isFloat.
const SndFormat kSndFormats[] = {
    {"pcm16", SF_FORMAT_PCM_16, 16, false},
    {"pcm24", SF_FORMAT_PCM_24, 24, false},
    {"pcm32", SF_FORMAT_PCM_32, 32, false},
    {"float", SF_FORMAT_FLOAT, 32, true},
};

// Deleter for SndPtr. It runs sf_close on every way out of a scope, including an ASSERT return,
// and std::unique_ptr never calls it for a null handle.
struct SndCloser
{
    void operator()(SNDFILE* f) const { sf_close(f); }
};
using SndPtr = std::unique_ptr<SNDFILE, SndCloser>;

// Full-range integer samples (libsndfile scales them to the stored width) or floats.
void WriteWithSndfile(const std::string& path, const SndFormat& f, int channels, bool big, sf_count_t frames,
                      bool withMarkers, int container = SF_FORMAT_WAV)
{
    // Zeroed first because libsndfile reads every field of SF_INFO when writing, not only the ones
    // set below.
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    info.samplerate = 44100;
    info.channels = channels;
    // SF_ENDIAN_FILE keeps WAV's little-endian default (RIFF), while SF_ENDIAN_BIG makes
    // libsndfile write a RIFX file.
    info.format = container | f.subtype | (big ? SF_ENDIAN_BIG : SF_ENDIAN_FILE);
    SndPtr sf(sf_open(path.c_str(), SFM_WRITE, &info));
    // ASSERT_TRUE in a void helper returns only from this helper, not from the calling test, so a
    // failed open shows up there and the caller's later reads and checks then fail as well.
    // sf_strerror(nullptr) reports the error from the last failed open.
    ASSERT_TRUE(sf) << sf_strerror(nullptr);
    if (withMarkers)
    {
        SF_CUES cues;
        std::memset(&cues, 0, sizeof cues);
        // Three cues: the first frame, frame 17, and the last frame (1000 when frames is 1001).
        cues.cue_count = 3;
        const uint32_t positions[3] = {0, 17, uint32_t(frames - 1)};
        for (int i = 0; i < 3; ++i)
        {
            cues.cue_points[i].indx = 10 + i;
            cues.cue_points[i].position = positions[i];
            cues.cue_points[i].fcc_chunk = 0x61746164; // "data"
            cues.cue_points[i].sample_offset = positions[i];
        }
        ASSERT_EQ(sf_command(sf.get(), SFC_SET_CUE, &cues, sizeof cues), SF_TRUE);
        SF_INSTRUMENT inst;
        std::memset(&inst, 0, sizeof inst);
        // Only one loop is set, running from frame 5 to 100. The reader's loop start must equal 5,
        // and its loop end plus one must equal libsndfile's end, as the reading test checks.
        inst.basenote = 60;
        inst.velocity_hi = 127;
        inst.key_hi = 127;
        inst.loop_count = 1;
        inst.loops[0].mode = SF_LOOP_FORWARD;
        inst.loops[0].start = 5;
        inst.loops[0].end = 100;
        inst.loops[0].count = 0;
        ASSERT_EQ(sf_command(sf.get(), SFC_SET_INSTRUMENT, &inst, sizeof inst), SF_TRUE);
    }
    // The seed is fixed per channel count and subtype, so each combination writes the same samples
    // on every run.
    std::mt19937 rng(uint32_t(channels * 100 + f.subtype));
    if (f.isFloat)
    {
        // The range goes past ±1.0, so float files also hold out-of-range samples, which the
        // reader must pass on exactly as libsndfile does.
        std::uniform_real_distribution<float> d(-1.2f, 1.2f);
        std::vector<float> s(size_t(frames) * channels);
        for (auto& x : s)
            x = d(rng);
        // The extremes are forced in as well. 1 % s.size() keeps the index in range for a
        // one-sample buffer: with one channel it hits the second frame, with more channels the
        // second channel of frame 0.
        s[0] = 1.0f;
        s[1 % s.size()] = -1.0f;
        ASSERT_EQ(sf_writef_float(sf.get(), s.data(), frames), frames);
    }
    else
    {
        // int(rng()) covers the whole 32-bit range, so narrower formats get varied bits at the top
        // of each sample.
        std::vector<int> s(size_t(frames) * channels);
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = int(rng());
        // The largest positive and the most negative 32-bit values, so clipping at both ends of
        // the stored width is exercised.
        s[0] = 0x7FFFFFFF;
        s[1 % s.size()] = int(0x80000000u);
        ASSERT_EQ(sf_writef_int(sf.get(), s.data(), frames), frames);
    }
}

std::vector<float> ReadWithSndfile(const std::string& path, SF_INFO& info)
{
    // Cleared before the open, so a failed open leaves info.frames at zero and returns an empty
    // vector, and the callers' size checks then fail.
    std::memset(&info, 0, sizeof info);
    SndPtr sf(sf_open(path.c_str(), SFM_READ, &info));
    if (!sf)
        return {};
    std::vector<float> s(size_t(info.frames) * info.channels);
    const sf_count_t got = sf_readf_float(sf.get(), s.data(), info.frames);
    // Shrinks the vector to the frames actually read, so a short read shows up as a size mismatch
    // rather than as trailing zeros.
    s.resize(size_t(got) * info.channels);
    return s;
}

// Compares bit patterns, not values: -0.0 and 0.0 count as different. Vectors of different sizes
// return false before memcmp runs.
bool SameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

using peercheck::RunCommand;
} // namespace

TEST(OmWavFileInterop, ReadsWhatLibsndfileWrites)
{
    TempTree dir;
    const sf_count_t frames = 1001;
    for (const SndFormat& f : kSndFormats)
    {
        for (int channels : {1, 2, 6})
        {
            for (bool big : {false, true})
            {
                SCOPED_TRACE(testing::Message() << f.name << " ch=" << channels << (big ? " RIFX" : " RIFF"));
                // Every combination reuses this path, and libsndfile's write mode replaces the
                // previous file.
                const std::string path = dir("s.wav");
                // libsndfile stores cue and smpl payloads little-endian even in RIFX files, so
                // markers and loops are compared in RIFF files only.
                const bool markers = !big;
                WriteWithSndfile(path, f, channels, big, frames, markers);
                SF_INFO info;
                const std::vector<float> theirs = ReadWithSndfile(path, info);
                ASSERT_EQ(theirs.size(), size_t(frames) * channels);

                OmWavFileReader r;
                ASSERT_TRUE(r.Open(vo::Path(path.c_str())));
                ASSERT_TRUE(r.ReadChunks(0x1F));
                // A big-endian write (RIFX) must be reported as byte-swapped, a little-endian one
                // must not.
                EXPECT_EQ(r.IsByteSwapped(), big);
                EXPECT_EQ(r.GetNumFrames(), uint32_t(frames));
                EXPECT_EQ(r.GetNumChannels(), channels);
                EXPECT_EQ(r.GetFormat().wBitsPerSample, f.bits);
                EXPECT_EQ(r.IsFloat(), f.isFloat);
                r.SeekToAudioFrame(0);
                std::vector<float> ours(theirs.size());
                // Uneven blocks.
                uint32_t done = 0;
                // Reads in blocks of 77 frames, 13 reads for 1001 frames. ASSERT_GT stops the loop
                // if the reader returns zero, which would otherwise spin forever.
                while (done < frames)
                {
                    const uint32_t got = r.ReadPCMDataAsFloat32(77, ours.data() + size_t(done) * channels);
                    ASSERT_GT(got, 0u);
                    done += got;
                }
                EXPECT_TRUE(SameBits(ours, theirs)) << "samples differ from libsndfile's";

                if (markers)
                {
                    // Reopened with libsndfile only to query its view of the cues and loop. The
                    // handle closes at the end of this block.
                    SndPtr sf(sf_open(path.c_str(), SFM_READ, &info));
                    SF_CUES cues;
                    std::memset(&cues, 0, sizeof cues);
                    ASSERT_EQ(sf_command(sf.get(), SFC_GET_CUE, &cues, sizeof cues), SF_TRUE);
                    ASSERT_EQ(r.GetNumMarkers(), cues.cue_count);
                    for (uint32_t i = 0; i < cues.cue_count; ++i)
                    {
                        EXPECT_EQ(r.GetMarkers()[i].dwIdentifier, uint32_t(cues.cue_points[i].indx));
                        EXPECT_EQ(r.GetMarkers()[i].dwPosition, cues.cue_points[i].position);
                    }
                    SF_INSTRUMENT inst;
                    std::memset(&inst, 0, sizeof inst);
                    ASSERT_EQ(sf_command(sf.get(), SFC_GET_INSTRUMENT, &inst, sizeof inst), SF_TRUE);
                    ASSERT_EQ(inst.loop_count, 1);
                    EXPECT_EQ(r.GetLoopStartFrame(), inst.loops[0].start);
                    // libsndfile reports the loop end one past the stored last frame.
                    EXPECT_EQ(r.GetLoopEndFrame() + 1, inst.loops[0].end);
                }
            }
        }
    }
}

// The 16-bit read keeps the most significant 16 bits of 24-bit and 32-bit integers, as
// libsndfile's sf_readf_short does, and scales floats by 32767. Floats sit a quarter above a
// whole step, so that truncation (ours) and rounding (libsndfile) mostly agree.
TEST(OmWavFileInterop, SixteenBitReadsMatchLibsndfiles)
{
    TempTree dir;
    const sf_count_t frames = 1003;
    for (const SndFormat& f : kSndFormats)
    {
        for (bool big : {false, true})
        {
            SCOPED_TRACE(testing::Message() << f.name << (big ? " RIFX" : " RIFF"));
            const std::string path = dir("s16.wav");
            const int channels = 2;
            if (f.isFloat)
            {
                SF_INFO info;
                std::memset(&info, 0, sizeof info);
                info.samplerate = 48000;
                info.channels = channels;
                info.format = SF_FORMAT_WAV | f.subtype | (big ? SF_ENDIAN_BIG : SF_ENDIAN_FILE);
                SndPtr sf(sf_open(path.c_str(), SFM_WRITE, &info));
                ASSERT_TRUE(sf);
                std::mt19937 rng(7);
                std::vector<float> s(size_t(frames) * channels);
                for (size_t i = 0; i < s.size(); ++i)
                {
                    // step is at most 32766, so (step + 0.25) / 32767 stays below full scale. For
                    // example, step 100 stores 100.25 / 32767, which scales back to about 100.25:
                    // truncating gives 100 and rounding gives 100.
                    const int step = int(rng() % 32767);
                    // Even indices get positive values and odd indices negative ones, so both
                    // signs go through the conversion.
                    s[i] = float(i & 1 ? -1 : 1) * (float(step) + 0.25f) / 32767.0f;
                }
                // s[0] and s[1] set the file's peak to exactly 1.0, which is the value
                // libsndfile's float scaling depends on.
                s[0] = 1.0f;
                s[1] = -1.0f;
                ASSERT_EQ(sf_writef_float(sf.get(), s.data(), frames), frames);
            }
            else
            {
                // Integer formats reuse the full-range samples of WriteWithSndfile, with no
                // markers.
                WriteWithSndfile(path, f, channels, big, frames, false);
            }

            SF_INFO info;
            std::memset(&info, 0, sizeof info);
            SndPtr sf(sf_open(path.c_str(), SFM_READ, &info));
            ASSERT_TRUE(sf);
            // libsndfile scales floats to integers only when asked, by 32767 over the file's
            // peak, which is 1.0 here.
            if (f.isFloat)
                sf_command(sf.get(), SFC_SET_SCALE_FLOAT_INT_READ, nullptr, SF_TRUE);
            std::vector<short> theirs(size_t(frames) * channels);
            ASSERT_EQ(sf_readf_short(sf.get(), theirs.data(), frames), frames);

            OmWavFileReader r;
            ASSERT_TRUE(r.Open(vo::Path(path.c_str())));
            ASSERT_TRUE(r.ReadChunks(OmWavChunkFmt | OmWavChunkData));
            r.SeekToAudioFrame(0);
            std::vector<int16_t> ours(theirs.size());
            uint32_t done = 0;
            while (done < frames)
            {
                // 1003 frames in blocks of 61 leaves 27 for the last request of 61, so the loop
                // relies on the reader stopping at the end of the data.
                const uint32_t got = r.ReadPCMDataAsInt16(61, ours.data() + size_t(done) * channels);
                ASSERT_GT(got, 0u);
                done += got;
            }
            // Integers must agree exactly. libsndfile derives its float scale from the file's peak
            // and rounds, so a float may differ by one step; the exact float values are checked
            // against hand-computed ones in the reader's own tests.
            const int tolerance = f.isFloat ? 1 : 0;
            // ASSERT stops at the first sample out of tolerance, so one bad conversion reports a
            // single line.
            for (size_t i = 0; i < ours.size(); ++i)
                ASSERT_LE(std::abs(int(ours[i]) - int(theirs[i])), tolerance)
                    << "sample " << i << ": " << ours[i] << " vs " << theirs[i];
        }
    }
}

namespace
{
// Builds a WAVE_FORMAT_EXTENSIBLE header (tag 0xFFFE) for the writer. For example, 6 channels at
// 24 bits give nBlockAlign 18 and nAvgBytesPerSec 48000 * 18 = 864000.
WAVEFORMATEXTENSIBLE Extensible(uint16_t channels, uint32_t rate, uint16_t bits, bool isFloat)
{
    WAVEFORMATEXTENSIBLE w;
    std::memset(&w, 0, sizeof w);
    w.Format.wFormatTag = 0xFFFE;
    w.Format.nChannels = channels;
    w.Format.nSamplesPerSec = rate;
    w.Format.nBlockAlign = uint16_t(channels * bits / 8);
    w.Format.nAvgBytesPerSec = rate * w.Format.nBlockAlign;
    w.Format.wBitsPerSample = bits;
    // 22 is the byte size of the extension fields after the base WAVEFORMATEX.
    w.Format.cbSize = 22;
    w.Samples.wValidBitsPerSample = bits;
    w.dwChannelMask = OM::GetDefaultChannelMask(channels);
    w.SubFormat = isFloat ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
    return w;
}
bool WriteOurs(const std::string& path, bool big, uint16_t channels, uint16_t bits, bool isFloat,
               uint32_t frames, std::vector<float>& in, uint32_t flags, bool largeFile = false)
{
    // Marker 1 sits at frame 0 and marker 2 at frame 500, as the cue checks below expect. The
    // third value is 6 for "first", 5 for "last" and 0 when there is no name, one more than each
    // name's character count.
    OM_WAVE_MARKER m1{1, 0, 6, const_cast<char*>("first")};
    OM_WAVE_MARKER m2{2, 500, 0, nullptr};
    OM_WAVE_MARKER m3{3, frames - 1, 5, const_cast<char*>("last")};
    OmWavFileWriter w;
    w.SetLargeFile(largeFile);
    if (!w.Open(vo::Path(path.c_str()), big))
        return false;
    w.SetFormat(Extensible(channels, 48000, bits, isFloat));
    w.SetMarkers({m1, m2, m3});
    // The stored loop end 899 is reported by libsndfile as 900, which is what the cue test checks.
    w.SetLoopPoints(10, 899);
    w.SetIRMetaData(OmWAVStructs::IRMETADATA{1, 2});
    // The first step that fails ends the chain, and the function returns false.
    return w.WriteChunks(flags) && w.WriteReal32AsPCMData(frames, in.data()) && w.Close();
}

// The value a float sample has once stored at `bits` and read back as float.
float Quantised(float x, uint16_t bits)
{
    // Scales by 32767, clamps, truncates toward zero, then divides by 32768. For example, 0.5
    // gives 16383.5, then 16383, then 16383/32768; 1.1 clamps to 32767/32768.
    if (bits == 16)
        return float(int32_t(std::min(32767.0f, std::max(-32768.0f, x * 32767.0f)))) / 32768.0f;
    if (bits == 24)
        return float(int32_t(std::min(8388607.0f, std::max(-8388608.0f, x * 8388607.0f)))) / 8388608.0f;
    // A 32-bit sample here is float, stored and read back unchanged, even beyond ±1.0.
    return x;
}
} // namespace

TEST(OmWavFileInterop, LibsndfileAndSoxReadWhatWeWrite)
{
    TempTree dir;
    // Checked once. When sox is absent, its checks are skipped and the absence is reported after
    // all libsndfile checks have run.
    const bool sox = SoxAvailable();
    struct Format
    {
        uint16_t bits;
        bool isFloat;
    } formats[] = {{16, false}, {24, false}, {32, true}};
    for (const Format& f : formats)
    {
        for (uint16_t channels : {1, 2, 6})
        {
            for (bool big : {false, true})
            {
                // An odd frame count gives an odd-sized data chunk for 24-bit mono.
                for (uint32_t frames : {1001u, 1000u})
                {
                    SCOPED_TRACE(testing::Message() << f.bits << " ch=" << channels
                                                    << (big ? " RIFX" : " RIFF") << " frames=" << frames);
                    // path is read by libsndfile and full by sox. For RIFF both are written with
                    // the same flags.
                    const std::string path = dir("ours.wav");
                    const std::string full = dir("full.wav");
                    std::vector<float> in(size_t(frames) * channels);
                    for (size_t i = 0; i < in.size(); ++i)
                        in[i] = float(std::sin(double(i) * 0.01)) * 1.1f;
                    // libsndfile cannot read cue points in a big-endian file (it then decodes
                    // the samples little-endian, even in files it wrote itself), so it gets a
                    // big-endian file without them; the full file goes to sox.
                    ASSERT_TRUE(
                        WriteOurs(path, big, channels, f.bits, f.isFloat, frames, in, big ? 0x37 : 0x3F));
                    ASSERT_TRUE(WriteOurs(full, big, channels, f.bits, f.isFloat, frames, in, 0x3F));

                    std::vector<float> expected(in.size());
                    for (size_t i = 0; i < in.size(); ++i)
                        expected[i] = Quantised(in[i], f.bits);

                    SF_INFO info;
                    const std::vector<float> theirs = ReadWithSndfile(path, info);
                    // info.frames is libsndfile's frame count, compared with the count written.
                    ASSERT_EQ(info.frames, frames);
                    ASSERT_EQ(info.channels, channels);
                    EXPECT_EQ(info.samplerate, 48000);
                    EXPECT_TRUE(SameBits(theirs, expected)) << "libsndfile reads other samples";

                    // Only RIFF files are queried for cues, since the big-endian file was written
                    // without them.
                    if (!big)
                    {
                        SndPtr sf(sf_open(path.c_str(), SFM_READ, &info));
                        SF_CUES cues;
                        std::memset(&cues, 0, sizeof cues);
                        ASSERT_EQ(sf_command(sf.get(), SFC_GET_CUE, &cues, sizeof cues), SF_TRUE);
                        ASSERT_EQ(cues.cue_count, 3u);
                        EXPECT_EQ(cues.cue_points[0].indx, 1);
                        EXPECT_EQ(cues.cue_points[0].position, 0u);
                        EXPECT_EQ(cues.cue_points[1].indx, 2);
                        EXPECT_EQ(cues.cue_points[1].position, 500u);
                        EXPECT_EQ(cues.cue_points[2].position, frames - 1);
                        SF_INSTRUMENT inst;
                        std::memset(&inst, 0, sizeof inst);
                        ASSERT_EQ(sf_command(sf.get(), SFC_GET_INSTRUMENT, &inst, sizeof inst), SF_TRUE);
                        ASSERT_EQ(inst.loop_count, 1);
                        EXPECT_EQ(inst.loops[0].start, 10u);
                        EXPECT_EQ(inst.loops[0].end, 900u); // one past the stored last frame
                    }

                    // sox decodes the complete file; its 32-bit integer output holds an
                    // integer sample in its top bits.
                    if (sox && f.bits != 32)
                    {
                        int status = 0;
                        const std::string raw = dir("sox.raw");
                        // sox writes signed 32-bit little-endian raw samples to raw. The paths are
                        // single-quoted for the shell. status receives the exit status, and stderr
                        // is folded into the captured output.
                        RunCommand("sox '" + full + "' -t raw -e signed -b 32 -L '" + raw + "' 2>&1", status);
                        ASSERT_EQ(status, 0);
                        const Bytes decoded = ReadFile(raw);
                        // Four bytes per decoded sample, for every sample of every channel.
                        ASSERT_EQ(decoded.size(), in.size() * 4);
                        for (size_t i = 0; i < in.size(); ++i)
                        {
                            // An arithmetic shift on int32_t keeps the sign. For example, a 16-bit
                            // sample 16383 arrives as 16383 << 16 and shifting right by 16 returns
                            // 16383.
                            const int32_t v = int32_t(Get32(decoded, 4 * i, false)) >> (32 - f.bits);
                            // Divides by the same full-scale value as Quantised, so an exact float
                            // equality holds when sox decodes the samples as written.
                            const float back = float(v) / (f.bits == 16 ? 32768.0f : 8388608.0f);
                            ASSERT_EQ(back, expected[i]) << "sox sample " << i;
                        }
                    }

                    if (sox)
                    {
                        int status = 0;
                        // strtoul below takes the leading number of the output. stderr is dropped
                        // so it cannot come before that number.
                        const std::string out = RunCommand("sox --i -s '" + full + "' 2>/dev/null", status);
                        EXPECT_EQ(status, 0) << out;
                        EXPECT_EQ(std::strtoul(out.c_str(), nullptr, 10), frames)
                            << out; // frames, as sox counts them
                    }
                }
            }
        }
    }
    if (!sox)
        OMBASE_PEER_MISSING("sox is not installed");
}

// Odd-sized chunks: with their pad byte, zero or not, libsndfile and the reader decode the
// same samples; without it (the next header right after the payload) libsndfile gives up,
// while the reader still finds the audio.
TEST(OmWavFileInterop, OddChunksAreReadAsLibsndfileReadsThem)
{
    TempTree dir;
    const Bytes four16 = {0xE8, 0x03, 0xD0, 0x07, 0xB8, 0x0B, 0xA0, 0x0F}; // 1000 2000 3000 4000
    struct Case
    {
        const char* name;
        Bytes image;
        bool peerReads;
    };
    // Every case is 16-bit or 8-bit mono, so the frame count equals the sample count.
    const Case cases[] = {
        {"zero pad byte", WavImage().Fmt(1, 1, 8000, 16).Chunk("abcd", {1, 2, 3}).Data(four16).Build(), true},
        {"pad byte 0xFF",
         WavImage().Fmt(1, 1, 8000, 16).Chunk("abcd", {1, 2, 3}, false).Raw({0xFF}).Data(four16).Build(),
         true},
        {"odd information list, zero pad",
         WavImage()
             .Fmt(1, 1, 8000, 16)
             .Chunk("LIST", {'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 3, 0, 0, 0, 'a', 'b', 0})
             .Data(four16)
             .Build(),
         true},
        {"pad byte missing",
         WavImage().Fmt(1, 1, 8000, 16).Chunk("abcd", {1, 2, 3}, false).Data(four16).Build(), false},
        {"odd audio, pad byte missing at the end of the file",
         WavImage().Fmt(1, 1, 8000, 8).Data({0x80, 0xFF, 0x00}, false).Build(), true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = dir("odd.wav");
        WriteFile(path, c.image);
        OmWavFileReader r;
        ASSERT_TRUE(r.Open(vo::Path(path.c_str())));
        // The audio position and frame count are found after scanning past the odd-sized chunk in
        // each image.
        ASSERT_TRUE(r.ReadChunks(0x3));
        const uint32_t frames = r.GetNumFrames();
        std::vector<float> ours(frames);
        r.SeekToAudioFrame(0);
        ASSERT_EQ(r.ReadPCMDataAsFloat32(frames, ours.data()), frames);
        if (!c.peerReads)
        {
            // Four frames and a last sample of 4000/32768 show the reader found the data chunk
            // even though it starts one byte earlier than padding would place it.
            EXPECT_EQ(frames, 4u);
            EXPECT_EQ(ours[3], 4000.0f / 32768.0f);
            continue;
        }
        SF_INFO info;
        const std::vector<float> theirs = ReadWithSndfile(path, info);
        // Frame counts must agree before the bit comparison means anything.
        ASSERT_EQ(info.frames, sf_count_t(frames));
        EXPECT_TRUE(SameBits(ours, theirs)) << "samples differ from libsndfile's";
    }
}

// A recording cut short by killing its recorder: libsndfile reads the same whole frames as
// the reader, since the header covers every block that reached the file.
TEST(OmWavFileInterop, LibsndfileReadsARecordingCutShort)
{
#if defined(_WIN32)
    // Windows builds only skip this test, so it counts neither as passed nor as failed.
    GTEST_SKIP() << "the recording is cut short by killing a forked child, which POSIX builds do";
#else
    using namespace cutrecording;
    TempTree dir;
    const Format formats[] = {{16, false}, {24, false}, {32, true}};
    for (const Format& f : formats)
    {
        for (bool big : {false, true})
        {
            SCOPED_TRACE(testing::Message() << f.bits << (big ? " RIFX" : " RIFF"));
            const std::string path = dir("cut.wav");
            // Leaves at path a file whose recorder was killed partway through writing.
            ASSERT_TRUE(RecordAndKill(path, big, f));
            OmWavFileReader r;
            ASSERT_TRUE(r.Open(vo::Path(path.c_str())));
            ASSERT_TRUE(r.ReadChunks(0x3));
            const uint32_t frames = r.GetNumFrames();
            // At least one frame must have reached the file for the comparison to cover any audio.
            ASSERT_GT(frames, 0u);
            std::vector<float> ours(size_t(frames) * kChannels);
            r.SeekToAudioFrame(0);
            ASSERT_EQ(r.ReadPCMDataAsFloat32(frames, ours.data()), frames);
            SF_INFO info;
            const std::vector<float> theirs = ReadWithSndfile(path, info);
            ASSERT_EQ(info.frames, sf_count_t(frames));
            EXPECT_TRUE(SameBits(ours, theirs)) << "samples differ from libsndfile's";
        }
    }
#endif
}

// RF64 files as libsndfile writes them below 4 GiB (its "ds64" has no table) are read
// bit-exactly; files with a table are in the reader's own tests.
TEST(OmWavFileInterop, ReadsTheRf64FilesLibsndfileWrites)
{
    TempTree dir;
    const sf_count_t frames = 1001;
    for (const SndFormat& f : kSndFormats)
    {
        for (int channels : {1, 2})
        {
            SCOPED_TRACE(testing::Message() << f.name << " ch=" << channels);
            const std::string path = dir("s.rf64.wav");
            // Written with markers requested, although the check below expects none in the file.
            WriteWithSndfile(path, f, channels, false, frames, true, SF_FORMAT_RF64);
            // The first four bytes confirm libsndfile wrote an RF64 header and not a plain RIFF
            // one.
            ASSERT_EQ(FourCCAt(ReadFile(path), 0), "RF64");
            SF_INFO info;
            const std::vector<float> theirs = ReadWithSndfile(path, info);
            ASSERT_EQ(theirs.size(), size_t(frames) * channels);

            OmWavFileReader r;
            ASSERT_TRUE(r.Open(vo::Path(path.c_str())));
            ASSERT_TRUE(r.ReadChunks(0x1F));
            // The reader must recognise the RF64 header even though the file is far below 4 GiB.
            EXPECT_TRUE(r.IsLargeFile());
            EXPECT_EQ(r.GetNumFrames(), uint32_t(frames));
            EXPECT_EQ(r.IsFloat(), f.isFloat);
            r.SeekToAudioFrame(0);
            std::vector<float> ours(theirs.size());
            uint32_t done = 0;
            while (done < frames)
            {
                const uint32_t got = r.ReadPCMDataAsFloat32(77, ours.data() + size_t(done) * channels);
                ASSERT_GT(got, 0u);
                done += got;
            }
            EXPECT_TRUE(SameBits(ours, theirs)) << "samples differ from libsndfile's";
            // libsndfile takes cue points for an RF64 file but writes none; markers in RF64
            // files are checked with the files we write past 4 GiB.
            EXPECT_EQ(r.GetNumMarkers(), 0u);
        }
    }
}

// A file written with the large-file opt-in that stays below 4 GiB carries a "JUNK" chunk before
// its format: libsndfile and sox read it as they read the file written without the opt-in.
TEST(OmWavFileInterop, PeersReadWhatWeWriteWithTheLargeFileOptIn)
{
    TempTree dir;
    const bool sox = SoxAvailable();
    const uint32_t frames = 1001;
    // 32-bit is written as float (bits == 32), as in the earlier writer test.
    for (uint16_t bits : {16, 24, 32})
    {
        SCOPED_TRACE(bits);
        const uint16_t channels = 2;
        const std::string path = dir("ours.wav");
        std::vector<float> in(size_t(frames) * channels);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = float(std::sin(double(i) * 0.013)) * 1.1f;
        // The final true turns on the large-file opt-in. Markers and loop are written as before.
        ASSERT_TRUE(WriteOurs(path, false, channels, bits, bits == 32, frames, in, 0x3F, true));
        // Offset 12 is the first chunk after the 12-byte RIFF header of identifier, size and
        // "WAVE".
        ASSERT_EQ(FourCCAt(ReadFile(path), 12), "JUNK");
        std::vector<float> expected(in.size());
        for (size_t i = 0; i < in.size(); ++i)
            expected[i] = Quantised(in[i], bits);
        SF_INFO info;
        const std::vector<float> theirs = ReadWithSndfile(path, info);
        ASSERT_EQ(info.frames, frames);
        EXPECT_TRUE(SameBits(theirs, expected)) << "libsndfile reads other samples";
        // Reopened so the cues can be queried from the file written with the opt-in.
        SndPtr sf(sf_open(path.c_str(), SFM_READ, &info));
        SF_CUES cues;
        std::memset(&cues, 0, sizeof cues);
        ASSERT_EQ(sf_command(sf.get(), SFC_GET_CUE, &cues, sizeof cues), SF_TRUE);
        ASSERT_EQ(cues.cue_count, 3u);
        EXPECT_EQ(cues.cue_points[1].position, 500u);
        EXPECT_EQ(cues.cue_points[2].position, frames - 1);
        if (sox)
        {
            int status = 0;
            const std::string out = RunCommand("sox --i -s '" + path + "' 2>/dev/null", status);
            EXPECT_EQ(status, 0) << out;
            EXPECT_EQ(std::strtoul(out.c_str(), nullptr, 10), frames) << out;
        }
    }
    // Reported once, after every bit width has been checked with libsndfile.
    if (!sox)
        OMBASE_PEER_MISSING("sox is not installed");
}

#else
// Built without libsndfile: every check against it is reported, not dropped.
TEST(OmWavFileInterop, LibsndfileReadsARecordingCutShort)
{
    // Each stub keeps the name of a real test, so the test list is the same with or without
    // libsndfile.
    OMBASE_PEER_MISSING("libsndfile is not available");
}
TEST(OmWavFileInterop, ReadsWhatLibsndfileWrites)
{
    OMBASE_PEER_MISSING("libsndfile is not available");
}
TEST(OmWavFileInterop, LibsndfileAndSoxReadWhatWeWrite)
{
    OMBASE_PEER_MISSING("libsndfile is not available");
}
TEST(OmWavFileInterop, SixteenBitReadsMatchLibsndfiles)
{
    OMBASE_PEER_MISSING("libsndfile is not available");
}
TEST(OmWavFileInterop, OddChunksAreReadAsLibsndfileReadsThem)
{
    OMBASE_PEER_MISSING("libsndfile is not available");
}
TEST(OmWavFileInterop, ReadsTheRf64FilesLibsndfileWrites)
{
    OMBASE_PEER_MISSING("libsndfile is not available");
}
TEST(OmWavFileInterop, PeersReadWhatWeWriteWithTheLargeFileOptIn)
{
    OMBASE_PEER_MISSING("libsndfile is not available");
}
#endif
