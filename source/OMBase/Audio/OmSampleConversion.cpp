/*
 * Converts blocks of audio samples between their stored byte layouts and host float or 16-bit
 * integers, choosing at run time among AVX2, SSSE3, SSE2 and scalar code. A process-wide atomic
 * holds the widest vector unit allowed; it starts at the widest the processor reports and
 * LimitVectorUnit can lower it. Each public conversion runs the widest allowed kernel over a
 * prefix of the samples, then lets narrower kernels continue from the returned index, and the
 * Scalar functions finish the remainder. Each kernel keeps the scalar rules for sign extension,
 * byte order, NaN, limiting and truncation, so the split point never changes a result.
 */
#include "OmSampleConversion.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#define OM_SAMPLE_SSE2 1
#if defined(__GNUC__) || defined(__clang__)
#define OM_SAMPLE_SSSE3 1
#define OM_TARGET_SSSE3 __attribute__((target("ssse3")))
#define OM_SAMPLE_AVX2 1
#define OM_TARGET_AVX2 __attribute__((target("avx2")))
#endif
#endif

namespace OmSampleConversion
{
namespace
{
// Every read scale is a power of two, so the multiply is an exact division and the vector and
// scalar paths agree bit for bit.
constexpr float kScale16 = 1.0f / 32768.0f;      // 2^-15
constexpr float kScale24 = 1.0f / 8388608.0f;    // 2^-23
constexpr float kScale32 = 1.0f / 2147483648.0f; // 2^-31
constexpr float kScale8 = 1.0f / 128.0f;         // 2^-7

// When swapped, the first byte is the most significant; otherwise the first is the least
// significant.
inline uint16_t Load16(const uint8_t* p, bool swapped)
{
    return swapped ? uint16_t((p[0] << 8) | p[1]) : uint16_t(p[0] | (p[1] << 8));
}

inline uint32_t Load32(const uint8_t* p, bool swapped)
{
    if (swapped)
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Example, unswapped bytes 00 00 80 give b2 = 0x80, the word 0x80000000, and after the shift
// -8388608, the most negative 24-bit value.
inline int32_t Load24(const uint8_t* p, bool swapped)
{
    uint32_t b0 = swapped ? p[2] : p[0];
    uint32_t b1 = p[1];
    uint32_t b2 = swapped ? p[0] : p[2];
    // Put the three bytes at the top of a 32-bit word and shift back to extend the sign.
    return int32_t((b2 << 24) | (b1 << 16) | (b0 << 8)) >> 8;
}

// The memcpy reinterprets the loaded bits as an IEEE float without aliasing through a pointer
// cast.
inline float LoadFloat(const uint8_t* p, bool swapped)
{
    uint32_t u = Load32(p, swapped);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// Only the low 16 bits of v are kept; callers pass values already limited to the 16-bit range.
inline void Store16(uint8_t* p, int32_t v, bool swapped)
{
    uint16_t u = uint16_t(v);
    if (swapped)
    {
        p[0] = uint8_t(u >> 8);
        p[1] = uint8_t(u);
    }
    else
    {
        p[0] = uint8_t(u);
        p[1] = uint8_t(u >> 8);
    }
}

inline void Store24(uint8_t* p, int32_t v, bool swapped)
{
    uint32_t u = uint32_t(v);
    if (swapped)
    {
        p[0] = uint8_t(u >> 16);
        p[1] = uint8_t(u >> 8);
        p[2] = uint8_t(u);
    }
    else
    {
        p[0] = uint8_t(u);
        p[1] = uint8_t(u >> 8);
        p[2] = uint8_t(u >> 16);
    }
}

// x * scale in single precision, limited to [lo, hi] and truncated toward zero; NaN gives 0.
inline int32_t ScaleLimitTruncate(float x, float scale, float lo, float hi)
{
    // Example: x = 1.5 with scale 32767 gives 49150.5, limited to 32767; x = -1 gives -32767, so
    // -32768 is reached only below -1.
    float v = x * scale;
    // Only NaN compares unequal to itself; it would otherwise pass both limits and convert to an
    // undefined integer.
    if (v != v)
        return 0;
    if (v > hi)
        v = hi;
    if (v < lo)
        v = lo;
    return int32_t(v);
}

#if defined(OM_SAMPLE_SSE2)
// Shifting each 16-bit lane left and right by 8 and merging swaps its two bytes.
inline __m128i Swap16x8(__m128i x)
{
    return _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
}

// Swapping the bytes within each half and then the halves reverses all four bytes of each 32-bit
// lane.
inline __m128i Swap32x4(__m128i x)
{
    x = Swap16x8(x);
    return _mm_or_si128(_mm_slli_epi32(x, 16), _mm_srli_epi32(x, 16));
}

// v * scale limited to [lo, hi] and truncated; NaN lanes become 0 first.
inline __m128i ScaleLimitTruncate4(__m128 x, __m128 scale, __m128 lo, __m128 hi)
{
    __m128 v = _mm_mul_ps(x, scale);
    // The ordered-compare mask is all ones except in NaN lanes, so the AND turns those lanes into
    // +0 before min and max, as the scalar NaN check does.
    v = _mm_and_ps(v, _mm_cmpord_ps(v, v));
    v = _mm_min_ps(_mm_max_ps(v, lo), hi);
    return _mm_cvttps_epi32(v);
}
#endif

// Asks the processor at run time, widest first; SSE2 is assumed whenever the build targets it,
// since that is a compile-time guarantee.
VectorUnit WidestUnit()
{
#if defined(OM_SAMPLE_AVX2)
    if (__builtin_cpu_supports("avx2"))
        return VectorUnit::Avx2;
#endif
#if defined(OM_SAMPLE_SSSE3)
    if (__builtin_cpu_supports("ssse3"))
        return VectorUnit::Ssse3;
#endif
#if defined(OM_SAMPLE_SSE2)
    return VectorUnit::Sse2;
#else
    return VectorUnit::None;
#endif
}

std::atomic<int>& UnitInUse()
{
    // Initialized once, on first use, from the processor check; the atomic lets LimitVectorUnit
    // change it while other threads convert.
    static std::atomic<int> s_unit{int(WidestUnit())};
    return s_unit;
}

inline bool Uses(VectorUnit unit)
{
    // Relies on the enum order None < Sse2 < Ssse3 < Avx2: allowing a wider unit also allows every
    // narrower one.
    return UnitInUse().load(std::memory_order_relaxed) >= int(unit);
}

#if defined(OM_SAMPLE_SSSE3)

// Four 24-bit samples from 16 loaded bytes (only the first 12 are used).
OM_TARGET_SSSE3 size_t Int24ToFloatSsse3(const uint8_t* src, float* dst, size_t count, bool swapped)
{
    // Index -1 yields a zero byte, so each sample's three bytes fill the top of a 32-bit lane
    // above a zero low byte, ready for the arithmetic shift that extends the sign.
    const __m128i shuffle = swapped ? _mm_setr_epi8(-1, 2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9)
                                    : _mm_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
    const __m128 scale = _mm_set1_ps(kScale24);
    size_t i = 0;
    // A 16-byte load needs 16 readable bytes: at least six samples must remain.
    for (; i + 8 <= count; i += 4)
    {
        // Example: count = 10 runs one step (0 + 8 <= 10), stops at i = 4 because 12 > 10, and
        // leaves six samples for the scalar tail.
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * i));
        __m128i v = _mm_srai_epi32(_mm_shuffle_epi8(b, shuffle), 8);
        _mm_storeu_ps(dst + i, _mm_mul_ps(_mm_cvtepi32_ps(v), scale));
    }
    return i;
}

OM_TARGET_SSSE3 size_t FloatToInt24Ssse3(const float* src, uint8_t* dst, size_t count, bool swapped)
{
    // Takes the low three bytes of each 32-bit result in file order; the last four output bytes
    // are zero.
    const __m128i shuffle = swapped ? _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1)
                                    : _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m128 scale = _mm_set1_ps(8388607.0f);
    const __m128 lo = _mm_set1_ps(-8388608.0f);
    const __m128 hi = _mm_set1_ps(8388607.0f);
    size_t i = 0;
    // Each step stores 16 bytes of which 12 are samples: at least six samples must remain.
    for (; i + 8 <= count; i += 4)
    {
        __m128i v = ScaleLimitTruncate4(_mm_loadu_ps(src + i), scale, lo, hi);
        // The four zero bytes after the 12 sample bytes are overwritten by the next step or by the
        // scalar tail, which starts exactly at dst + 3 * i.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * i), _mm_shuffle_epi8(v, shuffle));
    }
    return i;
}
#endif

#if defined(OM_SAMPLE_AVX2)
// Every kernel converts a prefix of the samples and returns its length; the caller finishes
// the rest with a narrower unit.

// Reverses the bytes of each 16-bit (or, with the 32-bit mask, 32-bit) lane.
OM_TARGET_AVX2 inline __m256i ByteSwap16x16(__m256i x)
{
    const __m256i mask = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5,
                                          4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    return _mm256_shuffle_epi8(x, mask);
}

OM_TARGET_AVX2 size_t Int16ToFloatAvx2(const uint8_t* src, float* dst, size_t count, bool swapped)
{
    const __m256 scale = _mm256_set1_ps(kScale16);
    size_t i = 0;
    for (; i + 16 <= count; i += 16)
    {
        // Sixteen 16-bit samples fill exactly one 32-byte load, so the loop never reads past the
        // last sample.
        __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2 * i));
        if (swapped)
            x = ByteSwap16x16(x);
        // Each 128-bit half is sign-extended into eight 32-bit integers before conversion, which
        // keeps the samples in order.
        const __m256i lo = _mm256_cvtepi16_epi32(_mm256_castsi256_si128(x));
        const __m256i hi = _mm256_cvtepi16_epi32(_mm256_extracti128_si256(x, 1));
        _mm256_storeu_ps(dst + i, _mm256_mul_ps(_mm256_cvtepi32_ps(lo), scale));
        _mm256_storeu_ps(dst + i + 8, _mm256_mul_ps(_mm256_cvtepi32_ps(hi), scale));
    }
    return i;
}

