// Rewrites a 1 GiB WAV file with OmWavFile (every chunk, audio copied) and
// copies the same file with cp in the same run; prints the time ratio.

#include "OmWavFile.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// The process id in the name lets runs that overlap in time each use their own source and output
// files.
const std::string kSource = "/tmp/omwavfilebench-" + std::to_string(getpid()) + ".wav";
const std::string kOutput = "/tmp/omwavfilebench-" + std::to_string(getpid()) + "-out.wav";
constexpr uint32_t kDataBytes = 1u << 30;

double g_RewriteSeconds = 0;
double g_CopySeconds = 0;

// Writes little-endian, low byte first, as RIFF needs: 48000 (0xBB80) becomes 80 BB 00 00.
void Put32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}
void PutId(std::vector<uint8_t>& b, const char* id)
{
    b.insert(b.end(), id, id + 4);
}

// A 16-bit stereo file with markers, labels and a loop in front of 1 GiB of audio.
bool MakeSource()
{
    std::vector<uint8_t> h;
    PutId(h, "RIFF");
    // Placeholder for the RIFF size, patched below once the header length is known.
    Put32(h, 0);
    PutId(h, "WAVE");
    PutId(h, "fmt ");
    Put32(h, 16);
    // Read back in little-endian order, this gives format tag 1 (PCM), then 2 channels.
    Put32(h, 0x00020001);
    Put32(h, 48000);
    // Bytes per second: 48000 frames times 4 bytes per frame.
    Put32(h, 192000);
    // Read back in little-endian order, this gives block align 4, then 16 bits per sample.
    Put32(h, 0x00100004);
    PutId(h, "cue ");
    // A 4-byte point count plus 16 cue points of six 32-bit fields each: 4 + 384 = 388.
    Put32(h, 4 + 24 * 16);
    Put32(h, 16);
    for (uint32_t i = 0; i < 16; ++i)
    {
        Put32(h, i + 1);
        Put32(h, i * 1000);
        PutId(h, "data");
        Put32(h, 0);
        Put32(h, 0);
        Put32(h, i * 1000);
    }
    PutId(h, "LIST");
    // "adtl" plus 16 labels of 20 bytes each (8-byte header, 4-byte cue id, 8 text bytes): 324.
    Put32(h, 4 + 16 * 20);
    PutId(h, "adtl");
    for (uint32_t i = 0; i < 16; ++i)
    {
        PutId(h, "labl");
        // Twelve bytes are the cue id plus the text "Marker0" with its terminating zero.
        Put32(h, 12);
        Put32(h, i + 1);
        PutId(h, "Mark");
        PutId(h, "er0");
        h.back() = 0;
    }
    PutId(h, "smpl");
    Put32(h, 60);
    // Fifteen 32-bit fields: sample period 20833 ns (1e9 / 48000), unity note 60, one loop, then
    // that loop from sample 100 to sample 100000.
    for (uint32_t v : {0u, 0u, 20833u, 60u, 0u, 0u, 0u, 1u, 0u, 0u, 0u, 100u, 100000u, 0u, 0u})
        Put32(h, v);
    PutId(h, "data");
    Put32(h, kDataBytes);
    // Counts everything after the 8-byte "RIFF" and size field; the header is small, so 1 GiB more
    // still fits in 32 bits.
    const uint32_t riffSize = uint32_t(h.size() - 8 + kDataBytes);
    for (int i = 0; i < 4; ++i)
        h[4 + i] = uint8_t(riffSize >> (8 * i));

    FILE* f = std::fopen(kSource.c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = std::fwrite(h.data(), 1, h.size(), f) == h.size();
    std::vector<uint8_t> block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = uint8_t(i * 31 + (i >> 11));
    // Exactly 1024 blocks of 1 MiB; the loop stops at the first short write.
    for (uint32_t written = 0; ok && written < kDataBytes; written += uint32_t(block.size()))
        ok = std::fwrite(block.data(), 1, block.size(), f) == block.size();
    return std::fclose(f) == 0 && ok;
}

bool RewriteOnce()
{
    OmWavFile wav;
    if (!wav.Open(vo::Path(kSource.c_str()), false))
        return false;
    vo::File out;
    if (out.Open(vo::Path(kOutput.c_str()), OmOpenOverwrite, 0) != OmResultSuccess)
        return false;
    // `&&` stops at the first failed chunk; UpdateRiffChunkSize comes last, once every chunk
    // length is known.
    const bool ok = wav.WriteRiffChunk(out, false) && wav.WriteFormatChunk(out, false) &&
                    wav.WriteCueChunk(out, false) && wav.WriteListChunk(out, false) &&
                    wav.WriteSmplChunk(out, false) && wav.WriteJunkChunk(out, false) &&
                    wav.WriteDataChunk(out, false) && wav.UpdateRiffChunkSize(out, false);
    // The output is closed even when a chunk failed.
    return out.Close() == OmResultSuccess && ok;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_OmWavFileRewrite(benchmark::State& state)
{
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        if (!RewriteOnce())
            state.SkipWithError("rewrite failed");
        const double s = Seconds(start);
        // Keeps the fastest iteration; zero means none has been timed yet.
        g_RewriteSeconds = g_RewriteSeconds == 0 ? s : std::min(g_RewriteSeconds, s);
        state.SetIterationTime(s);
        // Runs after the time is taken, so the deletion is not counted.
        std::remove(kOutput.c_str());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kDataBytes);
}

void BM_PlainCopy(benchmark::State& state)
{
    // Single quotes keep the shell from splitting or expanding the paths.
    const std::string cmd = "cp '" + kSource + "' '" + kOutput + "'";
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(cmd.c_str()) != 0)
            state.SkipWithError("cp failed");
        const double s = Seconds(start);
        g_CopySeconds = g_CopySeconds == 0 ? s : std::min(g_CopySeconds, s);
        state.SetIterationTime(s);
        std::remove(kOutput.c_str());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kDataBytes);
}

// Both benchmarks run 3 iterations each, reporting the time set by SetIterationTime.
BENCHMARK(BM_PlainCopy)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OmWavFileRewrite)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // The source must exist before any benchmark runs; a partly written one is deleted.
    if (!MakeSource())
    {
        std::fprintf(stderr, "cannot create %s\n", kSource.c_str());
        std::remove(kSource.c_str());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(kSource.c_str());
    std::remove(kOutput.c_str());
    // A benchmark filtered out leaves its time at zero, and then no ratio is printed.
    if (g_CopySeconds > 0 && g_RewriteSeconds > 0)
        std::printf("OmWavFile rewrite / cp (best of 3): %.3f s / %.3f s = %.2fx (target 1.5x)\n",
                    g_RewriteSeconds, g_CopySeconds, g_RewriteSeconds / g_CopySeconds);
    return 0;
}
