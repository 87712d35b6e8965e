// Events against the same behaviour built directly on std::mutex and
// std::condition_variable: ping-pong throughput and signal-to-wake latency between two
// threads through auto-reset events, and the cost of a multi-event wait over 64 events.
// The ratios (ours / direct) are printed at the end.

#include "voThread.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

// An auto-reset event written directly on the standard primitives.
class StdAutoEvent
{
public:
    void Signal()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Signalled = true;
        m_Condition.notify_one();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Condition.wait(lock, [this] { return m_Signalled; });
        m_Signalled = false;
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Condition;
    bool m_Signalled = false;
};

struct VoAutoEvent
{
    vo::EventHandle m_Handle = nullptr;
    VoAutoEvent() { vo::CreateEventEx(m_Handle, false); }
    ~VoAutoEvent() { vo::DestroyEventEx(m_Handle); }
    void Signal() { vo::SignalEventEx(m_Handle); }
    void Wait() { vo::WaitForEventEx(m_Handle); }
};

constexpr int kRoundTrips = 2000;

// One iteration is kRoundTrips round trips between this thread and a partner.
template <typename Event>
void BM_PingPong(benchmark::State& state)
{
    Event ping, pong;
    bool stop = false;
    std::thread partner(
        [&]
        {
            for (;;)
            {
                ping.Wait();
                if (stop)
                    break;
                pong.Signal();
            }
        });
    for (auto _ : state)
    {
        for (int i = 0; i < kRoundTrips; ++i)
        {
            ping.Signal();
            pong.Wait();
        }
    }
    stop = true; // published by the signal below
    ping.Signal();
    partner.join();
    state.SetItemsProcessed(state.iterations() * kRoundTrips);
}

// Time from a signal to the return of the wait it releases, with the waiter blocked.
template <typename Event>
void BM_SignalToWake(benchmark::State& state)
{
    Event wake, ready;
    std::chrono::steady_clock::time_point signalledAt, wokenAt;
    bool stop = false;
    std::thread waiter(
        [&]
        {
            for (;;)
            {
                wake.Wait();
                wokenAt = std::chrono::steady_clock::now();
                const bool last = stop;
                ready.Signal();
                if (last)
                    break;
            }
        });
    for (auto _ : state)
    {
        // Give the waiter time to block before the signal.
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        signalledAt = std::chrono::steady_clock::now();
        wake.Signal();
        ready.Wait();
        state.SetIterationTime(std::chrono::duration<double>(wokenAt - signalledAt).count());
    }
    stop = true;
    wake.Signal();
    ready.Wait();
    waiter.join();
}

// A wait-any over 64 events, released by the event at the given position (manual reset,
// kept signalled), or timing out at once when the position is -1.
void BM_WaitForMultiple64(benchmark::State& state)
{
    const int position = static_cast<int>(state.range(0));
    std::vector<vo::EventHandle> events(64);
    for (vo::EventHandle& e : events)
        vo::CreateEventEx(e, true);
    if (position >= 0)
        vo::SignalEventEx(events[position]);
    int32_t index = -1;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(vo::WaitForMultipleEventsEx(events, 0, index));
    }
    if (index != position)
        state.SkipWithError("unexpected index");
    for (vo::EventHandle& e : events)
        vo::DestroyEventEx(e);
}

// The compared pairs run several times, interleaved at random, and are compared by their
// medians, so that load from other processes weighs on both sides alike.
BENCHMARK_TEMPLATE(BM_PingPong, VoAutoEvent)->UseRealTime()->MinTime(0.3)->Repetitions(7);
BENCHMARK_TEMPLATE(BM_PingPong, StdAutoEvent)->UseRealTime()->MinTime(0.3)->Repetitions(7);
BENCHMARK_TEMPLATE(BM_SignalToWake, VoAutoEvent)->UseManualTime()->Iterations(1000)->Repetitions(7);
BENCHMARK_TEMPLATE(BM_SignalToWake, StdAutoEvent)->UseManualTime()->Iterations(1000)->Repetitions(7);
BENCHMARK(BM_WaitForMultiple64)->Arg(0)->Arg(63)->Arg(-1);

// Keeps the time per iteration of every run for the ratios.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& reports) override
    {
        for (const Run& run : reports)
        {
            if (run.run_type == Run::RT_Iteration && run.repetitions <= 1)
                m_Times[run.run_name.str()] = run.GetAdjustedRealTime();
            else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                m_Times[run.run_name.str()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(reports);
    }
    void PrintRatio(const char* what, const std::string& ours, const std::string& direct) const
    {
        const auto a = m_Times.find(ours);
        const auto b = m_Times.find(direct);
        if (a != m_Times.end() && b != m_Times.end() && b->second > 0)
            std::printf("ratio %-40s %.3f (median vo %.1f ns / std %.1f ns)\n", what, a->second / b->second,
                        a->second, b->second);
    }

private:
    std::map<std::string, double> m_Times;
};

} // namespace

int main(int argc, char** argv)
{
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("ping-pong time per 2000 round trips",
                        "BM_PingPong<VoAutoEvent>/min_time:0.300/repeats:7/real_time",
                        "BM_PingPong<StdAutoEvent>/min_time:0.300/repeats:7/real_time");
    reporter.PrintRatio("signal-to-wake latency",
                        "BM_SignalToWake<VoAutoEvent>/iterations:1000/repeats:7/manual_time",
                        "BM_SignalToWake<StdAutoEvent>/iterations:1000/repeats:7/manual_time");
    benchmark::Shutdown();
    return 0;
}
