// Peak-hold spectrum: windows, the power calculation and its vector form, whole files in every
// stored format, progress and cancellation, quiet and silent files, and a numpy reference.

#include "AnalysisKernels.h"
#include "AnalysisTestUtil.h"
#include "FFTHelper.h"
#include "IProgress.h"
#include "OmAudioFileReader.h"
#include "PeerCheck.h"
#include "TempTree.h"
#include "voPath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

using analysistest::Encoding;
using analysistest::WriteWav;

namespace
{
// Records the progress calls; cancels once the position passes `cancelAfter`.
class RecordingProgress : public OM::Vorle::IProgress
{
public:
    // The default limit is the largest int64_t, which no int32_t position can exceed, so a default
    // instance never reports cancellation.
    explicit RecordingProgress(int64_t cancelAfter = std::numeric_limits<int64_t>::max())
        : m_CancelAfter(cancelAfter)
    {
    }
    // Counted so a test can check that the analysis never calls it.
    void Reserved() override { ++reservedCalls; }
    // Each SetRange call is appended in order, so a test can check that the range was set exactly
    // once.
    void SetRange(int32_t low, int32_t high) override { ranges.push_back({low, high}); }
    void SetPosition(int32_t position) override { positions.push_back(position); }
    // The answer is derived from the last recorded position: false before any SetPosition, then
    // true once that position is above m_CancelAfter. With a limit of 0, the first position (128
    // for N = 256) already cancels at the first query.
    bool IsCancelled() override
    {
        // Counted before the check, so a query that returns true is counted too.
        ++cancelQueries;
        return !positions.empty() && positions.back() > m_CancelAfter;
    }

    std::vector<std::pair<int32_t, int32_t>> ranges;
    std::vector<int32_t> positions;
    int cancelQueries = 0;
    int reservedCalls = 0;

private:
    // Held as int64_t so that the default maximum stays above every int32_t position.
    int64_t m_CancelAfter;
};

// std::max_element returns the first of equal maxima, so ties resolve to the lowest bin; an empty
// vector gives 0.
size_t ArgMax(const std::vector<float>& v)
{
    return size_t(std::max_element(v.begin(), v.end()) - v.begin());
}

// The linear peak-hold power of a file: a run cancelled after its last block returns the
// maxima before they are turned into decibels.
std::vector<float> LinearPeaks(FFTHelper& fft, const std::string& path, uint32_t frames)
{
    std::vector<float> spectrum;
    unsigned rate = 0;
    // Positions step by N/2, and only the last one passes the frame count, so cancellation happens
    // after the final block. For 1000 frames and N = 256, that block is reported at 1024.
    RecordingProgress cancelAtEnd(frames);
    // A cancelled run returns false but still leaves the held maxima in the vector.
    EXPECT_FALSE(fft.GetSpectrum(path.c_str(), spectrum, rate, &cancelAtEnd));
    return spectrum;
}

// Compares raw bit patterns, so +0 and -0, or two values a single rounding apart, count as
// different where EXPECT_EQ on floats would not.
uint32_t Bits(float v)
{
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return u;
}
} // namespace

// Expected values per shape, worked for small sizes. Hamming follows 0.53836 - 0.46164 cos(2 pi i
// / (n - 1)): for n = 5, i = 1 gives 0.53836 and the ends give 0.07672. Shapes 3 and -1 are not
// among the named ones and give all zeros. A size of 0 gives an empty window.
TEST(FFTHelperWindow, ValuesForEachShapeAndSize)
{
    struct Case
    {
        FFTHelper::WindowFunction shape;
        unsigned n;
        std::vector<float> expected;
    } cases[] = {
        {FFTHelper::Triangular, 8, {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 0.75f, 0.5f, 0.25f}},
        // Odd size: the last value is never set.
        {FFTHelper::Triangular, 5, {0.0f, 0.5f, 1.0f, 0.5f, 0.0f}},
        {FFTHelper::Triangular, 1, {0.0f}},
        {FFTHelper::Hann, 5, {0.0f, 0.5f, 1.0f, 0.5f, 0.0f}},
        {FFTHelper::Hamming, 5, {0.07672f, 0.53836f, 1.0f, 0.53836f, 0.07672f}},
        {FFTHelper::WindowFunction(3), 4, {0.0f, 0.0f, 0.0f, 0.0f}},
        {FFTHelper::WindowFunction(-1), 2, {0.0f, 0.0f}},
        {FFTHelper::Hann, 0, {}},
    };
    // Each case builds its own helper, so the window is computed by the constructor for that shape
    // and size alone.
    for (const Case& c : cases)
    {
        FFTHelper fft(c.n, c.shape);
        const std::vector<float>& w = fft.GetWindow();
        // The sizes are asserted first, so a short window stops the case before w[i] could read
        // past its end.
        ASSERT_EQ(w.size(), c.expected.size()) << "shape " << c.shape << " n " << c.n;
        for (size_t i = 0; i < w.size(); ++i)
            EXPECT_NEAR(w[i], c.expected[i], 2e-7f) << "shape " << c.shape << " n " << c.n << " i " << i;
    }
}

