#include "OmRiffChunkWalker.h"

#include "WavTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace wavtest;

namespace
{

struct Seen
{
    std::string id;
    uint32_t size;
    uint64_t header;
    uint32_t available;
};

std::vector<Seen> Walk(const Bytes& image, uint64_t start, uint64_t end, bool big = false)
{
    OmRiffChunkWalker walker(MemoryReader(image), start, end, big);
    std::vector<Seen> seen;
    OmRiffChunkWalker::Chunk c;
    while (walker.Next(c))
    {
        EXPECT_EQ(c.payload, c.header + 8);
        EXPECT_EQ(c.end, c.payload + c.size);
        seen.push_back({std::string(reinterpret_cast<const char*>(&c.id), 4), c.size, c.header, c.available});
    }
    EXPECT_FALSE(walker.Failed());
    return seen;
}
} // namespace

// The pad byte rule, case by case. Every image is a sequence of chunks starting at 0.
TEST(OmRiffChunkWalker, PadByteRule)
{
    struct Case
    {
        const char* name;
        Bytes image;
        std::vector<Seen> expected;
    };
    const Bytes three = {1, 2, 3};
    const std::vector<Case> cases = {
        {"even chunks follow each other",
         ByteWriter().Chunk("even", {1, 2}).Chunk("next", {}).Get(),
         {{"even", 2, 0, 2}, {"next", 0, 10, 0}}},
        {"odd chunk with its zero pad byte",
         ByteWriter().Chunk("odd1", three).Chunk("next", {9}).Get(),
         {{"odd1", 3, 0, 3}, {"next", 1, 12, 1}}},
        {"odd chunk directly followed by a chunk identifier: the pad byte is missing",
         ByteWriter().Chunk("odd1", three, false).Chunk("next", {9}).Get(),
         {{"odd1", 3, 0, 3}, {"next", 1, 11, 1}}},
        {"odd chunk whose pad byte is missing at the end: the chunk is whole, the walk ends",
         ByteWriter().Chunk("last", three, false).Get(),
         {{"last", 3, 0, 3}}},
        {"odd chunk with its pad byte at the end",
         ByteWriter().Chunk("last", three).Get(),
         {{"last", 3, 0, 3}}},
        {"a non-zero pad byte before a chunk identifier is skipped, as peers do",
         ByteWriter().Chunk("odd1", three, false).U8(0xFF).Chunk("next", {}).Get(),
         {{"odd1", 3, 0, 3}, {"next", 0, 12, 0}}},
        {"a printable non-zero byte is taken as the start of the next identifier (pad byte missing)",
         ByteWriter().Chunk("odd1", three, false).U8(' ').Chunk("next", {}).Get(),
         {{"odd1", 3, 0, 3}, {" nex", 0x74u, 11, 1}}},
        {"an even chunk never skips a byte, even a zero",
         ByteWriter().Chunk("even", {1, 2}).U8(0).Chunk("next", {}).Get(),
         {{"even", 2, 0, 2}, {std::string("\0nex", 4), 0x74u, 10, 1}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<Seen> seen = Walk(c.image, 0, c.image.size());
        ASSERT_EQ(seen.size(), c.expected.size());
        for (size_t i = 0; i < seen.size(); ++i)
        {
            EXPECT_EQ(seen[i].id, c.expected[i].id) << i;
            EXPECT_EQ(seen[i].size, c.expected[i].size) << i;
            EXPECT_EQ(seen[i].header, c.expected[i].header) << i;
            EXPECT_EQ(seen[i].available, c.expected[i].available) << i;
        }
    }
}

// Sizes are distrusted: a payload is clamped to the parent, a chunk that claims more than the
// parent holds is the last one, and a header that does not fit is not read.
TEST(OmRiffChunkWalker, SizesAreClampedToTheParent)
{
    const Bytes image = ByteWriter().Chunk("big1", {1, 2, 3, 4}, true, 1000).Chunk("next", {}).Get();
    std::vector<Seen> seen = Walk(image, 0, image.size());
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].size, 1000u);
    EXPECT_EQ(seen[0].available, image.size() - 8);

    // The parent ends before the file: the second chunk lies outside it.
    const Bytes two = ByteWriter().Chunk("one1", {1, 2}).Chunk("two2", {3, 4}).Get();
    seen = Walk(two, 0, 10);
    ASSERT_EQ(seen.size(), 1u);
    // A parent end inside the first payload clamps it.
    seen = Walk(two, 0, 9);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].available, 1u);
    // A header cut by the parent's end is not read.
    EXPECT_TRUE(Walk(two, 0, 7).empty());

    // A size near 4 GiB neither wraps nor loops.
    const Bytes huge = ByteWriter().Chunk("huge", {0}, false, 0xFFFFFFFEu).Chunk("next", {}).Get();
    seen = Walk(huge, 0, 0xFFFFFFFFull);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].size, 0xFFFFFFFEu);
    EXPECT_EQ(seen[0].available, 0xFFFFFFFFu - 8);
}

TEST(OmRiffChunkWalker, ByteOrder)
{
    // A walk from the file's start learns the byte order from the "RIFX" header.
    const Bytes rifx = RiffFile(ByteWriter(true).Chunk("odd1", {1, 2, 3}).Chunk("data", {1, 2}));
    OmRiffChunkWalker fromStart(MemoryReader(rifx), 0, rifx.size(), false);
    OmRiffChunkWalker::Chunk c;
    ASSERT_TRUE(fromStart.Next(c));
    EXPECT_EQ(c.size, rifx.size() - 8);
    EXPECT_TRUE(fromStart.IsBigEndian());

    // A walk over the chunks is told the order; a "RIFX" identifier inside changes nothing.
    const Bytes inner = ByteWriter().FourCC("WAVE").Chunk("RIFX", {1, 2, 3}).Chunk("data", {1, 2}).Get();
    const std::vector<Seen> seen = Walk(inner, 4, inner.size(), false);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].size, 3u);
    EXPECT_EQ(seen[1].header, 16u);
    EXPECT_EQ(seen[1].size, 2u);
}

