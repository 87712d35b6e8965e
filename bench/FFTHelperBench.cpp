// Peak-hold spectrum (N = 2048, Hann) of a ten-minute 48 kHz stereo 16-bit file against its
// floor: decoding the same file and running kissfft on the same blocks, nothing else. The
// onset detector is timed here too; its comparison with aubioonset runs whole processes
// under hyperfine (bench/onset-vs-aubio.sh), which starts this program as
// "FFTHelperBench --onset FILE".

#include "AnalysisKernels.h"
#include "BenchRatioReporter.h"
#include "FFTHelper.h"
#include "OmAudioFileReader.h"
#include "OnsetDetector.h"
#include "voPath.h"

#include <benchmark/benchmark.h>
#include <kiss_fftr.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr uint32_t kRate = 48000;
constexpr uint32_t kChannels = 2;
// 10 minutes at 48 kHz is 28,800,000 frames; with 2 channels of 2 bytes that is 115,200,000 data
// bytes, well inside uint32_t.
constexpr uint32_t kFrames = 10 * 60 * kRate;
constexpr uint32_t kN = 2048;

// Appends the low `bytes` bytes of v, least significant first, as WAV headers store them; Put(s,
// 16, 2) appends 0x10 then 0x00.
void Put(std::string& s, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        s.push_back(char((v >> (8 * i)) & 0xFF));
}

// Tones, noise and a pulse every 400 ms, so that both analyses have something to find.
std::string MakeFile()
{
    const std::string path = "/tmp/ombase-fftbench-" + std::to_string(getpid()) + ".wav";
    const uint32_t dataBytes = kFrames * kChannels * 2;
    std::string header = "RIFF";
    // The RIFF size counts everything after its own 8 bytes: the 36 remaining header bytes plus
    // the samples.
    Put(header, 36 + dataBytes, 4);
    header += "WAVEfmt ";
    // A 16-byte fmt chunk: format 1 (integer PCM), 2 channels, 48000 Hz, 192000 bytes a second
    // (48000 * 2 * 2), 4 bytes a frame, 16 bits a sample.
    Put(header, 16, 4);
    Put(header, 1, 2);
    Put(header, kChannels, 2);
    Put(header, kRate, 4);
    Put(header, kRate * kChannels * 2, 4);
    Put(header, kChannels * 2, 2);
    Put(header, 16, 2);
    header += "data";
    Put(header, dataBytes, 4);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(header.data(), std::streamsize(header.size()));
    // A fixed seed, so every run writes the same samples.
    std::mt19937 gen(1);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    std::vector<int16_t> chunk;
    // One second (48000 frames) is written at a time, so the 115 MB file is never held in memory;
    // the min clips the last chunk at kFrames.
    for (uint32_t start = 0; start < kFrames; start += 48000)
    {
        chunk.clear();
        for (uint32_t i = start; i < std::min(kFrames, start + 48000); ++i)
        {
            const double t = double(i) / kRate;
            // 19200 frames is 400 ms at 48 kHz. Each period opens with 2000 frames of a decaying
            // envelope whose time constant is 400 frames: 0.5 at the start of a period, 0.5/e
            // (about 0.18) 400 frames later.
            const double pulse = (i % 19200) < 2000 ? 0.5 * std::exp(-double(i % 19200) / 400.0) : 0.0;
            const float v =
                float(0.3 * std::sin(2 * M_PI * 440.0 * t) + pulse * std::sin(2 * M_PI * 2500.0 * t));
            for (uint32_t c = 0; c < kChannels; ++c)
                chunk.push_back(int16_t(std::lrint((v + noise(gen)) * 32000.0f)));
        }
        out.write(reinterpret_cast<const char*>(chunk.data()), std::streamsize(chunk.size() * 2));
    }
    return path;
}

const std::string& File()
{
    // The file is made once, on the first call; main calls File() before the benchmarks run, so
    // writing it is never timed.
    static const std::string path = MakeFile();
    return path;
}

