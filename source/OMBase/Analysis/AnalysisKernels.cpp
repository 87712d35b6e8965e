/*
 * These are single-precision loops behind the spectrum analysis: window filling, a rotation
 * recurrence and table, power spectra, peak holding, bin power and positive spectral flux.
 * RotationTable records the sequence of factors that PowerSpectrumScalar produces by advancing a
 * Rotation inline. PeakHoldPower reads that table instead, so both see identical factors. Each
 * SSE2 loop processes four bins at a time with the same operation order as its scalar twin, and
 * leaves the remaining bins to scalar code.
 */
#include "AnalysisKernels.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
// This is defined only when the compiler targets SSE2; otherwise every vector entry point forwards
// to its scalar twin.
#define OMBASE_ANALYSIS_SSE2 1
#endif

namespace OmAnalysisKernels
{
namespace
{
// 2 pi and pi as the single-precision values the windows and the rotation start from.
constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;

// When value is NaN the comparison is false and held is kept; a NaN held is also kept, because
// held < value is then false.
inline float MaxKeep(float held, float value)
{
    // The held value wins ties and comparisons with NaN, as std::max(held, value) decides.
    return held < value ? value : held;
}
} // namespace

void FillWindow(int shape, uint32_t n, std::vector<float>& window)
{
    // The window is reset to n zeros first, so an unknown shape, or a triangle too short to fill,
    // leaves zeros.
    window.assign(n, 0.0f);
    switch (shape)
    {
    case kWindowTriangular:
    {
        if (n <= 1)
            return;
        // With an odd n the last value stays 0. For n = 5, half is 2, giving 0, 0.5, 1, 0.5 and a
        // trailing 0.
        const uint32_t half = n / 2;
        for (uint32_t i = 0; i < half; ++i)
        {
            const float rise = float(i) / float(half);
            window[i] = rise;
            window[i + half] = 1.0f - rise;
        }
        return;
    }
    case kWindowHamming:
    case kWindowHann:
    {
        // The step is computed once, as a float, so every value comes from the same angle
        // arithmetic. A one-value window has no step; its single value is the one at angle 0.
        const float step = n > 1 ? kTwoPi / float(n - 1) : 0.0f;
        for (uint32_t i = 0; i < n; ++i)
        {
            const float c = std::cos(float(i) * step);
            window[i] = shape == kWindowHamming ? 0.53836f - 0.46164f * c : 0.5f * (1.0f - c);
        }
        return;
    }
    default:
        return;
    }
}

namespace
{
// Holds the current factor (wr, wi) and the step (wpr, wpi). wpr = -2 sin^2(theta/2) equals cos
// theta - 1 and wpi = sin theta, so the start is (cos theta, sin theta). Each Advance multiplies
// by (1 + wpr, wpi), turning the angle by another theta = pi / n. For n = 4 the start is about
// (0.7071, 0.7071).
struct Rotation
{
    float wr, wi, wpr, wpi;

