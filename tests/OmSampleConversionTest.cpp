/*
 * Tests the sample conversions in two ways: first, every vector path must match the Scalar
 * definition bit for bit over many lengths, unaligned offsets, both byte orders and every vector
 * unit up to the processor's widest; second, fixed inputs are checked against exact values. Those
 * values are reads scaled by 2^15, 2^23 or 2^31, unsigned 8-bit centred on 128, and writes scaled
 * by 32767 or 8388607, then limited and truncated. UnitLimit must live around each limited block,
 * because its destructor is what lifts the limit again.
 */
#include "OmSampleConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace C = OmSampleConversion;

namespace
{
// Random bytes with a sprinkling of the extreme patterns each width has.
std::vector<uint8_t> MakeBytes(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> b(n);
    for (auto& x : b)
        x = uint8_t(rng());
    // Every seventh byte is replaced; seven shares no factor with 2, 3 or 4, so the extremes fall
    // on every byte position of a 16, 24 or 32-bit sample. For example, i=0 gets 0x00, i=7 gets
    // 0xFF and i=14 gets 0x80.
    const uint8_t extremes[] = {0x00, 0xFF, 0x80, 0x7F, 0x01};
    for (size_t i = 0; i < n; i += 7)
        b[i] = extremes[(i / 7) % 5];
    return b;
}

std::vector<float> MakeFloats(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    // The range goes past full scale so that the clamping branches of the conversions run.
    std::uniform_real_distribution<float> d(-1.3f, 1.3f);
    std::vector<float> f(n);
    for (auto& x : f)
        x = d(rng);
    const float special[] = {1.0f,
                             -1.0f,
                             0.0f,
                             -0.0f,
                             2.0f,
                             -2.0f,
                             1e30f,
                             -1e30f,
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN(),
                             0.99999994f,
                             -0.99999994f,
                             1.0f / 32767.0f,
                             -1.0f / 8388607.0f};
    // Every fifth float becomes a special value, cycling through the 15 listed. A list shorter
    // than 5 gets only f[0] = 1.0f.
    for (size_t i = 0; i < n; i += 5)
        f[i] = special[(i / 5) % (sizeof(special) / sizeof(special[0]))];
    return f;
}

bool SameBits(const float* a, const float* b, size_t n)
{
    // Comparing bits rather than values makes NaN equal to itself and keeps 0.0 and -0.0 apart. An
    // empty range counts as equal without calling memcmp.
    return n == 0 || std::memcmp(a, b, n * sizeof(float)) == 0;
}
} // namespace

// Restores the widest vector unit when a test that limits it ends.
struct UnitLimit
{
    // LimitVectorUnit returns the unit in use after the limit, which the test asserts equals the
    // one asked for.
    explicit UnitLimit(C::VectorUnit unit) : used(C::LimitVectorUnit(unit)) {}
    // Asks for Avx2 again so that later tests do not run under a leftover limit.
    ~UnitLimit() { C::LimitVectorUnit(C::VectorUnit::Avx2); }
    C::VectorUnit used;
};

