/*
 * Tests the WAV reader against byte images that the WavImage helpers build in memory and write
 * into a temporary directory. Each test writes a file, opens it with OmWavFileReader directly or
 * through OmAudioFileReader::Create, and walks its chunks with ReadChunks and a flag mask. It then
 * checks the reported format, markers and sizes, and the samples read back. The helpers in the
 * anonymous namespaces derive the expected values from the same patterns that produce the stored
 * bytes, so the sample comparisons are exact. The cases' masks imply 0x1 for the format chunk, 0x2
 * for the audio and 0x8 for cue points.
 */
#include "NotRegularFiles.h"
#include "OmWavFileReader.h"
#include "WavTestUtil.h"
#include "voPath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace wavtest;

namespace
{
// Which kind of format record a case writes. The kind changes only the stored record, not the
// values expected back.
enum FmtKind
{
    Plain,      // 16-byte record, tag 1 or 3
    Extensible, // 40-byte record
    Compact,    // the library's 24-byte record
};

struct FormatCase
{
    // Used in SCOPED_TRACE so that a failure names the format that produced it.
    const char* name;
    FmtKind kind;
    // Stored bits per sample. The MakeSamples switch encodes only 8, 16, 24 and 32.
    int bits;
    bool isFloat;
};

// Twelve formats. The main decoding test runs each one with 1, 2 and 6 channels and in both byte
// orders, which makes 72 files.
const FormatCase kFormats[] = {
    {"pcm8", Plain, 8, false},         {"pcm16", Plain, 16, false},       {"pcm24", Plain, 24, false},
    {"pcm32", Plain, 32, false},       {"float32", Plain, 32, true},      {"ext16", Extensible, 16, false},
    {"ext24", Extensible, 24, false},  {"ext32", Extensible, 32, false},  {"extfloat", Extensible, 32, true},
    {"compact16", Compact, 16, false}, {"compact24", Compact, 24, false}, {"compactfloat", Compact, 32, true},
};

// Stored bytes and the values the reader must produce for them.
struct Samples
{
    // The data chunk payload, in the byte order the case asks for.
    Bytes stored;
    std::vector<float> asFloat;
    // For 8-bit input this holds zeros that are never compared, because the reader gives no 16-bit
    // read for 8-bit samples.
    std::vector<int16_t> asInt16;
};

// Cycles through ten values with period 10. They include out-of-range ±1.5, exact ±1.0, zero and a
// tiny 3.0e-5, so the clamping in the 16-bit conversion is exercised.
float FloatPattern(size_t i)
{
    const float values[] = {0.25f, -0.5f, 1.5f, -1.5f, 1.0f, -1.0f, 0.0f, 0.123456f, -0.987654f, 3.0e-5f};
    return values[i % 10];
}

int16_t FloatToInt16Clamped(float x)
{
    // True only for NaN, because NaN compares unequal to itself.
    if (x != x)
        x = 0;
    x = std::min(1.0f, std::max(-1.0f, x));
    return int16_t(x * 32767.0f);
}

// Builds count interleaved samples for format f. The stored bytes and the two expected vectors are
// filled in step, so index i in each refers to the same sample.
Samples MakeSamples(const FormatCase& f, size_t count, bool big)
{
    Samples s;
    for (size_t i = 0; i < count; ++i)
    {
        if (f.isFloat)
        {
            const float x = FloatPattern(i);
            uint32_t u;
            // Copies the float's bits so they can be written with the requested byte order.
            std::memcpy(&u, &x, 4);
            Put32(s.stored, u, big);
            s.asFloat.push_back(x);
            s.asInt16.push_back(FloatToInt16Clamped(x));
            continue;
        }
        const int32_t v = PatternValue(i, f.bits);
        switch (f.bits)
        {
        case 8:
            // 8-bit samples are stored unsigned with 128 as zero. So v = -128 is stored as 0, and
            // 0 is read back as float -1.0.
            s.stored.push_back(uint8_t(v + 128));
            s.asFloat.push_back(float(v) / 128.0f);
            s.asInt16.push_back(0);
            break;
        case 16:
            Put16(s.stored, uint16_t(v), big);
            s.asFloat.push_back(float(v) / 32768.0f);
            s.asInt16.push_back(int16_t(v));
            break;
        case 24:
        {
            // Keeps the low three bytes of the two's-complement value, so negative values keep
            // their sign bits within 24 bits.
            const uint32_t u = uint32_t(v) & 0xFFFFFF;
            const uint8_t b[3] = {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16)};
            // RIFX stores the most significant byte first, RIFF the least significant first.
            if (big)
                s.stored.insert(s.stored.end(), {b[2], b[1], b[0]});
            else
                s.stored.insert(s.stored.end(), {b[0], b[1], b[2]});
            // Full scale is 2^23 = 8388608. A 24-bit value of -8388608 therefore reads as exactly
            // -1.0.
            s.asFloat.push_back(float(v) / 8388608.0f);
            // The 16-bit read drops the low byte of each 24-bit sample.
            s.asInt16.push_back(int16_t(v >> 8));
            break;
        }
        case 32:
        {
            Put32(s.stored, uint32_t(v), big);
            // Multiplies by 2^-31. float(v) already rounds to 24 significant bits, so the expected
            // value matches a reader that converts the same way.
            s.asFloat.push_back(float(v) * (1.0f / 2147483648.0f));
            // The 16-bit read keeps the two most significant bytes.
            s.asInt16.push_back(int16_t(uint16_t(uint32_t(v) >> 16)));
            break;
        }
        }
    }
    return s;
}

// Returns null when Open refuses the file, so callers can ASSERT_TRUE on the result.
std::unique_ptr<OmWavFileReader> OpenReader(const std::string& path)
{
    std::unique_ptr<OmWavFileReader> r(new OmWavFileReader());
    if (!r->Open(vo::Path(path.c_str())))
        return nullptr;
    return r;
}

// Reads the whole audio from frame 0 in chunks of block frames until a read returns 0. For
// example, 37 frames with block 5 make seven full reads, one read of 2 frames and a final read of
// 0. Only got * channels values of each buffer are kept, because the last read fills it partly.
std::vector<float> ReadAllFloat(OmWavFileReader& r, uint32_t block)
{
    const uint32_t channels = r.GetNumChannels();
    std::vector<float> all;
    std::vector<float> buf(size_t(block) * channels);
    // Resets the position so that earlier reads on the same reader do not shorten the result.
    r.SeekToAudioFrame(0);
    for (;;)
    {
        const uint32_t got = r.ReadPCMDataAsFloat32(block, buf.data());
        if (got == 0)
            break;
        all.insert(all.end(), buf.begin(), buf.begin() + size_t(got) * channels);
    }
    return all;
}
} // namespace