// An odd length of 2049 puts the centre on index 1024. Sampling every 97th index checks mirror
// pairs i and 2048 - i across the whole window.
TEST(FFTHelperWindow, LongWindowsAreSymmetricAndPeakInTheMiddle)
{
    for (auto shape : {FFTHelper::Hamming, FFTHelper::Hann})
    {
        FFTHelper fft(2049, shape);
        const std::vector<float>& w = fft.GetWindow();
        EXPECT_NEAR(w[1024], 1.0f, 1e-6f);
        for (size_t i = 0; i < 2049; i += 97)
            EXPECT_NEAR(w[i], w[2048 - i], 2e-6f) << i;
    }
}

// The documented closed form of the power: 0.5 |X[i]|^2 (1 + sin(i pi / N)) for 1 <= i < N/2,
// 2 |X[0]|^2 for bin 0 and |X[N/2]|^2 for the last, computed here in double precision.
TEST(FFTHelperPower, MatchesTheClosedFormOfTheRotation)
{
    // Fixed seeds make the random bins, and any failure, reproducible.
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> dist(-100.0f, 100.0f);
    for (uint32_t n : {2u, 4u, 6u, 16u, 1024u, 8192u})
    {
        // The transform output is stored as (real, imaginary) pairs for bins 0 to N/2. For even N,
        // bins[n] is the real part of bin N/2. Bins 0 and N/2 get no imaginary part, as a real
        // transform gives.
        std::vector<float> bins(2 * n, 0.0f);
        for (uint32_t i = 0; i <= n / 2; ++i)
        {
            bins[2 * i] = dist(gen);
            bins[2 * i + 1] = (i == 0 || i == n / 2) ? 0.0f : dist(gen);
        }
        std::vector<float> power(n, -1.0f);
        OmAnalysisKernels::PowerSpectrumScalar(bins.data(), n, power.data());
        const double x0 = bins[0];
        // The tolerance is relative (1e-5) plus an absolute 1e-3, so bins near zero do not fail on
        // rounding alone.
        EXPECT_NEAR(power[0], 2.0 * x0 * x0, 1e-5 * (2.0 * x0 * x0) + 1e-3) << n;
        const double xn = bins[n];
        EXPECT_NEAR(power[n / 2], xn * xn, 1e-5 * xn * xn + 1e-3) << n;
        // For example, at N = 16 and i = 4, sin(pi / 4) = 0.7071, so the power is 0.85355 |X|^2.
        for (uint32_t i = 1; i < n / 2; ++i)
        {
            const double re = bins[2 * i], im = bins[2 * i + 1];
            const double expected =
                0.5 * (re * re + im * im) * (1.0 + std::sin(double(i) * analysistest::kPi / n));
            // The rotation is a recurrence in single precision; over 4096 steps its error
            // stays within a few parts in a hundred thousand.
            EXPECT_NEAR(power[i], expected, 5e-5 * expected + 1e-3) << n << " bin " << i;
        }
    }
}

// The sizes include N whose half is odd (6, 10, 18, 34) alongside powers of two. The vector form
// must match the scalar form for every count of held bins.
TEST(FFTHelperPower, VectorPeakHoldEqualsTheScalarReferenceBitForBit)
{
    std::mt19937 gen(11);
    std::uniform_real_distribution<float> dist(-1000.0f, 1000.0f);
    for (uint32_t n : {2u, 4u, 6u, 8u, 10u, 12u, 18u, 34u, 2048u, 4096u})
    {
        std::vector<float> bins(2 * n, 0.0f);
        for (uint32_t i = 0; i <= n / 2; ++i)
        {
            bins[2 * i] = dist(gen);
            // Unlike the closed-form test, bin N/2 gets an imaginary part here, and only bin 0 is
            // kept real.
            bins[2 * i + 1] = i == 0 ? 0.0f : dist(gen);
        }
        // A few exact zeros and a NaN-free spread of magnitudes.
        bins[2 * (n / 4)] = 0.0f;
        std::vector<float> wr, wi;
        // One rotation table, built for N, is shared by both peak-hold forms so that they get
        // identical inputs.
        OmAnalysisKernels::RotationTable(n, wr, wi);

        std::vector<float> reference(n, 0.0f);
        OmAnalysisKernels::PowerSpectrumScalar(bins.data(), n, reference.data());

        // Only bins 0 to N/2 - 1 are held; the power array from the scalar reference is N long.
        std::vector<float> held(n / 2), heldScalar(n / 2);
        for (uint32_t k = 0; k < n / 2; ++k)
            held[k] = heldScalar[k] = (k % 3 == 0) ? 1e30f : -1.0f; // some bins already above
        OmAnalysisKernels::PeakHoldPower(bins.data(), wr.data(), wi.data(), n, held.data());
        OmAnalysisKernels::PeakHoldPowerScalar(bins.data(), wr.data(), wi.data(), n, heldScalar.data());
        for (uint32_t k = 0; k < n / 2; ++k)
        {
            const float expected = (k % 3 == 0) ? 1e30f : reference[k];
            EXPECT_EQ(Bits(held[k]), Bits(expected)) << "n " << n << " bin " << k;
            EXPECT_EQ(Bits(heldScalar[k]), Bits(expected)) << "n " << n << " bin " << k;
        }
    }
}