// The walk continues where it stopped, and a failed read ends it as a failure.
TEST(OmRiffChunkWalker, ContinuesAndReportsReadFailures)
{
    const Bytes image = ByteWriter().Chunk("one1", {1}).Chunk("two2", {2, 2}).Get();
    OmRiffChunkWalker walker(MemoryReader(image), 0, image.size(), false);
    OmRiffChunkWalker::Chunk c;
    ASSERT_TRUE(walker.Next(c));
    EXPECT_EQ(walker.Position(), 9u);
    ASSERT_TRUE(walker.Next(c));
    EXPECT_EQ(c.header, 10u);
    EXPECT_FALSE(walker.Next(c));
    EXPECT_FALSE(walker.Next(c));
    EXPECT_FALSE(walker.Failed());

    int reads = 0;
    OmRiffChunkWalker failing(
        [&reads, &image](uint64_t position, void* buffer, uint32_t size, uint32_t& done)
        {
            if (++reads > 1)
                return false;
            return MemoryReader(image)(position, buffer, size, done);
        },
        0, image.size(), false);
    ASSERT_TRUE(failing.Next(c));
    EXPECT_FALSE(failing.Next(c));
    EXPECT_TRUE(failing.Failed());
}

TEST(OmRiffChunkWalker, ChunkIdentifiers)
{
    EXPECT_TRUE(OmRiffChunkWalker::IsChunkId(OmWavFourCC::FMT));
    EXPECT_TRUE(OmRiffChunkWalker::IsChunkId(OmMakeFourCC('_', 'P', 'M', 'X')));
    EXPECT_FALSE(OmRiffChunkWalker::IsChunkId(OmMakeFourCC(0, 'd', 'a', 't')));
    EXPECT_FALSE(OmRiffChunkWalker::IsChunkId(OmMakeFourCC('d', 'a', 't', char(0xFF))));
}

// The sizes of "ds64": the data size and the table's sizes replace a 32-bit 0xFFFFFFFF (and only
// that); a 64-bit size is clamped to the parent like any other and cannot make the walk wrap.
TEST(OmRiffChunkWalker, LargeSizesFromDs64)
{
    struct Case
    {
        const char* name;
        uint64_t dataSize;
        uint64_t expectedEnd; // of "data", relative to its payload
        uint32_t expectedAvailable;
        bool walkGoesOn; // the "LIST" after the data is reached
    };
    const Case cases[] = {
        {"sizes that fit", 6, 6, 6, true},
        {"data size past the file", uint64_t(1) << 40, uint64_t(1) << 40, 6 + 8 + 20 + 8 + 16, false},
        {"data size of all ones", ~uint64_t(0), 0, 6 + 8 + 20 + 8 + 16, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bytes image = WavImage()
                          .Chunk("ds64", Ds64(100, c.dataSize, 3, {{"LIST", 20}, {"fmt ", 99}}))
                          .ChunkSizeAllOnes("data", Bytes(6, 1))
                          .ChunkSizeAllOnes("LIST", Bytes(20, 2))
                          .ChunkSized("fmt ", 16, Bytes(16, 3))
                          .Build();
        OmRiffChunkWalker walker(MemoryReader(image), 12, image.size(), false);
        OmRiffChunkWalker::LargeSizes sizes{};
        ASSERT_TRUE(walker.ReadLargeSizes(sizes));
        EXPECT_EQ(sizes.riffSize, 100u);
        EXPECT_EQ(sizes.dataSize, c.dataSize);
        EXPECT_EQ(sizes.sampleCount, 3u);
        OmRiffChunkWalker::Chunk chunk;
        ASSERT_TRUE(walker.Next(chunk));
        EXPECT_EQ(chunk.size, 0xFFFFFFFFu);
        EXPECT_EQ(chunk.length, c.dataSize);
        EXPECT_EQ(chunk.available, c.expectedAvailable);
        if (c.expectedEnd != 0)
            EXPECT_EQ(chunk.end, chunk.payload + c.expectedEnd);
        else
            EXPECT_GE(chunk.end, chunk.payload) << "the end wrapped";
        if (!c.walkGoesOn)
        {
            EXPECT_FALSE(walker.Next(chunk));
            continue;
        }
        ASSERT_TRUE(walker.Next(chunk));
        EXPECT_EQ(chunk.length, 20u);
        EXPECT_EQ(chunk.available, 20u);
        // A 32-bit size that fits is taken, whatever the table says for the chunk.
        ASSERT_TRUE(walker.Next(chunk));
        EXPECT_EQ(chunk.length, 16u);
        EXPECT_FALSE(walker.Next(chunk));
    }

    // Not "ds64", or one too small for its sizes: nothing is taken.
    for (const Bytes& first :
         {WavImage().Chunk("fmt ", Bytes(28, 0)).Build(), WavImage().Chunk("ds64", Bytes(23, 0)).Build()})
    {
        OmRiffChunkWalker walker(MemoryReader(first), 12, first.size(), false);
        OmRiffChunkWalker::LargeSizes sizes{};
        EXPECT_FALSE(walker.ReadLargeSizes(sizes));
    }
}
