// ctest-labels: tsan
#include "voThread.h"

#include "ThreadState.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

namespace
{

// Owns a set of events made in one go, one per flag (true makes a manual-reset event), and
// destroys each in its destructor, so a test can return or fail midway without leaking.
struct Events
{
    std::vector<vo::EventHandle> handles;
    explicit Events(std::initializer_list<bool> manualResetFlags)
    {
        // Creation failures are EXPECT, not ASSERT, so the loop goes on and still stores the
        // handle, which the destructor then passes to DestroyEventEx.
        for (bool manual : manualResetFlags)
        {
            vo::EventHandle h = nullptr;
            EXPECT_EQ(vo::CreateEventEx(h, manual), OmResultSuccess);
            EXPECT_NE(h, nullptr);
            handles.push_back(h);
        }
    }
    ~Events()
    {
        for (vo::EventHandle& h : handles)
            vo::DestroyEventEx(h);
    }
    // Returns the handle by value, so a caller cannot change the stored one; tests that must null
    // a handle use handles directly.
    vo::EventHandle operator[](size_t i) const { return handles[i]; }
};

// Polls the state without blocking; on an auto-reset event this consumes a signal.
bool IsSignalled(vo::EventHandle h)
{
    // Only a result of 0 counts as signalled; a time-out or any error code reads as false.
    return vo::WaitForEventEx(h, 0) == 0;
}

using threadstate::CurrentThreadId;
using threadstate::WaitUntilAllBlocked;

} // namespace

// Both kinds of event start unsignalled. Destroy takes the handle by reference: the test expects
// it nulled afterwards, and a second destroy of that null handle must return quietly.
TEST(voEvent, CreatedEventsAreNotSignalledAndDestroyNullsTheHandle)
{
    for (bool manual : {false, true})
    {
        vo::EventHandle h = nullptr;
        ASSERT_EQ(vo::CreateEventEx(h, manual), OmResultSuccess);
        // A zero timeout and a small one must both report kWaitTimedOut, not 0 and not an error
        // code.
        EXPECT_EQ(vo::WaitForEventEx(h, 0), vo::kWaitTimedOut);
        EXPECT_EQ(vo::WaitForEventEx(h, 1), vo::kWaitTimedOut);
        vo::DestroyEventEx(h);
        EXPECT_EQ(h, nullptr);
        vo::DestroyEventEx(h); // a null handle is accepted
        EXPECT_EQ(h, nullptr);
    }
}