OM_TARGET_AVX2 size_t Int24ToFloatAvx2(const uint8_t* src, float* dst, size_t count, bool swapped)
{
    // Eight samples are 24 bytes: the dwords 0-2 go to the low lane and 3-5 to the high lane,
    // where the byte shuffle puts each sample at the top of a 32-bit lane.
    const __m256i spread = _mm256_setr_epi32(0, 1, 2, 0, 3, 4, 5, 0);
    // The same per-lane layout as the SSSE3 kernel, repeated for both 128-bit lanes after the
    // dword spread.
    const __m256i shuffle = swapped ? _mm256_setr_epi8(-1, 2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9,
                                                       -1, 2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9)
                                    : _mm256_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11,
                                                       -1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
    const __m256 scale = _mm256_set1_ps(kScale24);
    size_t i = 0;
    // A 32-byte load needs 32 readable bytes: at least eleven samples must remain.
    for (; i + 11 <= count; i += 8)
    {
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 3 * i));
        // After the permutation each lane holds 12 sample bytes plus one unused dword, because the
        // byte shuffle cannot cross the 128-bit lanes.
        b = _mm256_permutevar8x32_epi32(b, spread);
        const __m256i v = _mm256_srai_epi32(_mm256_shuffle_epi8(b, shuffle), 8);
        _mm256_storeu_ps(dst + i, _mm256_mul_ps(_mm256_cvtepi32_ps(v), scale));
    }
    return i;
}