// The vector paths must reproduce the scalar definitions bit for bit, for every length
// (so that each tail is exercised), for unaligned buffers, for both byte orders and with every
// vector unit this processor has, from none to the widest.
TEST(OmSampleConversion, VectorPathsEqualScalarDefinitions)
{
    // The lengths sit on both sides of multiples of 8 and 16 and add 0, 1 and a long odd run, so
    // each remainder after whole vector blocks is reached.
    const size_t lengths[] = {0, 1, 3, 5, 7, 8, 9, 10, 11, 12, 15, 16, 17, 23, 24, 25, 31, 33, 100, 1027};
    const C::VectorUnit widest = C::GetVectorUnit();
    // The loop counts through the enum as integers, so it relies on None being lowest and the
    // units rising in order.
    for (int u = int(C::VectorUnit::None); u <= int(widest); ++u)
        for (size_t n : lengths)
        {
            // The limit is set and lifted again for each length, since the object dies at the end
            // of this block.
            UnitLimit limit{C::VectorUnit(u)};
            ASSERT_EQ(limit.used, C::VectorUnit(u));
            for (size_t offset : {size_t(0), size_t(1), size_t(3)})
            {
                for (bool swapped : {false, true})
                {
                    SCOPED_TRACE(testing::Message() << "unit=" << u << " n=" << n << " offset=" << offset
                                                    << " swapped=" << swapped);
                    // The buffer holds 4n bytes after the offset, enough for n samples at the
                    // widest width, plus 16 spare. The seed varies with n and offset; for example
                    // n=3 and offset=1 give 29 bytes and seed 94.
                    std::vector<uint8_t> bytes = MakeBytes(4 * n + offset + 16, uint32_t(n * 31 + offset));
                    const uint8_t* src = bytes.data() + offset;
                    std::vector<float> a(n + 1), b(n + 1);

                    C::Int16ToFloat(src, a.data(), n, swapped);
                    C::Scalar::Int16ToFloat(src, b.data(), n, swapped);
                    EXPECT_TRUE(SameBits(a.data(), b.data(), n)) << "16-bit";

                    C::Int24ToFloat(src, a.data(), n, swapped);
                    C::Scalar::Int24ToFloat(src, b.data(), n, swapped);
                    EXPECT_TRUE(SameBits(a.data(), b.data(), n)) << "24-bit";

                    C::Int32ToFloat(src, a.data(), n, swapped);
                    C::Scalar::Int32ToFloat(src, b.data(), n, swapped);
                    EXPECT_TRUE(SameBits(a.data(), b.data(), n)) << "32-bit";

                    std::vector<int16_t> i16a(n + 1), i16b(n + 1);
                    // Make some of the stored floats special values, in the stored byte order.
                    std::vector<float> specials = MakeFloats(n, uint32_t(n));
                    std::vector<uint8_t> fbytes(4 * n + offset);
                    // The specials are first stored as 32-bit floats in the chosen byte order, so
                    // the clamped int16 read sees NaN, infinities and out-of-range values.
                    C::FloatToFloat32(specials.data(), fbytes.data() + offset, n, swapped);
                    C::Float32ToInt16Clamped(fbytes.data() + offset, i16a.data(), n, swapped);
                    C::Scalar::Float32ToInt16Clamped(fbytes.data() + offset, i16b.data(), n, swapped);
                    EXPECT_EQ(0, std::memcmp(i16a.data(), i16b.data(), n * 2)) << "float to int16";

                    // Stored floats come back unchanged whatever the byte order.
                    C::Float32ToFloat(fbytes.data() + offset, a.data(), n, swapped);
                    EXPECT_TRUE(SameBits(a.data(), specials.data(), n)) << "float round trip";

                    // Both output buffers start zeroed and are compared whole, offset and spare
                    // bytes included. A byte written outside the n samples by one path but not the
                    // other would therefore show.
                    std::vector<uint8_t> wa(3 * n + offset + 1), wb(3 * n + offset + 1);
                    C::FloatToInt16(specials.data(), wa.data() + offset, n, swapped);
                    C::Scalar::FloatToInt16(specials.data(), wb.data() + offset, n, swapped);
                    EXPECT_EQ(0, std::memcmp(wa.data(), wb.data(), wa.size())) << "write 16-bit";

                    C::FloatToInt24(specials.data(), wa.data() + offset, n, swapped);
                    C::Scalar::FloatToInt24(specials.data(), wb.data() + offset, n, swapped);
                    EXPECT_EQ(0, std::memcmp(wa.data(), wb.data(), wa.size())) << "write 24-bit";
                }
            }
        }
}