// Every stored format, channel count and byte order decodes to the defined float and
// 16-bit values, read in odd-sized blocks and after a seek.
TEST(OmWavFileReader, DecodesEveryFormatChannelCountAndByteOrder)
{
    // The same file name is rewritten for every combination, so each reader must be released
    // before the next file replaces it.
    TempTree dir;
    const uint32_t rate = 44100;
    // 37 is odd and prime, so reads in blocks of 5 and the seek to frame 11 never line up with the
    // end of the data.
    const uint32_t frames = 37;
    for (const FormatCase& f : kFormats)
    {
        for (uint16_t channels : {1, 2, 6})
        {
            for (bool big : {false, true})
            {
                SCOPED_TRACE(testing::Message() << f.name << " ch=" << channels << (big ? " RIFX" : " RIFF"));
                const Samples s = MakeSamples(f, size_t(frames) * channels, big);
                WavImage img(big);
                // The same mask goes into the extensible and the compact records, and it is
                // expected back from the reader for every kind.
                const uint32_t mask = OM::GetDefaultChannelMask(channels);
                if (f.kind == Plain)
                    img.Fmt(f.isFloat ? 3 : 1, channels, rate, uint16_t(f.bits));
                else if (f.kind == Extensible)
                    img.FmtExtensible(channels, rate, uint16_t(f.bits), mask,
                                      f.isFloat ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM);
                else
                    img.FmtCompact(channels, rate, uint16_t(f.bits),
                                   OmChannelConfig(channels, 1, mask).GetValue());
                img.Data(s.stored);
                const std::string path = dir("f.wav");
                WriteFile(path, img.Build());

                auto r = OpenReader(path);
                ASSERT_TRUE(r);
                ASSERT_TRUE(r->ReadChunks(OmWavChunkFmt | OmWavChunkData));
                EXPECT_EQ(r->IsByteSwapped(), big);
                const WaveFormatExtensible& fmt = r->GetFormat();
                // Whatever record was stored, the reader reports an extensible format tag with a
                // 6-byte extension.
                EXPECT_EQ(fmt.wFormatTag, 0xFFFE);
                EXPECT_EQ(fmt.nChannels, channels);
                EXPECT_EQ(fmt.nSamplesPerSec, rate);
                // For example, 6 channels of 24 bits give 18 bytes per frame.
                EXPECT_EQ(fmt.nBlockAlign, channels * f.bits / 8);
                EXPECT_EQ(fmt.cbSize, 6);
                EXPECT_EQ(OmChannelConfig(fmt.dwChannelConfig).GetChannelCount(), channels);
                EXPECT_EQ(OmChannelConfig(fmt.dwChannelConfig).GetChannelMask(), mask);
                EXPECT_EQ(r->IsFloat(), f.isFloat);
                EXPECT_EQ(r->GetNumFrames(), frames);
                EXPECT_EQ(r->GetDataSize(), s.stored.size());
                EXPECT_DOUBLE_EQ(r->GetDuration(), double(frames) / rate);
                EXPECT_EQ(r->GetChannelOrdering(), ChannelOrdering_Standard);

                // A block of 5 makes the final read partial for every channel count.
                const std::vector<float> all = ReadAllFloat(*r, 5);
                ASSERT_EQ(all.size(), s.asFloat.size());
                for (size_t i = 0; i < all.size(); ++i)
                    ASSERT_EQ(all[i], s.asFloat[i]) << "sample " << i;
                // After reading to the end, the data position equals the stored payload size in
                // bytes.
                EXPECT_EQ(r->GetCurrentDataPos(), s.stored.size());

                // After a seek the stream resumes at that frame.
                r->SeekToAudioFrame(11);
                // Sample index 11 * channels is the first sample of frame 11 in the interleaved
                // stream.
                std::vector<float> three(3 * channels);
                ASSERT_EQ(r->ReadPCMDataAsFloat32(3, three.data()), 3u);
                for (size_t i = 0; i < three.size(); ++i)
                    ASSERT_EQ(three[i], s.asFloat[11 * channels + i]);

                r->SeekToAudioFrame(0);
                std::vector<int16_t> i16(size_t(frames) * channels);
                const uint32_t got16 = r->ReadPCMDataAsInt16(frames, i16.data());
                // 8-bit input is read as float only. Its 16-bit read returns 0 frames.
                if (f.bits == 8)
                {
                    EXPECT_EQ(got16, 0u) << "8-bit has no 16-bit read";
                }
                else
                {
                    ASSERT_EQ(got16, frames);
                    for (size_t i = 0; i < i16.size(); ++i)
                        ASSERT_EQ(i16[i], s.asInt16[i]) << "int16 sample " << i;
                }
            }
        }
    }
}

TEST(OmWavFileReader, CreatePicksTheReaderByExtension)
{
    TempTree dir;
    // A mono 16-bit image with 4 zero bytes of audio, which is 2 frames. Each accepted extension
    // must then walk to that frame count.
    const Bytes image = WavImage().Fmt(1, 1, 8000, 16).Data(Bytes(4, 0)).Build();
    struct Case
    {
        const char* name;
        bool expected;
    } cases[] = {{"a.wav", true},   {"a.WAV", true},  {"a.Amb", true}, {"a.vem", true}, {"a.VEM", true},
                 {"a.wave", false}, {"a.caf", false}, {"a", false},    {"wav", false}};
    for (const Case& c : cases)
    {
        const std::string path = dir(c.name);
        WriteFile(path, image);
        std::unique_ptr<OmAudioFileReader> r(OmAudioFileReader::Create(path.c_str(), nullptr));
        EXPECT_EQ(r != nullptr, c.expected) << c.name;
        if (r)
        {
            // 0x3 asks for the format and audio chunks.
            EXPECT_TRUE(r->ReadChunks(0x3));
            EXPECT_EQ(r->GetNumFrames(), 2u);
        }
    }
    // A missing file and a file that is not WAVE give null.
    EXPECT_EQ(OmAudioFileReader::Create(dir("missing.wav").c_str(), nullptr), nullptr);
    // Five bytes are too short for a RIFF header, so Create returns null even with a .wav name.
    WriteFile(dir("text.wav"), Bytes{'h', 'e', 'l', 'l', 'o'});
    EXPECT_EQ(OmAudioFileReader::Create(dir("text.wav").c_str(), nullptr), nullptr);
    // Covers the vo::Path overload of Create as well as the char* one.
    EXPECT_EQ(OmAudioFileReader::Create(vo::Path(dir("missing.wav").c_str()), nullptr), nullptr);
}

