// The reader and the chunk container on damaged files: every truncation of a file holding
// every chunk kind, and a table of files whose size fields lie. None may crash, hang, read
// outside a chunk or allocate more than the file holds; the sanitizer build checks the
// memory side.

#include "OmWavFile.h"
#include "OmWavFileReader.h"
#include "WavTestUtil.h"
#include "voPath.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace wavtest;

namespace
{
// Builds a small file holding every chunk kind the reader parses, in little-endian (RIFF) or
// big-endian (RIFX) order as chosen by big, so that each truncation cuts some chunk at every
// possible byte.
Bytes RichImage(bool big)
{
    Bytes samples;
    for (int i = 0; i < 2 * 25; ++i) // 25 stereo 24-bit frames
    {
        const int32_t v = PatternValue(size_t(i), 24);
        samples.insert(samples.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)});
    }
    Bytes note;
    PutId(note, "note");
    // Size 5 is the 4-byte cue identifier plus the single text byte 'n', so the 0 pushed next is
    // the pad byte an odd size needs.
    Put32(note, 5, big);
    Put32(note, 1, big);
    note.push_back('n');
    note.push_back(0);
    // Besides the junk, fmt, irmd, smpl, cue, INFO and label lists, a 3-byte chunk placed after
    // data makes the reader walk past the samples.
    WavImage img(big);
    img.Chunk("JUNK", Bytes(7, 0), false) // odd, pad byte missing
        .FmtExtensible(2, 48000, 24, 0x3, KSDATAFORMAT_SUBTYPE_PCM)
        .Irmd(0x1234, 0x5678)
        .Smpl(3, 20)
        .Cue({{1, 0}, {2, 10}, {3, 24}})
        .Chunk("LIST", Bytes{'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 3, 0, 0, 0, 'a', 'b', 0, 0})
        .Labels({{1, "one"}, {3, "three"}, {7, "orphan label"}});
    // A second label list that also carries a note sub-chunk of odd size.
    Bytes adtl;
    PutId(adtl, "adtl");
    adtl.insert(adtl.end(), note.begin(), note.end());
    PutId(adtl, "labl");
    // Size 7 is the 4-byte identifier 2 plus "tw" and its NUL.
    Put32(adtl, 7, big);
    Put32(adtl, 2, big);
    adtl.insert(adtl.end(), {'t', 'w', 0, 0}); // odd text size 3 and its pad
    img.Chunk("LIST", adtl).Data(samples).Chunk("afte", Bytes{1, 2, 3});
    return img.Build();
}

// Opens the file as a chunk container and copies every chunk into a scratch file, in both
// byte orders.
void ExerciseContainer(const std::string& path, const std::string& scratch)
{
    OmWavFile wav;
    // A file the container cannot open is left to the reader part of Exercise.
    if (!wav.Open(vo::Path(path.c_str()), false))
        return;
    // The results of these getters are not checked; the calls only have to survive whatever the
    // damaged file holds.
    WaveFormatExtensible format;
    wav.GetFormat(&format);
    wav.GetFileDuration();
    wav.GetFileHeaderSize();
    std::vector<WAV_CUE> cues;
    wav.GetCueChunk().GetCuesVector(cues);
    // Writing every chunk both unswapped and swapped runs both byte-order paths over the same
    // parsed, possibly damaged, state.
    for (bool swap : {false, true})
    {
        vo::File out;
        if (out.Open(vo::Path(scratch.c_str()), OmOpenOverwrite, 0) != OmResultSuccess)
            return;
        // The chunks go to the scratch file in a fixed order and the RIFF size is patched last,
        // once everything is written.
        wav.WriteRiffChunk(out, swap);
        wav.WriteFormatChunk(out, swap);
        wav.WriteSmplChunk(out, swap);
        wav.WriteCueChunk(out, swap);
        wav.WriteListChunk(out, swap);
        wav.WriteJunkChunk(out, swap);
        wav.WriteDataChunk(out, swap);
        wav.UpdateRiffChunkSize(out, swap);
        out.Close();
    }
    wav.Close();
}

// Reads everything the reader offers and checks what must hold for any input.
void Exercise(const std::string& path, uint64_t fileSize)
{
    ExerciseContainer(path, path + ".out");
    OmWavFileReader r;
    if (!r.Open(vo::Path(path.c_str())))
        return;
    // The result is ignored, since a damaged file may legitimately fail; the checks below hold
    // either way.
    r.ReadChunks(0x3F);
    EXPECT_LE(r.GetDataSize(), fileSize);
    // A marker needs at least 12 bytes of file, so a 100-byte file may yield at most 9 markers;
    // the +1 keeps an empty file from allowing none.
    EXPECT_LE(r.GetNumMarkers(), fileSize / 12 + 1);
    for (const OM_WAVE_MARKER& m : r.GetMarkers())
    {
        if (m.pLabel)
        {
            EXPECT_LE(m.dwLabelSize, fileSize);
            // The label block is terminated one byte past its stated size.
            EXPECT_EQ(m.pLabel[m.dwLabelSize], 0);
        }
        else
        {
            EXPECT_EQ(m.dwLabelSize, 0u);
        }
    }
    // A format claiming zero channels would give empty buffers; at least one channel keeps the
    // 64-frame reads inside allocated memory.
    const uint32_t channels = std::max<uint32_t>(1, r.GetNumChannels());
    std::vector<float> f(size_t(64) * channels);
    std::vector<int16_t> s(size_t(64) * channels);
    r.SeekToAudioFrame(0);
    uint64_t frames = 0;
    // Every read must eventually return 0, otherwise a damaged size would make this loop spin
    // forever.
    for (uint32_t got; (got = r.ReadPCMDataAsFloat32(64, f.data())) != 0;)
        frames += got;
    EXPECT_LE(frames, r.GetNumFrames());
    r.SeekToAudioFrame(0);
    // The 16-bit path is only run to its end; its sample values are not checked.
    while (r.ReadPCMDataAsInt16(64, s.data()) != 0)
    {
    }
    r.SeekToAudioFrame(r.GetNumFrames() / 2);
    r.ReadPCMDataAsFloat32(64, f.data());
    // A seek far past the end must leave nothing to read, not an out-of-range position.
    r.SeekToAudioFrame(0xFFFFFFFFu);
    EXPECT_EQ(r.ReadPCMDataAsFloat32(64, f.data()), 0u);
    uint8_t* bytes = nullptr;
    uint32_t n = 0;
    // At most the 16 requested bytes may come back, however short the file is.
    r.ReadDataFromFile(0, 16, bytes, n);
    EXPECT_LE(n, 16u);
}
} // namespace