// Checks the peak bin, the 0 dB normalisation, the sidelobe floor and the absolute linear level of
// a bin-centred sine for each window.
TEST(FFTHelperSpectrum, FullScaleSinePeaksAtItsBinWithTheWindowsLevel)
{
    // Expected linear power of a full-scale sine at bin 64 of N = 1024: the bin's magnitude is
    // half the window's sum, and the power is 0.5 |X|^2 (1 + sin(64 pi / 1024)).
    // Window sums: triangular 512, Hamming 0.53836 * 1024 - 0.46164 = 550.819, Hann 511.5.
    struct Case
    {
        FFTHelper::WindowFunction shape;
        double power;
        float worstAwayFromPeak; // dB, bins more than 3 away from the peak
    } cases[] = {
        {FFTHelper::Triangular, 39160.72, -20.0f},
        {FFTHelper::Hamming, 45324.04, -30.0f},
        {FFTHelper::Hann, 39084.27, -25.0f},
    };
    TempTree dir;
    // frames = 4N gives whole blocks only. The tone is 64 * 48000 / 1024 = 3000 Hz, exactly on bin
    // 64.
    const uint32_t n = 1024, k = 64, rate = 48000, frames = 4 * n;
    const std::string path = dir("sine.wav");
    WriteWav(path, analysistest::Sine(frames, double(k) * rate / n, rate, 1.0), 1, rate);
    for (const Case& c : cases)
    {
        FFTHelper fft(n, c.shape);
        std::vector<float> spectrum;
        unsigned sampleRate = 0;
        // A null progress is accepted, and the run completes.
        ASSERT_TRUE(fft.GetSpectrum(path.c_str(), spectrum, sampleRate, nullptr));
        ASSERT_EQ(spectrum.size(), n / 2);
        EXPECT_EQ(sampleRate, rate);
        EXPECT_EQ(ArgMax(spectrum), k) << c.shape;
        // The spectrum is normalised, so its loudest bin reads 0 dB.
        EXPECT_NEAR(spectrum[k], 0.0f, 1e-4f);
        for (uint32_t j = 0; j < n / 2; ++j)
        {
            // Bins within 3 of the peak are skipped as part of the main lobe; every other bin must
            // stay below the window's floor.
            if (j + 3 < k || j > k + 3)
            {
                EXPECT_LT(spectrum[j], c.worstAwayFromPeak) << c.shape << " bin " << j;
            }
        }
        const std::vector<float> linear = LinearPeaks(fft, path, frames);
        ASSERT_EQ(linear.size(), n / 2);
        // Worked for Hann: |X| = 255.75, |X|^2 = 65408.06, times 0.5 times 1.19509 gives 39084.3,
        // accepted within 0.2%.
        EXPECT_NEAR(linear[k], c.power, 2e-3 * c.power) << c.shape;
        // With the threshold at -0.5 dB only bin 64 (0 dB) is above it, so the scan from the top
        // stops there: 64 * 48000 / 1024 = 3000 Hz.
        EXPECT_FLOAT_EQ(FFTHelper::FindMaximumFrequency(spectrum, sampleRate, -0.5), float(k * rate / n));
    }
}

