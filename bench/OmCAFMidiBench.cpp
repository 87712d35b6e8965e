// CAF: whole-file decode to float of a two-minute 48 kHz stereo file (16-bit, 24-bit, float;
// big-endian as CAF files usually are) with OmCAFFileReader and with libsndfile in the same
// run, five interleaved repetitions each; the ratios ours/libsndfile of the medians are printed
// at the end. Beside them, a plain read(2) of the same file in the same block size, with no
// conversion at all: the floor of any reader that copies the bytes out of the page cache.
// MIDI: Validate and Convert (to a file) of a 10 MB Standard MIDI File with OmMidiFile; the
// time mido (python3-mido) takes to load the same file is measured once and printed beside it.

#include "BenchRatioReporter.h"
#include "OmCAFFileReader.h"
#include "OmMidiFile.h"
#include "voPath.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#if defined(OMBASE_HAVE_SNDFILE)
#include <sndfile.h>
#endif

namespace
{
constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kFrames = 2 * 60 * kRate;
constexpr uint32_t kBlock = 4096; // frames per read call, for both libraries

std::string TempName(const std::string& what)
{
    return "/tmp/omcafmidibench-" + std::to_string(getpid()) + "-" + what;
}

#if defined(OMBASE_HAVE_SNDFILE)
struct CafFile
{
    const char* name;
    int subtype;
    std::string path;
};
CafFile g_caf[] = {
    {"16", SF_FORMAT_PCM_16, ""}, {"24", SF_FORMAT_PCM_24, ""}, {"float", SF_FORMAT_FLOAT, ""}};

void WriteCafFiles()
{
    std::vector<float> signal(size_t(kFrames) * kChannels);
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] = 0.8f * float(std::sin(double(i) * 0.0031)) + 0.1f * float(std::sin(double(i) * 0.71));
    for (CafFile& f : g_caf)
    {
        f.path = TempName(std::string(f.name) + ".caf");
        SF_INFO info;
        std::memset(&info, 0, sizeof info);
        info.samplerate = kRate;
        info.channels = kChannels;
        info.format = SF_FORMAT_CAF | f.subtype | SF_ENDIAN_BIG;
        SNDFILE* sf = sf_open(f.path.c_str(), SFM_WRITE, &info);
        if (!sf)
            std::abort();
        sf_writef_float(sf, signal.data(), kFrames);
        sf_close(sf);
    }
}

void BM_CafDecodeOurs(benchmark::State& state)
{
    const CafFile& f = g_caf[state.range(0)];
    std::vector<float> out(size_t(kBlock) * kChannels);
    for (auto _ : state)
    {
        OmCAFFileReader r;
        if (!r.Open(f.path.c_str()) || !r.ReadChunks(0))
            state.SkipWithError("cannot read");
        r.SeekToAudioFrame(0);
        uint64_t frames = 0;
        while (uint32_t n = r.ReadPCMDataAsFloat32(kBlock, out.data()))
            frames += n;
        benchmark::DoNotOptimize(out.data());
        if (frames != uint64_t(kFrames))
            state.SkipWithError("short read");
    }
    state.SetLabel(f.name);
}

void BM_CafDecodeSndfile(benchmark::State& state)
{
    const CafFile& f = g_caf[state.range(0)];
    std::vector<float> out(size_t(kBlock) * kChannels);
    for (auto _ : state)
    {
        SF_INFO info;
        std::memset(&info, 0, sizeof info);
        SNDFILE* sf = sf_open(f.path.c_str(), SFM_READ, &info);
        if (!sf)
            state.SkipWithError("cannot read");
        uint64_t frames = 0;
        while (sf_count_t n = sf_readf_float(sf, out.data(), kBlock))
            frames += uint64_t(n);
        sf_close(sf);
        benchmark::DoNotOptimize(out.data());
        if (frames != uint64_t(kFrames))
            state.SkipWithError("short read");
    }
    state.SetLabel(f.name);
}
// Reads the file with read(2) in blocks of the decoders' request (4096 frames), touching nothing
// but the bytes.
void BM_CafPlainRead(benchmark::State& state)
{
    const CafFile& f = g_caf[state.range(0)];
    const size_t frameBytes = size_t(kChannels) * (state.range(0) == 0 ? 2 : state.range(0) == 1 ? 3 : 4);
    std::vector<char> buf(size_t(kBlock) * frameBytes);
    for (auto _ : state)
    {
        const int fd = ::open(f.path.c_str(), O_RDONLY);
        if (fd < 0)
        {
            state.SkipWithError("cannot read");
            break;
        }
        while (::read(fd, buf.data(), buf.size()) > 0)
            benchmark::DoNotOptimize(buf.data());
        ::close(fd);
    }
    state.SetLabel(f.name);
}
BENCHMARK(BM_CafDecodeOurs)
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_CafDecodeSndfile)
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_CafPlainRead)
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
#endif