    explicit Rotation(uint32_t n)
    {
        const float theta = kPi / float(n);
        const float s = std::sin(theta / 2.0f);
        wpr = -2.0f * s * s;
        wpi = std::sin(theta);
        wr = 1.0f + wpr;
        wi = wpi;
    }
    void Advance()
    {
        // The old wr is kept because the update of wi needs its value from before this step.
        const float r = wr;
        wr = wr + (wr * wpr - wi * wpi);
        wi = wi + (wi * wpr + r * wpi);
    }
};
} // namespace

void RotationTable(uint32_t n, std::vector<float>& wr, std::vector<float>& wi)
{
    // There is one entry per bin 1 to n/2 - 1, so n = 8 gives 3 entries and n of 0 or 1 gives
    // none. The early return for n = 0 avoids building a rotation from pi / 0.
    const uint32_t count = n / 2 > 0 ? n / 2 - 1 : 0;
    wr.assign(count, 0.0f);
    wi.assign(count, 0.0f);
    if (n == 0)
        return;
    Rotation rot(n);
    for (uint32_t i = 0; i < count; ++i)
    {
        // Entry i is stored before the advance, so entry 0 holds angle theta, the factor for bin
        // 1.
        wr[i] = rot.wr;
        wi[i] = rot.wi;
        rot.Advance();
    }
}

void PowerSpectrumScalar(const float* bins, uint32_t n, float* power)
{
    if (n < 2)
        return;
    Rotation rot(n);
    // Each step handles bin i and its mirror n - i with the same rotation. For n = 8, i runs 1 to
    // 3 and writes power[1..3] and power[7..5]; power[0] and power[4] follow the loop.
    for (uint32_t i = 1; i < n / 2; ++i)
    {
        const float a = bins[2 * i], b = bins[2 * i + 1];
        const float c = bins[2 * (n - i)], d = bins[2 * (n - i) + 1];
        const float e = -0.5f * (a - c);
        const float f = 0.5f * (b - d);
        const float s = 0.5f * (b + d);
        const float r = 0.5f * (a + c);
        const float g = e * rot.wr + f + s * rot.wi;
        const float h = s * rot.wr + r - e * rot.wi;
        power[i] = g * g + h * h;
        const float g2 = e * rot.wr - f + s * rot.wi;
        const float h2 = r - s * rot.wr + e * rot.wi;
        power[n - i] = g2 * g2 + h2 * h2;
        rot.Advance();
    }
    const float a0 = bins[0], b0 = bins[1];
    power[0] = (a0 - b0) * (a0 - b0) + (b0 + a0) * (b0 + a0);
    // Complex value n/2 starts at float index n, because pair k is stored at 2k and 2k + 1.
    const float an = bins[n], bn = bins[n + 1];
    power[n / 2] = an * an + bn * bn;
}

namespace
{
// Bin i of the peak-hold power with its mirror bin n - i known to be zero: then
// e = -a/2, f = s = b/2 and r = a/2 exactly, and the sums below add in the same order as the
// reference.
inline float HalfPower(float a, float b, float wr, float wi)
{
    const float e = -0.5f * a;
    const float f = 0.5f * b;
    const float r = 0.5f * a;
    // Because the mirror bin is zero, s equals f, so the reference's s * wi term is f * wi here.
    const float g = e * wr + f + f * wi;
    const float h = f * wr + r - e * wi;
    return g * g + h * h;
}

// This uses the same expression as power[0] in PowerSpectrumScalar, so bin 0 matches the reference
// bit for bit.
inline float DcPower(const float* bins)
{
    const float a0 = bins[0], b0 = bins[1];
    return (a0 - b0) * (a0 - b0) + (b0 + a0) * (b0 + a0);
}
} // namespace

void PeakHoldPowerScalar(const float* bins, const float* wr, const float* wi, uint32_t n, float* peak)
{
    if (n < 2)
        return;
    // Only bins 0 to n/2 - 1 are held; bin n/2 is not. Bin i reads its rotation from index i - 1.
    peak[0] = MaxKeep(peak[0], DcPower(bins));
    for (uint32_t i = 1; i < n / 2; ++i)
        peak[i] = MaxKeep(peak[i], HalfPower(bins[2 * i], bins[2 * i + 1], wr[i - 1], wi[i - 1]));
}

void PeakHoldPower(const float* bins, const float* wr, const float* wi, uint32_t n, float* peak)
{
#if OMBASE_ANALYSIS_SSE2
    if (n < 2)
        return;
    peak[0] = MaxKeep(peak[0], DcPower(bins));
    const uint32_t end = n / 2;
    uint32_t i = 1;
    const __m128 minusHalf = _mm_set1_ps(-0.5f);
    const __m128 half = _mm_set1_ps(0.5f);
    // The vector loop runs while four whole bins fit below end. For n = 16, end is 8: one group
    // covers bins 1 to 4, and the scalar loop does bins 5 to 7.
    for (; i + 4 <= end; i += 4)
    {
        // Eight floats hold the four complex pairs of bins i to i+3; the shuffles gather the real
        // parts (even positions) into a and the imaginary parts (odd positions) into b.
        const __m128 lo = _mm_loadu_ps(bins + 2 * i);
        const __m128 hi = _mm_loadu_ps(bins + 2 * i + 4);
        const __m128 a = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 b = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128 vr = _mm_loadu_ps(wr + i - 1);
        const __m128 vi = _mm_loadu_ps(wi + i - 1);
        const __m128 e = _mm_mul_ps(minusHalf, a);
        const __m128 f = _mm_mul_ps(half, b);
        const __m128 r = _mm_mul_ps(half, a);
        // These follow HalfPower's order of multiplications and additions, which keeps each lane's
        // bits equal to the scalar result.
        const __m128 g = _mm_add_ps(_mm_add_ps(_mm_mul_ps(e, vr), f), _mm_mul_ps(f, vi));
        const __m128 h = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(f, vr), r), _mm_mul_ps(e, vi));
        const __m128 p = _mm_add_ps(_mm_mul_ps(g, g), _mm_mul_ps(h, h));
        // maxps returns its second operand unless the first is greater, which is MaxKeep.
        const __m128 held = _mm_loadu_ps(peak + i);
        _mm_storeu_ps(peak + i, _mm_max_ps(p, held));
    }
    for (; i < end; ++i)
        peak[i] = MaxKeep(peak[i], HalfPower(bins[2 * i], bins[2 * i + 1], wr[i - 1], wi[i - 1]));