// v * scale limited to [lo, hi] and truncated; NaN lanes become 0 first.
OM_TARGET_AVX2 inline __m256i ScaleLimitTruncate8(__m256 x, __m256 scale, __m256 lo, __m256 hi)
{
    __m256 v = _mm256_mul_ps(x, scale);
    // Zeroes NaN lanes before limiting, so their result is 0 as in the scalar definition.
    v = _mm256_and_ps(v, _mm256_cmp_ps(v, v, _CMP_ORD_Q));
    v = _mm256_min_ps(_mm256_max_ps(v, lo), hi);
    return _mm256_cvttps_epi32(v);
}

OM_TARGET_AVX2 size_t FloatToInt16Avx2(const float* src, uint8_t* dst, size_t count, bool swapped)
{
    const __m256 scale = _mm256_set1_ps(32767.0f);
    const __m256 lo = _mm256_set1_ps(-32768.0f);
    const __m256 hi = _mm256_set1_ps(32767.0f);
    size_t i = 0;
    for (; i + 16 <= count; i += 16)
    {
        const __m256i a = ScaleLimitTruncate8(_mm256_loadu_ps(src + i), scale, lo, hi);
        const __m256i b = ScaleLimitTruncate8(_mm256_loadu_ps(src + i + 8), scale, lo, hi);
        // The pack works per 128-bit lane; the permutation puts the samples back in order.
        __m256i v = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
        // After the permutation v holds a0..a7 then b0..b7, the file order, so the byte swap acts
        // on samples already in place.
        if (swapped)
            v = ByteSwap16x16(v);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 2 * i), v);
    }
    return i;
}