#if defined(_WIN32)
// Windows builds also take the path as UTF-16 text: a name outside the system's 8-bit code page
// reaches the file whole.
TEST(OmWavFileReader, CreateTakesTheSystemsWideText)
{
    TempTree dir;
    const Bytes image = WavImage().Fmt(1, 1, 8000, 16).Data(Bytes(4, 0)).Build();
    // Made through the wide interface: narrow names reach the system in its 8-bit code page.
    const std::wstring wide = StringHelp::UTF8ToWide(dir("\xE6\x97\xA5\xE6\x9C\xAC \xCE\xB1.wav"));
    // The file is created with the wide-character call so its name is stored exactly as the UTF-16
    // text.
    FILE* made = _wfopen(wide.c_str(), L"wb");
    ASSERT_NE(made, nullptr);
    std::fwrite(image.data(), 1, image.size(), made);
    std::fclose(made);
    std::unique_ptr<OmAudioFileReader> r(OmAudioFileReader::Create(wide.c_str(), nullptr));
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->ReadChunks(0x3));
    EXPECT_EQ(r->GetNumFrames(), 2u);
    // A null wide pointer and an empty wide name both give null rather than a reader.
    EXPECT_EQ(OmAudioFileReader::Create(static_cast<const wchar_t*>(nullptr), nullptr), nullptr);
    EXPECT_EQ(OmAudioFileReader::Create(L"", nullptr), nullptr);
    EXPECT_EQ(OmAudioFileReader::Create(StringHelp::UTF8ToWide(dir("missing.wav")).c_str(), nullptr),
              nullptr);
}
#endif