TEST(OmWavFileReaderRobustness, EveryTruncationOfARichFile)
{
    TempTree dir;
    for (bool big : {false, true})
    {
        const Bytes full = RichImage(big);
        // The complete file reads fully.
        {
            const std::string path = dir("full.wav");
            WriteFile(path, full);
            OmWavFileReader r;
            ASSERT_TRUE(r.Open(vo::Path(path.c_str())));
            ASSERT_TRUE(r.ReadChunks(0x3F));
            // The complete file must report all six chunk bits read, matching the 0x3F asked for.
            EXPECT_EQ(r.ChunksRead(), 0x3Fu);
            EXPECT_EQ(r.GetNumFrames(), 25u);
            // Three cue points and four labels, one for identifier 7 that no cue names, are
            // expected to yield four markers.
            EXPECT_EQ(r.GetNumMarkers(), 4u);
            // The 20 passed to Smpl comes back as the loop end, and the second irmd word is
            // checked the same way.
            EXPECT_EQ(r.GetLoopEndFrame(), 20u);
            EXPECT_EQ(r.GetIRMetaData().dwWord2, 0x5678u);
            ASSERT_EQ(r.GetMarkers().size(), 4u);
            // Label 2 appears only in the second adtl list, so this shows that list was merged
            // without dropping "one" and "three" from the first.
            EXPECT_STREQ(r.GetMarkers()[1].pLabel, "tw"); // the later list replaced nothing else
            EXPECT_STREQ(r.GetMarkers()[2].pLabel, "three");
        }
        // Every prefix from 0 bytes up to one byte short of the whole file is tried, the same path
        // being overwritten each time.
        for (size_t length = 0; length < full.size(); ++length)
        {
            SCOPED_TRACE(testing::Message() << (big ? "RIFX" : "RIFF") << " length " << length);
            const std::string path = dir("cut.wav");
            WriteFile(path, Bytes(full.begin(), full.begin() + length));
            // The prefix length is the file size the bounds in Exercise are held to.
            Exercise(path, length);
        }
    }
}