void BM_GetSpectrum(benchmark::State& state)
{
    FFTHelper fft(kN, FFTHelper::Hann);
    for (auto _ : state)
    {
        std::vector<float> spectrum;
        unsigned rate = 0;
        // Each iteration decodes and analyses the whole file from scratch; a failure marks the
        // benchmark as skipped.
        if (!fft.GetSpectrum(File().c_str(), spectrum, rate, nullptr))
            state.SkipWithError("GetSpectrum failed");
        benchmark::DoNotOptimize(spectrum.data());
    }
}

// The floor of the spectrum: the same reads of N frames and one real transform of N values per
// block, with no mixing, windowing, power or peak hold.
void BM_DecodeAndKissFFT(benchmark::State& state)
{
    // One forward real-transform plan for kN values, made outside the timed loop and freed after
    // it.
    kiss_fftr_cfg cfg = kiss_fftr_alloc(int(kN), 0, nullptr, nullptr);
    // Room for kN interleaved stereo frames, 4096 floats; the transform reads only the first kN
    // floats of it.
    std::vector<float> block(size_t(kN) * kChannels);
    // A real transform of kN values yields kN/2 + 1 = 1025 complex bins.
    std::vector<kiss_fft_cpx> bins(kN / 2 + 1);
    for (auto _ : state)
    {
        std::unique_ptr<OmAudioFileReader> reader(OmAudioFileReader::Create(File().c_str(), nullptr));
        if (!reader || !reader->ReadChunks(0x3))
        {
            state.SkipWithError("cannot open the file");
            // Leaving the loop after SkipWithError ends the benchmark instead of timing failed
            // opens.
            break;
        }
        reader->SeekToAudioFrame(0);
        // The loop ends when a read returns 0 frames.
        while (uint32_t n = reader->ReadPCMDataAsFloat32(kN, block.data()))
        {
            // 28,800,000 frames is 14062 full blocks plus one of 1024 frames. Zeroing the rest of
            // that last block keeps samples left over from the block before out of the transform.
            if (n < kN)
                std::memset(block.data() + n * kChannels, 0, sizeof(float) * (kN - n) * kChannels);
            kiss_fftr(cfg, block.data(), bins.data());
            benchmark::DoNotOptimize(bins.data());
        }
    }
    std::free(cfg);
}

// A lower floor still: the same reads with no transform at all.
void BM_DecodeOnly(benchmark::State& state)
{
    std::vector<float> block(size_t(kN) * kChannels);
    for (auto _ : state)
    {
        std::unique_ptr<OmAudioFileReader> reader(OmAudioFileReader::Create(File().c_str(), nullptr));
        if (!reader || !reader->ReadChunks(0x3))
        {
            state.SkipWithError("cannot open the file");
            break;
        }
        reader->SeekToAudioFrame(0);
        while (reader->ReadPCMDataAsFloat32(kN, block.data()))
            benchmark::DoNotOptimize(block.data());
    }
}

void BM_OnsetSetSource(benchmark::State& state)
{
    // One detector for every iteration; each SetSource analyses the whole file again.
    OmOnsetDetector detector;
    for (auto _ : state)
    {
        detector.SetSource(vo::Path(File().c_str()));
        benchmark::DoNotOptimize(detector.GetProminences().data());
    }
    // The number of prominences found by the last iteration, reported as a counter beside the
    // time.
    state.counters["peaks"] = double(detector.GetProminences().size());
}

// The vector loops against their scalar twins, on one block's worth of bins.
struct KernelData
{
    std::vector<float> bins, wr, wi, peak, current, previous;
    // bins holds interleaved real and imaginary parts. Only the first kN/2 + 1 pairs (indexes
    // 0..2049) are filled below; the rest stay zero. peak starts at zero for kN/2 bins.
    KernelData() : bins(2 * kN), peak(kN / 2, 0.0f), current(kN / 2 + 1), previous(kN / 2 + 1)
    {
        // A seed of its own, so the vector and scalar benchmarks get identical inputs.
        std::mt19937 gen(2);
        std::uniform_real_distribution<float> d(-100.0f, 100.0f);
        for (uint32_t i = 0; i <= kN / 2; ++i)
        {
            bins[2 * i] = d(gen);
            bins[2 * i + 1] = d(gen);
            current[i] = std::fabs(d(gen));
            previous[i] = std::fabs(d(gen));
        }
        OmAnalysisKernels::RotationTable(kN, wr, wi);
    }
};

