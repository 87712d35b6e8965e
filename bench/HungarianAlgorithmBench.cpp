// HungarianAlgorithm::FindAssignments against scipy's linear_sum_assignment on the same random
// integer matrices (n = 100, 200, 400; costs 0..999999, and 0..99 for many ties). scipy runs in
// one /usr/bin/python3 process started by this program, which times its own calls (CPU and
// wall time per call); the ratios of our times to scipy's are printed at the end, with whether
// both found the same total and the same assignment.

#include <benchmark/benchmark.h>

#include "HungarianAlgorithm.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
const int kSizes[] = {100, 200, 400};

struct Workload
{
    const char* name;
    int maxCost;
};
// With costs of 0..99 in a 400 x 400 matrix, many entries share a value, so the solver meets many
// ties.
const Workload kWorkloads[] = {{"wide", 999999}, {"ties", 99}};

// For example "ties/200"; it names the cache entry, the scipy line and part of the benchmark name.
std::string Key(const Workload& w, int n)
{
    return std::string(w.name) + "/" + std::to_string(n);
}

// The matrices are built lazily and kept for the whole run, so the timed solves, the scipy input
// and the final check all see the same matrix. References stay valid because std::map never moves
// its nodes on insert.
const Array2D<int>& Matrix(const Workload& w, int n)
{
    static std::map<std::string, Array2D<int>> cache;
    auto it = cache.find(Key(w, n));
    if (it == cache.end())
    {
        // The seed depends only on n and the cost range: "wide" at n = 100 seeds with 100 * 7919 +
        // 999999 = 1791899.
        std::mt19937 rng(unsigned(n) * 7919u + unsigned(w.maxCost));
        std::uniform_int_distribution<int> cost(0, w.maxCost);
        Array2D<int> a{uint64_t(n), uint64_t(n)};
        for (int& v : a.Data())
            v = cost(rng);
        it = cache.emplace(Key(w, n), std::move(a)).first;
    }
    return it->second;
}

void BM_FindAssignments(benchmark::State& state, const Workload* w)
{
    // range(0) is the n passed through Args at registration.
    const int n = int(state.range(0));
    const Array2D<int>& costs = Matrix(*w, n);
    std::vector<int> assignment;
    for (auto _ : state)
    {
        // The solver works in place; the copy costs O(n^2), far below the solve.
        Array2D<int> values = costs;
        HungarianAlgorithm::FindAssignments(values, assignment);
        benchmark::DoNotOptimize(assignment.data());
    }
}

// Times scipy on each matrix; prints per matrix "key cpuSecondsPerCall wallSecondsPerCall
// total column...".
const char* const kScipyScript = R"PY(
import sys, time
import numpy as np
from scipy.optimize import linear_sum_assignment

tokens = open(sys.argv[1]).read().split()
pos = 0
while pos < len(tokens):
    key = tokens[pos]; n = int(tokens[pos + 1]); pos += 2
    m = np.array(tokens[pos:pos + n * n], dtype=np.int64).reshape(n, n); pos += n * n
    rows, cols = linear_sum_assignment(m)
    calls = 0
    c0 = time.process_time(); w0 = time.perf_counter()
    while calls < 3 or time.perf_counter() - w0 < 0.5:
        linear_sum_assignment(m)
        calls += 1
    cpu = (time.process_time() - c0) / calls
    wall = (time.perf_counter() - w0) / calls
    print(key, cpu, wall, int(m[rows, cols].sum()), *cols)
)PY";

// Times are seconds per call as scipy's script measured them; assignment holds the column chosen
// for each row, in row order.
struct PeerResult
{
    double cpu = 0, wall = 0;
    long long total = 0;
    std::vector<int> assignment;
};