OM_TARGET_AVX2 size_t FloatToInt24Avx2(const float* src, uint8_t* dst, size_t count, bool swapped)
{
    const __m256i shuffle = swapped
                                ? _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2,
                                                   1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1)
                                : _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0,
                                                   1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    // The 12 bytes of each lane are joined into 24 contiguous bytes.
    const __m256i gather = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    const __m256 scale = _mm256_set1_ps(8388607.0f);
    const __m256 lo = _mm256_set1_ps(-8388608.0f);
    const __m256 hi = _mm256_set1_ps(8388607.0f);
    size_t i = 0;
    for (; i + 8 <= count; i += 8)
    {
        // Eight floats become 24 stored bytes per step, so i + 8 <= count is enough and no byte
        // past the samples is written.
        const __m256i v = ScaleLimitTruncate8(_mm256_loadu_ps(src + i), scale, lo, hi);
        const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, shuffle), gather);
        // Exactly 24 bytes are stored, so nothing past the samples is touched.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * i), _mm256_castsi256_si128(packed));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 3 * i + 16), _mm256_extracti128_si256(packed, 1));
    }
    return i;
}
#endif
} // namespace

VectorUnit GetVectorUnit()
{
    return VectorUnit(UnitInUse().load(std::memory_order_relaxed));
}

VectorUnit LimitVectorUnit(VectorUnit unit)
{
    // Example: asking for Avx2 on a processor that reports only SSSE3 stores and returns Ssse3; a
    // later call may raise it back to the widest again.
    const VectorUnit used = std::min(unit, WidestUnit());
    UnitInUse().store(int(used), std::memory_order_relaxed);
    return used;
}