// A 10 MB format 1 file: 16 tracks of notes, controllers and pitch bends, mostly in running
// status, with a tempo track.
std::string g_midiPath;

void WriteMidiFile()
{
    auto be = [](std::string& s, uint32_t v, int n)
    {
        for (int i = n - 1; i >= 0; --i)
            s.push_back(char((v >> (8 * i)) & 0xFF));
    };
    const int tracks = 16;
    std::string file = "MThd";
    be(file, 6, 4);
    be(file, 1, 2);
    be(file, tracks + 1, 2);
    be(file, 480, 2);
    std::string tempo = {0x00, char(0xFF), 0x51, 0x03, 0x07, char(0xA1), 0x20, 0x00, char(0xFF), 0x2F, 0x00};
    file += "MTrk";
    be(file, uint32_t(tempo.size()), 4);
    file += tempo;
    uint32_t x = 1;
    const size_t perTrack = 10 * 1000 * 1000 / tracks;
    for (int t = 0; t < tracks; ++t)
    {
        std::string d;
        uint8_t last = 0;
        int sounding = -1; // each note is ended by the next note event of its track
        while (d.size() < perTrack)
        {
            x = x * 1103515245u + 12345u;
            const uint32_t r = x >> 16;
            if (r % 7 == 0)
            {
                d.push_back(char(0x81)); // a two-byte delta
                d.push_back(char(r % 100));
            }
            else
            {
                d.push_back(0x00);
            }
            const uint8_t kind = r % 10 < 7 ? 0x90 : r % 10 < 9 ? 0xB0 : 0xE0;
            const uint8_t status = uint8_t(kind | (t & 15));
            if (status != last)
                d.push_back(char(status));
            last = status;
            if (kind == 0x90)
            {
                if (sounding >= 0)
                {
                    d.push_back(char(sounding));
                    d.push_back(0x00);
                    sounding = -1;
                }
                else
                {
                    sounding = int((r >> 3) & 0x7F);
                    d.push_back(char(sounding));
                    d.push_back(0x40);
                }
            }
            else
            {
                d.push_back(char(kind == 0xB0 ? (r >> 3) % 100 : (r >> 3) & 0x7F));
                d.push_back(char((r >> 5) & 0x7F));
            }
        }
        d += std::string{0x00, char(0xFF), 0x2F, 0x00};
        file += "MTrk";
        be(file, uint32_t(d.size()), 4);
        file += d;
    }
    g_midiPath = TempName("big.mid");
    FILE* f = std::fopen(g_midiPath.c_str(), "wb");
    if (!f)
        std::abort();
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
}

void BM_MidiValidateConvert(benchmark::State& state)
{
    const std::string out = TempName("converted.bin");
    for (auto _ : state)
    {
        OmMidiFile m;
        if (m.Open(vo::Path(g_midiPath.c_str())) != OmResultSuccess || m.Validate() != OmResultSuccess ||
            m.Convert(vo::Path(out.c_str())) != OmResultSuccess)
            state.SkipWithError("cannot convert");
    }
    std::remove(out.c_str());
}
BENCHMARK(BM_MidiValidateConvert)->Unit(benchmark::kMillisecond);

// Seconds of CPU time mido takes to load the file, or a negative value when it cannot run.
double MidoLoadSeconds()
{
    const std::string cmd = "/usr/bin/python3 -c 'import sys, time, mido; t = time.process_time(); "
                            "m = mido.MidiFile(sys.argv[1]); print(time.process_time() - t)' " +
                            g_midiPath + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return -1;
    double seconds = -1;
    if (std::fscanf(p, "%lf", &seconds) != 1)
        seconds = -1;
    pclose(p);
    return seconds;
}
} // namespace

int main(int argc, char** argv)
{
    InitializeInterleaved(argc, argv);
#if defined(OMBASE_HAVE_SNDFILE)
    WriteCafFiles();
#else
    std::printf("libsndfile is not installed: the CAF comparison is not run\n");
#endif
    WriteMidiFile();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
#if defined(OMBASE_HAVE_SNDFILE)
    for (int i = 0; i < 3; ++i)
    {
        const std::string arg = "/" + std::to_string(i) + "/repeats:5_median";
        reporter.PrintRatio("BM_CafDecodeOurs" + arg, "BM_CafDecodeSndfile" + arg, 0.8);
        reporter.PrintRatio("BM_CafPlainRead" + arg, "BM_CafDecodeSndfile" + arg, 0.8);
    }
    for (const CafFile& f : g_caf)
        std::remove(f.path.c_str());
#endif
    const double mido = MidoLoadSeconds();
    if (mido >= 0)
        std::printf("mido loading the same 10 MB file: %.3f s CPU time\n", mido);
    else
        std::printf("mido loading the 10 MB file: python3-mido is not installed\n");
    std::remove(g_midiPath.c_str());
    benchmark::Shutdown();
    return 0;
}
