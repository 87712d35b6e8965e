// Onset detection: peak picking and prominence on hand-made curves, marker selection, the
// streaming geometry at 44.1 and 48 kHz, every stored format, and synthetic click tracks,
// drum-like bursts and plucked notes made with sox, checked against their known onset times
// and against aubioonset.

#include "AnalysisKernels.h"
#include "AnalysisTestUtil.h"
#include "OmAudioFileReader.h"
#include "OnsetDetector.h"
#include "PeerCheck.h"
#include "TempTree.h"
#include "voPath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using analysistest::Encoding;
using analysistest::WriteWav;
using Prominence = OmOnsetDetector::PeakProminence;

namespace
{
std::vector<double> Markers(OmOnsetDetector& detector, const std::string& path, float threshold)
{
    detector.SetSource(vo::Path(path.c_str()));
    std::vector<double> times;
    detector.GetMarkerTimes(times, threshold);
    return times;
}

bool HaveSox()
{
    return analysistest::CommandSucceeds("sox --version >/dev/null 2>&1");
}

// One synthetic event rendered by sox as raw 32-bit floats.
std::vector<float> SoxEvent(const TempTree& dir, uint32_t rate, const std::string& synth)
{
    const std::string out = dir("event.f32");
    const std::string command =
        "sox -V1 -R -r " + std::to_string(rate) + " -n -c 1 -t f32 '" + out + "' " + synth;
    EXPECT_TRUE(analysistest::CommandSucceeds(command)) << command;
    return analysistest::ReadFloats(out);
}

struct Track
{
    std::vector<float> samples;
    std::vector<double> onsets; // seconds, on whole frames
};

// Events added into silence at the given times; `events` are used in turn.
Track Place(const std::vector<std::vector<float>>& events, const std::vector<double>& times, uint32_t rate,
            double seconds)
{
    Track t;
    t.samples.assign(size_t(seconds * rate), 0.0f);
    for (size_t i = 0; i < times.size(); ++i)
    {
        const size_t at = size_t(std::lround(times[i] * rate));
        t.onsets.push_back(double(at) / rate);
        const std::vector<float>& e = events[i % events.size()];
        for (size_t j = 0; j < e.size() && at + j < t.samples.size(); ++j)
            t.samples[at + j] += e[j];
    }
    return t;
}

// The window a marker can fall in for an onset: a flux value compares two 2048-frame windows
// one hop apart and is reported at the earlier one's centre.
bool InGeometricWindow(double marker, double onset, uint32_t rate)
{
    const double hop = double(rate / 100);
    const double before = (1024.0 + 2.0 * hop) / rate;
    const double after = 1024.0 / rate;
    return marker >= onset - before - 1e-9 && marker <= onset + after + 1e-9;
}

struct Score
{
    size_t matchedA = 0, totalA = 0; // of the first list, how many found a partner
    size_t matchedB = 0, totalB = 0;
    void Add(const Score& o)
    {
        matchedA += o.matchedA;
        totalA += o.totalA;
        matchedB += o.matchedB;
        totalB += o.totalB;
    }
    double Precision() const { return totalA ? double(matchedA) / totalA : 1.0; }
    double Recall() const { return totalB ? double(matchedB) / totalB : 1.0; }
};

// One-to-one matching of two sorted lists within a tolerance, nearest first.
Score MatchWithin(const std::vector<double>& a, const std::vector<double>& b, double tolerance)
{
    Score s;
    s.totalA = a.size();
    s.totalB = b.size();
    std::vector<bool> used(b.size(), false);
    for (double x : a)
    {
        size_t best = b.size();
        for (size_t j = 0; j < b.size(); ++j)
        {
            if (!used[j] && std::fabs(b[j] - x) <= tolerance &&
                (best == b.size() || std::fabs(b[j] - x) < std::fabs(b[best] - x)))
                best = j;
        }
        if (best != b.size())
        {
            used[best] = true;
            ++s.matchedA;
        }
    }
    s.matchedB = s.matchedA;
    return s;
}

// Checks that each onset has exactly one marker inside its geometric window; returns the
// score of markers (precision: markers inside some onset's window) and onsets (recall).
Score CheckAgainstOnsets(const std::vector<double>& markers, const std::vector<double>& onsets, uint32_t rate)
{
    Score s;
    s.totalA = markers.size();
    s.totalB = onsets.size();
    for (double m : markers)
    {
        if (std::any_of(onsets.begin(), onsets.end(),
                        [&](double o) { return InGeometricWindow(m, o, rate); }))
            ++s.matchedA;
    }
    for (double o : onsets)
    {
        const auto inside = std::count_if(markers.begin(), markers.end(),
                                          [&](double m) { return InGeometricWindow(m, o, rate); });
        EXPECT_EQ(inside, 1) << "onset at " << o << " s";
        if (inside == 1)
            ++s.matchedB;
    }
    return s;
}

std::string Join(const std::vector<double>& v)
{
    std::ostringstream out;
    for (double x : v)
        out << x << " ";
    return out.str();
}

// Known onset times of the synthetic tracks, irregular and at least 330 ms apart.
const std::vector<double> kOnsetTimes = {0.30, 0.65, 1.03, 1.40, 1.82, 2.15, 2.58, 3.00, 3.37};
constexpr double kTrackSeconds = 3.9;
// Every peak is returned.
constexpr float kThreshold = 1.0f;

struct EventKind
{
    const char* name;
    std::vector<std::string> synth; // sox effects of each event, used in turn
};

// Clicks are short square-wave bursts, drum-like events alternate a noise burst (snare) with a
// decaying low tone (tom), plucks alternate three notes. Every event fades out before it ends:
// a sound cut off abruptly would make an onset of its own.
const EventKind kEventKinds[] = {
    {"clicks", {"synth 0.02 square 2000 fade q 0 0.02 0.015 gain -3"}},
    {"bursts",
     {"synth 0.15 whitenoise fade q 0.001 0.15 0.145 gain -4", "synth 0.25 sine 120 fade q 0.002 0.25 0.24"}},
    {"plucks",
     {"synth 0.3 pluck A3 fade q 0 0.3 0.15", "synth 0.3 pluck E4 fade q 0 0.3 0.15",
      "synth 0.3 pluck C3 fade q 0 0.3 0.15"}},
};
} // namespace

