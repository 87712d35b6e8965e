// WildcardTextCompare against glibc fnmatch (no flags) on the same names and patterns.
#include "StringHelpMatching.h"

#include <benchmark/benchmark.h>
#include <fnmatch.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
// One comparison case: the same name is matched against the same pattern by both matchers.
struct Pair
{
    std::string name;
    std::string pattern;
};

// Neither "?" nor "[" appears in the patterns, so both matchers give the same answers.
const std::vector<Pair>& Table()
{
    // Every name is paired with every pattern, 8 × 9 = 72 pairs, built once. Matches and misses
    // both occur: "*.wav" matches "ui_click.wav", while "*.txt" does not.
    static const std::vector<Pair> table = []
    {
        std::vector<Pair> t;
        const char* names[] = {"Footsteps_01.wav",
                               "Footsteps_02_gravel.wav",
                               "ambience_forest_night_loop.wav",
                               "VO_hero_line_0042.wav",
                               "explosion_big_debris_tail.wav",
                               "ui_click.wav",
                               "music_theme_main_stereo_48k.wav",
                               "readme.txt"};
        const char* patterns[] = {"*.wav",
                                  "Foot*",
                                  "*_loop*",
                                  "VO_*_0042.wav",
                                  "*e*e*e*.wav",
                                  "*debris*",
                                  "music_theme_main_stereo_48k.wav",
                                  "*.txt",
                                  "*x*y*z*"};
        for (const char* n : names)
            for (const char* p : patterns)
                t.push_back({n, p});
        return t;
    }();
    return table;
}

void BM_WildcardTextCompare(benchmark::State& state)
{
    const auto& table = Table();
    for (auto _ : state)
        for (const Pair& p : table)
            benchmark::DoNotOptimize(
                StringHelp::WildcardTextCompare(p.name.c_str(), p.pattern.c_str(), true));
    state.SetItemsProcessed(state.iterations() * int64_t(table.size()));
}
BENCHMARK(BM_WildcardTextCompare);

void BM_fnmatch(benchmark::State& state)
{
    const auto& table = Table();
    for (auto _ : state)
        for (const Pair& p : table)
            benchmark::DoNotOptimize(fnmatch(p.pattern.c_str(), p.name.c_str(), 0));
    state.SetItemsProcessed(state.iterations() * int64_t(table.size()));
}
BENCHMARK(BM_fnmatch);

template <typename F>
double SecondsFor(F&& f, int rounds)
{
    // Wall-clock steady time, not CPU time, so load from other processes falls on both sides; the
    // alternation in main spreads it over both.
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i)
        f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    // Side-by-side ratio over the same table, interleaved to share machine conditions.
    const auto& table = Table();
    // A mismatch is printed, but the ratio is still computed.
    for (const Pair& p : table)
        if (StringHelp::WildcardTextCompare(p.name.c_str(), p.pattern.c_str(), true) !=
            (fnmatch(p.pattern.c_str(), p.name.c_str(), 0) == 0))
            std::printf("MISMATCH: %s / %s\n", p.name.c_str(), p.pattern.c_str());
    double ours = 0, theirs = 0;
    for (int r = 0; r < 5; ++r)
    {
        // Each side runs the whole table 20000 times per round, 72 × 20000 = 1,440,000
        // comparisons, in five alternating rounds.
        ours += SecondsFor(
            [&]
            {
                for (const Pair& p : table)
                    benchmark::DoNotOptimize(
                        StringHelp::WildcardTextCompare(p.name.c_str(), p.pattern.c_str(), true));
            },
            20000);
        theirs += SecondsFor(
            [&]
            {
                for (const Pair& p : table)
                    benchmark::DoNotOptimize(fnmatch(p.pattern.c_str(), p.name.c_str(), 0));
            },
            20000);
    }
    // A value above 1 means WildcardTextCompare took longer over the same comparisons.
    std::printf("RATIO WildcardTextCompare/fnmatch: %.3f\n", ours / theirs);
    benchmark::Shutdown();
    return 0;
}
