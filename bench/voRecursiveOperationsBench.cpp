// Whole-tree listing against find(1): vo::ListDirectoryRecursive and vo::GetFilesRecursive walk
// a generated tree of 50 folders x 10 subfolders x 100 empty files (50,000 files), and
// `find DIR -type f` walks the same tree in a child process with its output discarded. Every
// folder below the top carries a ".hidden" list, as file managers write them: a folder's list
// names something that is not there, a subfolder's list hides two of its files, so the walk
// applies the hidden rule at every level. The
// page cache is warmed by one untimed pass of each; the timed passes then run several times,
// interleaved at random, and are compared by their wall-clock medians; the processor time of
// each pass (ours in this thread, find's in the child) is compared as well, being less
// sensitive to other load on the machine. The ratios (ours / find) and the counts of listed
// entries are printed at the end.

#include "voRecursiveOperations.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

constexpr int kFolders = 50;
constexpr int kSubfolders = 10;
constexpr int kFilesPerFolder = 100;
constexpr size_t kFiles = size_t(kFolders) * kSubfolders * kFilesPerFolder;
// The top folder, every folder and every subfolder, besides the files.
constexpr size_t kFolderEntries = 1 + size_t(kFolders) + size_t(kFolders) * kSubfolders;
// One ".hidden" list in every folder and subfolder.
constexpr size_t kHiddenLists = size_t(kFolders) + size_t(kFolders) * kSubfolders;
// The files each subfolder's list hides.
constexpr size_t kHiddenPerSubfolder = 2;
constexpr size_t kVisibleFiles = kFiles - kHiddenPerSubfolder * size_t(kFolders) * kSubfolders;

std::string g_Root;

// Builds the tree in a fresh folder below /tmp; false (with a message) on any failure.
bool MakeTree()
{
    char pattern[] = "/tmp/ombase-recursive-bench-XXXXXX";
    if (!::mkdtemp(pattern))
    {
        std::perror("mkdtemp");
        return false;
    }
    g_Root = pattern;
    auto writeList = [](const std::string& folder, const char* text)
    {
        const std::string file = folder + "/.hidden";
        FILE* out = std::fopen(file.c_str(), "wb");
        if (!out)
        {
            std::perror(file.c_str());
            return false;
        }
        const bool ok = std::fputs(text, out) >= 0;
        return std::fclose(out) == 0 && ok;
    };
    char name[64];
    for (int f = 0; f < kFolders; ++f)
    {
        std::snprintf(name, sizeof name, "/d%02d", f);
        const std::string folder = g_Root + name;
        if (::mkdir(folder.c_str(), 0755) != 0)
        {
            std::perror(folder.c_str());
            return false;
        }
        if (!writeList(folder, "not-here.txt\n"))
            return false;
        for (int s = 0; s < kSubfolders; ++s)
        {
            std::snprintf(name, sizeof name, "/s%d", s);
            const std::string subfolder = folder + name;
            if (::mkdir(subfolder.c_str(), 0755) != 0)
            {
                std::perror(subfolder.c_str());
                return false;
            }
            if (!writeList(subfolder, "f000.txt\nf001.txt\n"))
                return false;
            for (int i = 0; i < kFilesPerFolder; ++i)
            {
                std::snprintf(name, sizeof name, "/f%03d.txt", i);
                const std::string file = subfolder + name;
                const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                if (fd < 0)
                {
                    std::perror(file.c_str());
                    return false;
                }
                ::close(fd);
            }
        }
    }
    return true;
}

void RemoveTree()
{
    if (g_Root.empty())
        return;
    std::error_code ec;
    std::filesystem::remove_all(g_Root, ec);
    if (ec)
        std::fprintf(stderr, "could not remove %s: %s\n", g_Root.c_str(), ec.message().c_str());
    g_Root.clear();
}