// Every stored format the reader accepts, mono to six channels: all channels carry the same
// sine, so the mix has sqrt(K) times its amplitude and K times its power.
TEST(FFTHelperSpectrum, EveryStoredFormatAndChannelCount)
{
    // The RIFX entries are the big-endian forms; 8-bit is tested little-endian only.
    const analysistest::StoredFormat formats[] = {
        {Encoding::UInt8, false, "8-bit"},       {Encoding::Int16, false, "16-bit"},
        {Encoding::Int24, false, "24-bit"},      {Encoding::Int32, false, "32-bit"},
        {Encoding::Float32, false, "float"},     {Encoding::Int16, true, "RIFX 16-bit"},
        {Encoding::Int24, true, "RIFX 24-bit"},  {Encoding::Int32, true, "RIFX 32-bit"},
        {Encoding::Float32, true, "RIFX float"},
    };
    TempTree dir;
    // 3 * 256 + 17 = 785 frames is not a whole number of blocks, so the final block is partial.
    const uint32_t n = 256, k = 20, rate = 44100, frames = 3 * n + 17;
    const std::vector<float> mono = analysistest::Sine(frames, double(k) * rate / n, rate, 0.5);
    FFTHelper fft(n, FFTHelper::Hann);
    const std::string monoPath = dir("mono.wav");
    WriteWav(monoPath, mono, 1, rate);
    // The reference is the mono file written with WriteWav's default encoding; each stored format
    // and channel count is compared against it.
    const std::vector<float> reference = LinearPeaks(fft, monoPath, frames);
    ASSERT_EQ(reference.size(), n / 2);

    for (const auto& format : formats)
    {
        for (unsigned channels = 1; channels <= 6; ++channels)
        {
            SCOPED_TRACE(std::string(format.name) + ", channels " + std::to_string(channels));
            // One file per channel count, rewritten for each format.
            const std::string path = dir(std::string("f") + std::to_string(channels) + ".wav");
            WriteWav(path, analysistest::Interleave(mono, channels), uint16_t(channels), rate,
                     format.encoding, format.bigEndian);
            std::vector<float> spectrum;
            unsigned sampleRate = 0;
            ASSERT_TRUE(fft.GetSpectrum(path.c_str(), spectrum, sampleRate, nullptr));
            EXPECT_EQ(sampleRate, rate);
            EXPECT_EQ(ArgMax(spectrum), k);
            EXPECT_NEAR(spectrum[k], 0.0f, 1e-4f);

            const std::vector<float> linear = LinearPeaks(fft, path, frames);
            ASSERT_EQ(linear.size(), n / 2);
            // 8-bit samples carry about 48 dB of signal to noise; the others far more.
            const double tolerance = format.encoding == Encoding::UInt8 ? 0.03 : 1e-4;
            // The ratio to K times the mono power must be 1. The 3% allowance for 8-bit covers its
            // quantisation noise.
            EXPECT_NEAR(linear[k] / (channels * reference[k]), 1.0, tolerance);
        }
    }
}

TEST(FFTHelperSpectrum, StereoWithIdenticalChannelsHasTwiceThePowerOfMono)
{
    TempTree dir;
    const uint32_t n = 512, rate = 48000, frames = 5000;
    // The noise signal is seeded (5) so that both files hold the same samples.
    const std::vector<float> mono = analysistest::Noise(frames, 0.3, 5);
    WriteWav(dir("mono.wav"), mono, 1, rate);
    WriteWav(dir("stereo.wav"), analysistest::Interleave(mono, 2), 2, rate);
    FFTHelper fft(n, FFTHelper::Hamming);
    const std::vector<float> a = LinearPeaks(fft, dir("mono.wav"), frames);
    const std::vector<float> b = LinearPeaks(fft, dir("stereo.wav"), frames);
    ASSERT_EQ(a.size(), b.size());
    for (size_t k = 0; k < a.size(); ++k)
        EXPECT_NEAR(b[k], 2.0f * a[k], 2e-5f * a[k] + 1e-12f) << k;
}

// 300 frames is less than one block of 1024. The padded file stores the same samples followed by
// zeros up to 1024 frames. Bit-equal spectra show that the missing tail of a block is treated as
// zeros.
TEST(FFTHelperSpectrum, ShortFileIsZeroPaddedAfterItsData)
{
    TempTree dir;
    const uint32_t n = 1024, rate = 44100, frames = 300;
    const std::vector<float> signal = analysistest::Sweep(frames, 500, 9000, rate, 0.8);
    std::vector<float> padded = signal;
    padded.resize(n, 0.0f);
    WriteWav(dir("short.wav"), signal, 1, rate);
    WriteWav(dir("padded.wav"), padded, 1, rate);
    FFTHelper fft(n, FFTHelper::Hann);
    std::vector<float> a, b;
    unsigned ra = 0, rb = 0;
    ASSERT_TRUE(fft.GetSpectrum(dir("short.wav").c_str(), a, ra, nullptr));
    ASSERT_TRUE(fft.GetSpectrum(dir("padded.wav").c_str(), b, rb, nullptr));
    ASSERT_EQ(a.size(), n / 2);
    for (size_t k = 0; k < a.size(); ++k)
        EXPECT_EQ(Bits(a[k]), Bits(b[k])) << k;
    EXPECT_NEAR(*std::max_element(a.begin(), a.end()), 0.0f, 1e-4f);
}

