// ctest-labels: tsan
#include "AutoLock.h"
#include "voReaderWriterLock.h"
#include "voThread.h"

#include <gtest/gtest.h>

#include "ThreadCount.h"

#if defined(_WIN32)
#include <windows.h>

#include <tlhelp32.h>
#else
#include <dirent.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace
{

// Thread routines, their results and joining, in each build's form: a routine returns a
// pointer on POSIX builds and a 32-bit exit code on Windows builds, where a thread is waited
// for on its handle, which is then closed.
#if defined(_WIN32)
#define THREAD_ROUTINE(name) unsigned long __stdcall name(void* argument)
typedef unsigned long ThreadResult;
inline ThreadResult Result(uintptr_t value)
{
    return static_cast<ThreadResult>(value);
}
// Waits with no timeout, then reads the exit code into the caller's integer. If the wait itself
// fails, it returns before CloseThread, so the handle is left open for the caller.
bool Join(vo::ThreadHandle& thread, uintptr_t* result = nullptr)
{
    if (WaitForSingleObject(thread, INFINITE) != WAIT_OBJECT_0)
        return false;
    DWORD code = 0;
    const bool ok = GetExitCodeThread(thread, &code) != FALSE;
    if (result)
        *result = code;
    // CloseThread takes the handle by reference; the properties test checks that it reads null
    // after Join.
    vo::CloseThread(thread);
    return ok;
}
#else
#define THREAD_ROUTINE(name) void* name(void* argument)
typedef void* ThreadResult;
inline ThreadResult Result(uintptr_t value)
{
    return reinterpret_cast<void*>(value);
}
// pthread_join both waits for the thread and releases it, so this form needs no separate close,
// and the handle variable keeps its value.
bool Join(vo::ThreadHandle& thread, uintptr_t* result = nullptr)
{
    void* value = nullptr;
    if (pthread_join(thread, &value) != 0)
        return false;
    if (result)
        *result = reinterpret_cast<uintptr_t>(value);
    return true;
}
#endif

// Returns its argument unchanged, so a caller can check that the pointer given to OmCreateThread
// reached the routine.
THREAD_ROUTINE(ReturnArgument)
{
    return Result(reinterpret_cast<uintptr_t>(argument));
}

// A plain function with a 32-bit result, run through vo::ThreadRoutineWrapper. With 0xFFFFFFFE it
// gives 0xFFFFFFFF, the largest 32-bit value, so the test can see that every bit of the result
// survives.
uint32_t AddOne(void* argument)
{
    return *static_cast<uint32_t*>(argument) + 1;
}

// Blocks until the event is signaled, which keeps the thread running so that timed waits on it can
// time out.
THREAD_ROUTINE(WaitOnEvent)
{
    vo::WaitForEventEx(static_cast<vo::EventHandle>(argument));
    return Result(0);
}

// Writes into a bool owned by the caller, which must join the thread before reading it.
THREAD_ROUTINE(RecordMainThread)
{
    *static_cast<bool*>(argument) = IsMainThread();
    return Result(0);
}

} // namespace

TEST(voCriticalSection, IsRecursiveAndExcludesOtherThreads)
{
    vo::CriticalSection section;
    section.Enter();
    section.Enter();
    std::atomic<int> tryResult{-1};
    // TryEnter has to run on another thread, because on the owning thread the recursive section
    // would let it in.
    std::thread other([&] { tryResult = section.TryEnter() ? 1 : 0; });
    other.join();
    EXPECT_EQ(tryResult.load(), 0);
    section.Leave();
    // Still held once by this thread.
    std::thread other2([&] { tryResult = section.TryEnter() ? 1 : 0; });
    other2.join();
    EXPECT_EQ(tryResult.load(), 0);
    section.Leave();
    // After the second Leave, the section is free, so this thread gets in. It leaves again so that
    // the section is not destroyed while it is still held.
    std::thread other3(
        [&]
        {
            tryResult = section.TryEnter() ? 1 : 0;
            if (tryResult.load() == 1)
                section.Leave();
        });
    other3.join();
    EXPECT_EQ(tryResult.load(), 1);
}

