/*
 * Tests OmSmplChunk, which reads and writes a WAV file's sampler chunk, against RIFF files built
 * in memory in both byte orders. Each test builds a payload with SmplPayload, wraps it in a file
 * with FileWithSmpl, opens it through OpenedWav and calls Init before any other call. Whatever
 * loops the file holds, the tests expect the chunk to report and write one loop and no sampler
 * data, 60 bytes in all. UpdateLoopInfo must rewrite those bytes in place in the opened file.
 */
#include "OmSmplChunk.h"

#include "WavChunkTestHelpers.h"

#include <gtest/gtest.h>

using namespace wavtest;

namespace
{

// Writes the 36-byte sampler header (sample period 22675, unity note 60, then the loop count and
// the sampler-data length) and one 24-byte loop record per range, with zero type, fraction and
// play count. It then adds samplerData filler bytes. loops is written as given and is independent
// of ranges, so a count can claim loops that are absent. One loop with no extra data gives a
// 60-byte payload.
Bytes SmplPayload(bool big, uint32_t loops, const std::vector<std::pair<uint32_t, uint32_t>>& ranges,
                  uint32_t samplerData = 0)
{
    ByteWriter w(big);
    w.U32(1).U32(2).U32(22675).U32(60).U32(0).U32(0).U32(0).U32(loops).U32(samplerData);
    uint32_t id = 0;
    for (auto [s, e] : ranges)
        w.U32(id++).U32(0).U32(s).U32(e).U32(0).U32(0);
    for (uint32_t i = 0; i < samplerData; ++i)
        w.U8(0xAB);
    return w.Get();
}

// declared is passed to the helper's Chunk for the smpl chunk; the "declared size cuts the loop"
// case passes 40, which leaves 4 bytes after the 36-byte header of a 60-byte payload.
Bytes FileWithSmpl(bool big, const Bytes& payload, uint32_t declared = ~0u)
{
    ByteWriter w(big);
    w.Chunk("fmt ", PcmFmt(big, 1, 8000, 16)).Chunk("smpl", payload, true, declared).Chunk("data", Bytes(8));
    return RiffFile(w);
}

TEST(OmSmplChunk, ReadsOneLoopFromEachKindOfChunk)
{
    struct Case
    {
        const char* what;
        Bytes payload;
        uint32_t declared;
        bool valid;
        uint32_t start, end;
    };
    for (bool big : {false, true})
    {
        // Only the first loop is reported, so the two-loop payload yields 5..6. The "sampler cut
        // short" payload holds 20 zero bytes, fewer than the 36-byte header needs.
        const Case cases[] = {
            {"one loop", SmplPayload(big, 1, {{10, 90}}), ~0u, true, 10, 90},
            {"two loops and sampler data", SmplPayload(big, 2, {{5, 6}, {7, 8}}, 6), ~0u, true, 5, 6},
            {"no loop", SmplPayload(big, 0, {}), ~0u, false, 0, 0},
            {"loop count without room", SmplPayload(big, 1, {}), ~0u, false, 0, 0},
            {"declared size cuts the loop", SmplPayload(big, 1, {{1, 2}}), 40, false, 0, 0},
            {"sampler cut short", Bytes(20, 0), ~0u, false, 0, 0},
        };
        for (const Case& c : cases)
        {
            OpenedWav o(FileWithSmpl(big, c.payload, c.declared));
            OmSmplChunk smpl;
            EXPECT_EQ(smpl.Init(o.File(), &o.riff), c.valid) << c.what;
            uint32_t s = 0, e = 0;
            EXPECT_EQ(smpl.GetLoopPosition(s, e), c.valid) << c.what;
            if (!c.valid)
                continue;
            EXPECT_EQ(s, c.start) << c.what;
            EXPECT_EQ(e, c.end) << c.what;
            // The size is 60 even for the 90-byte two-loop payload (36 + 2*24 + 6), because the
            // chunk keeps one loop and drops the sampler data, as the next checks show.
            EXPECT_EQ(smpl.GetChunkSize(), 60u) << c.what;
            SAMPLER sampler;
            smpl.GetSamplerInfo(sampler);
            EXPECT_EQ(sampler.cSampleLoops, 1u);
            EXPECT_EQ(sampler.cbSamplerData, 0u);
            EXPECT_EQ(sampler.dwSamplePeriod, 22675u);
            EXPECT_EQ(sampler.dwMIDIUnityNote, 60u);
        }
    }
}

TEST(OmSmplChunk, WritesSixtyBytesInEitherOrder)
{
    OpenedWav o(FileWithSmpl(false, SmplPayload(false, 2, {{5, 6}, {7, 8}}, 6)));
    OmSmplChunk smpl;
    ASSERT_TRUE(smpl.Init(o.File(), &o.riff));
    smpl.SetLoopPosition(100, 200);
    for (bool swap : {false, true})
    {
        TempFile out;
        {
            vo::File f;
            ASSERT_EQ(f.Open(out.Path(), OmOpenOverwrite, 0), OmResultSuccess);
            EXPECT_EQ(smpl.WriteToFile(f, swap), OmFormatChunkBase::Success);
        }
        const Bytes b = out.Read();
        // Offsets count from the start of the written bytes: 8 bytes of id and size, then header
        // fields at 12 (unity note), 28 (loop count) and 32 (sampler-data length), then the loop
        // record at 36, whose start is at +8 and end at +12. With swap true the fields are
        // expected big-endian, although the source file was little-endian.
        auto u32 = [&](size_t at) { return swap ? Be32(b, at) : Le32(b, at); };
        ASSERT_EQ(b.size(), 68u);
        EXPECT_EQ(FourCCAt(b, 0), "smpl");
        EXPECT_EQ(u32(4), 60u);
        EXPECT_EQ(u32(8 + 12), 60u);
        EXPECT_EQ(u32(8 + 28), 1u);
        EXPECT_EQ(u32(8 + 32), 0u);
        EXPECT_EQ(u32(8 + 36 + 8), 100u);
        EXPECT_EQ(u32(8 + 36 + 12), 200u);
    }
}

TEST(OmSmplChunk, SetLoopOnlyWhenValidAndForceInitBuildsOne)
{
    // Before Init the chunk is not valid, so SetLoopPosition does nothing, and GetLoopPosition
    // fails while zeroing the start it was given.
    OmSmplChunk smpl;
    smpl.SetLoopPosition(1, 2);
    uint32_t s = 9, e = 9;
    EXPECT_FALSE(smpl.GetLoopPosition(s, e));
    EXPECT_EQ(s, 0u);

    OpenedWav none(FileWithSmpl(false, SmplPayload(false, 0, {})));
    // The file has a sampler chunk without loops, so ForceInitLoop gives it the 10..20 loop and
    // grows it to 60 bytes.
    smpl.ForceInitLoop(none.File(), &none.riff, 10, 20);
    EXPECT_TRUE(smpl.IsValid());
    EXPECT_TRUE(smpl.GetLoopPosition(s, e));
    EXPECT_EQ(s, 10u);
    EXPECT_EQ(e, 20u);
    EXPECT_EQ(smpl.GetChunkSize(), 60u);
    SAMPLER sampler;
    smpl.GetSamplerInfo(sampler);
    EXPECT_EQ(sampler.dwSamplePeriod, 22675u) << "fields of the loopless chunk are kept";

    OpenedWav with(FileWithSmpl(false, SmplPayload(false, 1, {{3, 4}})));
    OmSmplChunk other;
    // Here the file already holds a 3..4 loop, so the 10..20 passed in is not used.
    other.ForceInitLoop(with.File(), &with.riff, 10, 20);
    EXPECT_TRUE(other.GetLoopPosition(s, e));
    EXPECT_EQ(s, 3u) << "the file's loop wins";
    EXPECT_EQ(e, 4u);
}

TEST(OmSmplChunk, UpdateLoopInfoScalesAndRewritesInPlace)
{
    struct Case
    {
        const char* what;
        uint32_t start, end;
        double ratio;
        unsigned frames;
        uint32_t newStart, newEnd;
    };
    // "halved" scales 10 and 91 by 0.5 to 5 and 45.5, and the test expects 46. An end at or past
    // frames is clamped to frames - 1 (99), and a start beyond that clamped end falls to 0.
    const Case cases[] = {
        {"halved", 10, 91, 0.5, 1000, 5, 46},
        {"end clamped", 10, 500, 1.0, 100, 10, 99},
        {"start past the clamped end", 200, 500, 1.0, 100, 0, 99},
    };
    for (bool big : {false, true})
        for (const Case& c : cases)
        {
            const Bytes original = FileWithSmpl(big, SmplPayload(big, 1, {{c.start, c.end}}));
            // Opened "r+b" so that UpdateLoopInfo can write into the file.
            OpenedWav o(original, "r+b");
            OmSmplChunk smpl;
            ASSERT_TRUE(smpl.Init(o.File(), &o.riff));
            EXPECT_EQ(smpl.UpdateLoopInfo(c.ratio, c.frames, big), OmFormatChunkBase::Success) << c.what;
            uint32_t s, e;
            smpl.GetLoopPosition(s, e);
            EXPECT_EQ(s, c.newStart) << c.what;
            EXPECT_EQ(e, c.newEnd) << c.what;
            // Without a flush, the rewritten bytes could still sit in the stream's buffer when the
            // file is read back.
            std::fflush(o.stream);
            const Bytes after = o.temp.Read();
            ASSERT_EQ(after.size(), original.size());
            // The loop start sits at at + 36 + 8, so at is the payload start. Finding the data
            // chunk's id at at + 60 shows that nothing after the 60-byte payload moved.
            const size_t at = FindChunk(after, "smpl", big);
            auto u32 = [&](size_t p) { return big ? Be32(after, p) : Le32(after, p); };
            EXPECT_EQ(u32(at + 36 + 8), c.newStart) << c.what;
            EXPECT_EQ(u32(at + 36 + 12), c.newEnd) << c.what;
            EXPECT_EQ(FourCCAt(after, at + 60), "data") << c.what;
        }
    // A chunk with sampler data would shrink in place: refused, file untouched.
    const Bytes original = FileWithSmpl(false, SmplPayload(false, 2, {{5, 6}, {7, 8}}, 6));
    OpenedWav o(original, "r+b");
    OmSmplChunk smpl;
    ASSERT_TRUE(smpl.Init(o.File(), &o.riff));
    // This payload is 90 bytes (36 + 2*24 + 6), while the chunk would write 60.
    EXPECT_EQ(smpl.UpdateLoopInfo(1.0, 100, false), OmFormatChunkBase::Error);
    std::fflush(o.stream);
    EXPECT_EQ(o.temp.Read(), original);
}
} // namespace
