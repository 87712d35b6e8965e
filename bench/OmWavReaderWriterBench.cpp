// Whole-file decode to float and whole-file write from float of a five-minute 48 kHz
// stereo WAV file, 24-bit and 16-bit, with OmWavFileReader/OmWavFileWriter, with libsndfile,
// and as a plain read or write of the same bytes (read(2) into a reused buffer, write(2) of the
// encoded file held in memory, in large blocks, no conversion), all in the same run. The plain passes are the
// floor any reader or writer pays for moving the bytes through the page cache; the ratios ours/libsndfile and
// ours/plain are printed at the end. The RF64 rows decode the same audio stored as RF64 (sizes in
// "ds64") and write with the large-file opt-in, beside the plain WAV rows. Each benchmark runs three times
// (interleaved at random) unless the command line says otherwise, and the ratios compare medians; the
// CPU-time ratio is the steadier one on a shared machine.

#include "OmWavFileReader.h"
#include "OmSampleConversion.h"
#include "OmWavFileWriter.h"
#include "voPath.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#if defined(OMBASE_HAVE_SNDFILE)
#include <sndfile.h>
#endif

namespace
{
constexpr uint32_t kRate = 48000;
constexpr uint32_t kChannels = 2;
constexpr uint32_t kFrames = 5 * 60 * kRate;
constexpr uint32_t kBlock = 4096; // frames per read or write call, for both libraries

std::string TempName(const char* what)
{
    return "/tmp/omwavbench-" + std::to_string(getpid()) + "-" + what + ".wav";
}

const std::vector<float>& Signal()
{
    static const std::vector<float> s = []
    {
        std::vector<float> v(size_t(kFrames) * kChannels);
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = 0.8f * float(std::sin(double(i) * 0.0031)) + 0.1f * float(std::sin(double(i) * 0.71));
        return v;
    }();
    return s;
}

WAVEFORMATEXTENSIBLE Format(uint16_t bits)
{
    WAVEFORMATEXTENSIBLE w;
    std::memset(&w, 0, sizeof w);
    w.Format.wFormatTag = 0xFFFE;
    w.Format.nChannels = kChannels;
    w.Format.nSamplesPerSec = kRate;
    w.Format.nBlockAlign = uint16_t(kChannels * bits / 8);
    w.Format.nAvgBytesPerSec = kRate * w.Format.nBlockAlign;
    w.Format.wBitsPerSample = bits;
    w.Format.cbSize = 22;
    w.Samples.wValidBitsPerSample = bits;
    w.dwChannelMask = 0x3;
    w.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    return w;
}

bool WriteOurs(const std::string& path, uint16_t bits, bool largeFile = false)
{
    const std::vector<float>& s = Signal();
    OmWavFileWriter w;
    w.SetLargeFile(largeFile);
    if (!w.Open(vo::Path(path.c_str()), false))
        return false;
    w.SetFormat(Format(bits));
    if (!w.WriteChunks(0))
        return false;
    for (uint32_t f = 0; f < kFrames; f += kBlock)
    {
        const uint32_t n = std::min(kBlock, kFrames - f);
        if (!w.WriteReal32AsPCMData(n, const_cast<float*>(s.data() + size_t(f) * kChannels)))
            return false;
    }
    return w.Close();
}

// Turns a file written with the large-file opt-in into RF64 as the writer does past 4 GiB: the
// reserved chunk becomes "ds64", the 32-bit sizes all ones.
bool MakeRf64(const std::string& path, uint16_t bits)
{
    FILE* f = std::fopen(path.c_str(), "r+b");
    if (!f)
        return false;
    std::fseek(f, 0, SEEK_END);
    const uint64_t length = uint64_t(std::ftell(f));
    const uint32_t dataOffset = 12 + 36 + 8 + 40 + 8; // header, ds64, fmt, data header
    const uint64_t data = length - dataOffset;
    const uint64_t sizes[3] = {length - 8, data, data / (kChannels * bits / 8)};
    const uint32_t all = 0xFFFFFFFFu;
    bool ok = std::fseek(f, 0, SEEK_SET) == 0 && std::fwrite("RF64", 1, 4, f) == 4 &&
              std::fwrite(&all, 4, 1, f) == 1;
    ok = ok && std::fseek(f, 12, SEEK_SET) == 0 && std::fwrite("ds64", 1, 4, f) == 4;
    ok = ok && std::fseek(f, 20, SEEK_SET) == 0 && std::fwrite(sizes, 8, 3, f) == 3;
    ok = ok && std::fseek(f, dataOffset - 4, SEEK_SET) == 0 && std::fwrite(&all, 4, 1, f) == 1;
    return std::fclose(f) == 0 && ok;
}

// The input files, written once: plain WAV, or RF64.
const std::string& InputFile(uint16_t bits, bool rf64 = false)
{
    static std::map<uint32_t, std::string> files;
    const uint32_t key = bits * 2u + (rf64 ? 1u : 0u);
    auto found = files.find(key);
    if (found != files.end())
        return found->second;
    std::string path =
        TempName(rf64 ? (bits == 24 ? "in24rf64" : "in16rf64") : (bits == 24 ? "in24" : "in16"));
    if (rf64)
        WriteOurs(path, bits, true) && MakeRf64(path, bits);
    else
        WriteOurs(path, bits);
    return files.emplace(key, path).first->second;
}

void DecodeOurs(benchmark::State& state, bool rf64)
{
    const uint16_t bits = uint16_t(state.range(0));
    const std::string& path = InputFile(bits, rf64);
    std::vector<float> buf(size_t(kBlock) * kChannels);
    for (auto _ : state)
    {
        OmWavFileReader r;
        if (!r.Open(vo::Path(path.c_str())) || !r.ReadChunks(0x3))
        {
            state.SkipWithError("cannot read the input");
            break;
        }
        r.SeekToAudioFrame(0);
        uint64_t total = 0;
        for (uint32_t got; (got = r.ReadPCMDataAsFloat32(kBlock, buf.data())) != 0;)
            total += got;
        benchmark::DoNotOptimize(buf.data());
        if (total != kFrames || r.IsLargeFile() != rf64)
            state.SkipWithError("short read");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}

void BM_DecodeOurs(benchmark::State& state)
{
    DecodeOurs(state, false);
}

void BM_DecodeOursRf64(benchmark::State& state)
{
    DecodeOurs(state, true);
}

// Block size of the plain passes: large enough that the system call overhead is negligible.
constexpr size_t kPlainBlock = size_t(1) << 20;

// Removes the previous iteration's output outside the timed region, so that every write starts
// with a new file: truncating a file whose pages are still dirty would charge the release of
// the old pages to whichever writer comes next.
void RemoveUntimed(benchmark::State& state, const std::string& path)
{
    state.PauseTiming();
    std::remove(path.c_str());
    state.ResumeTiming();
}

uint64_t FileSize(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

// Reads the whole input file with read(2), touching nothing but the bytes.
void BM_PlainRead(benchmark::State& state)
{
    const uint16_t bits = uint16_t(state.range(0));
    const std::string& path = InputFile(bits);
    const uint64_t size = FileSize(path);
    std::vector<char> buf(kPlainBlock);
    for (auto _ : state)
    {
        const int fd = ::open(path.c_str(), O_RDONLY);
        if (fd < 0)
        {
            state.SkipWithError("cannot read the input");
            break;
        }
        uint64_t total = 0;
        for (ssize_t got; (got = ::read(fd, buf.data(), buf.size())) > 0;)
            total += uint64_t(got);
        benchmark::DoNotOptimize(buf.data());
        ::close(fd);
        if (total != size)
            state.SkipWithError("short read");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}

// The bytes of the input file, held in memory: what a writer that had them already encoded
// would hand to the system.
const std::vector<char>& InputBytes(uint16_t bits)
{
    static std::map<uint16_t, std::vector<char>> bytes;
    auto found = bytes.find(bits);
    if (found != bytes.end())
        return found->second;
    std::vector<char> content(FileSize(InputFile(bits)));
    FILE* in = std::fopen(InputFile(bits).c_str(), "rb");
    if (!in || std::fread(content.data(), 1, content.size(), in) != content.size())
        content.clear();
    if (in)
        std::fclose(in);
    return bytes.emplace(bits, std::move(content)).first->second;
}

// Writes the input file's bytes from memory with write(2), in large blocks.
void BM_PlainWrite(benchmark::State& state)
{
    const uint16_t bits = uint16_t(state.range(0));
    const std::string path = TempName("out-plain");
    const std::vector<char>& content = InputBytes(bits);
    if (content.empty())
    {
        state.SkipWithError("cannot read the input");
        return;
    }
    for (auto _ : state)
    {
        RemoveUntimed(state, path);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
        {
            state.SkipWithError("cannot create the output");
            break;
        }
        size_t total = 0;
        while (total < content.size())
        {
            const size_t n = std::min(kPlainBlock, content.size() - total);
            const ssize_t put = ::write(fd, content.data() + total, n);
            if (put <= 0)
                break;
            total += size_t(put);
        }
        ::close(fd);
        if (total != content.size())
            state.SkipWithError("short write");
    }
    std::remove(path.c_str());
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}

// The least any writer from float can do: the library's conversion kernel into one reused
// 256 KiB block, then write(2) of that block, with no header, no checks and no bookkeeping.
// The floats are read from memory once and the encoded bytes are copied once by the kernel,
// so its ratio to the plain write shows what memory bandwidth alone allows on this machine.
void BM_MinimalConvertWrite(benchmark::State& state)
{
    const uint16_t bits = uint16_t(state.range(0));
    const std::string path = TempName("out-minimal");
    const std::vector<float>& s = Signal();
    const size_t width = bits / 8;
    std::vector<uint8_t> block(size_t(256) << 10);
    const size_t perBlock = block.size() / width;
    for (auto _ : state)
    {
        RemoveUntimed(state, path);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
        {
            state.SkipWithError("cannot create the output");
            break;
        }
        bool ok = true;
        for (size_t first = 0; first < s.size() && ok; first += perBlock)
        {
            const size_t n = std::min(perBlock, s.size() - first);
            if (bits == 24)
                OmSampleConversion::FloatToInt24(s.data() + first, block.data(), n, false);
            else
                OmSampleConversion::FloatToInt16(s.data() + first, block.data(), n, false);
            ok = ::write(fd, block.data(), n * width) == ssize_t(n * width);
        }
        ::close(fd);
        if (!ok)
            state.SkipWithError("short write");
    }
    std::remove(path.c_str());
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}

void WriteOursBench(benchmark::State& state, bool largeFile)
{
    const uint16_t bits = uint16_t(state.range(0));
    const std::string path = TempName("out-ours");
    Signal();
    for (auto _ : state)
    {
        RemoveUntimed(state, path);
        if (!WriteOurs(path, bits, largeFile))
        {
            state.SkipWithError("write failed");
            break;
        }
    }
    std::remove(path.c_str());
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}

void BM_WriteOurs(benchmark::State& state)
{
    WriteOursBench(state, false);
}

// With the large-file opt-in (the file stays below 4 GiB, so this is the reserved chunk and the
// same per-block size updates).
void BM_WriteOursLargeFileOptIn(benchmark::State& state)
{
    WriteOursBench(state, true);
}

#if defined(OMBASE_HAVE_SNDFILE)
void BM_DecodeSndfile(benchmark::State& state)
{
    const uint16_t bits = uint16_t(state.range(0));
    const std::string& path = InputFile(bits);
    std::vector<float> buf(size_t(kBlock) * kChannels);
    for (auto _ : state)
    {
        SF_INFO info;
        std::memset(&info, 0, sizeof info);
        SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &info);
        if (!sf)
        {
            state.SkipWithError("cannot read the input");
            break;
        }
        uint64_t total = 0;
        for (sf_count_t got; (got = sf_readf_float(sf, buf.data(), kBlock)) > 0;)
            total += uint64_t(got);
        benchmark::DoNotOptimize(buf.data());
        sf_close(sf);
        if (total != kFrames)
            state.SkipWithError("short read");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}

void BM_WriteSndfile(benchmark::State& state)
{
    const uint16_t bits = uint16_t(state.range(0));
    const std::string path = TempName("out-sndfile");
    const std::vector<float>& s = Signal();
    for (auto _ : state)
    {
        RemoveUntimed(state, path);
        SF_INFO info;
        std::memset(&info, 0, sizeof info);
        info.samplerate = kRate;
        info.channels = kChannels;
        info.format = SF_FORMAT_WAV | (bits == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_16);
        SNDFILE* sf = sf_open(path.c_str(), SFM_WRITE, &info);
        if (!sf)
        {
            state.SkipWithError("cannot create the output");
            break;
        }
        for (uint32_t f = 0; f < kFrames; f += kBlock)
            sf_writef_float(sf, s.data() + size_t(f) * kChannels, std::min(kBlock, kFrames - f));
        sf_close(sf);
    }
    std::remove(path.c_str());
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}
#endif

// Collects the time per iteration of every run to print the ratios.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            // Single runs, or the median of repetitions when there are some.
            if ((run.run_type == Run::RT_Iteration && run.iterations > 0) ||
                (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median"))
            {
                // The name without the "/real_time" and aggregate suffixes.
                std::string name = run.benchmark_name();
                const size_t suffix = name.find("/real_time");
                if (suffix != std::string::npos)
                    name.erase(suffix);
                m_Seconds[name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
            }
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios()
    {
        struct Pair
        {
            const char* what;
            const char* ours;
            const char* reference;
            double target;
        };
        const Pair pairs[] = {
            {"ours/libsndfile, decode 24-bit", "BM_DecodeOurs/24", "BM_DecodeSndfile/24", 0.5},
            {"ours/libsndfile, decode 16-bit", "BM_DecodeOurs/16", "BM_DecodeSndfile/16", 0.5},
            {"ours/plain read, decode 24-bit", "BM_DecodeOurs/24", "BM_PlainRead/24", 1.5},
            {"ours/plain read, decode 16-bit", "BM_DecodeOurs/16", "BM_PlainRead/16", 1.5},
            {"ours/libsndfile, write 24-bit", "BM_WriteOurs/24", "BM_WriteSndfile/24", 0.8},
            {"ours/libsndfile, write 16-bit", "BM_WriteOurs/16", "BM_WriteSndfile/16", 0.8},
            {"ours/plain write, write 24-bit", "BM_WriteOurs/24", "BM_PlainWrite/24", 1.5},
            {"ours/plain write, write 16-bit", "BM_WriteOurs/16", "BM_PlainWrite/16", 1.5},
            {"minimal loop/plain write, write 24-bit", "BM_MinimalConvertWrite/24", "BM_PlainWrite/24", 1.5},
            {"minimal loop/plain write, write 16-bit", "BM_MinimalConvertWrite/16", "BM_PlainWrite/16", 1.5},
            {"RF64/plain WAV, decode 24-bit", "BM_DecodeOursRf64/24", "BM_DecodeOurs/24", 1.05},
            {"RF64/plain WAV, decode 16-bit", "BM_DecodeOursRf64/16", "BM_DecodeOurs/16", 1.05},
            {"large-file opt-in/plain WAV, write 24-bit", "BM_WriteOursLargeFileOptIn/24", "BM_WriteOurs/24",
             1.05},
            {"large-file opt-in/plain WAV, write 16-bit", "BM_WriteOursLargeFileOptIn/16", "BM_WriteOurs/16",
             1.05},
        };
        for (const Pair& p : pairs)
        {
            auto a = m_Seconds.find(p.ours);
            auto b = m_Seconds.find(p.reference);
            if (a != m_Seconds.end() && b != m_Seconds.end() && b->second.first > 0 && b->second.second > 0)
                std::printf("ratio %s: %.3f (real time), %.3f (CPU time); target <= %g\n", p.what,
                            a->second.first / b->second.first, a->second.second / b->second.second, p.target);
            else
                std::printf("ratio %s: unavailable\n", p.what);
        }
    }

private:
    std::map<std::string, std::pair<double, double>> m_Seconds; // real, CPU
};
} // namespace

BENCHMARK(BM_DecodeOurs)->Arg(24)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteOurs)->Arg(24)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeOursRf64)->Arg(24)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteOursLargeFileOptIn)->Arg(24)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainRead)->Arg(24)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MinimalConvertWrite)->Arg(24)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainWrite)->Arg(24)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
#if defined(OMBASE_HAVE_SNDFILE)
BENCHMARK(BM_DecodeSndfile)->Arg(24)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteSndfile)->Arg(24)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

int main(int argc, char** argv)
{
    // Three interleaved repetitions by default; the ratios compare their medians.
    std::vector<char*> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=3";
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    bool repetitionsGiven = false;
    for (int i = 1; i < argc; ++i)
        repetitionsGiven = repetitionsGiven || std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
    if (!repetitionsGiven)
    {
        args.insert(args.begin() + 1, repetitions);
        args.insert(args.begin() + 2, interleave);
    }
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    for (const char* name : {"in24", "in16", "in24rf64", "in16rf64"})
        std::remove(TempName(name).c_str());
    benchmark::Shutdown();
    return 0;
}