namespace Scalar
{
void Int8UnsignedToFloat(const uint8_t* src, float* dst, size_t count)
{
    // Unsigned 8-bit samples centre on 128: byte 0 gives -1.0, 128 gives 0.0, 255 gives 127/128.
    for (size_t i = 0; i < count; ++i)
        dst[i] = float(int32_t(src[i]) - 128) * kScale8;
}

void Int16ToFloat(const uint8_t* src, float* dst, size_t count, bool swapped)
{
    for (size_t i = 0; i < count; ++i)
        dst[i] = float(int16_t(Load16(src + 2 * i, swapped))) * kScale16;
}

void Int24ToFloat(const uint8_t* src, float* dst, size_t count, bool swapped)
{
    for (size_t i = 0; i < count; ++i)
        dst[i] = float(Load24(src + 3 * i, swapped)) * kScale24;
}

void Int32ToFloat(const uint8_t* src, float* dst, size_t count, bool swapped)
{
    for (size_t i = 0; i < count; ++i)
        dst[i] = float(int32_t(Load32(src + 4 * i, swapped))) * kScale32;
}

void Float32ToInt16Clamped(const uint8_t* src, int16_t* dst, size_t count, bool swapped)
{
    for (size_t i = 0; i < count; ++i)
    {
        float x = LoadFloat(src + 4 * i, swapped);
        // The clamp applies to the float before scaling, unlike FloatToInt16, which scales first
        // and then limits.
        if (x != x)
            x = 0.0f;
        if (x > 1.0f)
            x = 1.0f;
        if (x < -1.0f)
            x = -1.0f;
        // The conversion truncates toward zero: 0.5 gives 16383, and -1.0 gives -32767, never
        // -32768.
        dst[i] = int16_t(x * 32767.0f);
    }
}

void FloatToInt16(const float* src, uint8_t* dst, size_t count, bool swapped)
{
    for (size_t i = 0; i < count; ++i)
        Store16(dst + 2 * i, ScaleLimitTruncate(src[i], 32767.0f, -32768.0f, 32767.0f), swapped);
}

void FloatToInt24(const float* src, uint8_t* dst, size_t count, bool swapped)
{
    for (size_t i = 0; i < count; ++i)
        Store24(dst + 3 * i, ScaleLimitTruncate(src[i], 8388607.0f, -8388608.0f, 8388607.0f), swapped);
}
} // namespace Scalar

void Int8UnsignedToFloat(const uint8_t* src, float* dst, size_t count)
{
    Scalar::Int8UnsignedToFloat(src, dst, count);
}

void Int16ToFloat(const uint8_t* src, float* dst, size_t count, bool swapped)
{
    size_t i = 0;
#if defined(OM_SAMPLE_AVX2)
    // The AVX2 kernel returns the samples it converted, at most 15 short of count, and the SSE2
    // loop continues from there.
    if (Uses(VectorUnit::Avx2))
        i = Int16ToFloatAvx2(src, dst, count, swapped);
#endif
#if defined(OM_SAMPLE_SSE2)
    const __m128 scale = _mm_set1_ps(kScale16);
    // The Uses check sits in the loop condition, so i stays 0 past this loop when the unit is
    // limited to None.
    for (; Uses(VectorUnit::Sse2) && i + 8 <= count; i += 8)
    {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i));
        if (swapped)
            x = Swap16x8(x);
        // Unpacking x with itself places each sample in the high half of a 32-bit lane; the
        // arithmetic shift by 16 brings it down, sign-extended.
        __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16);
        __m128i hi = _mm_srai_epi32(_mm_unpackhi_epi16(x, x), 16);
        _mm_storeu_ps(dst + i, _mm_mul_ps(_mm_cvtepi32_ps(lo), scale));
        _mm_storeu_ps(dst + i + 4, _mm_mul_ps(_mm_cvtepi32_ps(hi), scale));
    }
#endif
    Scalar::Int16ToFloat(src + 2 * i, dst + i, count - i, swapped);
}

void Int24ToFloat(const uint8_t* src, float* dst, size_t count, bool swapped)
{
    size_t i = 0;
#if defined(OM_SAMPLE_AVX2)
    if (Uses(VectorUnit::Avx2))
        i = Int24ToFloatAvx2(src, dst, count, swapped);
#endif
#if defined(OM_SAMPLE_SSSE3)
    // Example: count = 20 lets AVX2 convert 16 (it stops when 16 + 11 > 20); SSSE3 then gets 4,
    // converts none, and the scalar code does the last 4.
    if (Uses(VectorUnit::Ssse3))
        i += Int24ToFloatSsse3(src + 3 * i, dst + i, count - i, swapped);
#endif
    Scalar::Int24ToFloat(src + 3 * i, dst + i, count - i, swapped);
}

void Int32ToFloat(const uint8_t* src, float* dst, size_t count, bool swapped)
{
    size_t i = 0;
#if defined(OM_SAMPLE_SSE2)
    const __m128 scale = _mm_set1_ps(kScale32);
    // Four 32-bit samples per 16-byte load; the integer-to-float conversion rounds as the scalar
    // cast does, so the power-of-two scale keeps both paths equal.
    for (; Uses(VectorUnit::Sse2) && i + 4 <= count; i += 4)
    {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i));
        if (swapped)
            x = Swap32x4(x);
        _mm_storeu_ps(dst + i, _mm_mul_ps(_mm_cvtepi32_ps(x), scale));
    }