TEST(OmWavFileReaderRobustness, SizeFieldsThatLie)
{
    TempTree dir;
    const Bytes four16 = {1, 0, 2, 0, 3, 0, 4, 0};
    struct Case
    {
        const char* name;
        Bytes image;
    };
    std::vector<Case> cases;
    auto base = [] { return WavImage().Fmt(1, 1, 8000, 16); };
    {
        Bytes cue;
        Put32(cue, 0xFFFFFFFF, false);
        Bytes one = WavImage().Cue({{5, 1}}).Build();
        // Skipping 24 bytes of a one-cue image (12-byte RIFF header, 8-byte chunk header, 4-byte
        // count) leaves its single cue record behind the lying count.
        cue.insert(cue.end(), one.begin() + 24, one.end());
        cases.push_back({"cue count far beyond the chunk", base().Chunk("cue ", cue).Data(four16).Build()});
        cases.push_back(
            {"cue chunk far beyond the file", base().ChunkSized("cue ", 0xFFFFFF00, cue).Build()});
    }
    cases.push_back(
        {"cue chunk too small for its count", base().Chunk("cue ", Bytes{1, 0}).Data(four16).Build()});
    // A labl needs 4 bytes for its cue identifier, so sizes 0 to 3 are too small for it and 4
    // holds the identifier with no text.
    for (uint32_t labelSize : {0u, 1u, 2u, 3u, 4u})
    {
        Bytes list;
        PutId(list, "adtl");
        PutId(list, "labl");
        Put32(list, labelSize, false);
        list.insert(list.end(), {9, 0, 0, 0});
        // Case keeps only a const char*, so the names live in a static array that outlasts this
        // loop until the cases run.
        static std::string names[5];
        names[labelSize] = "labl sub-size " + std::to_string(labelSize);
        cases.push_back({names[labelSize].c_str(), base().Chunk("LIST", list).Data(four16).Build()});
    }
    {
        Bytes list;
        PutId(list, "adtl");
        PutId(list, "labl");
        // The stated label size is near 2 GiB while only 6 bytes follow.
        Put32(list, 0x7FFFFFF0, false);
        list.insert(list.end(), {9, 0, 0, 0, 'x', 'y'});
        cases.push_back({"labl running past its list", base().Chunk("LIST", list).Data(four16).Build()});
        cases.push_back({"list running past the file", base().ChunkSized("LIST", 0xFFFFFFF0, list).Build()});
        Bytes unterminated;
        PutId(unterminated, "adtl");
        PutId(unterminated, "labl");
        // Size 8 is the identifier plus "abcd" with no terminating NUL, so the reader must add one
        // itself.
        Put32(unterminated, 8, false);
        unterminated.insert(unterminated.end(), {9, 0, 0, 0, 'a', 'b', 'c', 'd'});
        cases.push_back({"label without its NUL", base().Chunk("LIST", unterminated).Data(four16).Build()});
    }
    cases.push_back(
        {"list too small for its type", base().Chunk("LIST", Bytes{'a', 'd'}).Data(four16).Build()});
    cases.push_back({"data size all ones", base().ChunkSized("data", 0xFFFFFFFF, four16).Build()});
    cases.push_back({"fmt size all ones", WavImage().ChunkSized("fmt ", 0xFFFFFFFF, Bytes(16, 1)).Build()});
    // 0xFFFFFFF8 plus the 8-byte header is 0x100000000, which wraps to 0 in 32-bit arithmetic, so
    // a careless walk would not advance.
    cases.push_back({"chunk size that wraps 32 bits",
                     base().ChunkSized("wrap", 0xFFFFFFF8, Bytes{}).Data(four16).Build()});
    // The argument of Build overrides the stated RIFF size.
    cases.push_back({"RIFF size 0", base().Data(four16).Build(0)});
    cases.push_back({"RIFF size all ones", base().Data(four16).Build(0xFFFFFFFF)});
    // A smpl with one loop takes 36 header bytes plus 24 for the loop, 60 in all; this one is a
    // byte short.
    cases.push_back({"smpl of 59 bytes", base().Chunk("smpl", Bytes(59, 0xFF)).Data(four16).Build()});
    cases.push_back({"smpl beyond the file", base().ChunkSized("smpl", 60, Bytes(20, 0xFF)).Build()});
    cases.push_back({"irmd of 4 bytes", base().Chunk("irmd", Bytes(4, 0xFF)).Data(four16).Build()});
    cases.push_back({"fmt with no channels", WavImage().Fmt(1, 0, 8000, 16).Data(four16).Build()});
    cases.push_back(
        {"fmt with no bits and no block size", WavImage().Fmt(1, 2, 8000, 0, 0).Data(four16).Build()});
    cases.push_back(
        {"fmt with 255 channels of 1 byte", WavImage().Fmt(1, 255, 8000, 8).Data(Bytes(1000, 7)).Build()});
    // Block size 7 is not divisible by 3 channels, and 71 bytes are ten blocks of 7 with one byte
    // left over.
    cases.push_back({"block size not a multiple of the channels",
                     WavImage().Fmt(1, 3, 8000, 16, 7).Data(Bytes(71, 7)).Build()});
    cases.push_back(
        {"compact record with a zero rate", WavImage().FmtCompact(1, 0, 16, 0x4001).Data(four16).Build()});
    {
        WavImage many;
        many.Fmt(1, 1, 8000, 16);
        // Twenty thousand 8-byte headers put 160000 bytes of empty chunks before the data, so the
        // chunk walk must be linear and finish.
        for (int i = 0; i < 20000; ++i)
            many.Chunk("tiny", Bytes{});
        cases.push_back({"twenty thousand empty chunks", many.Data(four16).Build()});
    }

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = dir("bad.wav");
        WriteFile(path, c.image);
        Exercise(path, c.image.size());
    }
}

