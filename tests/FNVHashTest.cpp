/*
 * Checks the FNV hashers against a table of known FNV-1 results. The 32- and 64-bit OM::FNVHash
 * forms are fed each text whole and then byte by byte. HashBytes is fed through WriteBytes, and
 * the 30-bit form must stay equal to the 32-bit state folded to 30 bits. HashBytes is also checked
 * with a zero seed, an empty write and a negative length.
 */
#include "FNVHash.h"
#include "BytesMem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

// One table row: the input bytes and the hashes expected after exactly those bytes from a fresh
// hasher.
struct FnvVector
{
    std::string text;
    std::uint32_t fnv32;
    std::uint64_t fnv64;
};

// Published FNV-1 (multiply, then exclusive-or) test vectors.
const FnvVector kVectors[] = {
    {std::string(), 0x811c9dc5u, 0xcbf29ce484222325ull},
    {"a", 0x050c5d7eu, 0xaf63bd4c8601b7beull},
    {"b", 0x050c5d7du, 0xaf63bd4c8601b7bdull},
    {"foo", 0x408f5e13u, 0xd8cbc7186ba13533ull},
    {"foob", 0xb4b1178bu, 0x0378817ee2ed65cbull},
    {"fooba", 0xfdc80fb0u, 0xd329d59b9963f790ull},
    {"foobar", 0x31f0b262u, 0x340d8765a4dda9c2ull},
    {std::string("\0", 1), 0x050c5d1fu, 0xaf63bd4c8601b7dfull},
    {std::string("foobar\0", 7), 0xffe8d046u, 0x50a6d3b724a774a6ull},
    {"chongo was here!\n", 0xdd002f35u, 0xe0aca20b624e4235ull},
};

// Folds a 32-bit hash into 30 bits by exclusive-or of its top two bits into the low 30; e.g.
// 0xC0000001 gives 3 ^ 1 = 2, and any result is below 1 << 30.
std::uint32_t Fold30(std::uint32_t h)
{
    return (h >> 30) ^ (h & 0x3FFFFFFFu);
}

TEST(FNVHash, PublishedVectorsInEveryFeedSplit)
{
    for (const FnvVector& v : kVectors)
    {
        SCOPED_TRACE(v.text);
        OM::FNVHash<OM::Hash32> h32;
        OM::FNVHash<OM::Hash64> h64;
        // Update returns the state after the bytes, and Value must report that same state without
        // changing it.
        EXPECT_EQ(h32.Update(v.text.data(), v.text.size()), v.fnv32);
        EXPECT_EQ(h64.Update(v.text.data(), v.text.size()), v.fnv64);
        EXPECT_EQ(h32.Value(), v.fnv32);
        EXPECT_EQ(h64.Value(), v.fnv64);

        // Fed byte by byte, the state carries over between calls.
        OM::FNVHash<OM::Hash32> s32;
        OM::FNVHash<OM::Hash64> s64;
        // Iterating the std::string includes embedded NUL bytes, since its size and not a
        // terminator bounds the loop.
        for (char c : v.text)
        {
            s32.Update(&c, 1);
            s64.Update(&c, 1);
        }
        EXPECT_EQ(s32.Value(), v.fnv32);
        EXPECT_EQ(s64.Value(), v.fnv64);

        HashBytes hb;
        std::int32_t written = -1;
        // HashBytes must run the same steps as FNVHash<Hash32>; written reports how many bytes it
        // took.
        EXPECT_TRUE(hb.WriteBytes(v.text.data(), std::int32_t(v.text.size()), written));
        EXPECT_EQ(written, std::int32_t(v.text.size()));
        EXPECT_EQ(hb.GetHash(), v.fnv32);
    }
}

TEST(FNVHash, Hash30FoldsTheFullStateAndKeepsIt)
{
    OM::FNVHash<OM::Hash30> h30;
    OM::FNVHash<OM::Hash32> h32;
    // Before any input the 30-bit value is the fold of 2166136261, the same state as the
    // empty-text row's 0x811c9dc5.
    EXPECT_EQ(h30.Value(), Fold30(2166136261u));
    for (const FnvVector& v : kVectors)
    {
        // The same bytes go to both; the 30-bit result stays the fold of the 32-bit one, which
        // holds only if the unfolded state is what carries on.
        std::uint32_t r30 = h30.Update(v.text.data(), v.text.size());
        std::uint32_t r32 = h32.Update(v.text.data(), v.text.size());
        EXPECT_EQ(r30, Fold30(r32));
        EXPECT_LT(r30, 1u << 30);
        EXPECT_EQ(h30.Value(), r30);
    }
}

TEST(FNVHash, HashBytesSeedAndEmptyWrites)
{
    // A default HashBytes starts from the same state as FNVHash<Hash32>, and a seeded one starts
    // from its seed.
    EXPECT_EQ(HashBytes().GetHash(), 2166136261u);
    HashBytes seeded(0u);
    std::int32_t written = -1;
    EXPECT_TRUE(seeded.WriteBytes(nullptr, 0, written));
    EXPECT_EQ(written, 0);
    EXPECT_EQ(seeded.GetHash(), 0u);
    // Starting from 0 the first byte is the state: 0 * prime ^ b.
    unsigned char b = 0x5A;
    EXPECT_TRUE(seeded.WriteBytes(&b, 1, written));
    EXPECT_EQ(seeded.GetHash(), 0x5Au);
    // A negative length is refused and leaves the state as it was.
    EXPECT_FALSE(seeded.WriteBytes(&b, -1, written));
    EXPECT_EQ(seeded.GetHash(), 0x5Au);
}

} // namespace
