// Path value throughput against the same operations on raw Boost paths, and a proof that
// moving a path allocates nothing. The summary at the end prints the ratios of CPU times,
// taking the fastest of the repetitions (--benchmark_repetitions=5 is a good choice on a
// busy machine).

#include "voPath.h"

#include <benchmark/benchmark.h>
#include <boost/filesystem/path.hpp>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <utility>
#include <vector>

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

// Allocations are counted only while the move benchmark runs, so that the counting does
// not weigh on the throughput comparisons.
static long g_allocations = 0;
static bool g_counting = false;

// Replaces the global allocator so that every new in the program can be counted; asking malloc for
// at least one byte keeps a zero-size request from being taken as failure when malloc(0) returns
// null.
void* operator new(std::size_t size)
{
    if (g_counting)
        ++g_allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
// The sized form ignores the size and frees like the plain form, matching the malloc in operator
// new.
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace
{
using S = vo::Path::String;
namespace bfs = boost::filesystem;

// Paths of different lengths and depths, ranging from a single name to twenty-six levels, which
// the lookup benchmarks visit in turn.
const std::vector<std::string> k_paths = {
    "/home/user/Projects/Session 12/Audio Files/Take 003 - Vocals.wav",
    "/usr/share/sounds/a.wav",
    "relative/folder/name.with.dots.json",
    "/var/lib/application-data/cache/0123456789abcdef0123456789abcdef/entry",
    "short",
    "/a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/q/r/s/t/u/v/w/x/y/z.txt",
};
const std::vector<std::string> k_bases = {"/home/user/Projects", "relative/root", "/"};
const std::vector<std::string> k_names = {"Session 12", "Audio Files", "take.wav"};

void BM_Boost_GetFileName(benchmark::State& state)
{
    // Converting the strings before the loop keeps path construction out of the timed region.
    std::vector<bfs::path> paths(k_paths.begin(), k_paths.end());
    size_t i = 0;
    for (auto _ : state)
    {
        // Cycles through the samples by index modulo their count, so iteration 7 uses paths[1].
        bfs::path name = paths[i++ % paths.size()].filename();
        benchmark::DoNotOptimize(name);
    }
}

void BM_Vo_GetFileName(benchmark::State& state)
{
    // Builds the vo::Path objects ahead of the loop, matching the untimed Boost conversion, so
    // only GetFileName is timed.
    std::vector<vo::Path> paths;
    for (const std::string& p : k_paths)
        paths.emplace_back(S(p));
    size_t i = 0;
    for (auto _ : state)
    {
        S name = paths[i++ % paths.size()].GetFileName();
        benchmark::DoNotOptimize(name);
    }
}

void BM_Boost_GetParent(benchmark::State& state)
{
    std::vector<bfs::path> paths(k_paths.begin(), k_paths.end());
    size_t i = 0;
    for (auto _ : state)
    {
        bfs::path parent = paths[i++ % paths.size()].parent_path();
        benchmark::DoNotOptimize(parent);
    }
}

void BM_Vo_GetParent(benchmark::State& state)
{
    std::vector<vo::Path> paths;
    for (const std::string& p : k_paths)
        paths.emplace_back(S(p));
    size_t i = 0;
    for (auto _ : state)
    {
        S parent = paths[i++ % paths.size()].GetParent();
        benchmark::DoNotOptimize(parent);
    }
}

void BM_Boost_Join(benchmark::State& state)
{
    std::vector<std::string> bases(k_bases), names(k_names);
    size_t i = 0;
    for (auto _ : state)
    {
        // Both join benchmarks use the same three inputs per iteration: base i mod 3, then names i
        // mod 3 and (i + 1) mod 3, so i = 2 gives "/", "take.wav", "Session 12".
        bfs::path p(bases[i % bases.size()]);
        p /= names[i % names.size()];
        p /= names[(i + 1) % names.size()];
        ++i;
        benchmark::DoNotOptimize(p);
    }
}

void BM_Vo_Join(benchmark::State& state)
{
    std::vector<S> bases(k_bases.begin(), k_bases.end()), names(k_names.begin(), k_names.end());
    size_t i = 0;
    for (auto _ : state)
    {
        // One Join call takes all three parts, whereas Boost appends two names one after the
        // other.
        vo::Path p =
            vo::Path::Join({bases[i % bases.size()], names[i % names.size()], names[(i + 1) % names.size()]});
        ++i;
        benchmark::DoNotOptimize(p);
    }
}

void BM_Vo_MovePath(benchmark::State& state)
{
    // The paths are built before counting starts, so their own allocations are not counted.
    vo::Path a{S(k_paths[0])}, b{S(k_paths[1])};
    // Resetting at entry matters because the library may call this function several times while
    // choosing an iteration count, and only the last call's tally feeds the counter.
    g_allocations = 0;
    for (auto _ : state)
    {
        // Counting covers only the three moves, leaving out DoNotOptimize and the loop
        // bookkeeping.
        g_counting = true;
        // The three moves rotate a through c into b, so each iteration swaps a and b and every
        // move handles a live, non-empty path.
        vo::Path c(std::move(a));
        a = std::move(b);
        b = std::move(c);
        g_counting = false;
        benchmark::DoNotOptimize(a);
    }
    long allocations = g_allocations;
    // Each iteration performs three moves, so allocations are divided by three times the iteration
    // count; a result of 0.000 means no move allocated.
    state.counters["allocations_per_move"] = benchmark::Counter(
        static_cast<double>(allocations) / (3.0 * static_cast<double>(state.iterations())));
}

BENCHMARK(BM_Boost_GetFileName);
BENCHMARK(BM_Vo_GetFileName);
BENCHMARK(BM_Boost_GetParent);
BENCHMARK(BM_Vo_GetParent);
BENCHMARK(BM_Boost_Join);
BENCHMARK(BM_Vo_Join);
BENCHMARK(BM_Vo_MovePath);

// Keeps the time per iteration of every run and prints the vo/Boost ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
        {
            // The fastest repetition is the one least disturbed by other processes; when
            // only aggregates are reported, the median stands in for it.
            bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type != Run::RT_Iteration && !median)
                continue;
            std::string name = run.run_name.function_name;
            // CPU time rather than real time is used for the ratios.
            double t = run.GetAdjustedCPUTime();
            if (!m_times.count(name) || t < m_times[name])
                m_times[name] = t;
            // Only the move benchmark reports this counter, and the last run seen sets the printed
            // value.
            auto it = run.counters.find("allocations_per_move");
            if (it != run.counters.end())
                m_movesAllocations = it->second.value;
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nSummary (vo::Path CPU time / boost::filesystem::path CPU time; target <= 1.3):\n");
        for (const char* op : {"GetFileName", "GetParent", "Join"})
        {
            // A Boost benchmark that did not run reads back as 0 through operator[], which
            // suppresses that operation's line.
            double boostTime = m_times[std::string("BM_Boost_") + op];
            double voTime = m_times[std::string("BM_Vo_") + op];
            if (boostTime > 0)
                std::printf("  %-12s ratio %.2f\n", op, voTime / boostTime);
        }
        std::printf("  allocations per vo::Path move: %.3f\n", m_movesAllocations);
    }

private:
    std::map<std::string, double> m_times;
    // Stays at -1, and prints as -1.000, when the move benchmark did not run.
    double m_movesAllocations = -1;
};
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
