// ctest-labels: tsan
// Many threads signal, reset and wait on shared events at once, single and multi-event,
// timed and untimed, auto and manual reset, for a bounded time. Every auto-reset signal
// must release exactly one wait. The ThreadSanitizer and AddressSanitizer builds run this
// to find races, use after free and leaked waiter records.

#include "voThread.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

namespace
{

constexpr int kAutoEvents = 4;
constexpr auto kRunTime = std::chrono::milliseconds(1500);

struct Shared
{
    std::array<vo::EventHandle, kAutoEvents> autoEvents{};
    // At most one signal per auto-reset event is outstanding at a time (set when a signal
    // is sent, cleared by the wait that it released), so that signals never merge with one
    // another and every one must be matched by exactly one release.
    std::array<std::atomic<int>, kAutoEvents> pending{};
    vo::EventHandle manualNoise = nullptr; // signalled and reset at random
    vo::EventHandle stop = nullptr;        // manual; set when the waiters are to finish
    std::atomic<long> signals{0};
    std::atomic<long> releases{0};
    std::atomic<bool> stopping{false};
    std::atomic<int> runningWaiters{0};
};

bool TrySignal(Shared& s, int e)
{
    int expected = 0;
    if (!s.pending[e].compare_exchange_strong(expected, 1))
        return false;
    ++s.signals;
    vo::SignalEventEx(s.autoEvents[e]);
    return true;
}

void Released(Shared& s, int e)
{
    ++s.releases;
    EXPECT_EQ(s.pending[e].exchange(0), 1) << "a release without an outstanding signal on event " << e;
}

void Signaller(Shared& s, unsigned seed)
{
    std::mt19937 rng(seed);
    while (!s.stopping.load())
    {
        TrySignal(s, static_cast<int>(rng() % kAutoEvents));
        if (rng() % 8 == 0)
            vo::SignalEventEx(s.manualNoise);
        if (rng() % 8 == 0)
            vo::ResetEventEx(s.manualNoise);
        if (rng() % 4 == 0)
            std::this_thread::yield();
    }
}

// A waiter of one kind: 0 untimed single, 1 timed single, 2 untimed multi, 3 timed multi.
void Waiter(Shared& s, int kind, unsigned seed)
{
    std::mt19937 rng(seed);
    while (!s.stopping.load())
    {
        const int e = static_cast<int>(rng() % kAutoEvents);
        switch (kind)
        {
        case 0:
            vo::WaitForEventEx(s.autoEvents[e]);
            Released(s, e);
            break;
        case 1:
        {
            const uint32_t rc = vo::WaitForEventEx(s.autoEvents[e], rng() % 3);
            if (rc == 0)
                Released(s, e);
            else
                EXPECT_EQ(rc, vo::kWaitTimedOut);
            break;
        }
        default:
        {
            // A rotated list of every auto event, then the noise event and the stop event.
            std::vector<vo::EventHandle> list;
            for (int i = 0; i < kAutoEvents; ++i)
                list.push_back(s.autoEvents[(e + i) % kAutoEvents]);
            list.push_back(s.manualNoise);
            list.push_back(s.stop);
            int32_t index = -2;
            const uint32_t rc = kind == 2 ? vo::WaitForMultipleEventsEx(list, index)
                                          : vo::WaitForMultipleEventsEx(list, rng() % 3, index);
            if (rc == 0)
            {
                EXPECT_GE(index, 0);
                EXPECT_LT(index, static_cast<int32_t>(list.size()));
                if (index >= 0 && index < kAutoEvents)
                    Released(s, (e + index) % kAutoEvents);
                else if (index == kAutoEvents)
                    std::this_thread::yield(); // the noise event may stay set for a while
            }
            else
            {
                EXPECT_EQ(rc, vo::kWaitTimedOut);
#if defined(_WIN32)
                // Windows leaves the index of a timed-out wait as it was.
                EXPECT_EQ(index, -2);
#else
                EXPECT_EQ(index, -1);
#endif
            }
            break;
        }
        }
    }
    --s.runningWaiters;
}

// Creates short-lived events, leaves stale entries of finished multi waits in them and in
// the shared events, and destroys them in varying order.
void Churner(Shared& s, unsigned seed)
{
    std::mt19937 rng(seed);
    while (!s.stopping.load())
    {
        vo::EventHandle a = nullptr, b = nullptr;
        ASSERT_EQ(vo::CreateEventEx(a, rng() % 2 == 0), OmResultSuccess);
        ASSERT_EQ(vo::CreateEventEx(b, rng() % 2 == 0), OmResultSuccess);
        const int e = static_cast<int>(rng() % kAutoEvents);
        int32_t index = -2;
        const uint32_t rc = vo::WaitForMultipleEventsEx({a, s.autoEvents[e], b}, rng() % 2, index);
        if (rc == 0)
        {
            ASSERT_EQ(index, 1);
            Released(s, e);
        }
        if (rng() % 2 == 0)
            vo::SignalEventEx(a);
        vo::DestroyEventEx(rng() % 2 == 0 ? a : b);
        vo::DestroyEventEx(a);
        vo::DestroyEventEx(b);
    }
}

} // namespace