#else
    PeakHoldPowerScalar(bins, wr, wi, n, peak);
#endif
}

void BinPowerScalar(const float* bins, uint32_t count, float gain, float* power)
{
    for (uint32_t k = 0; k < count; ++k)
    {
        const float re = bins[2 * k], im = bins[2 * k + 1];
        power[k] = (re * re + im * im) * gain;
    }
}

void BinPower(const float* bins, uint32_t count, float gain, float* power)
{
#if OMBASE_ANALYSIS_SSE2
    uint32_t k = 0;
    const __m128 vg = _mm_set1_ps(gain);
    // For count = 10, the vectors cover bins 0 to 7 and BinPowerScalar finishes bins 8 and 9.
    for (; k + 4 <= count; k += 4)
    {
        const __m128 lo = _mm_loadu_ps(bins + 2 * k);
        const __m128 hi = _mm_loadu_ps(bins + 2 * k + 4);
        const __m128 re = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 im = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
        _mm_storeu_ps(power + k, _mm_mul_ps(_mm_add_ps(_mm_mul_ps(re, re), _mm_mul_ps(im, im)), vg));
    }
    BinPowerScalar(bins + 2 * k, count - k, gain, power + k);
#else
    BinPowerScalar(bins, count, gain, power);
#endif
}

float PositiveFluxScalar(const float* current, const float* previous, uint32_t count)
{
    float sum = 0.0f;
    for (uint32_t k = 0; k < count; ++k)
    {
        const float d = current[k] - previous[k];
        // (d + |d|) / 2 is d when d is positive and 0 otherwise: d = 3 gives 3, d = -3 gives 0.
        sum += (d + std::fabs(d)) / 2.0f;
    }
    return sum;
}

float PositiveFlux(const float* current, const float* previous, uint32_t count)
{
#if OMBASE_ANALYSIS_SSE2
    uint32_t k = 0;
    __m128 acc = _mm_setzero_ps();
    // -0.0f has only the sign bit set, so andnot clears that bit and leaves |d|.
    const __m128 signBit = _mm_set1_ps(-0.0f);
    const __m128 half = _mm_set1_ps(0.5f);
    for (; k + 4 <= count; k += 4)
    {
        const __m128 d = _mm_sub_ps(_mm_loadu_ps(current + k), _mm_loadu_ps(previous + k));
        const __m128 magnitude = _mm_andnot_ps(signBit, d);
        // Multiplying by 0.5 gives the same float as dividing by 2.
        acc = _mm_add_ps(acc, _mm_mul_ps(_mm_add_ps(d, magnitude), half));
    }
    float lanes[4];
    _mm_storeu_ps(lanes, acc);
    // The four lane sums are combined pairwise, then the leftover bins are added one at a time.
    // For count = 6, bins 0 to 3 sit in separate lanes, and bins 4 and 5 are added afterwards.
    float sum = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    for (; k < count; ++k)
    {
        const float d = current[k] - previous[k];
        sum += (d + std::fabs(d)) / 2.0f;
    }
    return sum;
#else
    return PositiveFluxScalar(current, previous, count);
#endif
}
} // namespace OmAnalysisKernels