bool RunScipy(std::map<std::string, PeerResult>& results)
{
    char dir[] = "/tmp/ombase-hungarian-XXXXXX";
    if (!::mkdtemp(dir))
        return false;
    const std::string input = std::string(dir) + "/matrices.txt";
    const std::string script = std::string(dir) + "/time.py";
    {
        // This scope closes both files, flushing them to disk, before python is started to read
        // them.
        std::ofstream in(input);
        for (const Workload& w : kWorkloads)
            for (int n : kSizes)
            {
                // Element (r, c) is the cost of row r for column c; scipy reads rows.
                const Array2D<int>& a = Matrix(w, n);
                in << Key(w, n) << " " << n << "\n";
                for (int r = 0; r < n; ++r)
                {
                    for (int c = 0; c < n; ++c)
                        in << a(uint64_t(r), uint64_t(c)) << " ";
                    in << "\n";
                }
            }
        // The temporary stream is closed at the end of this statement.
        std::ofstream(script) << kScipyScript;
    }
    const std::string command = "/usr/bin/python3 " + script + " " + input;
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string output;
    if (pipe)
    {
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, got);
    }
    // pclose returns the child's exit status, so a python failure such as a missing scipy import
    // gives false. The temporary files are removed in either case.
    const bool ok = pipe && ::pclose(pipe) == 0;
    std::remove(input.c_str());
    std::remove(script.c_str());
    ::rmdir(dir);
    if (!ok)
        return false;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line))
    {
        std::istringstream fields(line);
        std::string key;
        PeerResult r;
        fields >> key >> r.cpu >> r.wall >> r.total;
        // Every field after the total is a column, one per row.
        for (int c; fields >> c;)
            r.assignment.push_back(c);
        results[key] = r;
    }
    return true;
}

// Remembers our mean times per benchmark, in seconds.
class Reporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration)
            {
                // For kMillisecond the multiplier is 1000, so a reported 2.5 ms is stored as
                // 0.0025 s.
                const double perSecond = benchmark::GetTimeUnitMultiplier(r.time_unit);
                m_Times[r.benchmark_name()] = {r.GetAdjustedRealTime() / perSecond,
                                               r.GetAdjustedCPUTime() / perSecond};
            }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, std::pair<double, double>> m_Times;
};
} // namespace

int main(int argc, char** argv)
{
    // Registration has to precede Initialize so that benchmark flags apply to these runs. Args
    // appends "/n" to each name, so "wide/100" is reported as "BM_FindAssignments/wide/100/100".
    // &w points into the static kWorkloads array and stays valid.
    for (const Workload& w : kWorkloads)
        for (int n : kSizes)
            benchmark::RegisterBenchmark(("BM_FindAssignments/" + Key(w, n)).c_str(), BM_FindAssignments, &w)
                ->Args({n})
                ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // scipy runs only after all of our benchmarks have finished, so the two never compete for the
    // machine.
    benchmark::Shutdown();

    std::map<std::string, PeerResult> scipy;
    if (!RunScipy(scipy))
    {
        std::printf("scipy could not be run (/usr/bin/python3 with python3-scipy): no ratios\n");
        // A missing scipy is reported but does not fail the program.
        return 0;
    }
    for (const Workload& w : kWorkloads)
        for (int n : kSizes)
        {
            const std::string key = Key(w, n);
            auto ours = reporter.m_Times.find("BM_FindAssignments/" + key + "/" + std::to_string(n));
            auto theirs = scipy.find(key);
            // Benchmarks excluded by a filter flag, or matrices scipy did not report, are skipped.
            if (ours == reporter.m_Times.end() || theirs == scipy.end())
                continue;
            // A fresh copy, because the solver works in place; the total below is read from the
            // cached matrix, which stays unchanged.
            Array2D<int> values = Matrix(w, n);
            std::vector<int> assignment;
            HungarianAlgorithm::FindAssignments(values, assignment);
            long long total = 0;
            for (int r = 0; r < n; ++r)
                total += Matrix(w, n)(uint64_t(r), uint64_t(assignment[size_t(r)]));
            const PeerResult& p = theirs->second;
            std::printf("%-10s ours %8.3f ms real %8.3f ms CPU | scipy %8.3f ms real %8.3f ms CPU | "
                        "ratio real %.2f, CPU %.2f%s | total %s, assignment %s\n",
                        key.c_str(), ours->second.first * 1e3, ours->second.second * 1e3, p.wall * 1e3,
                        p.cpu * 1e3, ours->second.first / p.wall, ours->second.second / p.cpu,
                        n == 200 ? " (target <= 5)" : "", total == p.total ? "same" : "DIFFERENT",
                        assignment == p.assignment ? "same" : "different");
        }
    return 0;
}