#endif
    Scalar::Int32ToFloat(src + 4 * i, dst + i, count - i, swapped);
}

void Float32ToFloat(const uint8_t* src, float* dst, size_t count, bool swapped)
{
    // Returning early keeps memcpy from being called with pointers that may be null when count is
    // zero.
    if (count == 0)
        return;
    if (!swapped)
    {
        // Unswapped stored floats are copied byte for byte as the host float layout.
        std::memcpy(dst, src, count * 4);
        return;
    }
    size_t i = 0;
#if defined(OM_SAMPLE_SSE2)
    for (; Uses(VectorUnit::Sse2) && i + 4 <= count; i += 4)
    {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), Swap32x4(x));
    }
#endif
    for (; i < count; ++i)
        dst[i] = LoadFloat(src + 4 * i, true);
}

bool StoredToFloat(const uint8_t* src, float* dst, size_t count, uint32_t bits, bool isFloat, bool swapped)
{
    // Only 16, 24 and 32 bits are handled here; 8-bit samples are unsigned, take no byte order,
    // and go through Int8UnsignedToFloat instead.
    switch (bits)
    {
    case 16:
        Int16ToFloat(src, dst, count, swapped);
        return true;
    case 24:
        Int24ToFloat(src, dst, count, swapped);
        return true;
    case 32:
        if (isFloat)
            Float32ToFloat(src, dst, count, swapped);
        else
            Int32ToFloat(src, dst, count, swapped);
        return true;
    default:
        return false;
    }
}

void Int16ToInt16(const uint8_t* src, int16_t* dst, size_t count, bool swapped)
{
    if (count == 0)
        return;
    if (!swapped)
    {
        // memmove rather than memcpy, so the source and destination may overlap.
        std::memmove(dst, src, count * 2);
        return;
    }
    for (size_t i = 0; i < count; ++i)
        dst[i] = int16_t(Load16(src + 2 * i, true));
}

void Int24ToInt16(const uint8_t* src, int16_t* dst, size_t count, bool swapped)
{
    // The two most significant bytes of each sample, the least significant byte dropped.
    for (size_t i = 0; i < count; ++i)
    {
        const uint8_t* p = src + 3 * i;
        // Example, unswapped bytes 34 12 80: the top two are 12 and 80, giving 0x8012, which is
        // -32750.
        dst[i] = swapped ? int16_t(uint16_t((p[0] << 8) | p[1])) : int16_t(uint16_t(p[1] | (p[2] << 8)));
    }
}

// Unswapped, the two most significant bytes of a 32-bit sample are at offsets 2 and 3; swapped,
// they are at 0 and 1, read in that order by Load16.
void Int32ToInt16(const uint8_t* src, int16_t* dst, size_t count, bool swapped)
{
    // The two most significant bytes of each sample, the other two dropped.
    for (size_t i = 0; i < count; ++i)
        dst[i] = int16_t(Load16(src + 4 * i + (swapped ? 0 : 2), swapped));
}

void Float32ToInt16Clamped(const uint8_t* src, int16_t* dst, size_t count, bool swapped)
{
    size_t i = 0;
#if defined(OM_SAMPLE_SSE2)
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 minusOne = _mm_set1_ps(-1.0f);
    const __m128 scale = _mm_set1_ps(32767.0f);
    for (; Uses(VectorUnit::Sse2) && i + 8 <= count; i += 8)
    {
        __m128i r[2];
        for (int k = 0; k < 2; ++k)
        {
            __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * (i + 4 * k)));
            if (swapped)
                u = Swap32x4(u);
            __m128 x = _mm_castsi128_ps(u);
            // NaN lanes become 0 before the clamp, as the scalar definition does.
            x = _mm_and_ps(x, _mm_cmpord_ps(x, x));
            x = _mm_min_ps(_mm_max_ps(x, minusOne), one);
            // Clamping to [-1, 1] before scaling keeps every product within ±32767, so the
            // saturating pack never has to limit anything.
            r[k] = _mm_cvttps_epi32(_mm_mul_ps(x, scale));
        }
        // The 128-bit pack keeps r[0] then r[1] in order, so no permutation is needed, unlike the
        // AVX2 pack.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packs_epi32(r[0], r[1]));
    }