TEST(FFTHelperSpectrum, SilenceAndAnEmptyDataChunkGiveMinusInfinity)
{
    TempTree dir;
    // 5000 interleaved zero samples over two channels: 2500 frames of silence.
    WriteWav(dir("silence.wav"), std::vector<float>(5000, 0.0f), 2, 48000, Encoding::Int16);
    // A data chunk holding no samples at all.
    WriteWav(dir("empty.wav"), {}, 1, 48000, Encoding::Int16);
    for (const char* name : {"silence.wav", "empty.wav"})
    {
        FFTHelper fft(256, FFTHelper::Hann);
        std::vector<float> spectrum;
        unsigned rate = 0;
        ASSERT_TRUE(fft.GetSpectrum(dir(name).c_str(), spectrum, rate, nullptr)) << name;
        // Even with no samples, the result has N/2 = 128 bins.
        ASSERT_EQ(spectrum.size(), 128u);
        for (float v : spectrum)
        {
            EXPECT_TRUE(std::isinf(v) && v < 0) << name << ": " << v;
        }
        // No bin is above -1000 dB, so the scan finds nothing and returns 0.
        EXPECT_EQ(FFTHelper::FindMaximumFrequency(spectrum, rate, -1000.0), 0.0f);
    }
}

// A file so quiet that no bin rises above -96.3 dB: normalising would divide by zero and
// fill the spectrum with NaN and infinities; the levels are kept as they are instead.
TEST(FFTHelperSpectrum, VeryQuietFileKeepsItsTrueLevels)
{
    TempTree dir;
    const uint32_t n = 64, k = 8, rate = 48000;
    const double amplitude = 1e-6;
    WriteWav(dir("quiet.wav"), analysistest::Sine(4 * n, double(k) * rate / n, rate, amplitude), 1, rate);
    FFTHelper fft(n, FFTHelper::Hann);
    std::vector<float> spectrum;
    unsigned sampleRate = 0;
    ASSERT_TRUE(fft.GetSpectrum(dir("quiet.wav").c_str(), spectrum, sampleRate, nullptr));
    for (float v : spectrum)
        EXPECT_FALSE(std::isnan(v));
    // Unnormalised levels still put the loudest bin at k.
    EXPECT_EQ(ArgMax(spectrum), k);
    // Hann sum for N = 64 is 31.5: |X| = 1e-6 * 15.75, power = 0.5 |X|^2 (1 + sin(8 pi / 64)),
    // level = 10 log10(power / 64) = -115.72 dB, below -96.3 and so left unnormalised.
    EXPECT_NEAR(spectrum[k], -115.72f, 0.1f);
}

// A value already in the passed vector is kept as a held maximum and then takes part in the
// normalisation.
TEST(FFTHelperSpectrum, LargerValuesPassedInSurviveAsMaxima)
{
    TempTree dir;
    const uint32_t n = 128, k = 10, rate = 48000;
    // The 1000-frame sine sits on bin 10, about 3750 Hz.
    WriteWav(dir("sine.wav"), analysistest::Sine(1000, double(k) * rate / n, rate, 1.0), 1, rate);
    FFTHelper fft(n, FFTHelper::Hann);
    std::vector<float> spectrum(n / 2 + 5, 0.0f); // longer than N/2: trimmed
    // 1e9 is far above the sine's power at bin 40, so it survives the peak hold and becomes the 0
    // dB reference.
    spectrum[40] = 1e9f;
    unsigned sampleRate = 0;
    ASSERT_TRUE(fft.GetSpectrum(dir("sine.wav").c_str(), spectrum, sampleRate, nullptr));
    ASSERT_EQ(spectrum.size(), n / 2);
    EXPECT_EQ(ArgMax(spectrum), 40u);
    EXPECT_NEAR(spectrum[40], 0.0f, 1e-4f);
    // The sine's real peak at bin 10 now lies well below that reference.
    EXPECT_LT(spectrum[k], -1.0f);
}

// Records every progress call of a full run, then cancels at the first block, then reruns to show
// that no state carries over from the cancelled run.
TEST(FFTHelperSpectrum, ProgressCoversEveryHalfBlockAndCancelStopsWithLinearMaxima)
{
    TempTree dir;
    const uint32_t n = 256, rate = 48000, frames = 1000;
    WriteWav(dir("noise.wav"), analysistest::Noise(frames, 0.5, 3), 1, rate);
    FFTHelper fft(n, FFTHelper::Hamming);

    RecordingProgress all;
    std::vector<float> spectrum;
    unsigned sampleRate = 0;
    ASSERT_TRUE(fft.GetSpectrum(dir("noise.wav").c_str(), spectrum, sampleRate, &all));
    ASSERT_EQ(all.ranges.size(), 1u);
    // The range is set once, as 0 to the file's frame count, not to a count of blocks.
    EXPECT_EQ(all.ranges[0], std::make_pair(int32_t(0), int32_t(frames)));
    // The counter advances by N/2 and the loop runs while it has not passed the frame count.
    const std::vector<int32_t> expected = {128, 256, 384, 512, 640, 768, 896, 1024};
    EXPECT_EQ(all.positions, expected);
    // One cancellation query per block, and each query comes after that block's position.
    EXPECT_EQ(all.cancelQueries, int(expected.size()));
    EXPECT_EQ(all.reservedCalls, 0);

    // The first position, 128, is already above 0, so the first query cancels.
    RecordingProgress stopEarly(0);
    std::vector<float> partial;
    EXPECT_FALSE(fft.GetSpectrum(dir("noise.wav").c_str(), partial, sampleRate, &stopEarly));
    EXPECT_EQ(stopEarly.positions.size(), 1u);
    // A cancelled run still returns N/2 bins.
    ASSERT_EQ(partial.size(), n / 2);
    // Linear power of the first block: not negative, not yet decibels.
    EXPECT_GT(*std::max_element(partial.begin(), partial.end()), 1.0f);
    EXPECT_GE(*std::min_element(partial.begin(), partial.end()), 0.0f);

    // The helper is usable again after a cancelled run.
    std::vector<float> again;
    ASSERT_TRUE(fft.GetSpectrum(dir("noise.wav").c_str(), again, sampleRate, nullptr));
    // Exact equality with the first run shows the cancelled call left nothing behind in the
    // helper.
    EXPECT_EQ(again, spectrum);
}