// Runs each step string against a new event of the given kind, so no case sees state left by
// another.
TEST(voEvent, SingleWaitSemanticsTable)
{
    // One row per sequence of operations on a fresh event; each step says what a timed
    // wait with timeout 0 must see ('S' signal, 'R' reset, 'w' wait expects 0, 't' wait
    // expects the time-out).
    struct Case
    {
        const char* name;
        bool manual;
        const char* steps;
    } cases[] = {
        {"manual stays signalled for every poll", true, "Swww"},
        {"manual reset clears", true, "SwRt"},
        {"manual signal twice then reset", true, "SSwRt"},
        {"auto is consumed by one wait", false, "Swt"},
        {"auto signals do not count up", false, "SSwt"},
        {"auto reset before wait clears", false, "SRt"},
        {"auto re-signal after consume", false, "SwSwt"},
        {"reset of unsignalled does nothing", false, "Rt"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Events ev({c.manual});
        // Walks the characters up to the terminating NUL; there is no default branch, so an
        // unknown letter is skipped silently. Trace for "SwRt" on a manual event: the signal is
        // set, the zero wait returns 0 and leaves it set, the reset clears it, and the last wait
        // times out.
        for (const char* p = c.steps; *p; ++p)
        {
            switch (*p)
            {
            case 'S':
                vo::SignalEventEx(ev[0]);
                break;
            case 'R':
                vo::ResetEventEx(ev[0]);
                break;
            case 'w':
                // The streamed offset names the failing letter, for example 2 for the 'w' in
                // "SSwt".
                EXPECT_EQ(vo::WaitForEventEx(ev[0], 0), 0u) << "step " << (p - c.steps);
                break;
            case 't':
                EXPECT_EQ(vo::WaitForEventEx(ev[0], 0), vo::kWaitTimedOut) << "step " << (p - c.steps);
                break;
            }
        }
    }
}

TEST(voEvent, UntimedAndTimedWaitsReturnAtOnceOnSignalledAutoEventAndConsumeIt)
{
    Events ev({false});
    vo::SignalEventEx(ev[0]);
    // This untimed wait returns only because the event is already signalled; it consumes that
    // signal, which the next poll confirms.
    vo::WaitForEventEx(ev[0]);
    EXPECT_EQ(vo::WaitForEventEx(ev[0], 0), vo::kWaitTimedOut);
    vo::SignalEventEx(ev[0]);
    // Even the largest timeout must return at once when the event is already set.
    EXPECT_EQ(vo::WaitForEventEx(ev[0], 0xFFFFFFFFu), 0u);
    EXPECT_FALSE(IsSignalled(ev[0]));
}

TEST(voEvent, NullHandlesAreRefusedOrIgnored)
{
    // POSIX builds refuse with EINVAL and set the index to -1; Windows builds pass the
    // system's error on (an invalid handle 6, an empty list 87) and leave the index alone.
#if defined(_WIN32)
    const uint32_t badHandle = 6, emptyList = 87;
    const int32_t indexAfter = 7;
#else
    const uint32_t badHandle = EINVAL, emptyList = EINVAL;
    const int32_t indexAfter = -1;
#endif
    // These calls return nothing to check; the test only needs them to return rather than block or
    // crash.
    vo::SignalEventEx(nullptr);
    vo::ResetEventEx(nullptr);
    vo::WaitForEventEx(nullptr);
    EXPECT_EQ(vo::WaitForEventEx(nullptr, 0), badHandle);
    // Index starts at 7 so the test can tell whether the call wrote it (-1) or left it alone.
    int32_t index = 7;
    EXPECT_EQ(vo::WaitForMultipleEventsEx({}, index), emptyList);
    EXPECT_EQ(index, indexAfter);
    index = 7;
    EXPECT_EQ(vo::WaitForMultipleEventsEx({}, 10, index), emptyList);
    EXPECT_EQ(index, indexAfter);
    index = 7;
    Events ev({true});
    vo::SignalEventEx(ev[0]);
    // One null in the list fails the whole wait with badHandle, even though the first entry is
    // signalled.
    EXPECT_EQ(vo::WaitForMultipleEventsEx({ev[0], nullptr}, 0, index), badHandle);
    EXPECT_EQ(index, indexAfter);
}

TEST(voEvent, ManualEventReleasesEveryBlockedWait)
{
    Events ev({true});
    std::atomic<int> released{0};
    // Each thread records its id first, so the main thread has ids to check for blocking.
    std::array<std::atomic<pid_t>, 4> tids{};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
    {
        threads.emplace_back(
            [&, i]
            {
                tids[i] = CurrentThreadId();
                // Even threads use the single wait and odd ones a one-element multi wait, so one
                // signal is checked against both forms.
                if (i % 2 == 0)
                {
                    vo::WaitForEventEx(ev[0]);
                }
                else
                {
                    // Preset to -2 so that a wait that never wrote the index cannot pass.
                    int32_t index = -2;
                    EXPECT_EQ(vo::WaitForMultipleEventsEx({ev[0]}, index), 0u);
                    EXPECT_EQ(index, 0);
                }
                ++released;
            });
    }
    // The signal follows this check so that it reaches waits that are already blocked, not ones
    // still starting.
    EXPECT_TRUE(WaitUntilAllBlocked({&tids[0], &tids[1], &tids[2], &tids[3]}));
    EXPECT_EQ(released.load(), 0);
    vo::SignalEventEx(ev[0]);
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(released.load(), 4);
    // A manual event stays set after releasing all four waits, and two polls in a row both see it.
    EXPECT_EQ(vo::WaitForEventEx(ev[0], 0), 0u);
    EXPECT_EQ(vo::WaitForEventEx(ev[0], 0), 0u);
}

TEST(voEvent, AutoEventSignalledOnceReleasesExactlyOneOfTwoBlockedWaits)
{
    Events ev({false});
    // Atomic because both threads count at once.
    std::atomic<int> released{0}, timedOut{0};
    std::array<std::atomic<pid_t>, 2> tids{};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
    {
        threads.emplace_back(
            [&, i]
            {
                tids[i] = CurrentThreadId();
                // The timeout bounds the test: the waiter that misses the single signal returns
                // kWaitTimedOut instead of hanging.
                const uint32_t rc = vo::WaitForEventEx(ev[0], 1000);
                if (rc == 0)
                    ++released;
                else if (rc == vo::kWaitTimedOut)
                    ++timedOut;
            });
    }
    EXPECT_TRUE(WaitUntilAllBlocked({&tids[0], &tids[1]}));
    vo::SignalEventEx(ev[0]);
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(released.load(), 1);
    EXPECT_EQ(timedOut.load(), 1);
    // The released wait consumed the one signal, so nothing is left over.
    EXPECT_FALSE(IsSignalled(ev[0]));
}

// For example, in "lowest index wins" events 2 and 1 are signalled and the wait returns index 1,
// consuming only event 1, so event 2 is still set afterwards.
TEST(voEvent, MultiWaitTable)
{
    // Events are created in the given kinds; 'pre' lists the ones signalled before the wait.
    struct Case
    {
        const char* name;
        std::vector<bool> manual;
        std::vector<int> pre;
        uint32_t expectedResult;
        int32_t expectedIndex;
        std::vector<bool> signalledAfter;
    } cases[] = {
        {"second of three (auto) signalled", {false, false, false}, {1}, 0, 1, {false, false, false}},
        {"second of three (manual) signalled", {false, true, false}, {1}, 0, 1, {false, true, false}},
        {"lowest index wins and the other stays", {false, false, false}, {2, 1}, 0, 1, {false, false, true}},
        // POSIX builds report index -1; Windows builds leave the index as it was.
        {"nothing signalled times out",
         {false, true, false},
         {},
         vo::kWaitTimedOut,
#if defined(_WIN32)
         99,
#else
         -1,
#endif
         {false, false, false}},
        {"single event list", {true}, {0}, 0, 0, {true}},
        {"same event twice", {false, false}, {0}, 0, 0, {false, false}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Starts empty and appends handles one by one with ASSERT, so a failed creation stops the
        // case; the destructor still frees whatever was appended.
        Events ev({});
        for (bool m : c.manual)
        {
            vo::EventHandle h = nullptr;
            ASSERT_EQ(vo::CreateEventEx(h, m), OmResultSuccess);
            ev.handles.push_back(h);
        }
        std::vector<vo::EventHandle> list = ev.handles;
        // The list repeats event 0, while ev still holds the second event, so that event is
        // destroyed and its check at the end sees it unsignalled.
        if (std::string(c.name) == "same event twice")
            list[1] = list[0];
        for (int p : c.pre)
            vo::SignalEventEx(ev[p]);
        // The Windows time-out row expects this 99 to be left untouched.
        int32_t index = 99;
        EXPECT_EQ(vo::WaitForMultipleEventsEx(list, 0, index), c.expectedResult);
        EXPECT_EQ(index, c.expectedIndex);
        // IsSignalled consumes an auto signal, so each event is polled exactly once, after the
        // wait.
        for (size_t i = 0; i < c.signalledAfter.size(); ++i)
            EXPECT_EQ(IsSignalled(ev[i]), c.signalledAfter[i]) << "event " << i;
    }
}

TEST(voEvent, UntimedMultiWaitReturnsAtOnceWhenSignalled)
{
    Events ev({false, false, false});
    vo::SignalEventEx(ev[2]);
    int32_t index = -5;
    EXPECT_EQ(vo::WaitForMultipleEventsEx(ev.handles, index), 0u);
    EXPECT_EQ(index, 2);
    // The untimed wait consumed the auto-reset event it returned.
    EXPECT_FALSE(IsSignalled(ev[2]));
}

TEST(voEvent, BlockedMultiWaitIsReleasedByTheEventSignalledLater)
{
    for (int which = 0; which < 3; ++which)
    {
        SCOPED_TRACE(which);
        // Events are auto, manual, auto, so index 1 checks that a manual event stays set.
        Events ev({false, true, false});
        int32_t index = -5;
        // Preset values that a successful wait must overwrite; join makes the waiter's writes
        // visible before they are read.
        uint32_t rc = 1;
        std::atomic<pid_t> tid{0};
        std::thread waiter(
            [&]
            {
                tid = CurrentThreadId();
                rc = vo::WaitForMultipleEventsEx(ev.handles, index);
            });
        EXPECT_TRUE(WaitUntilAllBlocked({&tid}));
        vo::SignalEventEx(ev[which]);
        waiter.join();
        EXPECT_EQ(rc, 0u);
        EXPECT_EQ(index, which);
        // A manual-reset event stays signalled; an auto-reset one went to the wait.
        EXPECT_EQ(IsSignalled(ev[which]), which == 1);
    }
}

// The order in which waits are released is a promise of the POSIX emulation; Windows wakes the
// waits of a kernel event in an order it does not document.
#if defined(_WIN32)
#define SKIP_ON_WINDOWS_ORDER()                                                                              \
    GTEST_SKIP() << "Windows does not document the order in which it releases waits"
#else
// Expands to nothing in POSIX builds, so the ordering tests run there.
#define SKIP_ON_WINDOWS_ORDER()
#endif

TEST(voEvent, AutoSignalPrefersTheBlockedMultiWaitOverASingleWait)
{
    SKIP_ON_WINDOWS_ORDER();
    Events ev({false, false});
    std::atomic<pid_t> multiTid{0}, singleTid{0};
    int32_t index = -5;
    uint32_t multiRc = 1;
    // The multi wait registers first (it is blocked, so it has registered on both events);
    // the single wait then blocks on the event as well.
    std::thread multi(
        [&]
        {
            multiTid = CurrentThreadId();
            multiRc = vo::WaitForMultipleEventsEx(ev.handles, index);
        });
    EXPECT_TRUE(WaitUntilAllBlocked({&multiTid}));
    std::atomic<int> singleRc{-1};
    std::thread single(
        [&]
        {
            singleTid = CurrentThreadId();
            // The timeout lets this wait come back as timed out once the single signal has gone to
            // the multi wait.
            singleRc = static_cast<int>(vo::WaitForEventEx(ev[1], 900));
        });
    EXPECT_TRUE(WaitUntilAllBlocked({&multiTid, &singleTid}));
    vo::SignalEventEx(ev[1]);
    multi.join();
    single.join();
    EXPECT_EQ(multiRc, 0u);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(singleRc.load(), static_cast<int>(vo::kWaitTimedOut));
    // The one auto signal was consumed by the multi wait, so nothing remains for later polls.
    EXPECT_FALSE(IsSignalled(ev[1]));
}

TEST(voEvent, AutoSignalReleasesMultiWaitsOldestRegistrationFirst)
{
    SKIP_ON_WINDOWS_ORDER();
    Events ev({false});
    std::atomic<int> order{0};
    // Plain ints are enough: each is written by one thread and read only after that thread is
    // joined.
    int firstDone = -1, secondDone = -1;
    int32_t i1 = -1, i2 = -1;
    std::atomic<pid_t> firstTid{0}, secondTid{0};
    std::thread first(
        [&]
        {
            firstTid = CurrentThreadId();
            vo::WaitForMultipleEventsEx(ev.handles, i1);
            firstDone = order++;
        });
    EXPECT_TRUE(WaitUntilAllBlocked({&firstTid}));
    std::thread second(
        [&]
        {
            secondTid = CurrentThreadId();
            vo::WaitForMultipleEventsEx(ev.handles, i2);
            secondDone = order++;
        });
    EXPECT_TRUE(WaitUntilAllBlocked({&firstTid, &secondTid}));
    vo::SignalEventEx(ev[0]);
    first.join();
    // The first signal went to the first waiter only; the second waiter is still blocked and
    // nothing is left set.
    EXPECT_EQ(vo::WaitForEventEx(ev[0], 0), vo::kWaitTimedOut);
    vo::SignalEventEx(ev[0]);
    second.join();
    EXPECT_EQ(firstDone, 0);
    EXPECT_EQ(secondDone, 1);
}

TEST(voEvent, EventsOfAFinishedMultiWaitCanBeDestroyedAndSignalledInAnyOrder)
{
    // The wait registers on all three, is released by the last one, and leaves entries in
    // the first two; destroying and signalling them afterwards must neither touch freed
    // memory nor leak the waiter (the sanitizer builds check both).
    for (int variant = 0; variant < 3; ++variant)
    {
        SCOPED_TRACE(variant);
        Events ev({false, true, false});
        int32_t index = -1;
        std::atomic<pid_t> tid{0};
        std::thread waiter(
            [&]
            {
                tid = CurrentThreadId();
                // The long timeout only bounds the test; the signal on event 2 releases the wait
                // well before it.
                vo::WaitForMultipleEventsEx(ev.handles, 10000, index);
            });
        EXPECT_TRUE(WaitUntilAllBlocked({&tid}));
        vo::SignalEventEx(ev[2]);
        waiter.join();
        EXPECT_EQ(index, 2);
        if (variant == 0)
        {
            // Destroy nulls the entries in handles, so the Events destructor then passes nulls,
            // which are accepted.
            vo::DestroyEventEx(ev.handles[0]);
            vo::DestroyEventEx(ev.handles[1]);
        }
        else if (variant == 1)
        {
            // No waiter is left to take these signals, so both events stay set; each poll then
            // consumes the auto event but not the manual one.
            vo::SignalEventEx(ev[0]);
            vo::SignalEventEx(ev[1]);
            EXPECT_TRUE(IsSignalled(ev[0]));
            EXPECT_TRUE(IsSignalled(ev[1]));
        }
        else
        {
            // A later registration removes the stale entries.
            EXPECT_EQ(vo::WaitForMultipleEventsEx({ev[0], ev[1]}, 0, index), vo::kWaitTimedOut);
        }
    }
}

TEST(voEvent, DestroyingAnEventWhileAMultiWaitIsRegisteredOnItLeavesNoEntryBehind)
{
#if defined(_WIN32)
    GTEST_SKIP() << "Windows leaves undefined what a wait does when one of its handles is closed";
#endif
    Events ev({false, false});
    // Kept outside Events so that it is destroyed exactly once, while the wait is blocked on it.
    vo::EventHandle doomed = nullptr;
    ASSERT_EQ(vo::CreateEventEx(doomed, false), OmResultSuccess);
    int32_t index = -1;
    uint32_t rc = 1;
    std::atomic<pid_t> tid{0};
    std::thread waiter(
        [&]
        {
            tid = CurrentThreadId();
            rc = vo::WaitForMultipleEventsEx({ev[0], doomed, ev[1]}, index);
        });
    // The wait has registered on every event once it is blocked; only then is one destroyed.
    EXPECT_TRUE(WaitUntilAllBlocked({&tid}));
    vo::DestroyEventEx(doomed);
    // ev[1] sits at position 2 of the waiter's list, hence the expected index of 2.
    vo::SignalEventEx(ev[1]);
    waiter.join();
    EXPECT_EQ(rc, 0u);
    EXPECT_EQ(index, 2);
}

TEST(voEvent, TimedMultiWaitTimesOutWithIndexMinusOne)
{
    Events ev({false, true});
    int32_t index = 3;
    // Neither event is set, so the wait runs for its full timeout.
    EXPECT_EQ(vo::WaitForMultipleEventsEx(ev.handles, 20, index), vo::kWaitTimedOut);
#if defined(_WIN32)
    EXPECT_EQ(index, 3);
#else
    EXPECT_EQ(index, -1);
#endif
    // Nothing was consumed or left registered: a later signal reaches a single wait.
    vo::SignalEventEx(ev[0]);
    // The timed-out wait left no signal consumed and no registration behind, so the new signal
    // reaches a later single wait.
    EXPECT_EQ(vo::WaitForEventEx(ev[0], 0), 0u);
}
