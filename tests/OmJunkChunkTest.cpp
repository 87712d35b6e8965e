/*
 * Tests the JUNK padding chunk, whose size is chosen so that the chunk after it begins on a chosen
 * byte alignment. ExposedJunk makes the protected ComputeJunkSize callable, and the first test
 * checks it against a table of alignments and positions. The other tests write the chunk into
 * files after prefixes of various lengths and read the bytes back. From those bytes they check the
 * header, the size field in both byte orders, and the odd-size pad byte.
 */
#include "OmJunkChunk.h"

#include "WavChunkTestHelpers.h"

#include <gtest/gtest.h>

using namespace wavtest;

namespace
{
// Re-exports the protected ComputeJunkSize and the constructors, so a test can build a chunk with
// a given alignment and call the method directly.
class ExposedJunk : public OmJunkChunk
{
public:
    using OmJunkChunk::ComputeJunkSize;
    using OmJunkChunk::OmJunkChunk;
};

TEST(OmJunkChunk, ComputeJunkSizeAlignsTheFirstSample)
{
    struct Case
    {
        uint32_t alignment;
        int64_t position;
        bool needed;
        uint32_t size;
    };
    // A chunk is needed unless position + 8 is already aligned. Example: at 36, 36 + 8 (JUNK
    // header) + 12 + 8 (next header) = 64. At 8, 8 + 8 = 16 is aligned already, so no chunk is
    // needed. Alignments of 0 and 1 never need one.
    const Case cases[] = {
        {16, 8, false, 0},  {16, 0, true, 0},       {16, 12, true, 4}, {16, 36, true, 12},
        {16, 24, false, 0}, {4096, 44, true, 4036}, {1, 13, false, 0}, {0, 13, false, 0},
    };
    for (const Case& c : cases)
    {
        ExposedJunk junk(c.alignment);
        EXPECT_EQ(junk.ComputeJunkSize(c.position), c.needed) << c.alignment << " at " << c.position;
        EXPECT_EQ(junk.GetChunkSize(), c.size) << c.alignment << " at " << c.position;
        if (c.needed)
        {
            EXPECT_EQ((c.position + 16 + c.size) % c.alignment, 0) << c.alignment << " at " << c.position;
        }
    }
}

TEST(OmJunkChunk, InitIsAlwaysValidAndWriteAligns)
{
    ByteWriter w;
    w.Chunk("fmt ", PcmFmt(false, 1, 8000, 16)).Chunk("data", Bytes(4));
    TempFile src(RiffFile(w));
    vo::File file;
    ASSERT_EQ(file.Open(src.Path(), OmOpenRead, 0), OmResultSuccess);
    OmRiffChunk riff;
    ASSERT_TRUE(riff.Init(file, nullptr));
    OmJunkChunk junk;
    EXPECT_FALSE(junk.IsValid());
    // Init succeeds even though the RIFF holds no JUNK chunk; the size stays 0 until a write
    // computes it.
    EXPECT_TRUE(junk.Init(file, &riff));
    EXPECT_TRUE(junk.IsValid());
    EXPECT_EQ(junk.GetChunkSize(), 0u);

    // With prefix 8 no chunk is written, since 8 + 8 = 16 is aligned, so the file ends at the
    // prefix. The other prefixes get sizes that align the next header, e.g. 30 + 8 + 2 + 8 = 48.
    for (uint32_t prefix : {0u, 8u, 12u, 30u, 44u})
        for (bool swap : {false, true})
        {
            TempFile out;
            {
                vo::File f;
                ASSERT_EQ(f.Open(out.Path(), OmOpenOverwrite, 0), OmResultSuccess);
                const Bytes lead(prefix, 0xEE);
                if (prefix)
                    f.Write(lead.data(), prefix);
                EXPECT_EQ(junk.WriteToFile(f, swap), OmFormatChunkBase::Success);
            }
            const Bytes b = out.Read();
            const size_t dataHeader = b.size();
            EXPECT_EQ((dataHeader + 8) % 16, 0u) << "at " << prefix;
            if (b.size() > prefix)
            {
                EXPECT_EQ(FourCCAt(b, prefix), "JUNK");
                const uint32_t size = swap ? Be32(b, prefix + 4) : Le32(b, prefix + 4);
                EXPECT_EQ(b.size(), prefix + 8 + size) << "at " << prefix;
            }
        }
}

TEST(OmJunkChunk, OddSizeGetsItsPadByte)
{
    OmJunkChunk junk;
    // Build a valid chunk without a source: Init on an empty file still validates it.
    TempFile empty(Bytes{});
    vo::File file;
    ASSERT_EQ(file.Open(empty.Path(), OmOpenRead, 0), OmResultSuccess);
    ASSERT_TRUE(junk.Init(file, nullptr));
    TempFile out;
    {
        vo::File f;
        ASSERT_EQ(f.Open(out.Path(), OmOpenOverwrite, 0), OmResultSuccess);
        // 3 + 8 + 13 + 8 = 32, so 13 is the size; it is odd, so a pad byte follows the data.
        f.Write("123", 3); // odd position: junk size 13
        EXPECT_EQ(junk.WriteToFile(f, false), OmFormatChunkBase::Success);
    }
    const Bytes b = out.Read();
    // The size field follows the 4-byte "JUNK" tag written after the 3-byte prefix, at offset 7.
    EXPECT_EQ(Le32(b, 7), 13u);
    EXPECT_EQ(b.size(), 3u + 8 + 13 + 1);
}
} // namespace