TEST(FFTHelperSpectrum, FilesThatCannotBeAnalysed)
{
    TempTree dir;
    WriteWav(dir("good.wav"), analysistest::Noise(600, 0.5, 1), 1, 44100);
    // Valid WAV content under a .txt name is still refused by the path overload.
    WriteWav(dir("good.txt"), analysistest::Noise(600, 0.5, 1), 1, 44100);
    // A fmt chunk with no data chunk.
    wavtest::WavImage noData;
    noData.Fmt(1, 1, 44100, 16);
    wavtest::WriteFile(dir("nodata.wav"), noData.Build());
    // A data chunk of 64 zero bytes with no fmt chunk.
    wavtest::WavImage noFmt;
    noFmt.Data(wavtest::Bytes(64, 0));
    wavtest::WriteFile(dir("nofmt.wav"), noFmt.Build());
    // Five bytes of text with no chunk structure at all.
    wavtest::WriteFile(dir("text.wav"), wavtest::Bytes{'h', 'e', 'l', 'l', 'o'});

    FFTHelper fft(128, FFTHelper::Hann);
    for (const char* name : {"missing.wav", "good.txt", "nodata.wav", "nofmt.wav", "text.wav"})
    {
        std::vector<float> spectrum;
        unsigned rate = 0;
        EXPECT_FALSE(fft.GetSpectrum(dir(name).c_str(), spectrum, rate, nullptr)) << name;
    }
    // Sizes the real transform cannot take analyse nothing.
    for (unsigned n : {0u, 1u, 7u})
    {
        FFTHelper bad(n, FFTHelper::Hann);
        std::vector<float> spectrum;
        unsigned rate = 0;
        EXPECT_FALSE(bad.GetSpectrum(dir("good.wav").c_str(), spectrum, rate, nullptr)) << n;
    }
    // An all-zero window gives a spectrum of zeros: -infinity in every bin.
    FFTHelper zero(128, FFTHelper::WindowFunction(9));
    std::vector<float> spectrum;
    unsigned rate = 0;
    ASSERT_TRUE(zero.GetSpectrum(dir("good.wav").c_str(), spectrum, rate, nullptr));
    for (float v : spectrum)
        EXPECT_TRUE(std::isinf(v) && v < 0);
}

