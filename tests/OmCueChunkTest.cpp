/*
 * Checks OmCueChunk, the reader and editor of a WAV cue list, against RIFF and RIFX files built in
 * memory by the wavtest helpers. Each cue record is 24 bytes after a 4-byte count, so every
 * expected chunk size below is 4 + 24 per cue. A chunk is filled by Init from an opened file and
 * its RIFF chunk, or built from nothing by AddCue. It is then edited in memory with TrimCues,
 * AdjustCuesPosition and SortCues. It is written either whole with WriteToFile or in place with
 * UpdateCueInfo, and read back through GetCuesVector.
 */
#include "OmCueChunk.h"

#include "WavChunkTestHelpers.h"

#include <gtest/gtest.h>

using namespace wavtest;

namespace
{

// Builds a cue payload in the given byte order: a count, then one 24-byte record per pair holding
// identifier, position, the DATA identifier, two zero fields and the position again as sample
// offset. A count of ~0u stands for the number of pairs.
Bytes CuePayload(bool big, const std::vector<std::pair<uint32_t, uint32_t>>& cues, uint32_t count = ~0u)
{
    ByteWriter w(big);
    w.U32(count == ~0u ? uint32_t(cues.size()) : count);
    for (auto [id, pos] : cues)
        w.U32(id).U32(pos).FourCC("data").U32(0).U32(0).U32(pos);
    return w.Get();
}

// Places the cue payload between a fmt chunk and a 200-byte data chunk; declared is passed to the
// cue header so a test can claim a size that differs from the bytes written.
Bytes FileWithCues(bool big, const Bytes& cuePayload, uint32_t declared = ~0u)
{
    ByteWriter w(big);
    w.Chunk("fmt ", PcmFmt(big, 1, 8000, 16))
        .Chunk("cue ", cuePayload, true, declared)
        .Chunk("data", Bytes(200));
    return RiffFile(w);
}

// Returns dwPosition of each cue in list order.
std::vector<uint32_t> Positions(const OmCueChunk& c)
{
    std::vector<WAV_CUE> cues;
    c.GetCuesVector(cues);
    std::vector<uint32_t> p;
    for (const WAV_CUE& cue : cues)
        p.push_back(cue.dwPosition);
    return p;
}

TEST(OmCueChunk, ReadsCuePointsInHostOrderFromBothByteOrders)
{
    for (bool big : {false, true})
    {
        OpenedWav f(FileWithCues(big, CuePayload(big, {{7, 100}, {3, 50}})));
        OmCueChunk cue;
        ASSERT_TRUE(cue.Init(f.File(), &f.riff));
        // Two records: 4 + 2 * 24 = 52.
        EXPECT_EQ(cue.GetChunkSize(), 52u);
        std::vector<WAV_CUE> cues;
        cue.GetCuesVector(cues);
        ASSERT_EQ(cues.size(), 2u);
        EXPECT_EQ(cues[0].dwName, 7u);
        EXPECT_EQ(cues[0].dwPosition, 100u);
        EXPECT_EQ(cues[0].fccChunk, OmWavFourCC::DATA);
        EXPECT_EQ(cues[1].dwSampleOffset, 50u);
        // Identifiers 7 and 3 were read, so the next one is 7 + 1 = 8 whatever the order in the
        // file.
        EXPECT_EQ(cue.AddCue(10), 8u) << "new identifiers follow the highest read";
    }
}

TEST(OmCueChunk, MalformedChunksReadOnlyWhatTheChunkHolds)
{
    struct Case
    {
        const char* what;
        Bytes file;
        bool valid;
        size_t cues;
    };
    // A count of 0 is invalid, and a 2-byte payload cannot hold the 4-byte count; in the other
    // cases only records inside the chunk are read, whatever the count says.
    const Case cases[] = {
        {"count 0", FileWithCues(false, CuePayload(false, {})), false, 0},
        {"count larger than the payload",
         FileWithCues(false, CuePayload(false, {{1, 5}, {2, 6}}, 0x7FFFFFFF)), true, 2},
        {"count beyond the chunk, file goes on", FileWithCues(false, CuePayload(false, {{1, 5}}, 1000), 28),
         true, 1},
        {"payload shorter than the count", FileWithCues(false, Bytes{1, 0}), false, 0},
        {"partial record", FileWithCues(false, Bytes{1, 0, 0, 0, 9, 0, 0, 0, 5}), true, 1},
    };
    for (const Case& c : cases)
    {
        OpenedWav f(c.file);
        OmCueChunk cue;
        EXPECT_EQ(cue.Init(f.File(), &f.riff), c.valid) << c.what;
        EXPECT_EQ(Positions(cue).size(), c.cues) << c.what;
        // The size comes from the cues kept, 4 + 24 each: a count of 0x7FFFFFFF still gives 52,
        // and the 9-byte partial record gives 28.
        EXPECT_EQ(cue.GetChunkSize(), c.valid ? 4 + 24 * c.cues : 0u) << c.what;
    }
    // A truncated file with a huge count: no allocation from the count.
    Bytes cut = FileWithCues(false, CuePayload(false, {{1, 5}}, 0xFFFFFFFF));
    // Drops the 200 data bytes, the 8-byte data header and the last 10 bytes of the 28-byte cue
    // payload, so the file ends 18 bytes into the payload, partway through its one record.
    cut.resize(cut.size() - 200 - 8 - 10);
    OpenedWav f(cut);
    OmCueChunk cue;
    EXPECT_TRUE(cue.Init(f.File(), &f.riff));
    // As in the partial-record case, the cut record still counts as one cue.
    EXPECT_EQ(Positions(cue).size(), 1u);
}

TEST(OmCueChunk, AddCueBuildsAChunkFromNothing)
{
    OmCueChunk cue;
    // Identifiers start at 1 on an empty chunk, and the first cue makes it valid at 4 + 24 = 28
    // bytes.
    EXPECT_EQ(cue.AddCue(10), 1u);
    EXPECT_TRUE(cue.IsValid());
    EXPECT_EQ(cue.GetChunkSize(), 28u);
    EXPECT_EQ(cue.AddCue(20), 2u);
    EXPECT_EQ(cue.GetChunkSize(), 52u);
    std::vector<WAV_CUE> cues;
    cue.GetCuesVector(cues);
    EXPECT_EQ(cues[1].dwSampleOffset, 20u);
    EXPECT_EQ(cues[1].fccChunk, OmWavFourCC::DATA);
    cue.Reset();
    EXPECT_FALSE(cue.IsValid());
    EXPECT_EQ(cue.AddCue(5), 1u) << "reset restarts the identifiers";
}

TEST(OmCueChunk, TrimKeepsTheRangeAndReportsRemovals)
{
    OmCueChunk cue;
    for (uint32_t p : {99u, 100u, 150u, 151u})
        cue.AddCue(p);
    std::vector<uint32_t> removed;
    // Identifiers 1 to 4 sit at 99, 100, 150 and 151; start 100 with length 50 keeps both ends,
    // drops 99 and 151 through the callback and rebases the kept positions to 0 and 50.
    cue.TrimCues(100, 50, [&](uint32_t id) { removed.push_back(id); });
    EXPECT_EQ(removed, (std::vector<uint32_t>{1, 4}));
    EXPECT_EQ(Positions(cue), (std::vector<uint32_t>{0, 50}));
    EXPECT_EQ(cue.GetChunkSize(), 52u);
    std::vector<WAV_CUE> cues;
    cue.GetCuesVector(cues);
    EXPECT_EQ(cues[1].dwSampleOffset, 150u) << "the sample offset is left alone";
}

TEST(OmCueChunk, AdjustSnapsToGranularity)
{
    struct Case
    {
        const char* what;
        uint32_t offset, granularity, max;
        std::vector<uint32_t> in, out;
    };
    // With granularity 4 and limit 10, 5 and the tie 6 both go to 4, 11 goes to 10, and the
    // aligned 12 is kept even though it is past the limit. In the last case 0xFFFFFFFE + 10 does
    // not wrap to a small value; it ends at the limit of 1000.
    const Case cases[] = {
        {"round to 4, clamp to 10", 0, 4, 10, {5, 6, 8, 11, 12}, {4, 4, 8, 10, 12}},
        {"offset then snap", 3, 4, 100, {0, 1, 2}, {4, 4, 4}},
        {"granularity 1 only moves", 7, 1, 5, {1}, {8}},
        {"granularity 0 behaves as 1", 2, 0, 5, {1}, {3}},
        {"no 32-bit wrap", 10, 4, 1000, {0xFFFFFFFE}, {1000}},
    };
    for (const Case& c : cases)
    {
        OmCueChunk cue;
        for (uint32_t p : c.in)
            cue.AddCue(p);
        cue.AdjustCuesPosition(c.offset, c.granularity, c.max);
        EXPECT_EQ(Positions(cue), c.out) << c.what;
        std::vector<WAV_CUE> cues;
        cue.GetCuesVector(cues);
        // The sample offset follows the adjusted position.
        EXPECT_EQ(cues[0].dwSampleOffset, c.out[0]) << c.what;
    }
}

TEST(OmCueChunk, SortIsStableByPosition)
{
    OmCueChunk cue;
    for (uint32_t p : {30u, 10u, 30u, 20u, 10u})
        cue.AddCue(p);
    cue.SortCues();
    std::vector<WAV_CUE> cues;
    cue.GetCuesVector(cues);
    std::vector<uint32_t> ids;
    for (const WAV_CUE& c : cues)
        ids.push_back(c.dwName);
    // Sorted positions are 10, 10, 20, 30, 30, and equal positions keep insertion order: 2 before
    // 5, and 1 before 3.
    EXPECT_EQ(ids, (std::vector<uint32_t>{2, 5, 4, 1, 3}));
}

TEST(OmCueChunk, ScaledPositionsRound)
{
    struct Case
    {
        uint32_t position;
        double ratio;
        unsigned frames;
        uint32_t expected;
    };
    // The product is rounded half up (1.5 to 2, 2.5 to 3), then held to 0..frames - 1: 250 * 0.5 =
    // 125 becomes 99, a negative product becomes 0, zero frames give 0, and 0xFFFFFFFF * 2 stops
    // at 0xFFFFFFFE.
    const Case cases[] = {{3, 0.5, 100, 2},   {250, 0.5, 100, 99},
                          {5, 0.5, 100, 3},   {4, 0.5, 100, 2},
                          {10, -1.0, 100, 0}, {10, 1e300, 100, 99},
                          {10, 2.0, 0, 0},    {0xFFFFFFFF, 2.0, 0xFFFFFFFF, 0xFFFFFFFE}};
    for (const Case& c : cases)
        EXPECT_EQ(OmScaleFramePosition(c.position, c.ratio, c.frames), c.expected)
            << c.position << " x " << c.ratio << " in " << c.frames;
}

TEST(OmCueChunk, UpdateCueInfoRewritesInPlaceInTheFileOrder)
{
    for (bool big : {false, true})
    {
        const Bytes original = FileWithCues(big, CuePayload(big, {{1, 3}, {2, 250}}));
        OpenedWav f(original, "r+b");
        OmCueChunk cue;
        ASSERT_TRUE(cue.Init(f.File(), &f.riff));
        // Scaling by 0.5 within 100 frames maps positions 3 and 250 to 2 and 99.
        EXPECT_EQ(cue.UpdateCueInfo(0.5, 100, big), OmFormatChunkBase::Success);
        EXPECT_EQ(Positions(cue), (std::vector<uint32_t>{2, 99}));
        std::fflush(f.stream);
        const Bytes after = f.temp.Read();
        // The rewrite keeps the file length.
        ASSERT_EQ(after.size(), original.size());
        // at is the cue payload start: the count, then record 0 from at + 4 with its position at
        // at + 8 and its sample offset at at + 24, then record 1 from at + 28.
        const size_t at = FindChunk(after, "cue ", big);
        auto u32 = [&](size_t o) { return big ? Be32(after, o) : Le32(after, o); };
        EXPECT_EQ(u32(at), 2u);
        EXPECT_EQ(u32(at + 4 + 4), 2u);
        EXPECT_EQ(u32(at + 4 + 20), 2u);
        EXPECT_EQ(u32(at + 28 + 4), 99u);
        EXPECT_EQ(FourCCAt(after, at + 28 + 8), "data");
    }
    // A chunk that was trimmed no longer fits its place: refused, file untouched.
    const Bytes original = FileWithCues(false, CuePayload(false, {{1, 3}, {2, 250}}));
    OpenedWav f(original, "r+b");
    OmCueChunk cue;
    ASSERT_TRUE(cue.Init(f.File(), &f.riff));
    // Only position 3 lies within 0..10, so one 28-byte cue remains against the 52 bytes the file
    // holds.
    cue.TrimCues(0, 10, [](uint32_t) {});
    EXPECT_EQ(cue.UpdateCueInfo(0.5, 100, false), OmFormatChunkBase::Error);
    std::fflush(f.stream);
    EXPECT_EQ(f.temp.Read(), original);
    OmCueChunk invalid;
    EXPECT_EQ(invalid.UpdateCueInfo(1.0, 10, false), OmFormatChunkBase::Error);
}

TEST(OmCueChunk, WriteRoundTripsInBothOrders)
{
    for (bool sourceBig : {false, true})
        for (bool swap : {false, true})
        {
            OpenedWav f(FileWithCues(sourceBig, CuePayload(sourceBig, {{4, 1000}, {9, 7}})));
            OmCueChunk cue;
            ASSERT_TRUE(cue.Init(f.File(), &f.riff));
            // The highest identifier read is 9, so this cue gets 10, and the reread chunk then
            // hands out 11.
            cue.AddCue(55);
            ByteWriter w(swap);
            w.Chunk("fmt ", PcmFmt(swap, 1, 8000, 16));
            // The output holds a header and fmt chunk in the target order; the cue chunk is
            // appended after them.
            TempFile out(RiffFile(w));
            {
                AppendOnlyFile o(out.Name());
                EXPECT_EQ(cue.WriteToFile(o.File(), swap), OmFormatChunkBase::Success);
            }
            OpenedWav back(out.Read());
            OmCueChunk again;
            ASSERT_TRUE(again.Init(back.File(), &back.riff));
            std::vector<WAV_CUE> a, b;
            cue.GetCuesVector(a);
            again.GetCuesVector(b);
            ASSERT_EQ(a.size(), 3u);
            ASSERT_EQ(b.size(), 3u);
            // Every field of all three cues survives the write and reread byte for byte, for each
            // pair of source and target orders.
            EXPECT_EQ(std::memcmp(a.data(), b.data(), 3 * sizeof(WAV_CUE)), 0);
            EXPECT_EQ(again.AddCue(1), 11u);
        }
}
} // namespace
