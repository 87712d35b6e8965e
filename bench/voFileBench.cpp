// Sequential reading of a large file through vo::File against a plain read(2) loop on the
// same file in the same run, with a memory-mapped scan beside them. The summary at the end
// prints the ratios. The file (256 MiB by default, OMBASE_BENCH_FILE_MIB to change) is
// generated in the temporary folder and removed afterwards.

#include "voFile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace
{
const uint32_t k_blockSize = 1u << 20;
std::string g_path;
uint64_t g_size = 0;

// Reads the block count from OMBASE_BENCH_FILE_MIB (256 when unset), where a value strtoull cannot
// parse gives 0 and is raised to 1; with OMBASE_BENCH_FILE_MIB=64, sixty-four 1 MiB blocks are
// written and g_size becomes 67108864.
bool MakeFile()
{
    const char* mib = std::getenv("OMBASE_BENCH_FILE_MIB");
    uint64_t blocks = mib ? std::strtoull(mib, nullptr, 10) : 256;
    if (blocks == 0)
        blocks = 1;
    // mkstemp rewrites the trailing XXXXXX in place, so it needs a writable, NUL-terminated copy
    // of the path; the chosen name is copied back into g_path afterwards.
    g_path = vo::GetTempDirectoryPath().Append("voFileBench.XXXXXX").GetFullPath();
    std::vector<char> name(g_path.begin(), g_path.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0)
        return false;
    g_path = name.data();
    std::vector<unsigned char> block(k_blockSize);
    for (uint64_t b = 0; b < blocks; ++b)
    {
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<unsigned char>(i * 31 + b);
        // A short write counts as failure, and g_size is set only once every block has been
        // written.
        if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size()))
        {
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    g_size = blocks * k_blockSize;
    return true;
}

// A cheap checksum so that the bytes are really looked at in every variant.
uint64_t Sum(const unsigned char* data, size_t n)
{
    uint64_t sum = 0;
    // Samples one byte in 64, so a 1 MiB block adds 16384 bytes; a tail shorter than 64 bytes
    // still contributes its first byte.
    for (size_t i = 0; i < n; i += 64)
        sum += data[i];
    return sum;
}

// Reopens the file on every iteration so each pass reads the whole file from offset 0, stopping
// when read returns 0 at the end or -1 on error.
void BM_PlainRead(benchmark::State& state)
{
    std::vector<unsigned char> buffer(k_blockSize);
    for (auto _ : state)
    {
        int fd = ::open(g_path.c_str(), O_RDONLY);
        uint64_t sum = 0;
        ssize_t n;
        while ((n = ::read(fd, buffer.data(), buffer.size())) > 0)
            sum += Sum(buffer.data(), static_cast<size_t>(n));
        ::close(fd);
        benchmark::DoNotOptimize(sum);
    }
    // The byte count lets the library report throughput as file size times iterations per second.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_size));
}

void BM_VoFileRead(benchmark::State& state)
{
    std::vector<unsigned char> buffer(k_blockSize);
    for (auto _ : state)
    {
        vo::File file;
        if (file.Open(vo::Path(g_path.c_str()), OmOpenRead, 0) != OmResultSuccess)
        {
            state.SkipWithError("open failed");
            // Leaving the loop straight after SkipWithError stops any further iteration on a file
            // that did not open.
            break;
        }
        uint64_t sum = 0;
        uint32_t done = 0;
        // The loop stops when Read fails or reports zero bytes in done, which marks the end of the
        // file.
        while (file.Read(buffer.data(), k_blockSize, done) && done > 0)
            sum += Sum(buffer.data(), done);
        file.Close();
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_size));
}

void BM_MemoryMappedScan(benchmark::State& state)
{
    for (auto _ : state)
    {
        vo::MemoryMappedFile map;
        const unsigned char* data = static_cast<const unsigned char*>(map.Map(vo::Path(g_path.c_str())));
        if (!data)
        {
            state.SkipWithError("map failed");
            break;
        }
        uint64_t sum = 0;
        // Stepping by whole blocks up to g_size relies on MakeFile having written a whole number
        // of 1 MiB blocks.
        for (uint64_t off = 0; off < g_size; off += k_blockSize)
            sum += Sum(data + off, k_blockSize);
        map.Unmap();
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_size));
}

// Real time is used because time spent waiting on I/O does not appear in CPU time.
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VoFileRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemoryMappedScan)->Unit(benchmark::kMillisecond)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
        {
            // The fastest repetition is the one least disturbed by other processes.
            bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type != Run::RT_Iteration && !median)
                continue;
            // function_name carries no repetition or aggregate suffix, so every run of one
            // benchmark shares one key and only the smallest time is kept.
            std::string name = run.run_name.function_name;
            double t = run.GetAdjustedRealTime();
            if (!m_times.count(name) || t < m_times[name])
                m_times[name] = t;
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        // operator[] inserts 0 for a benchmark that did not run, such as one excluded by a filter,
        // so the summary is skipped when the read(2) loop is missing.
        double plain = m_times["BM_PlainRead"];
        if (plain <= 0)
            return;
        std::printf("\nSummary (%.0f MiB file, 1 MiB blocks; time / read(2) loop time):\n",
                    static_cast<double>(g_size) / (1 << 20));
        std::printf("  vo::File read          ratio %.2f (target <= 1.1)\n",
                    m_times["BM_VoFileRead"] / plain);
        std::printf("  vo::MemoryMappedFile   ratio %.2f\n", m_times["BM_MemoryMappedScan"] / plain);
    }

private:
    std::map<std::string, double> m_times;
};
} // namespace

// Initialize removes the library's own flags from argv before the file is made; the file is
// unlinked only after every benchmark has finished.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!MakeFile())
    {
        std::fprintf(stderr, "cannot create the test file\n");
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    ::unlink(g_path.c_str());
    return 0;
}