void BM_PeakHoldPowerVector(benchmark::State& state)
{
    // The data is built outside the timed loop, so only the kernel call is measured.
    KernelData k;
    for (auto _ : state)
    {
        OmAnalysisKernels::PeakHoldPower(k.bins.data(), k.wr.data(), k.wi.data(), kN, k.peak.data());
        benchmark::DoNotOptimize(k.peak.data());
    }
}
void BM_PeakHoldPowerScalar(benchmark::State& state)
{
    KernelData k;
    for (auto _ : state)
    {
        OmAnalysisKernels::PeakHoldPowerScalar(k.bins.data(), k.wr.data(), k.wi.data(), kN, k.peak.data());
        benchmark::DoNotOptimize(k.peak.data());
    }
}
void BM_PowerAndFluxVector(benchmark::State& state)
{
    KernelData k;
    for (auto _ : state)
    {
        OmAnalysisKernels::BinPower(k.bins.data(), kN / 2 + 1, 0.001f, k.current.data());
        benchmark::DoNotOptimize(
            OmAnalysisKernels::PositiveFlux(k.current.data(), k.previous.data(), kN / 2 + 1));
    }
}
void BM_PowerAndFluxScalar(benchmark::State& state)
{
    KernelData k;
    for (auto _ : state)
    {
        OmAnalysisKernels::BinPowerScalar(k.bins.data(), kN / 2 + 1, 0.001f, k.current.data());
        benchmark::DoNotOptimize(
            OmAnalysisKernels::PositiveFluxScalar(k.current.data(), k.previous.data(), kN / 2 + 1));
    }
}
BENCHMARK(BM_PeakHoldPowerVector);
BENCHMARK(BM_PeakHoldPowerScalar);
BENCHMARK(BM_PowerAndFluxVector);
BENCHMARK(BM_PowerAndFluxScalar);

// MinTime appends "/min_time:3.000" to the reported name, which is why main asks PrintRatio for
// names with that suffix.
BENCHMARK(BM_GetSpectrum)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_DecodeAndKissFFT)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_DecodeOnly)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_OnsetSetSource)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void PrintLoad(const char* when)
{
    // Only the first line of /proc/loadavg is read; if the file cannot be opened an empty load is
    // printed.
    std::ifstream in("/proc/loadavg");
    std::string load;
    std::getline(in, load);
    std::printf("load average %s: %s\n", when, load.c_str());
}
} // namespace

int main(int argc, char** argv)
{
    // "--onset FILE [THRESHOLD]": one analysis as a whole process, for hyperfine.
    if (argc >= 3 && std::strcmp(argv[1], "--onset") == 0)
    {
        OmOnsetDetector detector;
        detector.SetSource(vo::Path(argv[2]));
        std::vector<double> times;
        // The threshold is 1.0 unless a third argument is given; times print one per line with six
        // decimals, for comparison with aubioonset's output.
        detector.GetMarkerTimes(times, argc >= 4 ? float(std::atof(argv[3])) : 1.0f);
        for (double t : times)
            std::printf("%.6f\n", t);
        return 0;
    }
    // Initialize takes the benchmark flags out of argv before anything else reads it.
    benchmark::Initialize(&argc, argv);
    PrintLoad("before");
    File();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A name that does not match a reported run prints nothing. The target is only printed beside
    // the ratio, never checked.
    reporter.PrintRatio("BM_GetSpectrum/min_time:3.000", "BM_DecodeAndKissFFT/min_time:3.000", 1.2);
    reporter.PrintRatio("BM_PeakHoldPowerVector", "BM_PeakHoldPowerScalar", 1.0);
    reporter.PrintRatio("BM_PowerAndFluxVector", "BM_PowerAndFluxScalar", 1.0);
    PrintLoad("after");
    // File() returns the cached path here, so this removes the file without writing it again.
    std::remove(File().c_str());
    benchmark::Shutdown();
    return 0;
}