TEST(OmWavFileReader, OpenChecksTheFileHeader)
{
    TempTree dir;
    struct Case
    {
        const char* name;
        Bytes bytes;
        bool expected;
    } cases[] = {
        {"RIFF", WavImage(false).Build(), true},
        {"RIFX", WavImage(true).Build(), true},
        {"RIFF not WAVE", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '}, false},
        {"other id", {'R', 'I', 'F', 'Z', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}, false},
        {"short", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A'}, false},
        {"empty", {}, false},
    };
    for (const Case& c : cases)
    {
        const std::string path = dir("h.wav");
        WriteFile(path, c.bytes);
        OmWavFileReader r;
        EXPECT_EQ(r.Open(vo::Path(path.c_str())), c.expected) << c.name;
    }
}

// A FIFO or a device named like a WAV file is refused at once, as a file that cannot be opened,
// by the reader and by the factory.
TEST(OmWavFileReader, ItemsThatAreNoRegularFilesAreRefused)
{
    // Skips the test where the platform cannot create these items, reporting the reason it was
    // given.
    if (const char* reason = NotRegularFiles::Unavailable())
        GTEST_SKIP() << reason;
    TempTree dir;
    for (const NotRegularFiles::Item& item : NotRegularFiles::Make(dir, ".wav"))
    {
        SCOPED_TRACE(item.what);
        const vo::Path path(item.path.c_str());
        OmWavFileReader r;
        // Promptly runs the call under a label naming the item, so a call that hangs on a FIFO or
        // device is reported against that item.
        EXPECT_FALSE(
            NotRegularFiles::Promptly("OmWavFileReader::Open of " + item.what, [&] { return r.Open(path); }));
        // With Open refused, a chunk walk on the same reader fails as well.
        EXPECT_FALSE(r.ReadChunks(0x3));
        std::unique_ptr<OmAudioFileReader> created(
            NotRegularFiles::Promptly("OmAudioFileReader::Create of " + item.what,
                                      [&] { return OmAudioFileReader::Create(path, nullptr); }));
        EXPECT_EQ(created, nullptr);
    }
}

// The chunk walk over unusual but legal layouts.
TEST(OmWavFileReader, ChunkWalk)
{
    TempTree dir;
    // Read back as float, sample i is (i + 1) / 32768, which the loop at the end of the test
    // checks.
    const Bytes four16 = {1, 0, 2, 0, 3, 0, 4, 0}; // four mono 16-bit frames

    struct Case
    {
        const char* name;
        Bytes image;
        // Passed to ReadChunks as the set of chunks to look for.
        uint32_t flags;
        bool expectedResult;
        // The chunks the reader reports as read, compared with ChunksRead.
        uint32_t expectedMask;
        uint32_t expectedFrames;
        size_t expectedMarkers;
    };
    std::vector<Case> cases;
    // A 3-byte chunk with and without its pad byte. The walk must find fmt and data in both
    // layouts.
    cases.push_back({"odd chunk without its pad byte",
                     WavImage().Chunk("abcd", Bytes{1, 2, 3}, false).Fmt(1, 1, 8000, 16).Data(four16).Build(),
                     0x3, true, 0x3, 4, 0});
    cases.push_back({"odd chunk with its pad byte",
                     WavImage().Chunk("abcd", Bytes{1, 2, 3}, true).Fmt(1, 1, 8000, 16).Data(four16).Build(),
                     0x3, true, 0x3, 4, 0});
    {
        // A 50-byte fmt: the walk goes on at its end, not after the 40 bytes it reads.
        Bytes fmt50;
        // Builds a 40-byte extensible fmt record to be used as the start of a 50-byte payload.
        WavImage tmp;
        tmp.FmtExtensible(1, 8000, 16, 0x4, KSDATAFORMAT_SUBTYPE_PCM);
        Bytes built = tmp.Build();
        // Skips the 12-byte file header and the 8-byte chunk header, leaving only the fmt payload.
        fmt50.assign(built.begin() + 20, built.end());
        // Pads the payload to 50 bytes with filler, so a walk that stepped only 40 bytes would
        // land inside the filler.
        fmt50.resize(50, 0xEE);
        cases.push_back(
            {"fmt of 50 bytes", WavImage().Chunk("fmt ", fmt50).Data(four16).Build(), 0x3, true, 0x3, 4, 0});
    }
    // The cue chunk comes before the audio and is read on the way. The label list after the audio
    // is never reached, so the one marker has no label to check.
    cases.push_back({"fmt, cue, data with flags 0x3: the cue is passed on the way",
                     WavImage().Fmt(1, 1, 8000, 16).Cue({{1, 2}}).Data(four16).Labels({{1, "late"}}).Build(),
                     0x3, true, 0x3 | 0x8, 4, 1});
    // Requesting cue points (0x8) that do not exist does not fail the walk once fmt and data are
    // found.
    cases.push_back({"flags 0xB without cue: only fmt and data count",
                     WavImage().Fmt(1, 1, 8000, 16).Data(four16).Build(), 0xB, true, 0x3, 4, 0});
    // A missing fmt fails the walk even though the audio chunk was read.
    cases.push_back({"no fmt", WavImage().Data(four16).Build(), 0x3, false, 0x2, 0, 0});
    cases.push_back({"no data", WavImage().Fmt(1, 1, 8000, 16).Build(), 0x3, false, 0x1, 0, 0});
    // Chunk order does not matter as long as both are present.
    cases.push_back(
        {"data before fmt", WavImage().Data(four16).Fmt(1, 1, 8000, 16).Build(), 0x3, true, 0x3, 4, 0});
    // 0x13 adds label lists to fmt and data. An INFO list is not a label list, so it leaves the
    // mask at 0x3.
    cases.push_back({"information list is passed over",
                     WavImage()
                         .Fmt(1, 1, 8000, 16)
                         .Chunk("LIST", Bytes{'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 2, 0, 0, 0, 'x', 0})
                         .Data(four16)
                         .Build(),
                     0x13, true, 0x3, 4, 0});
    // The data chunk declares 1000 bytes and the RIFF size 100000, but only 8 bytes exist. The
    // audio ends at the end of the file: 4 frames.
    cases.push_back({"RIFF size beyond the file: data clamped",
                     WavImage().Fmt(1, 1, 8000, 16).ChunkSized("data", 1000, four16).Build(100000), 0x3, true,
                     0x3, 4, 0});
    // 12 header bytes, plus a 24-byte fmt chunk, plus an 8-byte data header, plus 4 audio bytes
    // make 48 bytes. Minus the 8 bytes the RIFF size excludes, that is 40. The RIFF ends 4 bytes
    // into the audio, which is 2 mono 16-bit frames.
    cases.push_back({"RIFF size short of the data: data clamped to the RIFF end",
                     WavImage().Fmt(1, 1, 8000, 16).Data(four16).Build(12 + 24 + 8 + 4 - 8), 0x3, true, 0x3,
                     2, 0});
    // With nothing requested, the walk reads the first chunk, fmt, and stops with success.
    cases.push_back({"flags 0 stop after the first chunk",
                     WavImage().Fmt(1, 1, 8000, 16).Data(four16).Build(), 0, true, 0x1, 0, 0});

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = dir("w.wav");
        WriteFile(path, c.image);
        auto r = OpenReader(path);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->ReadChunks(c.flags), c.expectedResult);
        EXPECT_EQ(r->ChunksRead(), c.expectedMask);
        // The frame count is meaningful only once the format is known.
        if (c.expectedMask & 0x1)
        {
            EXPECT_EQ(r->GetNumFrames(), c.expectedFrames);
        }
        EXPECT_EQ(r->GetNumMarkers(), c.expectedMarkers);
        // Reads in blocks of 3 so that the 4-frame payloads end with a partial read.
        if (c.expectedResult && c.expectedFrames)
        {
            std::vector<float> all = ReadAllFloat(*r, 3);
            ASSERT_EQ(all.size(), c.expectedFrames);
            for (size_t i = 0; i < all.size(); ++i)
                EXPECT_EQ(all[i], float(i + 1) / 32768.0f);
        }
    }
}

TEST(OmWavFileReader, MarkersLabelsLoopAndMetadataInBothByteOrders)
{
    TempTree dir;
    for (bool big : {false, true})
    {
        SCOPED_TRACE(big ? "RIFX" : "RIFF");
        // Builds the same chunks in both byte orders. The irmd words and the large loop end have
        // distinct bytes, so a swapped read would show.
        const Bytes image = WavImage(big)
                                .Fmt(1, 2, 48000, 16)
                                .Irmd(0x01020304, 0xA0B0C0D0)
                                .Smpl(5, 0x01000007)
                                .Cue({{7, 3}, {2, 0x00010002}, {9, 1}})
                                .Labels({{2, "two"}, {9, "nine!"}, {40, "orphan"}})
                                .Data(Bytes(4 * 10, 0))
                                .Build();
        const std::string path = dir("m.wav");
        WriteFile(path, image);
        auto r = OpenReader(path);
        ASSERT_TRUE(r);
        // 0x3F requests every chunk kind, and all six are present here.
        ASSERT_TRUE(r->ReadChunks(0x3F));
        EXPECT_EQ(r->ChunksRead(), 0x3Fu);
        EXPECT_EQ(r->GetIRMetaData().dwWord1, 0x01020304u);
        EXPECT_EQ(r->GetIRMetaData().dwWord2, 0xA0B0C0D0u);
        EXPECT_EQ(r->GetLoopStartFrame(), 5u);
        EXPECT_EQ(r->GetLoopEndFrame(), 0x01000007u);
        // The loop times are the frame numbers divided by the 48000 rate.
        EXPECT_DOUBLE_EQ(r->GetLoopStart(), 5.0 / 48000);
        EXPECT_DOUBLE_EQ(r->GetLoopEnd(), double(0x01000007u) / 48000);

        struct Expected
        {
            uint32_t id;
            uint32_t position;
            const char* label;
        } expected[] = {{7, 3, nullptr}, {2, 0x00010002, "two"}, {9, 1, "nine!"}, {40, 0, "orphan"}};
        const auto& markers = r->GetMarkers();
        ASSERT_EQ(markers.size(), 4u);
        for (size_t i = 0; i < 4; ++i)
        {
            EXPECT_EQ(markers[i].dwIdentifier, expected[i].id);
            EXPECT_EQ(markers[i].dwPosition, expected[i].position);
            if (expected[i].label)
            {
                ASSERT_NE(markers[i].pLabel, nullptr);
                // The label size counts the terminating nul, so "two" gives 4.
                EXPECT_EQ(markers[i].dwLabelSize, std::strlen(expected[i].label) + 1);
                EXPECT_STREQ(markers[i].pLabel, expected[i].label);
            }
            else
            {
                EXPECT_EQ(markers[i].pLabel, nullptr);
                EXPECT_EQ(markers[i].dwLabelSize, 0u);
            }
        }

        // Close clears the markers and the data, and keeps the format.
        r->Close();
        EXPECT_EQ(r->GetNumMarkers(), 0u);
        EXPECT_EQ(r->ChunksRead(), 0u);
        EXPECT_EQ(r->GetDataSize(), 0u);
        // After Close, reads return 0 frames and the position reports all ones.
        EXPECT_EQ(r->GetCurrentDataPos(), 0xFFFFFFFFu);
        EXPECT_EQ(r->GetFormat().nChannels, 2);
        float f[4];
        EXPECT_EQ(r->ReadPCMDataAsFloat32(1, f), 0u);
        // The reader can be opened again.
        ASSERT_TRUE(r->Open(vo::Path(path.c_str())));
        ASSERT_TRUE(r->ReadChunks(0x3F));
        EXPECT_EQ(r->GetNumMarkers(), 4u);
    }
}

TEST(OmWavFileReader, ChannelConfigurationAndOrdering)
{
    TempTree dir;
    struct Case
    {
        const char* name;
        uint16_t channels;
        uint16_t bits;
        uint32_t mask;
        OmGuid sub;
        uint32_t expectedType;
        uint32_t expectedMask;
        OmSourceChannelOrdering expectedOrdering;
        bool expectedFloat;
    } cases[] = {
        {"ambisonic 4", 4, 16, 0, KSDATAFORMAT_SUBTYPE_AMBISONIC_B_FORMAT_PCM, OmChannelConfig::Ambisonic, 0,
         ChannelOrdering_FuMa, false},
        {"ambisonic float subformat",
         9,
         32,
         0,
         {0x00000003, 0x0721, 0x11D3, {0x86, 0x44, 0xC8, 0xC1, 0xCA, 0, 0, 0}},
         OmChannelConfig::Anonymous,
         0,
         ChannelOrdering_Standard,
         true},
        {"6 channels, no mask", 6, 24, 0, KSDATAFORMAT_SUBTYPE_PCM, OmChannelConfig::Standard, 0x60F,
         ChannelOrdering_Standard, false},
        {"mask 0x33 normalised", 4, 16, 0x33, KSDATAFORMAT_SUBTYPE_PCM, OmChannelConfig::Standard, 0x603,
         ChannelOrdering_Standard, false},
        {"10 channels anonymous", 10, 16, 0, KSDATAFORMAT_SUBTYPE_PCM, OmChannelConfig::Anonymous, 0,
         ChannelOrdering_Standard, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = dir("c.wav");
        WriteFile(
            path,
            WavImage().FmtExtensible(c.channels, 48000, c.bits, c.mask, c.sub).Data(Bytes(64, 0)).Build());
        auto r = OpenReader(path);
        ASSERT_TRUE(r);
        ASSERT_TRUE(r->ReadChunks(0x3));
        EXPECT_EQ(OmChannelConfig(r->GetFormat().dwChannelConfig).GetConfigType(), c.expectedType);
        EXPECT_EQ(OmChannelConfig(r->GetFormat().dwChannelConfig).GetChannelMask(), c.expectedMask);
        EXPECT_EQ(r->GetChannelOrdering(), c.expectedOrdering);
        EXPECT_EQ(r->IsFloat(), c.expectedFloat);
    }

    // 32-bit integer B-format samples are read as integers, not as floats.
    Bytes data;
    // 0x40000000 / 2^31 = 0.5. A float reading of the same bits would give a different value.
    Put32(data, 0x40000000, false); // 0.5 as a 32-bit integer
    for (int i = 1; i < 4; ++i)
        Put32(data, 0, false);
    const std::string path = dir("amb32.amb");
    WriteFile(path, WavImage()
                        .FmtExtensible(4, 48000, 32, 0, KSDATAFORMAT_SUBTYPE_AMBISONIC_B_FORMAT_PCM)
                        .Data(data)
                        .Build());
    auto r = OpenReader(path);
    ASSERT_TRUE(r && r->ReadChunks(0x3));
    r->SeekToAudioFrame(0);
    float out[4];
    ASSERT_EQ(r->ReadPCMDataAsFloat32(1, out), 1u);
    EXPECT_EQ(out[0], 0.5f);
}

TEST(OmWavFileReader, FormatRecordsThatCannotAddressSamplesAreRefused)
{
    TempTree dir;
    struct Case
    {
        const char* name;
        Bytes image;
        bool expected;
    } cases[] = {
        {"no channels", WavImage().Fmt(1, 0, 8000, 16, 0).Data(Bytes(4, 0)).Build(), false},
        {"compact with no block size", WavImage().FmtCompact(2, 8000, 0, 0x3002).Data(Bytes(4, 0)).Build(),
         false},
        {"block align raised to bits x channels", WavImage().Fmt(1, 2, 8000, 16, 1).Data(Bytes(8, 0)).Build(),
         true},
        {"block size beyond 16 bits", WavImage().Fmt(1, 255, 8000, 0xFFF0, 2).Data(Bytes(8, 0)).Build(),
         false},
        {"short fmt payload", WavImage().Chunk("fmt ", Bytes{1, 0, 1, 0}).Data(Bytes(4, 0)).Build(), false},
    };
    for (const Case& c : cases)
    {
        const std::string path = dir("f.wav");
        WriteFile(path, c.image);
        auto r = OpenReader(path);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->ReadChunks(0x3), c.expected) << c.name;
        if (std::string(c.name) == "block align raised to bits x channels")
        {
            EXPECT_EQ(r->GetFormat().nBlockAlign, 4);
        }
    }
}

// A sample width that has no conversion is neither read nor reported.
TEST(OmWavFileReader, UnsupportedWidthsReadNothing)
{
    TempTree dir;
    const std::string path = dir("w.wav");
    // 64-bit floats: width 8.
    WriteFile(path, WavImage().Fmt(3, 1, 8000, 64).Data(Bytes(64, 0)).Build());
    auto r = OpenReader(path);
    ASSERT_TRUE(r && r->ReadChunks(0x3));
    r->SeekToAudioFrame(0);
    float f[8];
    int16_t s[8];
    EXPECT_EQ(r->ReadPCMDataAsFloat32(8, f), 0u);
    EXPECT_EQ(r->ReadPCMDataAsInt16(8, s), 0u);
    // A refused read leaves the data position where the seek put it.
    EXPECT_EQ(r->GetCurrentDataPos(), 0u);
}

namespace
{
// Adds a rolling key to every byte of a 16-byte block; the payload starts with "SCRAMBLED-HEADER".
class TestDecipher : public IDataDecipher
{
public:
    // Counts every call, so a test can show when no header check took place.
    bool CheckHeader(const uint8_t* header) override
    {
        ++m_Checks;
        // Accepts a payload only when its first 16 bytes are exactly this text.
        return std::memcmp(header, "SCRAMBLED-HEADER", 16) == 0;
    }
    uint32_t GetBlockSize() override { return 16; }
    void DecipherBlock(const uint8_t* in, uint8_t* out) override
    {
        for (int i = 0; i < 16; ++i)
            out[i] = uint8_t(in[i] - (i * 7 + 3));
    }
    // Used only by the test to prepare the scrambled payload.
    static void Encipher(uint8_t* block)
    {
        for (int i = 0; i < 16; ++i)
            block[i] = uint8_t(block[i] + (i * 7 + 3));
    }
    int m_Checks = 0;
};
} // namespace

TEST(OmWavFileReader, TransformedPayloadIsDeciphered)
{
    TempTree dir;
    // 40 stereo 24-bit frames: 240 bytes, 15 blocks of 16.
    const uint32_t frames = 40;
    Bytes plain;
    std::vector<float> expected;
    for (uint32_t i = 0; i < frames * 2; ++i)
    {
        const int32_t v = PatternValue(i, 24);
        plain.insert(plain.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)});
        expected.push_back(float(v) / 8388608.0f);
    }
    // The payload is the 16-byte header text followed by the enciphered audio. The reader is
    // expected to drop the header from the reported data size.
    Bytes payload(16);
    std::memcpy(payload.data(), "SCRAMBLED-HEADER", 16);
    Bytes scrambled = plain;
    for (size_t off = 0; off < scrambled.size(); off += 16)
        TestDecipher::Encipher(scrambled.data() + off);
    payload.insert(payload.end(), scrambled.begin(), scrambled.end());

    struct Case
    {
        const char* name;
        Bytes image;
        bool expectEncrypted;
    } cases[] = {
        {"transformed", WavImage().Fmt(1, 2, 48000, 24).Data(payload).Build(), true},
        {"fmt after data: no check", WavImage().Data(payload).Fmt(1, 2, 48000, 24).Build(), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = dir("e.vem");
        WriteFile(path, c.image);
        TestDecipher decipher;
        // Only the factory takes the decipher object, which is why it is used here and not
        // OpenReader.
        std::unique_ptr<OmAudioFileReader> base(OmAudioFileReader::Create(path.c_str(), &decipher));
        ASSERT_TRUE(base);
        // Create is expected to return an OmWavFileReader for a .vem name, so the downcast reaches
        // the WAV-specific queries.
        auto* r = static_cast<OmWavFileReader*>(base.get());
        ASSERT_TRUE(r->ReadChunks(0x3));
        EXPECT_EQ(r->IsEncrypted(), c.expectEncrypted);
        if (!c.expectEncrypted)
        {
            EXPECT_EQ(decipher.m_Checks, 0);
            continue;
        }
        // 256 stored bytes minus the 16-byte header leave 240, the plain audio size.
        EXPECT_EQ(r->GetDataSize(), plain.size());
        EXPECT_EQ(r->GetNumFrames(), frames);
        // Reads that start and end inside blocks.
        for (uint32_t start : {0u, 1u, 3u, 13u, 39u})
        {
            for (uint32_t count : {1u, 2u, 5u, 40u})
            {
                r->SeekToAudioFrame(start);
                std::vector<float> out(size_t(count) * 2);
                const uint32_t got = r->ReadPCMDataAsFloat32(count, out.data());
                // Reads are cut at the end. Start 39 with count 5 returns 1 frame.
                ASSERT_EQ(got, std::min(count, frames - start));
                for (uint32_t i = 0; i < got * 2; ++i)
                    ASSERT_EQ(out[i], expected[start * 2 + i]) << "start " << start << " count " << count;
            }
        }
        // Raw bytes at an unaligned position.
        uint8_t* bytes = nullptr;
        uint32_t n = 0;
        // 20 bytes from offset 5 run to byte 24, across the block boundary at 16. They must equal
        // the plain bytes.
        r->ReadDataFromFile(5, 20, bytes, n);
        ASSERT_EQ(n, 20u);
        EXPECT_EQ(0, std::memcmp(bytes, plain.data() + 5, 20));

        // The same reader then opens a file whose payload has no header: its samples are read as
        // they stand, not deciphered as the previous file's were.
        const std::string next = dir("next.vem");
        WriteFile(next, WavImage().Fmt(1, 2, 48000, 24).Data(plain).Build());
        // Opening reuses the reader and its decipher object, so this checks that nothing from the
        // previous file changes the read.
        ASSERT_TRUE(r->Open(vo::Path(next.c_str())));
        ASSERT_TRUE(r->ReadChunks(0x3));
        EXPECT_FALSE(r->IsEncrypted());
        r->SeekToAudioFrame(0);
        std::vector<float> all(size_t(frames) * 2);
        ASSERT_EQ(r->ReadPCMDataAsFloat32(frames, all.data()), frames);
        EXPECT_EQ(all, expected);
    }

    // Without a decipher the header bytes are part of the audio.
    const std::string path = dir("plain.wav");
    WriteFile(path, WavImage().Fmt(1, 2, 48000, 24).Data(payload).Build());
    auto r = OpenReader(path);
    ASSERT_TRUE(r && r->ReadChunks(0x3));
    EXPECT_FALSE(r->IsEncrypted());
    // Without a decipher object the 16 header bytes are counted as audio: 256 bytes.
    EXPECT_EQ(r->GetDataSize(), payload.size());
}

TEST(OmWavFileReader, EightBitSamplesAreConvertedAndReported)
{
    TempTree dir;
    const std::string path = dir("u8.wav");
    // Unsigned 8-bit samples. Each reads as (x - 128) / 128, so 0 gives -1, 64 gives -0.5, 128
    // gives 0 and 255 gives 127/128.
    WriteFile(path, WavImage().Fmt(1, 1, 8000, 8).Data(Bytes{0, 64, 128, 192, 255}).Build());
    auto r = OpenReader(path);
    ASSERT_TRUE(r && r->ReadChunks(0x3));
    r->SeekToAudioFrame(0);
    // Prefilled with 9 so that an unwritten output would fail the comparison.
    float f[5] = {9, 9, 9, 9, 9};
    ASSERT_EQ(r->ReadPCMDataAsFloat32(5, f), 5u);
    const float expected[] = {-1.0f, -0.5f, 0.0f, 0.5f, 127.0f / 128.0f};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(f[i], expected[i]);
}

TEST(OmWavFileReader, ConvertToFloat32Contract)
{
    // Read as little-endian 16-bit values these bytes are 0x8000, 0x7FFF and 0.
    const uint8_t bytes[] = {0x00, 0x80, 0xFF, 0x7F, 0x00, 0x00};
    float out[3] = {7, 7, 7};
    EXPECT_TRUE(OmAudioFileReader::ConvertToFloat32((void*)bytes, out, 16, 1, 0, 3, false));
    // 0x8000 is -32768, and -32768 / 32768 = -1.
    EXPECT_EQ(out[0], -1.0f);
    EXPECT_EQ(out[1], 32767.0f / 32768.0f);
    EXPECT_TRUE(OmAudioFileReader::ConvertToFloat32((void*)bytes, out, 24, 2, 0, 1, false));
    // The first three bytes form 0xFF8000. Shifted into the top of an int32 and back, that is
    // -32768, and -32768 / 8388608 = -1/256.
    EXPECT_EQ(out[0], float(int32_t(0xFF800000u) >> 8) / 8388608.0f);
    float floats[2] = {0.5f, -2.0f};
    float copy[2];
    // 32-bit input is taken as float and copied unchanged, including -2.0, which lies outside [-1,
    // 1].
    EXPECT_TRUE(OmAudioFileReader::ConvertToFloat32(floats, copy, 32, 2, 1, 1, false));
    EXPECT_EQ(copy[0], 0.5f);
    EXPECT_EQ(copy[1], -2.0f);
    // Unsupported widths write nothing.
    for (uint32_t bits : {8u, 12u, 20u, 64u, 0u})
    {
        float untouched[3] = {7, 7, 7};
        EXPECT_FALSE(OmAudioFileReader::ConvertToFloat32((void*)bytes, untouched, bits, 1, 0, 3, false))
            << bits;
        EXPECT_EQ(untouched[0], 7.0f);
    }
}

// A second ReadChunks continues the walk where the first stopped, and every label block handed
// out stays valid until Close, even when a later label list names the same cue again. The
// sanitizer build checks that no block is freed early.
TEST(OmWavFileReader, ReadChunksTwiceContinuesAndKeepsLabelsValid)
{
    TempTree dir;
    const Bytes four16 = {1, 0, 2, 0, 3, 0, 4, 0};
    // Two cue and label groups, one before the audio and one after it. The second group renames
    // cue 1 and labels cue 2, which the first labels did not.
    const Bytes image = WavImage()
                            .Fmt(1, 1, 8000, 16)
                            .Cue({{1, 10}, {2, 11}})
                            .Labels({{1, "one"}})
                            .Data(four16)
                            .Cue({{1, 20}})
                            .Labels({{1, "uno"}, {2, "two"}})
                            .Build();
    const std::string path = dir("twice.wav");
    WriteFile(path, image);
    auto r = OpenReader(path);
    ASSERT_TRUE(r);

    // The first walk stops after the audio, having passed the first cue and label list.
    ASSERT_TRUE(r->ReadChunks(0x3));
    // The first cue chunk lists two points: id 1 at 10 and id 2 at 11.
    ASSERT_EQ(r->GetNumMarkers(), 2u);
    EXPECT_EQ(r->GetMarkers()[0].dwPosition, 10u);
    // Kept to show that this label's memory outlives the later label list that replaces cue 1's
    // label.
    const char* first = r->GetMarkers()[0].pLabel;
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, "one");

    // Asking for cue points again reads the next chunk, the second cue chunk: a walk that
    // started over would stop at the format chunk and leave the position at 10.
    EXPECT_TRUE(r->ReadChunks(0x8));
    // The second cue chunk lists only cue 1, moving it to position 20. Cue 2 keeps 11, which is
    // checked further down.
    EXPECT_EQ(r->GetMarkers()[0].dwPosition, 20u);

    // The rest of the file: the second label list names cue 1 again. There is no "smpl" or
    // "irmd" chunk, which only the format and audio bits decide the result without.
    EXPECT_TRUE(r->ReadChunks(0x3F));
    // 0x1B is fmt, data, cue points and label lists (0x10). The two kinds this file lacks stay
    // clear, and the call still succeeds.
    EXPECT_EQ(r->ChunksRead(), 0x1Bu);
    ASSERT_EQ(r->GetNumMarkers(), 2u);
    EXPECT_STREQ(r->GetMarkers()[0].pLabel, "uno");
    EXPECT_STREQ(r->GetMarkers()[1].pLabel, "two");
    EXPECT_STREQ(first, "one") << "a label handed out before is still readable";

    // At the end of the file another call finds nothing and changes nothing.
    r->ReadChunks(0x3F);
    EXPECT_EQ(r->GetNumMarkers(), 2u);
    EXPECT_STREQ(first, "one");
    EXPECT_EQ(r->GetMarkers()[1].dwPosition, 11u);

    // Open starts a new walk from the first chunk.
    ASSERT_TRUE(r->Open(vo::Path(path.c_str())));
    ASSERT_TRUE(r->ReadChunks(0x8));
    ASSERT_EQ(r->GetNumMarkers(), 2u);
    EXPECT_EQ(r->GetMarkers()[0].dwPosition, 10u);
    // The walk stops at the first cue chunk, before any label list, so cue 1 has no label yet.
    EXPECT_EQ(r->GetMarkers()[0].pLabel, nullptr);
}

