#pragma once

// A console reporter that remembers each benchmark's adjusted times, so that a benchmark
// program can print the ratio of ours to a peer measured in the same run.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            m_times[r.benchmark_name()] = {r.GetAdjustedRealTime(), r.GetAdjustedCPUTime()};
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatio(const std::string& ours, const std::string& theirs, double target)
    {
        auto a = m_times.find(ours);
        auto b = m_times.find(theirs);
        if (a == m_times.end() || b == m_times.end() || b->second.first <= 0 || b->second.second <= 0)
            return;
        // The machine may be shared: the CPU-time ratio is the steadier figure, the real-time
        // one includes waiting for the disk.
        double real = a->second.first / b->second.first;
        double cpu = a->second.second / b->second.second;
        std::printf("ratio %s / %s: real time %.3f, CPU time %.3f (target <= %.2f)\n", ours.c_str(),
                    theirs.c_str(), real, cpu, target);
    }

private:
    std::map<std::string, std::pair<double, double>> m_times;
};

// Initializes Google Benchmark with the passes interleaved at random (before the caller's own
// flags, which may turn it off again), so that a slow spell of a shared machine does not fall on
// one of the compared benchmarks alone.
inline void InitializeInterleaved(int argc, char** argv)
{
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> args(argv, argv + argc);
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
}