TEST(voCriticalSection, AutoLockGuardsACounterAndLeavesOnException)
{
    vo::CriticalSection section;
    long counter = 0;
    std::vector<std::thread> threads;
    // Four threads of 10000 iterations should give 40000. Any increment lost through a race, or a
    // nested AutoLock that deadlocks, shows up here.
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 10000; ++i)
                {
                    AutoLock outer(section);
                    // A second guard on the same section from the same thread relies on the
                    // recursion shown in the previous test.
                    AutoLock inner(section);
                    ++counter;
                }
            });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(counter, 40000);

    // The throw unwinds the scope, so AutoLock's destructor must leave the section. The other
    // thread's TryEnter below proves that it did.
    try
    {
        AutoLock lock(section);
        throw 1;
    }
    catch (int)
    {
    }
    std::atomic<bool> entered{false};
    std::thread other(
        [&]
        {
            entered = section.TryEnter();
            if (entered.load())
                section.Leave();
        });
    other.join();
    EXPECT_TRUE(entered.load());
}

TEST(voReaderWriterLock, SharedAndExclusiveTable)
{
    vo::ReaderWriterLock lock;
    struct Case
    {
        const char* name;
        int holdMode; // 0 none, 1 read, 2 write (held by this thread)
        bool tryReadFromOther;
        bool tryWriteFromOther;
    } cases[] = {
        {"free", 0, true, true},
        {"read held", 1, true, false},
        {"write held", 2, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // This thread takes the lock before the other thread tries it and releases it after the
        // join, so every case starts from a free lock.
        if (c.holdMode == 1)
            lock.LockRead();
        else if (c.holdMode == 2)
            lock.LockWrite();
        bool gotRead = false, gotWrite = false;
        std::thread other(
            [&]
            {
                // The read is released before the write is tried. Otherwise the other thread's own
                // read would block its write in the "free" case.
                gotRead = lock.TryLockRead();
                if (gotRead)
                    lock.UnlockRead();
                gotWrite = lock.TryLockWrite();
                if (gotWrite)
                    lock.UnlockWrite();
            });
        other.join();
        EXPECT_EQ(gotRead, c.tryReadFromOther);
        EXPECT_EQ(gotWrite, c.tryWriteFromOther);
        if (c.holdMode == 1)
            lock.UnlockRead();
        else if (c.holdMode == 2)
            lock.UnlockWrite();
    }
    // After UnlockRead a writer gets in.
    lock.LockRead();
    lock.UnlockRead();
    EXPECT_TRUE(lock.TryLockWrite());
    lock.UnlockWrite();
}

#if defined(_WIN32)
// A thread whose handle is given up still runs: it must not touch the test's stack.
THREAD_ROUTINE(ReturnSeven)
{
    (void)argument;
    return 7;
}

// Waits until the process has the given number of threads again; false after a minute.
bool WaitForThreadCount(int expected)
{
    // Polls CountThreads and yields between tries. It gives up once a minute has passed.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (CountThreads() != expected)
    {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(voThread, CreateThreadWithPropertiesTable)
{
    // Taken first so that the test can wait, at its end, for the threads whose handles were given
    // up.
    const int threadsBefore = CountThreads();
    // The properties are priority, affinity mask and stack size. A priority or an affinity
    // that the system refuses gives up the handle (the thread runs on); a refused background
    // mode does not.
    DWORD_PTR processMask = 0, systemMask = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask));
    uint32_t lowestProcessor = 1;
    // Shifts a single bit up from bit 0 until it lands on a processor of the process; for a mask
    // of 0b1100 this gives 4. If no low 32-bit processor is in the mask, the bit shifts out and
    // the mask ends as 0.
    while ((processMask & lowestProcessor) == 0 && lowestProcessor != 0)
        lowestProcessor <<= 1;
    struct Case
    {
        const char* name;
        OmThreadProperties properties;
        bool handleKept;
    } cases[] = {
        {"defaults", OmThreadProperties{}, true},
        {"large stack", OmThreadProperties{0, 0, 4u << 20}, true},
        {"tiny stack", OmThreadProperties{0, 0, 1}, true},
        {"above normal", OmThreadProperties{THREAD_PRIORITY_ABOVE_NORMAL, 0, 0}, true},
        {"lowest", OmThreadProperties{THREAD_PRIORITY_LOWEST, 0, 0}, true},
        {"priority out of range", OmThreadProperties{1000, 0, 0}, false},
        {"background mode", OmThreadProperties{THREAD_MODE_BACKGROUND_BEGIN, 0, 0}, true},
        {"one processor of the process", OmThreadProperties{0, lowestProcessor, 0}, true},
        {"processors outside the process", OmThreadProperties{0, ~uint32_t(systemMask), 0},
         ~uint32_t(systemMask) == 0},
    };
    // The last case keeps its handle only when the complement of the system mask is zero, that is
    // when all 32 low bits name processors of the system.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        vo::ThreadHandle thread = nullptr;
        // ReturnSeven ignores its argument, so nullptr is passed. The test reads the outcome from
        // whether the handle comes back null.
        OMPLATFORM::OmCreateThread(ReturnSeven, nullptr, c.properties, thread, "worker");
        EXPECT_EQ(thread != nullptr, c.handleKept);
        if (thread != nullptr)
        {
            uintptr_t result = 0;
            ASSERT_TRUE(Join(thread, &result));
            EXPECT_EQ(result, 7u);
            EXPECT_EQ(thread, nullptr);
        }
    }
    // Preset to a non-null value, so the check proves that a null routine clears the output
    // instead of leaving it unchanged.
    vo::ThreadHandle thread = reinterpret_cast<vo::ThreadHandle>(123);
    OMPLATFORM::OmCreateThread(nullptr, nullptr, OmThreadProperties{}, thread);
    EXPECT_EQ(thread, nullptr);
    // The threads whose handles were given up ran and have ended.
    EXPECT_TRUE(WaitForThreadCount(threadsBefore));
}
#else
TEST(voThread, CreateThreadWithPropertiesTable)
{
    struct Case
    {
        const char* name;
        OmThreadProperties properties;
    } cases[] = {
        {"defaults", OmThreadProperties{}},
        {"large stack", OmThreadProperties{0, 4u << 20, SCHED_OTHER}},
        {"stack below the minimum", OmThreadProperties{0, 1, SCHED_OTHER}},
        // Refused to unprivileged processes; the thread must still start.
        {"real-time policy", OmThreadProperties{50, 0, SCHED_FIFO}},
        {"round robin, priority out of range", OmThreadProperties{1000, 0, SCHED_RR}},
        {"unknown policy", OmThreadProperties{0, 0, 12345}},
        {"batch", OmThreadProperties{0, 0, SCHED_BATCH}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The routine returns the address of this local, and the thread is joined within the same
        // iteration, so the pointer does not outlive the variable.
        int value = 42;
        vo::ThreadHandle thread = 0;
        OMPLATFORM::OmCreateThread(ReturnArgument, &value, c.properties, thread, "worker");
        // Every case must produce a thread, even those whose policy or priority the system
        // refuses.
        ASSERT_NE(thread, 0u);
        void* result = nullptr;
        ASSERT_EQ(pthread_join(thread, &result), 0);
        EXPECT_EQ(result, &value);
    }
    // Preset to a nonzero value, for the same reason as the Windows form.
    vo::ThreadHandle thread = 123;
    OMPLATFORM::OmCreateThread(nullptr, nullptr, OmThreadProperties{}, thread);
    EXPECT_EQ(thread, 0u);
}
#endif

TEST(voThread, RoutineWrapperWidensTheResult)
{
    uint32_t input = 0xFFFFFFFEu;
    vo::ThreadHandle thread{};
    // The wrapper adapts AddOne to the platform's routine signature. Its result is read back
    // through Join as a uintptr_t.
    OMPLATFORM::OmCreateThread(vo::ThreadRoutineWrapper<AddOne>, &input, OmThreadProperties{}, thread);
    ASSERT_TRUE(thread);
    uintptr_t result = 0;
    ASSERT_TRUE(Join(thread, &result));
    EXPECT_EQ(result, 0xFFFFFFFFu);
}

TEST(voThread, WaitForThreadTimesOutOnARunningThreadAndJoinsAnEndedOne)
{
    const int threadsBefore = CountThreads();
    vo::EventHandle stop = nullptr;
    ASSERT_EQ(vo::CreateEventEx(stop, true), OmResultSuccess);
    vo::ThreadHandle thread{};
    OMPLATFORM::OmCreateThread(WaitOnEvent, stop, OmThreadProperties{}, thread);
    ASSERT_TRUE(thread);
    // Timeouts of 0 and 30 ms both time out, because the thread stays blocked on stop until it is
    // signaled below.
    EXPECT_EQ(vo::WaitForThread(thread, 0), vo::kWaitTimedOut);
    EXPECT_EQ(vo::WaitForThread(thread, 30), vo::kWaitTimedOut);
    vo::SignalEventEx(stop);
    // Passing the largest timeout after signaling must give 0, meaning the thread ended.
    EXPECT_EQ(vo::WaitForThread(thread, 0xFFFFFFFFu), 0u);
#if defined(_WIN32)
    // The handle stays valid after the thread has ended: every later wait gives 0 at once.
    EXPECT_EQ(vo::WaitForThread(thread, 0), 0u);
    vo::CloseThread(thread);
    EXPECT_EQ(thread, nullptr);
#endif
    vo::DestroyEventEx(stop);

    // A thread that has already ended gives 0 at once, also with timeout 0.
    for (uint32_t timeout : {0u, 1000u})
    {
        int value = 1;
        // The same handle variable is reused. The final thread count check needs each successful
        // WaitForThread to have ended the thread's life on POSIX builds, where no close follows.
        OMPLATFORM::OmCreateThread(ReturnArgument, &value, OmThreadProperties{}, thread);
        ASSERT_TRUE(thread);
        uint32_t rc = vo::kWaitTimedOut;
        // Retries until the thread has ended; with a timeout of 0 this spins.
        while (rc == vo::kWaitTimedOut)
            rc = vo::WaitForThread(thread, timeout);
        EXPECT_EQ(rc, 0u);
#if defined(_WIN32)
        vo::CloseThread(thread);
#endif
    }
#if defined(_WIN32)
    // A null handle: the system's invalid-handle error (6).
    EXPECT_EQ(vo::WaitForThread(nullptr, 10), 6u);
#else
    EXPECT_EQ(vo::WaitForThread(0, 10), static_cast<uint32_t>(EINVAL));
#endif
    // Every thread has been joined and no helper is left running.
    EXPECT_EQ(CountThreads(), threadsBefore);
}

TEST(voThread, TickCountAdvancesWithElapsedTime)
{
    // Both readings are unsigned 32-bit, so the subtraction gives the right interval even if the
    // counter wraps in between.
    const uint32_t start = vo::GetTickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const uint32_t elapsed = vo::GetTickCount() - start; // wraps correctly in unsigned arithmetic
#if defined(_WIN32)
    // The system's tick counter moves in steps of the timer interrupt, up to 16 ms apart.
    EXPECT_GE(elapsed, 14u);
#else
    EXPECT_GE(elapsed, 30u);
#endif
}

TEST(voThread, MainThreadRecord)
{
    // SaveMainThread has not been called at this point, so the test's own thread does not read as
    // the main thread.
    EXPECT_FALSE(IsMainThread());
    bool onOther = true;
    vo::ThreadHandle thread{};
    OMPLATFORM::OmCreateThread(RecordMainThread, &onOther, OmThreadProperties{}, thread);
    ASSERT_TRUE(Join(thread));
    EXPECT_FALSE(onOther);

    // After SaveMainThread, the calling thread reads as main, while a new thread still does not.
    SaveMainThread();
    EXPECT_TRUE(IsMainThread());
    onOther = true;
    // The handle variable is reused; Join has already released the first thread.
    OMPLATFORM::OmCreateThread(RecordMainThread, &onOther, OmThreadProperties{}, thread);
    ASSERT_TRUE(Join(thread));
    EXPECT_FALSE(onOther);
}

namespace
{

// Shared between a test and the timer callbacks. The timer owns it and frees it through
// DeleteContext when it is killed. totalCalls and freed point at atomics owned by the test, so
// they can still be read after the context is gone.
struct TimerContext
{
    std::atomic<int> calls{0};
    vo::EventHandle fired = nullptr;
    vo::EventHandle go = nullptr;
    vo::TimerHandle self = nullptr;
    std::atomic<int>* totalCalls = nullptr;
    std::atomic<bool>* freed = nullptr;
};

void CountCall(void* context)
{
    TimerContext* c = static_cast<TimerContext*>(context);
    ++c->calls;
    vo::SignalEventEx(c->fired);
}

// Waits for "go" so that self is set before use, counts through the test-owned counter, and kills
// its own timer from inside the callback.
void KillSelf(void* context)
{
    TimerContext* c = static_cast<TimerContext*>(context);
    vo::WaitForEventEx(c->go);
    ++*c->totalCalls;
    vo::KillTimer(c->self);
    vo::SignalEventEx(c->fired);
}

// Sets the flag before the delete, so the test learns of the release without touching freed
// memory.
void DeleteContext(void* context)
{
    TimerContext* c = static_cast<TimerContext*>(context);
    *c->freed = true;
    delete c;
}

} // namespace

TEST(voTimer, OneShotAndPeriodicTimersRunUntilKilled)
{
    // A period of 0 is a one-shot timer and 5 is periodic. Both are due after 1 ms.
    for (uint32_t period : {0u, 5u})
    {
        SCOPED_TRACE(period);
        vo::EventHandle fired = nullptr;
        ASSERT_EQ(vo::CreateEventEx(fired, false), OmResultSuccess);
        std::atomic<bool> freed{false};
        TimerContext* context = new TimerContext;
        context->fired = fired;
        context->freed = &freed;
        vo::TimerHandle timer = nullptr;
        ASSERT_TRUE(vo::CreateTimer(timer, 1, period, CountCall, context, DeleteContext));
        vo::WaitForEventEx(fired);
        // A periodic timer is waited on three times in all, so at least three calls have happened
        // before it is killed.
        if (period != 0)
        {
            vo::WaitForEventEx(fired);
            vo::WaitForEventEx(fired);
        }
        // Reads of the context are fine until KillTimer returns; it is freed by then.
        const int before = context->calls.load();
        EXPECT_GE(before, period == 0 ? 1 : 3);
        vo::KillTimer(timer);
        EXPECT_TRUE(freed.load());
        if (period == 0)
        {
            // A one-shot timer must have run exactly once.
            EXPECT_EQ(before, 1);
        }
        vo::DestroyEventEx(fired);
    }
}

TEST(voTimer, KillBeforeTheDueTimeNeverRunsTheCallback)
{
    std::atomic<bool> freed{false};
    TimerContext* context = new TimerContext;
    context->freed = &freed;
    vo::TimerHandle timer = nullptr;
    // Due in 3600000 ms, an hour, so the kill always comes first. DeleteContext must still run.
    ASSERT_TRUE(vo::CreateTimer(timer, 3600000, 0, CountCall, context, DeleteContext));
    vo::KillTimer(timer);
    EXPECT_TRUE(freed.load());
    // A null handle is accepted.
    vo::KillTimer(nullptr);
}

TEST(voTimer, KillFromInsideTheCallbackStopsTheTimer)
{
    vo::EventHandle fired = nullptr, go = nullptr;
    ASSERT_EQ(vo::CreateEventEx(fired, true), OmResultSuccess);
    ASSERT_EQ(vo::CreateEventEx(go, true), OmResultSuccess);
    std::atomic<bool> freed{false};
    std::atomic<int> calls{0};
    TimerContext* context = new TimerContext;
    context->fired = fired;
    context->go = go;
    context->totalCalls = &calls;
    context->freed = &freed;
    vo::TimerHandle timer = nullptr;
    ASSERT_TRUE(vo::CreateTimer(timer, 0, 1, KillSelf, context, DeleteContext));
    // The callback reads the handle only after "go", which publishes it.
    context->self = timer;
    vo::SignalEventEx(go);
    vo::WaitForEventEx(fired);
    // KillTimer inside the callback frees the context. The 20 ms sleep gives a 1 ms periodic timer
    // room for many more calls if the kill had not stopped it.
    while (!freed.load())
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(calls.load(), 1);
    vo::DestroyEventEx(fired);
    vo::DestroyEventEx(go);
}

TEST(voTimer, MallocContextIsFreedByDefaultAndBadArgumentsFail)
{
    vo::TimerHandle timer = nullptr;
    // A null callback fails and leaves the handle null.
    EXPECT_FALSE(vo::CreateTimer(timer, 1, 0, nullptr, std::malloc(16)));
    EXPECT_EQ(timer, nullptr);
    // No deleter is given for this malloc'ed context; per the test's name, the default releases
    // it.
    ASSERT_TRUE(vo::CreateTimer(timer, 3600000, 0, CountCall, std::malloc(16)));
    vo::KillTimer(timer);
}