TEST(voEventStress, EveryAutoSignalReleasesExactlyOneWait)
{
    Shared s;
    for (vo::EventHandle& h : s.autoEvents)
        ASSERT_EQ(vo::CreateEventEx(h, false), OmResultSuccess);
    ASSERT_EQ(vo::CreateEventEx(s.manualNoise, true), OmResultSuccess);
    ASSERT_EQ(vo::CreateEventEx(s.stop, true), OmResultSuccess);

    std::vector<std::thread> threads;
    unsigned seed = 1;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back(Signaller, std::ref(s), seed++);
    for (int kind = 0; kind < 4; ++kind)
    {
        for (int i = 0; i < 2; ++i)
        {
            ++s.runningWaiters;
            threads.emplace_back(Waiter, std::ref(s), kind, seed++);
        }
    }
    threads.emplace_back(Churner, std::ref(s), seed++);

    std::this_thread::sleep_for(kRunTime);
    s.stopping = true;
    vo::SignalEventEx(s.stop);
    // Untimed single waits only end through a signal of their own event: keep feeding
    // every event (through the same one-outstanding rule) until all waiters are gone.
    while (s.runningWaiters.load() > 0)
    {
        for (int e = 0; e < kAutoEvents; ++e)
            TrySignal(s, e);
        std::this_thread::yield();
    }
    for (std::thread& t : threads)
        t.join();

    // The outstanding signals are still in their events; each is taken by one last wait.
    for (int e = 0; e < kAutoEvents; ++e)
    {
        if (s.pending[e].load() == 1)
        {
            EXPECT_EQ(vo::WaitForEventEx(s.autoEvents[e], 0), 0u) << "event " << e;
            Released(s, e);
        }
        EXPECT_EQ(vo::WaitForEventEx(s.autoEvents[e], 0), vo::kWaitTimedOut) << "event " << e;
    }
    EXPECT_EQ(s.signals.load(), s.releases.load());
    EXPECT_GT(s.releases.load(), 0);

    for (vo::EventHandle& h : s.autoEvents)
        vo::DestroyEventEx(h);
    vo::DestroyEventEx(s.manualNoise);
    vo::DestroyEventEx(s.stop);
}

TEST(voEventStress, ManualEventSignalledAndResetWhileManyWait)
{
    vo::EventHandle gate = nullptr, done = nullptr;
    ASSERT_EQ(vo::CreateEventEx(gate, true), OmResultSuccess);
    ASSERT_EQ(vo::CreateEventEx(done, true), OmResultSuccess);
    std::atomic<bool> stopping{false};
    std::atomic<long> passes{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i)
    {
        threads.emplace_back(
            [&, i]
            {
                while (!stopping.load())
                {
                    if (i % 3 == 0)
                    {
                        int32_t index = -1;
                        if (vo::WaitForMultipleEventsEx({gate, done}, index) == 0 && index == 0)
                            ++passes;
                    }
                    else if (i % 3 == 1)
                    {
                        if (vo::WaitForEventEx(gate, 1) == 0)
                            ++passes;
                    }
                    else
                    {
                        vo::WaitForEventEx(gate);
                        ++passes;
                    }
                }
            });
    }
    std::thread toggler(
        [&]
        {
            while (!stopping.load())
            {
                vo::SignalEventEx(gate);
                std::this_thread::yield();
                vo::ResetEventEx(gate);
            }
        });
    std::this_thread::sleep_for(kRunTime / 2);
    stopping = true;
    toggler.join();
    // The gate stays open from now on, which lets every kind of wait finish.
    vo::SignalEventEx(done);
    vo::SignalEventEx(gate);
    for (std::thread& t : threads)
        t.join();
    EXPECT_GT(passes.load(), 0);
    vo::DestroyEventEx(gate);
    vo::DestroyEventEx(done);
}