// Markers beyond what a list of lookups could handle one by one: each cue is found by its
// identifier without a search through all the others.
TEST(OmWavFileReaderRobustness, ManyCuePoints)
{
    TempTree dir;
    std::vector<std::pair<uint32_t, uint32_t>> cues;
    std::vector<std::pair<uint32_t, std::string>> labels;
    for (uint32_t i = 0; i < 50000; ++i)
        cues.push_back({i * 3 + 1, i});
    for (uint32_t i = 0; i < 50000; i += 7)
        labels.push_back({i * 3 + 1, "m" + std::to_string(i)});
    const std::string path = dir("many.wav");
    WriteFile(path, WavImage().Fmt(1, 1, 8000, 16).Cue(cues).Labels(labels).Data(Bytes(8, 0)).Build());
    OmWavFileReader r;
    ASSERT_TRUE(r.Open(vo::Path(path.c_str())));
    ASSERT_TRUE(r.ReadChunks(0x1F));
    ASSERT_EQ(r.GetNumMarkers(), 50000u);
    // Markers follow cue order, so the last cue, identifier 149998, has position 49999.
    EXPECT_EQ(r.GetMarkers()[49999].dwPosition, 49999u);
    // Index 700 is a multiple of 7, so cue identifier 2101 carries the label "m700".
    EXPECT_STREQ(r.GetMarkers()[7 * 100].pLabel, "m700");
}