// Runs `find ROOT -type f` with its output sent to /dev/null; true when it exits with 0.
// `cpuMs` receives the processor time (user and system) the child used.
bool RunFind(double* cpuMs)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0)
    {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0)
            ::dup2(null, STDOUT_FILENO);
        ::execlp("find", "find", g_Root.c_str(), "-type", "f", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0)
        if (errno != EINTR)
            return false;
    *cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
             (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The number of lines `find ROOT -type f` prints, or -1 when it cannot be run.
long CountFind()
{
    const std::string command = "find '" + g_Root + "' -type f";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    long lines = 0;
    for (int c; (c = std::fgetc(pipe)) != EOF;)
        if (c == '\n')
            ++lines;
    return ::pclose(pipe) == 0 ? lines : -1;
}

// The processor time (user and system) this thread has used so far, in milliseconds.
double ThreadCpuMs()
{
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// The walks fill a container the caller owns. Its release is the caller's business, not the
// walk's, so it happens outside the timed region (find keeps nothing either).
struct ListResult
{
    std::vector<vo::PathText> list;
    size_t Walk(bool* ok)
    {
        *ok = vo::ListDirectoryRecursive(g_Root.c_str(), list);
        return list.size();
    }
};

struct GetFilesResult
{
    std::set<vo::PathText> files;
    size_t Walk(bool* ok)
    {
        *ok = vo::GetFilesRecursive(g_Root.c_str(), files, "*", false);
        return files.size();
    }
};

size_t ListCount(bool* ok)
{
    return ListResult().Walk(ok);
}

size_t GetFilesCount(bool* ok)
{
    return GetFilesResult().Walk(ok);
}

// One pass of our walk per iteration; the processor time of the pass goes into "cpu_ms".
template <typename Result>
void BM_Ours(benchmark::State& state, const char* what)
{
    size_t count = 0;
    double cpu = 0;
    for (auto _ : state)
    {
        auto result = std::make_unique<Result>();
        bool ok = false;
        const double before = ThreadCpuMs();
        count = result->Walk(&ok);
        cpu += ThreadCpuMs() - before;
        state.PauseTiming();
        result.reset();
        state.ResumeTiming();
        if (!ok)
            state.SkipWithError(what);
    }
    state.counters["entries"] = static_cast<double>(count);
    state.counters["cpu_ms"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}

void BM_Find(benchmark::State& state)
{
    double cpu = 0;
    for (auto _ : state)
    {
        double childCpu = 0;
        if (!RunFind(&childCpu))
            state.SkipWithError("find failed");
        cpu += childCpu;
    }
    state.counters["cpu_ms"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Keeps the median wall-clock and processor times of every benchmark for the ratios.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& reports) override
    {
        for (const Run& run : reports)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" && !run.error_occurred)
            {
                Medians& m = m_Medians[run.run_name.function_name];
                m.wallMs = run.GetAdjustedRealTime();
                const auto cpu = run.counters.find("cpu_ms");
                m.cpuMs = cpu == run.counters.end() ? 0 : double(cpu->second);
            }
        ConsoleReporter::ReportRuns(reports);
    }
    // False when either median is missing.
    bool PrintRatio(const char* ours, const char* reference) const
    {
        const auto a = m_Medians.find(ours);
        const auto b = m_Medians.find(reference);
        if (a == m_Medians.end() || b == m_Medians.end() || b->second.wallMs <= 0)
        {
            std::printf("RATIO %s/find: unavailable\n", ours + 3);
            return false;
        }
        const Medians& x = a->second;
        const Medians& y = b->second;
        std::printf("RATIO %s/find: %.2f (wall-clock medians %.1f ms / %.1f ms; target <= 1.5)\n", ours + 3,
                    x.wallMs / y.wallMs, x.wallMs, y.wallMs);
        if (y.cpuMs > 0)
            std::printf("CPU RATIO %s/find: %.2f (processor-time medians %.1f ms / %.1f ms)\n", ours + 3,
                        x.cpuMs / y.cpuMs, x.cpuMs, y.cpuMs);
        return true;
    }

private:
    struct Medians
    {
        double wallMs = 0;
        double cpuMs = 0;
    };
    std::map<std::string, Medians> m_Medians;
};

} // namespace

int main(int argc, char** argv)
{
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());

    if (!MakeTree())
    {
        RemoveTree();
        return 1;
    }

    // The untimed warming passes, which also give the counts and the time of one pass.
    bool listed = false, got = false;
    size_t listCount = 0, getCount = 0;
    const auto warmStart = std::chrono::steady_clock::now();
    try
    {
        listCount = ListCount(&listed);
        getCount = GetFilesCount(&got);
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "walk failed: %s\n", e.what());
        RemoveTree();
        return 1;
    }
    const long findCount = CountFind();
    const double passSeconds = Seconds(warmStart);

    // As many interleaved repetitions as fit the time budget, between 3 and 9, so that the
    // run stays well under a minute even on a loaded machine.
    constexpr double kBudgetSeconds = 20;
    const int repetitions = std::max(3, std::min(9, int(kBudgetSeconds / std::max(passSeconds, 0.001))));
    std::printf(
        "tree: %zu files (%zu of them hidden by .hidden lists) and %zu lists in %zu folders under %s; "
        "warming pass %.1f s; %d repetitions\n",
        kFiles, kFiles - kVisibleFiles, kHiddenLists, kFolderEntries, g_Root.c_str(), passSeconds,
        repetitions);
    benchmark::RegisterBenchmark("BM_ListDirectoryRecursive", BM_Ours<ListResult>,
                                 "ListDirectoryRecursive failed")
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1)
        ->Repetitions(repetitions);
    benchmark::RegisterBenchmark("BM_GetFilesRecursive", BM_Ours<GetFilesResult>, "GetFilesRecursive failed")
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1)
        ->Repetitions(repetitions);
    benchmark::RegisterBenchmark("BM_Find", BM_Find)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1)
        ->Repetitions(repetitions);

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    RemoveTree();

    bool countsOk = true;
    auto printCount = [&countsOk](const char* what, bool ok, long long got, long long expected)
    {
        const bool match = ok && got == expected;
        countsOk = countsOk && match;
        std::printf("COUNT %-24s %lld (expected %lld)%s\n", what, got, expected, match ? "" : "  MISMATCH");
    };
    // ListDirectoryRecursive lists hidden entries too; GetFilesRecursive lists the folders and the
    // visible files.
    printCount("ListDirectoryRecursive:", listed, static_cast<long long>(listCount),
               static_cast<long long>(kFiles + kHiddenLists));
    printCount("GetFilesRecursive:", got, static_cast<long long>(getCount),
               static_cast<long long>(kVisibleFiles + kFolderEntries));
    printCount("find -type f:", findCount >= 0, findCount, static_cast<long long>(kFiles + kHiddenLists));
    reporter.PrintRatio("BM_ListDirectoryRecursive", "BM_Find");
    reporter.PrintRatio("BM_GetFilesRecursive", "BM_Find");
    benchmark::Shutdown();
    return countsOk ? 0 : 1;
}