// A CAF file gives the spectrum of the same samples stored in a WAV file, bit for bit, whatever
// its name; and the path overload is the reader overload on the reader Create opens.
TEST(FFTHelperSpectrum, CafFileGivesTheSpectrumOfTheSameSamplesAsWav)
{
    TempTree dir;
    const uint32_t rate = 44100;
    // Stereo with a 3000 Hz sine on the left and weaker noise on the right.
    std::vector<float> left = analysistest::Sine(9000, 3000.0, rate, 0.7);
    const std::vector<float> noise = analysistest::Noise(9000, 0.2, 7);
    std::vector<float> stereo;
    for (size_t i = 0; i < left.size(); ++i)
    {
        stereo.push_back(left[i]);
        stereo.push_back(noise[i]);
    }
    // CreateForContent picks the reader from the bytes, not the name; the spectrum then comes from
    // the reader overload. If no reader is created, the empty spectrum makes the later comparison
    // fail.
    const auto analyse = [](FFTHelper& fft, const std::string& path, unsigned& rateOut)
    {
        std::vector<float> spectrum;
        std::unique_ptr<OmAudioFileReader> reader =
            OmAudioFileReader::CreateForContent(vo::Path(path.c_str()), nullptr);
        EXPECT_NE(reader, nullptr) << path;
        if (reader)
        {
            EXPECT_TRUE(fft.GetSpectrum(*reader, spectrum, rateOut, nullptr)) << path;
        }
        return spectrum;
    };
    // CAF is checked in the same four encodings; 8-bit is not among them.
    for (const Encoding e : {Encoding::Int16, Encoding::Int24, Encoding::Int32, Encoding::Float32})
    {
        SCOPED_TRACE(int(e));
        WriteWav(dir("s.wav"), stereo, 2, rate, e);
        analysistest::WriteCaf(dir("s.caf"), stereo, 2, rate, e);
        // CAF bytes under a .wav name, to show that content and not the extension decides the
        // reader.
        analysistest::WriteCaf(dir("caf-named.wav"), stereo, 2, rate, e);
        for (unsigned n : {256u, 2048u})
        {
            FFTHelper fft(n, FFTHelper::Hann);
            std::vector<float> byPath;
            unsigned wavRate = 0, cafRate = 0, namedRate = 0;
            ASSERT_TRUE(fft.GetSpectrum(dir("s.wav").c_str(), byPath, wavRate, nullptr));
            EXPECT_EQ(wavRate, rate);
            // The nearest bin to 3000 Hz: 3000 * 256 / 44100 = 17.4, which rounds to 17; at N =
            // 2048 it is 139.3, which rounds to 139.
            EXPECT_EQ(ArgMax(byPath), size_t(3000.0 * n / rate + 0.5));
            EXPECT_EQ(analyse(fft, dir("s.wav"), wavRate), byPath);
            EXPECT_EQ(analyse(fft, dir("s.caf"), cafRate), byPath);
            EXPECT_EQ(analyse(fft, dir("caf-named.wav"), namedRate), byPath);
            EXPECT_EQ(cafRate, rate);
            EXPECT_EQ(namedRate, rate);
        }
    }
    // A reader whose chunks cannot be read gives false, as the path overload does.
    const std::string cut = dir("cut.caf");
    const wavtest::Bytes whole = wavtest::ReadFile(dir("s.caf"));
    // Only the first 20 bytes are kept. A reader is still created (asserted below), but its chunks
    // cannot be read.
    wavtest::WriteFile(cut, wavtest::Bytes(whole.begin(), whole.begin() + 20));
    std::unique_ptr<OmAudioFileReader> reader =
        OmAudioFileReader::CreateForContent(vo::Path(cut.c_str()), nullptr);
    ASSERT_NE(reader, nullptr);
    FFTHelper fft(256, FFTHelper::Hann);
    std::vector<float> spectrum;
    unsigned r = 0;
    EXPECT_FALSE(fft.GetSpectrum(*reader, spectrum, r, nullptr));
}

// Each odd file either fails or, if it succeeds, gives N/2 bins after at least one progress step.
// Both a small and a large block size are tried.
TEST(FFTHelperSpectrum, OddFilesGiveADefinedResult)
{
    TempTree dir;
    for (const analysistest::OddFile& f : analysistest::OddFiles())
    {
        const std::string path = dir("odd.wav");
        wavtest::WriteFile(path, f.bytes);
        for (unsigned n : {64u, 2048u})
        {
            FFTHelper fft(n, FFTHelper::Hann);
            std::vector<float> spectrum;
            unsigned rate = 0;
            RecordingProgress progress;
            if (fft.GetSpectrum(path.c_str(), spectrum, rate, &progress))
            {
                EXPECT_EQ(spectrum.size(), n / 2) << f.name;
                EXPECT_FALSE(progress.positions.empty()) << f.name;
            }
        }
    }
}

// The scan starts at the top bin and returns i * rate / (2 * size) for the first bin strictly
// above the threshold. It returns 0 if no bin qualifies, which also matches the result for bin 0
// itself.
TEST(FFTHelperMaximumFrequency, ScansFromTheTopBin)
{
    struct Case
    {
        std::vector<float> spectrum;
        unsigned rate;
        double threshold;
        float expected;
    } cases[] = {
        {{-10, -20, -30, -40}, 48000, 0.0, 0.0f},       // threshold above every bin
        {{-10, -20, -30, -40}, 48000, -15.0, 0.0f},     // only bin 0 above: its frequency, 0
        {{-10, -20, -30, -40}, 48000, -35.0, 12000.0f}, // bin 2 of 4: 2 * 48000 / 8
        {{-10, -20, -30, -40}, 48000, -40.0, 12000.0f}, // equal is not above
        {{0, 0, 0, -1e-7f}, 44100, -1e-6, 16537.5f},    // bin 3: 3 * 44100 / 8
        {{}, 48000, -100.0, 0.0f},
        // The product is an unsigned 32-bit integer: 1000 * 5000000 wraps to 705032704.
        {std::vector<float>(1001, 0.0f), 5000000, -1.0, 705032704.0f / 2002.0f},
    };
    // EXPECT_FLOAT_EQ allows a few units in the last place, so the divided result need not be
    // exact.
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(FFTHelper::FindMaximumFrequency(c.spectrum, c.rate, c.threshold), c.expected)
            << c.spectrum.size() << " " << c.threshold;
}