// Damaged 64-bit files: a clear refusal when the sizes cannot be known, otherwise sizes clamped to
// the file, never a read or an allocation from a size field.
TEST(OmWavFileReaderRobustness, LargeFileSizesThatLie)
{
    TempTree dir;
    const Bytes four16 = {1, 0, 2, 0, 3, 0, 4, 0};
    // A data chunk whose 32-bit size is all ones but which holds only the 8 bytes of four16.
    auto chunks = [&] { return WavImage().Fmt(1, 1, 8000, 16).ChunkSizeAllOnes("data", four16); };
    // A sentinel in dataSize meaning Open must fail; any other value is the data size expected
    // after clamping.
    constexpr int64_t kRefused = -1;
    struct Case
    {
        const char* name;
        Bytes image;
        int64_t dataSize; // kRefused: Open fails
    };
    const std::vector<Case> cases = {
        {"ds64 smaller than its sizes", LargeFile("RF64", Bytes(16, 0), chunks()), kRefused},
        {"ds64 of 23 bytes", LargeFile("BW64", Bytes(23, 0), chunks()), kRefused},
        {"RF64 without ds64",
         [&]
         {
             Bytes b = WavImage().Fmt(1, 1, 8000, 16).Data(four16).Build();
             std::memcpy(b.data(), "RF64", 4);
             return b;
         }(),
         kRefused},
        {"ds64 cut off by the end of the file",
         []
         {
             Bytes b = LargeFile("RF64", Ds64(0, 8, 4), WavImage());
             // 12 bytes of header, the 8-byte ds64 header and 20 of its body, short of the 28
             // bytes ds64 takes.
             b.resize(12 + 8 + 20);
             return b;
         }(),
         kRefused},
        {"data size beyond the file", LargeFile("RF64", Ds64(1ull << 40, 1ull << 40, 1ull << 39), chunks()),
         8},
        {"data size of all ones", LargeFile("RF64", Ds64(~0ull, ~0ull, ~0ull), chunks()), 8},
        {"table length far beyond the chunk", LargeFile("RF64", Ds64(100, 8, 4, {}, 0xFFFFFFFFu), chunks()),
         8},
        {"table entry for data is ignored",
         LargeFile("RF64", Ds64(100, 8, 4, {{"data", 1ull << 50}}), chunks()), 8},
        {"RIFF data size of all ones without ds64",
         WavImage().Fmt(1, 1, 8000, 16).ChunkSizeAllOnes("data", four16).Build(), 8},
        {"ds64 in a plain file changes nothing",
         [&]
         {
             WavImage img;
             img.Chunk("ds64", Ds64(0, 1ull << 40, 0)).Fmt(1, 1, 8000, 16).Data(four16);
             return img.Build();
         }(),
         8},
    };
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string path = dir("large" + std::to_string(i) + ".wav");
        WriteFile(path, c.image);
        OmWavFileReader r;
        if (c.dataSize == kRefused)
        {
            EXPECT_FALSE(r.Open(vo::Path(path.c_str())));
            continue;
        }
        ASSERT_TRUE(r.Open(vo::Path(path.c_str())));
        ASSERT_TRUE(r.ReadChunks(0x3));
        // Every accepted case clamps to the 8 bytes actually present, whatever the size fields
        // claim.
        EXPECT_EQ(r.GetDataSize(), uint64_t(c.dataSize));
        std::vector<int16_t> s(8);
        r.SeekToAudioFrame(0);
        // Eight bytes of mono 16-bit give 4 frames, the last one holding the little-endian value
        // 4.
        ASSERT_EQ(r.ReadPCMDataAsInt16(8, s.data()), 4u);
        EXPECT_EQ(s[3], 4);
        // The reader is closed before Exercise opens the same file again for the generic checks.
        r.Close();
        Exercise(path, c.image.size());
    }
}