// Reads divide by 2^15, 2^23 or 2^31, so the most negative code maps to -1 exactly. For example,
// the little-endian bytes 00 80 are -32768, and -32768 / 32768 gives -1.0.
TEST(OmSampleConversion, ReadingGivesTheDefinedValues)
{
    struct Case
    {
        const char* name;
        int width; // bytes per sample
        bool swapped;
        std::vector<uint8_t> stored;
        float expected;
    } cases[] = {
        {"16 most negative", 2, false, {0x00, 0x80}, -1.0f},
        {"16 most positive", 2, false, {0xFF, 0x7F}, 32767.0f / 32768.0f},
        {"16 minus one", 2, false, {0xFF, 0xFF}, -1.0f / 32768.0f},
        {"16 big-endian", 2, true, {0x80, 0x00}, -1.0f},
        {"16 big-endian small", 2, true, {0x00, 0x01}, 1.0f / 32768.0f},
        {"24 most positive", 3, false, {0xFF, 0xFF, 0x7F}, 8388607.0f / 8388608.0f},
        {"24 most negative", 3, false, {0x00, 0x00, 0x80}, -1.0f},
        {"24 one step", 3, false, {0x01, 0x00, 0x00}, 1.0f / 8388608.0f},
        {"24 minus one step", 3, false, {0xFF, 0xFF, 0xFF}, -1.0f / 8388608.0f},
        {"24 big-endian most positive", 3, true, {0x7F, 0xFF, 0xFF}, 8388607.0f / 8388608.0f},
        {"24 big-endian most negative", 3, true, {0x80, 0x00, 0x00}, -1.0f},
        {"32 most negative", 4, false, {0x00, 0x00, 0x00, 0x80}, -1.0f},
        {"32 big-endian half", 4, true, {0x40, 0x00, 0x00, 0x00}, 0.5f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Repeat the sample so that both the vector and the scalar part of each function see it.
        const size_t n = 21;
        std::vector<uint8_t> src;
        for (size_t i = 0; i < n; ++i)
            src.insert(src.end(), c.stored.begin(), c.stored.end());
        std::vector<float> out(n);
        if (c.width == 2)
            C::Int16ToFloat(src.data(), out.data(), n, c.swapped);
        else if (c.width == 3)
            C::Int24ToFloat(src.data(), out.data(), n, c.swapped);
        else
            C::Int32ToFloat(src.data(), out.data(), n, c.swapped);
        for (size_t i = 0; i < n; ++i)
            ASSERT_EQ(out[i], c.expected) << "sample " << i;
    }
}

// Each byte becomes (x - 128) / 128: 0 gives -1, 128 gives 0, and 255 gives 127/128.
TEST(OmSampleConversion, UnsignedEightBitIsCentredOn128)
{
    const uint8_t src[] = {0, 64, 128, 192, 255};
    const float expected[] = {-1.0f, -0.5f, 0.0f, 0.5f, 127.0f / 128.0f};
    float out[5];
    C::Int8UnsignedToFloat(src, out, 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(out[i], expected[i]) << i;
}

TEST(OmSampleConversion, ReadingAsInt16)
{
    // 24-bit keeps the two most significant bytes.
    const uint8_t le24[] = {0xAB, 0x34, 0x12, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F};
    const uint8_t be24[] = {0x12, 0x34, 0xAB, 0x80, 0x00, 0x00, 0x7F, 0xFF, 0xFF};
    const int16_t expected24[] = {0x1234, -32768, 32767};
    int16_t out[3];
    C::Int24ToInt16(le24, out, 3, false);
    EXPECT_EQ(0, std::memcmp(out, expected24, sizeof out));
    C::Int24ToInt16(be24, out, 3, true);
    EXPECT_EQ(0, std::memcmp(out, expected24, sizeof out));

    // Floats are limited to [-1, 1], scaled by 32767 and truncated.
    struct Case
    {
        float x;
        int16_t expected;
    } cases[] = {{1.5f, 32767},
                 {-1.5f, -32767},
                 {1.0f, 32767},
                 {-1.0f, -32767},
                 {0.5f, 16383},
                 {-0.5f, -16383},
                 {0.0f, 0},
                 {1e-6f, 0},
                 {-1e-6f, 0},
                 {1e30f, 32767},
                 {std::numeric_limits<float>::quiet_NaN(), 0},
                 {-std::numeric_limits<float>::infinity(), -32767}};
    for (bool swapped : {false, true})
    {
        for (const Case& c : cases)
        {
            // Nineteen copies make the conversion run both its block part and its tail.
            std::vector<float> f(19, c.x);
            std::vector<uint8_t> stored(4 * f.size());
            C::FloatToFloat32(f.data(), stored.data(), f.size(), swapped);
            std::vector<int16_t> r(f.size());
            C::Float32ToInt16Clamped(stored.data(), r.data(), f.size(), swapped);
            for (int16_t v : r)
                ASSERT_EQ(v, c.expected) << "x=" << c.x << " swapped=" << swapped;
        }
    }
}

// Writes multiply by 32767 or 8388607 and then limit to the signed range, which is why -1 gives
// -32767 while -2 (scaled to -65534) reaches -32768. In 24-bit, 0.5 gives 4194303.5, which
// truncates to 4194303.
TEST(OmSampleConversion, WritingLimitsAndTruncates)
{
    struct Case
    {
        float x;
        int32_t expected16;
        int32_t expected24;
    } cases[] = {
        {1.0f, 32767, 8388607},
        {-1.0f, -32767, -8388607},
        {2.0f, 32767, 8388607},
        {-2.0f, -32768, -8388608},
        {0.5f, 16383, 4194303},
        {-0.5f, -16383, -4194303},
        {0.0f, 0, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0, 0},
        {std::numeric_limits<float>::infinity(), 32767, 8388607},
        {-std::numeric_limits<float>::infinity(), -32768, -8388608},
    };
    for (const Case& c : cases)
    {
        for (bool swapped : {false, true})
        {
            SCOPED_TRACE(testing::Message() << "x=" << c.x << " swapped=" << swapped);
            const size_t n = 19;
            std::vector<float> f(n, c.x);
            // One buffer sized for 24-bit output serves both widths; the 16-bit check reads only
            // its first 2n bytes.
            std::vector<uint8_t> out(3 * n);
            C::FloatToInt16(f.data(), out.data(), n, swapped);
            for (size_t i = 0; i < n; ++i)
            {
                const uint8_t* p = out.data() + 2 * i;
                // Rebuilds the signed 16-bit value from the stored bytes in the order that was
                // written.
                int32_t v = swapped ? int16_t((p[0] << 8) | p[1]) : int16_t(p[0] | (p[1] << 8));
                ASSERT_EQ(v, c.expected16) << i;
            }
            C::FloatToInt24(f.data(), out.data(), n, swapped);
            for (size_t i = 0; i < n; ++i)
            {
                const uint8_t* p = out.data() + 3 * i;
                uint32_t u = swapped ? (p[0] << 16) | (p[1] << 8) | p[2] : p[0] | (p[1] << 8) | (p[2] << 16);
                // Shifting the 24-bit value to the top of 32 bits and back sign-extends it, so
                // 0x800000 reads as -8388608.
                int32_t v = int32_t(u << 8) >> 8;
                ASSERT_EQ(v, c.expected24) << i;
            }
        }
    }
    // Byte layout of a full-scale 24-bit sample in both orders.
    float one = 1.0f;
    uint8_t b[3];
    C::FloatToInt24(&one, b, 1, true);
    EXPECT_EQ(b[0], 0x7F);
    EXPECT_EQ(b[1], 0xFF);
    EXPECT_EQ(b[2], 0xFF);
    C::FloatToInt24(&one, b, 1, false);
    EXPECT_EQ(b[0], 0xFF);
    EXPECT_EQ(b[1], 0xFF);
    EXPECT_EQ(b[2], 0x7F);
}

TEST(OmSampleConversion, StoredInt16AndFloatByteOrder)
{
    const int16_t s[] = {0x1234, -2};
    uint8_t out[4];
    // -2 is 0xFFFE, so big-endian storage gives FF FE after 12 34.
    C::Int16ToStored16(s, out, 2, true);
    const uint8_t be[] = {0x12, 0x34, 0xFF, 0xFE};
    EXPECT_EQ(0, std::memcmp(out, be, 4));
    C::Int16ToStored16(s, out, 2, false);
    const uint8_t le[] = {0x34, 0x12, 0xFE, 0xFF};
    EXPECT_EQ(0, std::memcmp(out, le, 4));
    int16_t back[2];
    // Reading the big-endian bytes back must give the original samples.
    C::Int16ToInt16(be, back, 2, true);
    EXPECT_EQ(0, std::memcmp(back, s, 4));

    float f = 1.0f; // 0x3F800000
    uint8_t fb[4];
    C::FloatToFloat32(&f, fb, 1, true);
    const uint8_t fbe[] = {0x3F, 0x80, 0x00, 0x00};
    EXPECT_EQ(0, std::memcmp(fb, fbe, 4));
}