TEST(OmOnsetDetectorPeaks, HandMadeCurves)
{
    struct Case
    {
        const char* name;
        std::vector<float> flux;
        std::vector<uint32_t> peaks;
    } cases[] = {
        {"nothing reaches 1.0", {0.5f, 0.9f, 0.99f, 0.3f}, {}},
        {"single spike", {0, 0, 0, 5, 0, 0, 0, 0}, {3}},
        {"a single value", {5}, {0}},
        {"plateau of two equal values", {0, 0, 4, 4, 0, 0, 0, 0}, {2, 3}},
        // After 10 the envelope holds 9, 8, 7 (each step 0.9 of the last, truncated): 5.5 at
        // index 4 stays below it.
        {"envelope hides a smaller follower", {0, 10, 0, 0, 5.5f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {1}},
        // By index 11 the truncated envelope is back to 0.
        {"follower after the envelope decays",
         {0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0},
         {1, 12}},
        // 3 at index 5 is not the largest value from 9 before to 2 after it.
        {"a larger value just after", {0, 0, 0, 0, 0, 3, 0, 4, 0, 0, 0, 0, 0, 0}, {7}},
        {"empty curve", {}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OmOnsetDetector::PickPeaks(c.flux), c.peaks) << c.name;
}

TEST(OmOnsetDetectorProminence, HandMadeCurves)
{
    struct Case
    {
        const char* name;
        std::vector<float> flux;
        std::vector<uint32_t> peaks;
        uint32_t rate, hop;
        std::vector<float> prominence;
    } cases[] = {
        // Peak 1 falls to 0 on both sides; peak 3 meets 5 on its left after falling to 1.
        {"two peaks", {0, 5, 1, 3, 0.5f, 0, 0}, {1, 3}, 44100, 441, {5.0f, 2.0f}},
        {"peak at the start: left minimum is the peak", {4, 2, 0}, {0}, 48000, 480, {4.0f}},
        {"peak at the end: right minimum is the peak", {0, 1, 6}, {2}, 48000, 480, {6.0f}},
        // Reach 2 (rate / hop): left walks 5, 2, 1; right walks 5, 2. Base max(1, 2).
        {"reach of two values", {0, 0.5f, 1, 2, 5, 2, 1.5f, 0.2f, 0}, {4}, 200, 100, {3.0f}},
        // Reach ceil(2.5) = 3: left reaches 0.5, right 1.5.
        {"reach rounded up", {0, 0.5f, 1, 2, 5, 2, 1.5f, 0.2f, 0}, {4}, 250, 100, {3.5f}},
    };
    for (const Case& c : cases)
    {
        const auto records = OmOnsetDetector::MeasureProminence(c.flux, c.peaks, c.rate, c.hop);
        ASSERT_EQ(records.size(), c.prominence.size()) << c.name;
        for (size_t i = 0; i < records.size(); ++i)
        {
            EXPECT_FLOAT_EQ(records[i].prominence, c.prominence[i]) << c.name;
            EXPECT_DOUBLE_EQ(records[i].time, double(c.peaks[i]) * c.hop / c.rate) << c.name;
        }
    }
    EXPECT_DOUBLE_EQ(OmOnsetDetector::MeasureProminence({0, 5, 0}, {1}, 44100, 441)[0].time, 0.01);
}

TEST(OmOnsetDetectorMarkers, SelectionByThreshold)
{
    // Sorted by prominence: 0.5, 1, 2, 4.5 (range 4).
    const std::vector<Prominence> four = {{0.5f, 3.0}, {1.0f, 1.0}, {2.0f, 2.0}, {4.5f, 0.5}};
    const std::vector<Prominence> tied = {{1.0f, 2.0}, {1.0f, 1.0}, {3.0f, 0.5}};
    const std::vector<Prominence> single = {{2.0f, 1.5}};
    struct Case
    {
        const char* name;
        const std::vector<Prominence>* records;
        float threshold;
        std::vector<double> times;
    } cases[] = {
        {"every peak, in time order", &four, 1.0f, {0.5, 1.0, 2.0, 3.0}},
        {"top quarter", &four, 0.25f, {0.5}},
        {"top 65 %: limit 1.4", &four, 0.65f, {0.5, 2.0}},
        {"zero", &four, 0.0f, {}},
        {"negative", &four, -0.5f, {}},
        {"above one", &four, 2.0f, {0.5, 1.0, 2.0, 3.0}},
        {"tie: neither", &tied, 0.5f, {0.5}},
        {"tie: both", &tied, 1.0f, {0.5, 1.0, 2.0}},
        {"single peak", &single, 0.01f, {1.5}},
        {"single peak, negative threshold", &single, -3.0f, {1.5}},
    };
    for (const Case& c : cases)
    {
        std::vector<double> times = {99.0}; // cleared first
        OmOnsetDetector::SelectMarkerTimes(*c.records, c.threshold, times);
        EXPECT_EQ(times, c.times) << c.name;
    }
    std::vector<double> times = {1.0};
    OmOnsetDetector::SelectMarkerTimes({}, 1.0f, times);
    EXPECT_TRUE(times.empty());
}

TEST(OmOnsetDetectorKernels, VectorPowerIsExactAndFluxAddsTheSameRises)
{
    std::mt19937 gen(3);
    std::uniform_real_distribution<float> dist(-50.0f, 50.0f);
    for (uint32_t count : {1u, 3u, 4u, 5u, 17u, 1025u})
    {
        std::vector<float> bins(2 * count + 2);
        for (float& v : bins)
            v = dist(gen);
        std::vector<float> a(count), b(count);
        OmAnalysisKernels::BinPower(bins.data(), count, 0.00090718f, a.data());
        OmAnalysisKernels::BinPowerScalar(bins.data(), count, 0.00090718f, b.data());
        for (uint32_t k = 0; k < count; ++k)
            EXPECT_EQ(std::memcmp(&a[k], &b[k], 4), 0) << count << " " << k;

        std::vector<float> previous(count);
        for (float& v : previous)
            v = std::fabs(dist(gen));
        double exact = 0.0, magnitude = 0.0;
        for (uint32_t k = 0; k < count; ++k)
        {
            const double d = double(a[k]) - double(previous[k]);
            exact += d > 0 ? d : 0.0;
            magnitude += std::fabs(double(a[k])) + std::fabs(double(previous[k]));
        }
        const float vector = OmAnalysisKernels::PositiveFlux(a.data(), previous.data(), count);
        const float scalar = OmAnalysisKernels::PositiveFluxScalar(a.data(), previous.data(), count);
        EXPECT_NEAR(vector, exact, 1e-6 * magnitude) << count;
        EXPECT_NEAR(scalar, exact, 1e-6 * magnitude) << count;
    }
    // Only rises count: 3 - 1 and 5 - 2.
    const float cur[] = {3, 0, 5, 1, 1}, prev[] = {1, 4, 2, 1, 7};
    EXPECT_FLOAT_EQ(OmAnalysisKernels::PositiveFlux(cur, prev, 5), 5.0f);
    EXPECT_FLOAT_EQ(OmAnalysisKernels::PositiveFluxScalar(cur, prev, 5), 5.0f);
}

// The stream: one hop of 10 ms, blocks of the largest multiple of the hop up to 32768 frames,
// one flux value per hop after the first hop + 1024 frames.
TEST(OmOnsetDetectorSource, GeometryAt44100And48000)
{
    struct Case
    {
        uint32_t rate, frames, hop, values;
    } cases[] = {
        // 88200 - (441 + 1024) = 86735 frames in blocks of 441 * 74 = 32634:
        // 74 + 74 + ceil(21467 / 441) = 197 values.
        {44100, 88200, 441, 197},
        // 96000 - (480 + 1024) = 94496 frames in blocks of 480 * 68 = 32640: 68 + 68 + 61.
        {48000, 96000, 480, 197},
        {44100, 441 + 2048, 441, 0}, // exactly one hop plus one window: nothing
        // One frame more: a block of the 1025 frames left, windows at 0, 441 and 882.
        {44100, 441 + 2049, 441, 3},
        {48000, 480 + 2047, 480, 0},
    };
    TempTree dir;
    for (const Case& c : cases)
    {
        const std::string path = dir("g.wav");
        WriteWav(path, analysistest::Noise(c.frames, 0.5, c.frames), 1, c.rate, Encoding::Int16);
        OmOnsetDetector detector;
        detector.SetSource(vo::Path(path.c_str()));
        EXPECT_EQ(detector.GetSampleRate(), c.rate);
        EXPECT_EQ(detector.GetNumFrames(), c.frames);
        EXPECT_EQ(detector.GetHop(), c.hop);
        EXPECT_EQ(detector.GetNumChannels(), 1u);
        EXPECT_EQ(detector.GetNumFluxValues(), c.values) << c.rate << " " << c.frames;
        if (c.values == 0)
        {
            EXPECT_TRUE(detector.GetProminences().empty());
            std::vector<double> times;
            detector.GetMarkerTimes(times, 1.0f);
            EXPECT_TRUE(times.empty());
        }
    }
}

TEST(OmOnsetDetectorSource, QuietOrSteadyFilesGiveNoMarkers)
{
    TempTree dir;
    const uint32_t rate = 48000;
    WriteWav(dir("silence.wav"), std::vector<float>(rate, 0.0f), 1, rate);
    WriteWav(dir("quiet.wav"), analysistest::Noise(rate, 0.001, 1), 1, rate);
    // A steady tone: after its start, spectra do not change; the start itself is a rise from
    // silence that the first window already half contains, and at this level stays below 1.
    WriteWav(dir("steady.wav"), analysistest::Sine(rate, 440.0, rate, 0.01), 1, rate);
    for (const char* name : {"silence.wav", "quiet.wav", "steady.wav"})
    {
        OmOnsetDetector detector;
        EXPECT_TRUE(Markers(detector, dir(name), 1.0f).empty()) << name;
        EXPECT_GT(detector.GetNumFluxValues(), 90u) << name;
    }
}

TEST(OmOnsetDetectorSource, StereoWithIdenticalChannelsMatchesMono)
{
    TempTree dir;
    const uint32_t rate = 44100;
    std::vector<float> mono(size_t(rate) * 2, 0.0f);
    const std::vector<float> burst = analysistest::Noise(3000, 0.8, 4);
    for (size_t at : {size_t(10000), size_t(35000), size_t(61000)})
        std::copy(burst.begin(), burst.end(), mono.begin() + long(at));
    WriteWav(dir("mono.wav"), mono, 1, rate);
    WriteWav(dir("stereo.wav"), analysistest::Interleave(mono, 2), 2, rate);
    OmOnsetDetector a, b;
    a.SetSource(vo::Path(dir("mono.wav").c_str()));
    b.SetSource(vo::Path(dir("stereo.wav").c_str()));
    ASSERT_FALSE(a.GetProminences().empty());
    ASSERT_EQ(a.GetProminences().size(), b.GetProminences().size());
    for (size_t i = 0; i < a.GetProminences().size(); ++i)
    {
        EXPECT_EQ(a.GetProminences()[i].prominence, b.GetProminences()[i].prominence);
        EXPECT_EQ(a.GetProminences()[i].time, b.GetProminences()[i].time);
    }
}

// A CAF file gives the analysis of the same samples stored in a WAV file, exactly, whatever its
// name; and the path overload is the reader overload on the reader Create opens.
TEST(OmOnsetDetectorSource, CafFileGivesTheOnsetsOfTheSameSamplesAsWav)
{
    TempTree dir;
    const uint32_t rate = 48000;
    std::vector<float> mono(size_t(rate) * 2, 0.0f);
    const std::vector<float> burst = analysistest::Noise(2500, 0.8, 9);
    for (size_t at : {size_t(9000), size_t(40000), size_t(71000)})
        std::copy(burst.begin(), burst.end(), mono.begin() + long(at));
    std::vector<float> stereo = analysistest::Interleave(mono, 2);
    for (size_t i = 1; i < stereo.size(); i += 2)
        stereo[i] *= 0.5f;
    const auto sameAnalysis = [](const OmOnsetDetector& a, const OmOnsetDetector& b)
    {
        EXPECT_EQ(a.GetNumFluxValues(), b.GetNumFluxValues());
        ASSERT_EQ(a.GetProminences().size(), b.GetProminences().size());
        for (size_t i = 0; i < a.GetProminences().size(); ++i)
        {
            EXPECT_EQ(a.GetProminences()[i].prominence, b.GetProminences()[i].prominence);
            EXPECT_EQ(a.GetProminences()[i].time, b.GetProminences()[i].time);
        }
    };
    for (const Encoding e : {Encoding::Int16, Encoding::Int24, Encoding::Float32})
    {
        SCOPED_TRACE(int(e));
        WriteWav(dir("s.wav"), stereo, 2, rate, e);
        analysistest::WriteCaf(dir("s.caf"), stereo, 2, rate, e);
        analysistest::WriteCaf(dir("caf-named.wav"), stereo, 2, rate, e);
        OmOnsetDetector byPath;
        byPath.SetSource(vo::Path(dir("s.wav").c_str()));
        ASSERT_GE(byPath.GetProminences().size(), 3u);
        EXPECT_EQ(byPath.GetNumChannels(), 2u);
        for (const char* name : {"s.wav", "s.caf", "caf-named.wav"})
        {
            SCOPED_TRACE(name);
            std::unique_ptr<OmAudioFileReader> reader =
                OmAudioFileReader::CreateForContent(vo::Path(dir(name).c_str()), nullptr);
            ASSERT_NE(reader, nullptr);
            OmOnsetDetector detector;
            detector.SetSource(*reader);
            EXPECT_EQ(detector.GetNumChannels(), 2u);
            EXPECT_EQ(detector.GetSampleRate(), rate);
            sameAnalysis(byPath, detector);
            std::vector<double> expected, times;
            byPath.GetMarkerTimes(expected, 0.5f);
            detector.GetMarkerTimes(times, 0.5f);
            EXPECT_EQ(times, expected);
            reader = OmAudioFileReader::CreateForContent(vo::Path(dir(name).c_str()), nullptr);
            ASSERT_NE(reader, nullptr);
            EXPECT_EQ(OmOnsetDetector::FluxCurve(*reader),
                      OmOnsetDetector::FluxCurve(vo::Path(dir("s.wav").c_str())));
        }
    }
}

TEST(OmOnsetDetectorSource, UnreadableSourcesLeaveNoMarkers)
{
    TempTree dir;
    const uint32_t rate = 44100;
    std::vector<float> mono(size_t(rate), 0.0f);
    std::fill(mono.begin() + 20000, mono.begin() + 21000, 0.9f);
    WriteWav(dir("good.wav"), mono, 1, rate);
    OmOnsetDetector detector;
    ASSERT_FALSE(Markers(detector, dir("good.wav"), 1.0f).empty());

    // A compact format record whose channel configuration names six channels while the frames
    // hold two: the samples cannot be laid out, so there is no analysis.
    wavtest::WavImage mismatch;
    mismatch.FmtCompact(2, rate, 16, 0x106);
    mismatch.Data(analysistest::EncodeSamples(analysistest::Interleave(mono, 2), Encoding::Int16, false));
    wavtest::WriteFile(dir("mismatch.wav"), mismatch.Build());
    // A rate below 100 Hz has no 10 ms hop.
    WriteWav(dir("slow.wav"), mono, 1, 50);
    wavtest::WriteFile(dir("text.wav"), wavtest::Bytes{'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o'});
    WriteWav(dir("good.txt"), mono, 1, rate);
    for (const char* name : {"missing.wav", "mismatch.wav", "slow.wav", "text.wav", "good.txt"})
    {
        ASSERT_FALSE(Markers(detector, dir("good.wav"), 1.0f).empty());
        EXPECT_TRUE(Markers(detector, dir(name), 1.0f).empty()) << name;
        EXPECT_TRUE(detector.GetProminences().empty()) << name;
    }
    detector.SetSource(vo::Path());
    EXPECT_TRUE(detector.GetProminences().empty());
}

TEST(OmOnsetDetectorSource, OddFilesGiveADefinedResult)
{
    TempTree dir;
    for (const analysistest::OddFile& f : analysistest::OddFiles())
    {
        const std::string path = dir("odd.wav");
        wavtest::WriteFile(path, f.bytes);
        OmOnsetDetector detector;
        const std::vector<double> times = Markers(detector, path, 1.0f);
        EXPECT_TRUE(std::is_sorted(times.begin(), times.end())) << f.name;
        for (const Prominence& p : detector.GetProminences())
            EXPECT_TRUE(p.time >= 0.0 && std::isfinite(p.time)) << f.name;
    }
}

// Every stored format the reader accepts, mono to six channels: the same click track gives
// one marker per onset in each.
TEST(OmOnsetDetectorSource, EveryStoredFormatAndChannelCount)
{
    const analysistest::StoredFormat formats[] = {
        {Encoding::UInt8, false, "8-bit"},       {Encoding::Int16, false, "16-bit"},
        {Encoding::Int24, false, "24-bit"},      {Encoding::Int32, false, "32-bit"},
        {Encoding::Float32, false, "float"},     {Encoding::Int16, true, "RIFX 16-bit"},
        {Encoding::Int24, true, "RIFX 24-bit"},  {Encoding::Int32, true, "RIFX 32-bit"},
        {Encoding::Float32, true, "RIFX float"},
    };
    TempTree dir;
    const uint32_t rate = 44100;
    // Short tone bursts, made here so that the table runs without sox.
    const std::vector<float> click = analysistest::Sine(300, 2500.0, rate, 0.7);
    const std::vector<double> times = {0.15, 0.5, 0.9};
    const Track track = Place({click}, times, rate, 1.2);
    for (const auto& format : formats)
    {
        for (unsigned channels = 1; channels <= 6; ++channels)
        {
            SCOPED_TRACE(std::string(format.name) + ", channels " + std::to_string(channels));
            const std::string path = dir("t.wav");
            WriteWav(path, analysistest::Interleave(track.samples, channels), uint16_t(channels), rate,
                     format.encoding, format.bigEndian);
            OmOnsetDetector detector;
            const std::vector<double> markers = Markers(detector, path, kThreshold);
            EXPECT_EQ(detector.GetNumChannels(), channels);
            const Score s = CheckAgainstOnsets(markers, track.onsets, rate);
            EXPECT_EQ(s.matchedA, s.totalA) << Join(markers);
        }
    }
}

// The flux curve against a numpy reference of its documented geometry: value k compares the
// window centred on frame (k + 1) * hop with the one centred on k * hop. The files span several
// streaming blocks, so a frame lost or repeated where blocks meet would show.
TEST(OmOnsetDetectorPeer, FluxCurveAgreesWithTheNumpyReference)
{
    if (!analysistest::HaveNumpy())
        OMBASE_PEER_MISSING("/usr/bin/python3 with numpy is not installed");
    const std::string script = std::string(OMBASE_SOURCE_DIR) + "/tests/onset_flux_reference.py";
    struct Case
    {
        uint32_t rate;
        unsigned channels;
        size_t frames;
    } cases[] = {{44100, 2, 100000}, {48000, 1, 83000}, {48000, 3, 70001}};
    TempTree dir;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels");
        // Channel 0: noise bursts every 0.3 s; the others: a chord, and noise at another level.
        std::vector<float> samples;
        const std::vector<float> noise = analysistest::Noise(c.frames, 0.6, c.rate);
        const std::vector<float> a = analysistest::Sine(c.frames, 330.0, c.rate, 0.3);
        const std::vector<float> b = analysistest::Sine(c.frames, 1234.0, c.rate, 0.2);
        for (size_t i = 0; i < c.frames; ++i)
        {
            const bool burst = (i % (c.rate * 3 / 10)) < c.rate / 20;
            for (unsigned ch = 0; ch < c.channels; ++ch)
                samples.push_back(ch == 0   ? (burst ? noise[i] : 0.0f)
                                  : ch == 1 ? a[i] + b[i]
                                            : 0.1f * noise[i]);
        }
        const std::string wav = dir("flux.wav"), out = dir("flux.f64");
        WriteWav(wav, samples, uint16_t(c.channels), c.rate);
        const std::vector<float> flux = OmOnsetDetector::FluxCurve(vo::Path(wav.c_str()));
        ASSERT_GT(flux.size(), 100u);
        const std::string command = "/usr/bin/python3 '" + script + "' '" + wav + "' " +
                                    std::to_string(flux.size()) + " '" + out + "'";
        ASSERT_TRUE(analysistest::CommandSucceeds(command)) << command;
        const wavtest::Bytes bytes = wavtest::ReadFile(out);
        ASSERT_EQ(bytes.size(), flux.size() * 16);
        std::vector<double> reference(flux.size() * 2);
        std::memcpy(reference.data(), bytes.data(), bytes.size());
        for (size_t k = 0; k < flux.size(); ++k)
        {
            // Single-precision powers carry rounding of a few parts in 10^7 of their sum.
            const double value = reference[2 * k], scale = reference[2 * k + 1];
            EXPECT_NEAR(flux[k], value, 2e-6 * scale + 1e-6) << "value " << k;
        }
    }
}

// Synthetic tracks made with sox at 44.1 and 48 kHz against their known onset times.
TEST(OmOnsetDetectorPeer, SoxTracksAgainstKnownOnsets)
{
    if (!HaveSox())
        OMBASE_PEER_MISSING("sox is not installed");
    TempTree dir;
    Score total;
    for (uint32_t rate : {44100u, 48000u})
    {
        for (const EventKind& kind : kEventKinds)
        {
            SCOPED_TRACE(std::string(kind.name) + " at " + std::to_string(rate));
            std::vector<std::vector<float>> events;
            for (const std::string& synth : kind.synth)
                events.push_back(SoxEvent(dir, rate, synth));
            const Track track = Place(events, kOnsetTimes, rate, kTrackSeconds);
            const std::string path = dir(std::string(kind.name) + std::to_string(rate) + ".wav");
            WriteWav(path, track.samples, 1, rate, Encoding::Int16);
            OmOnsetDetector detector;
            const std::vector<double> markers = Markers(detector, path, kThreshold);
            const Score s = CheckAgainstOnsets(markers, track.onsets, rate);
            EXPECT_EQ(s.matchedA, s.totalA) << "markers " << Join(markers);
            total.Add(s);
        }
    }
    std::printf("known onsets: precision %.3f (%zu of %zu markers), recall %.3f (%zu of %zu onsets)\n",
                total.Precision(), total.matchedA, total.totalA, total.Recall(), total.matchedB,
                total.totalB);
    EXPECT_GE(total.Precision(), 0.95);
    EXPECT_GE(total.Recall(), 0.95);
}

// The same tracks through aubioonset's spectral-flux detector. The two detectors differ in
// window, hop and peak picking, so they are held to 50 ms and 0.8. aubio's minimum interval
// between onsets is set to 250 ms, below the tracks' smallest gap of 330 ms, so that it cannot
// hide a true onset; it keeps aubio from reporting the changes inside one decaying event.
TEST(OmOnsetDetectorPeer, AgreesWithAubioSpectralFlux)
{
    if (!HaveSox())
        OMBASE_PEER_MISSING("sox is not installed");
    if (!analysistest::CommandSucceeds("command -v aubioonset >/dev/null 2>&1"))
        OMBASE_PEER_MISSING("aubioonset (aubio-tools) is not installed");
    TempTree dir;
    Score ours, aubioTruth, oursTruth;
    for (uint32_t rate : {44100u, 48000u})
    {
        for (const EventKind& kind : kEventKinds)
        {
            SCOPED_TRACE(std::string(kind.name) + " at " + std::to_string(rate));
            std::vector<std::vector<float>> events;
            for (const std::string& synth : kind.synth)
                events.push_back(SoxEvent(dir, rate, synth));
            const Track track = Place(events, kOnsetTimes, rate, kTrackSeconds);
            const std::string path = dir("track.wav");
            WriteWav(path, track.samples, 1, rate, Encoding::Int16);
            OmOnsetDetector detector;
            const std::vector<double> markers = Markers(detector, path, kThreshold);

            const std::string out = dir("aubio.txt");
            const std::string command =
                "aubioonset -i '" + path + "' -O specflux -M 0.25 > '" + out + "' 2>/dev/null";
            ASSERT_TRUE(analysistest::CommandSucceeds(command)) << command;
            std::vector<double> theirs;
            std::istringstream in(std::string(reinterpret_cast<const char*>(wavtest::ReadFile(out).data()),
                                              wavtest::ReadFile(out).size()));
            for (double t; in >> t;)
                theirs.push_back(t);
            ours.Add(MatchWithin(markers, theirs, 0.050));
            aubioTruth.Add(MatchWithin(theirs, track.onsets, 0.050));
            oursTruth.Add(MatchWithin(markers, track.onsets, 0.050));
            std::printf("%s at %u: ours %s| aubio %s\n", kind.name, rate, Join(markers).c_str(),
                        Join(theirs).c_str());
        }
    }
    std::printf(
        "ours against aubioonset within 50 ms: precision %.3f (%zu of %zu of ours), recall %.3f (%zu of %zu "
        "of aubio's)\n",
        ours.Precision(), ours.matchedA, ours.totalA, ours.Recall(), ours.matchedB, ours.totalB);
    std::printf(
        "within 50 ms of the known onsets: ours precision %.3f recall %.3f; aubio precision %.3f recall "
        "%.3f\n",
        oursTruth.Precision(), oursTruth.Recall(), aubioTruth.Precision(), aubioTruth.Recall());
    EXPECT_GE(ours.Precision(), 0.8);
    EXPECT_GE(ours.Recall(), 0.8);
}