#endif
    Scalar::Float32ToInt16Clamped(src + 4 * i, dst + i, count - i, swapped);
}

void FloatToInt16(const float* src, uint8_t* dst, size_t count, bool swapped)
{
    size_t i = 0;
#if defined(OM_SAMPLE_AVX2)
    if (Uses(VectorUnit::Avx2))
        i = FloatToInt16Avx2(src, dst, count, swapped);
#endif
#if defined(OM_SAMPLE_SSE2)
    const __m128 scale = _mm_set1_ps(32767.0f);
    const __m128 lo = _mm_set1_ps(-32768.0f);
    const __m128 hi = _mm_set1_ps(32767.0f);
    for (; Uses(VectorUnit::Sse2) && i + 8 <= count; i += 8)
    {
        __m128i a = ScaleLimitTruncate4(_mm_loadu_ps(src + i), scale, lo, hi);
        __m128i b = ScaleLimitTruncate4(_mm_loadu_ps(src + i + 4), scale, lo, hi);
        // Values are already limited to the 16-bit range, so the saturating pack only narrows; a
        // holds samples 0-3 and b holds 4-7.
        __m128i v = _mm_packs_epi32(a, b);
        if (swapped)
            v = Swap16x8(v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i), v);
    }
#endif
    // The scalar code finishes the last zero to seven samples, or all of them when no vector unit
    // is allowed.
    Scalar::FloatToInt16(src + i, dst + 2 * i, count - i, swapped);
}

void FloatToInt24(const float* src, uint8_t* dst, size_t count, bool swapped)
{
    size_t i = 0;
#if defined(OM_SAMPLE_AVX2)
    if (Uses(VectorUnit::Avx2))
        i = FloatToInt24Avx2(src, dst, count, swapped);
#endif
#if defined(OM_SAMPLE_SSSE3)
    // Runs after AVX2 on what it left over, and alone when the unit is limited to Ssse3.
    if (Uses(VectorUnit::Ssse3))
        i += FloatToInt24Ssse3(src + i, dst + 3 * i, count - i, swapped);
#endif
    Scalar::FloatToInt24(src + i, dst + 3 * i, count - i, swapped);
}

void FloatToFloat32(const float* src, uint8_t* dst, size_t count, bool swapped)
{
    if (count == 0)
        return;
    if (!swapped)
    {
        std::memcpy(dst, src, count * 4);
        return;
    }
    size_t i = 0;
#if defined(OM_SAMPLE_SSE2)
    for (; Uses(VectorUnit::Sse2) && i + 4 <= count; i += 4)
    {
        __m128i x = _mm_castps_si128(_mm_loadu_ps(src + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i), Swap32x4(x));
    }
#endif
    for (; i < count; ++i)
    {
        // The float's bit pattern is written most significant byte first, the swapped layout.
        uint32_t u;
        std::memcpy(&u, src + i, 4);
        uint8_t* p = dst + 4 * i;
        p[0] = uint8_t(u >> 24);
        p[1] = uint8_t(u >> 16);
        p[2] = uint8_t(u >> 8);
        p[3] = uint8_t(u);
    }
}

void Int16ToStored16(const int16_t* src, uint8_t* dst, size_t count, bool swapped)
{
    if (count == 0)
        return;
    if (!swapped)
    {
        std::memcpy(dst, src, count * 2);
        return;
    }
    // Store16 with swapped set writes the high byte first.
    for (size_t i = 0; i < count; ++i)
        Store16(dst + 2 * i, src[i], true);
}
} // namespace OmSampleConversion