// A recording whose writer stopped before patching its header: a RIFF size of 0 runs to the end
// of the file, and a data chunk that declares 0 bytes and is the last chunk runs to the end of
// the file in whole frames. A 0-byte data chunk followed by another chunk stays empty.
TEST(OmWavFileReader, AnUnpatchedRecordingIsReadToTheEndOfTheFile)
{
    TempTree dir;
    for (bool big : {false, true})
    {
        // Five stereo 16-bit frames, then three bytes of a sixth that did not reach the file whole.
        Bytes audio;
        for (uint32_t i = 0; i < 10; ++i)
            Put16(audio, (i + 1) * 256, big);
        // Three trailing bytes are less than one 4-byte stereo frame, so they are never part of
        // the audio.
        const Bytes cut = {0x12, 0x34, 0x56};
        Bytes audioAndCut = audio;
        audioAndCut.insert(audioAndCut.end(), cut.begin(), cut.end());
        const Bytes info = {'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 2, 0, 0, 0, 'x', 0};
        // Each case starts from a new image with a stereo 16-bit format at 8000 Hz.
        auto base = [big] { return WavImage(big).Fmt(1, 2, 8000, 16); };
        struct Case
        {
            const char* name;
            Bytes image;
            uint32_t expectedFrames;
            size_t expectedMarkers;
        };
        const Case cases[] = {
            {"RIFF and data sizes 0", base().ChunkSized("data", 0, audioAndCut, false).Build(0), 5, 0},
            {"data size 0, RIFF size patched", base().ChunkSized("data", 0, audioAndCut, false).Build(), 5,
             0},
            {"RIFF size 0, data size patched", base().ChunkSized("data", 12, audioAndCut, false).Build(0), 3,
             0},
            {"RIFF and data sizes 0 after a cue chunk",
             base().Cue({{1, 3}}).ChunkSized("data", 0, audioAndCut, false).Build(0), 5, 1},
            {"RIFF and data sizes 0, no audio yet", base().ChunkSized("data", 0, Bytes{}).Build(0), 0, 0},
            {"data size 0 followed by a chunk",
             base().ChunkSized("data", 0, Bytes{}).Chunk("LIST", info).Build(), 0, 0},
            {"data size 0 followed by a chunk, RIFF size 0",
             base().ChunkSized("data", 0, Bytes{}).Chunk("LIST", info).Build(0), 0, 0},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.name << (big ? " RIFX" : " RIFF"));
            const std::string path = dir("unpatched.wav");
            WriteFile(path, c.image);
            auto r = OpenReader(path);
            ASSERT_TRUE(r);
            ASSERT_TRUE(r->ReadChunks(0x1F));
            EXPECT_EQ(r->GetNumFrames(), c.expectedFrames);
            // Each stereo 16-bit frame is 4 bytes.
            EXPECT_EQ(r->GetDataSize(), c.expectedFrames * 4u);
            EXPECT_EQ(r->GetNumMarkers(), c.expectedMarkers);
            const std::vector<float> all = ReadAllFloat(*r, 2);
            ASSERT_EQ(all.size(), c.expectedFrames * 2u);
            for (size_t i = 0; i < all.size(); ++i)
                EXPECT_EQ(all[i], float((i + 1) * 256) / 32768.0f) << "sample " << i;
        }
    }
}