// The numpy reference computes the documented power from its closed form in float32 over the
// same blocks, with a double-precision transform.
TEST(FFTHelperPeer, AgreesWithTheNumpyReference)
{
    if (!analysistest::HaveNumpy())
        OMBASE_PEER_MISSING("/usr/bin/python3 with numpy is not installed");
    // The reference script is found under the source tree, not the build tree.
    const std::string script = std::string(OMBASE_SOURCE_DIR) + "/tests/fft_power_reference.py";
    const uint32_t rate = 48000;
    struct Case
    {
        const char* name;
        std::vector<float> samples; // interleaved
        uint16_t channels;
        unsigned n;
        FFTHelper::WindowFunction shape;
    };
    const size_t frames = 20000;
    // Two tones 20 dB apart: 1000 Hz at 0.5 and 7345.6 Hz at 0.05.
    std::vector<float> twoTone = analysistest::Sine(frames, 1000.0, rate, 0.5);
    const std::vector<float> second = analysistest::Sine(frames, 7345.6, rate, 0.05);
    for (size_t i = 0; i < frames; ++i)
        twoTone[i] += second[i];
    std::vector<float> stereo;
    const std::vector<float> left = analysistest::Noise(frames, 0.4, 21);
    const std::vector<float> right = analysistest::Sweep(frames, 100, 20000, rate, 0.6);
    for (size_t i = 0; i < frames; ++i)
    {
        stereo.push_back(left[i]);
        stereo.push_back(right[i]);
    }
    // 1500 Hz at N = 2048 sits exactly on bin 64 (1500 * 2048 / 48000). 1234.5 Hz at N = 1024
    // falls at bin 26.3, between two bins.
    const Case cases[] = {
        {"sine bin-centred", analysistest::Sine(frames, 375.0 * 4, rate, 1.0), 1, 2048, FFTHelper::Hann},
        {"sine between bins", analysistest::Sine(frames, 1234.5, rate, 0.7), 1, 1024, FFTHelper::Hamming},
        {"two-tone", twoTone, 1, 512, FFTHelper::Triangular},
        {"noise", analysistest::Noise(frames, 0.9, 42), 1, 2048, FFTHelper::Hann},
        {"sweep", analysistest::Sweep(frames, 50, 22000, rate, 0.9), 1, 1024, FFTHelper::Hamming},
        {"stereo noise and sweep", stereo, 2, 2048, FFTHelper::Triangular},
        {"three channels", analysistest::Interleave(analysistest::Noise(frames, 0.2, 9), 3), 3, 256,
         FFTHelper::Hann},
    };
    TempTree dir;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The same two file names are rewritten for each case.
        const std::string wav = dir("signal.wav"), out = dir("reference.f32");
        WriteWav(wav, c.samples, c.channels, rate);
        // The paths are quoted for the shell. The window shape is passed as its integer value, and
        // the script writes raw float32 values to out.
        const std::string command = "/usr/bin/python3 '" + script + "' '" + wav + "' " + std::to_string(c.n) +
                                    " " + std::to_string(int(c.shape)) + " '" + out + "'";
        ASSERT_TRUE(analysistest::CommandSucceeds(command)) << command;
        const std::vector<float> reference = analysistest::ReadFloats(out);
        FFTHelper fft(c.n, c.shape);
        std::vector<float> spectrum;
        unsigned sampleRate = 0;
        ASSERT_TRUE(fft.GetSpectrum(wav.c_str(), spectrum, sampleRate, nullptr));
        ASSERT_EQ(spectrum.size(), reference.size());
        size_t compared = 0;
        float worstHigh = 0.0f, worstLow = 0.0f;
        for (size_t k = 0; k < spectrum.size(); ++k)
        {
            // Bins at or below -90 dB in the reference are not compared.
            if (reference[k] <= -90.0f)
                continue;
            ++compared;
            const float diff = std::fabs(spectrum[k] - reference[k]);
            // Bins within 60 dB of the peak must agree to 0.001 dB.
            if (reference[k] > -60.0f)
            {
                worstHigh = std::max(worstHigh, diff);
                EXPECT_NEAR(spectrum[k], reference[k], 1e-3f) << "bin " << k;
            }
            else
            {
                // Bins 60 to 90 dB down (some 75 to 105 dB below the loudest bin before the
                // normalisation) carry the rounding of a single-precision transform, about
                // 1e-8 of the loudest bin's magnitude; there the two agree to 0.01 dB.
                worstLow = std::max(worstLow, diff);
                EXPECT_NEAR(spectrum[k], reference[k], 1e-2f) << "bin " << k;
            }
        }
        // At least an eighth of the bins must have been compared, so a nearly silent case cannot
        // pass with almost nothing checked.
        EXPECT_GT(compared, spectrum.size() / 8) << "too few bins above -90 dB to compare";
        // Prints the worst difference per band so the margins show up in the test log even when
        // the test passes.
        std::printf("%-24s worst difference %.5f dB above -60 dB, %.5f dB from -90 to -60 dB\n", c.name,
                    double(worstHigh), double(worstLow));
    }
}