// The 64-bit forms: every 32-bit size that holds 0xFFFFFFFF comes from "ds64" (its three fixed
// sizes, or its table for other chunks); a 32-bit size that fits is taken as it is. The chunks
// after the audio are found only when the walk steps over the audio by its 64-bit size.
TEST(OmWavFileReader, LargeFileFormsTakeTheirSizesFromDs64)
{
    // Six little-endian 16-bit samples, which are 3 stereo frames. The expected values below
    // decode them: 0xFF 0x7F gives 32767 and 0x00 0x80 gives -32768.
    const Bytes samples = {0x00, 0x00, 0xFF, 0x7F, 0x00, 0x80, 0x01, 0x00, 0x34, 0x12, 0xCC, 0xED};
    const std::vector<int16_t> expected = {0, 32767, -32768, 1, 0x1234, int16_t(0xEDCC)};
    // The labels chunk as built, to state its size in a table.
    const Bytes labels = WavImage().Labels({{7, "seven"}}).Build();
    // The size field of the first chunk sits at byte 16, after the 12-byte header and the 4-byte
    // chunk id.
    const uint32_t labelsSize = Le32(labels, 16);
    // The payload follows the 8-byte chunk header at byte 20.
    const Bytes labelsPayload(labels.begin() + 20, labels.end());
    struct Case
    {
        const char* name;
        const char* id;
        uint32_t riffSize;  // the 32-bit field of the header
        uint64_t ds64Data;  // the data size in "ds64"
        uint32_t dataField; // the 32-bit field of "data"
        bool listInTable;   // "LIST" states 0xFFFFFFFF and the table gives its size
    };
    // The last two cases put a wrong value in ds64 (4 for the data, 5 for the RIFF) beside a
    // 32-bit field that fits. The reader must take the 32-bit value.
    const Case cases[] = {
        {"RF64, sizes from ds64", "RF64", 0xFFFFFFFFu, 12, 0xFFFFFFFFu, false},
        {"BW64, sizes from ds64", "BW64", 0xFFFFFFFFu, 12, 0xFFFFFFFFu, false},
        {"RF64 with a table for LIST", "RF64", 0xFFFFFFFFu, 12, 0xFFFFFFFFu, true},
        {"BW64 with a table for LIST", "BW64", 0xFFFFFFFFu, 12, 0xFFFFFFFFu, true},
        {"32-bit data size that fits is taken", "RF64", 0xFFFFFFFFu, 4, 12, false},
        {"32-bit RIFF size that fits is taken", "RF64", 0, 12, 0xFFFFFFFFu, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WavImage chunks;
        chunks.Fmt(1, 2, 48000, 16);
        if (c.dataField == 0xFFFFFFFFu)
            chunks.ChunkSizeAllOnes("data", samples);
        else
            chunks.ChunkSized("data", c.dataField, samples);
        chunks.Cue({{7, 2}, {9, 1}});
        if (c.listInTable)
            chunks.ChunkSizeAllOnes("LIST", labelsPayload);
        else
            chunks.Labels({{7, "seven"}});
        std::vector<std::pair<const char*, uint64_t>> table;
        if (c.listInTable)
            table = {{"LIST", labelsSize}, {"junk", 5}};
        // The image's length does not depend on the sizes written into it. When the 32-bit RIFF
        // size is given, "ds64" holds a wrong one that must not be taken.
        const uint64_t riff = LargeFile(c.id, Ds64(0, c.ds64Data, 3, table), chunks).size() - 8;
        const bool riffFits = c.riffSize != 0xFFFFFFFFu;
        // When the 32-bit field fits, it gets the measured size and ds64 gets 5. Otherwise ds64
        // carries the measured size and the field holds the value from the case.
        const Bytes withRiff = LargeFile(c.id, Ds64(riffFits ? 5 : riff, c.ds64Data, 3, table), chunks,
                                         riffFits ? uint32_t(riff) : c.riffSize);
        TempFile file(withRiff);
        auto r = OpenReader(file.Name());
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->IsLargeFile());
        EXPECT_EQ(r->GetHeaderId(), OmMakeFourCC(c.id[0], c.id[1], c.id[2], c.id[3]));
        // Both ways of stating it must yield the measured size.
        EXPECT_EQ(r->GetRiffSize(), riff);
        ASSERT_TRUE(r->ReadChunks(0x3F));
        // 12 bytes in every case, whether they came from ds64 or from the 32-bit field.
        EXPECT_EQ(r->GetDataSize(), 12u);
        EXPECT_EQ(r->GetNumFrames64(), 3u);
        // The cue and label chunks after the audio are reached only if the walk steps over the
        // audio by its 12-byte size.
        ASSERT_EQ(r->GetNumMarkers(), 2u);
        EXPECT_EQ(r->GetMarkers()[0].dwPosition, 2u);
        ASSERT_NE(r->GetMarkers()[0].pLabel, nullptr);
        EXPECT_STREQ(r->GetMarkers()[0].pLabel, "seven");
        EXPECT_EQ(r->GetMarkers()[1].dwPosition, 1u);
        std::vector<int16_t> got(6);
        r->SeekToAudioFrame(0);
        // Asking for 10 frames returns the 3 the file holds.
        ASSERT_EQ(r->ReadPCMDataAsInt16(10, got.data()), 3u);
        EXPECT_EQ(got, expected);
    }
}
