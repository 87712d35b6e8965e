// Checks the Windows platform services (events, locks, threads, timers, processes with
// redirected streams, time stamps, locale changes, the user name) against the Windows
// behaviour, on Windows or under Wine. A plain program: each check group is a function, a
// failed check prints its place and the program ends with exit code 1. Started as
// "WindowsPlatformCheck --child ..." it plays the child process of the process checks.

#include "AutoLock.h"
#include "voEvent.h"
#include "voLocaleHelpers.h"
#include "voProcess.h"
#include "voReaderWriterLock.h"
#include "voThread.h"
#include "voTimer.h"
#include "voTimestamp.h"
#include "voUserName.h"

#include <windows.h>

#include <shellapi.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <type_traits>
#include <vector>

namespace
{

int g_failures = 0;
const char* g_group = "";

#define CHECK(condition)                                                                                     \
    do                                                                                                       \
    {                                                                                                        \
        if (!(condition))                                                                                    \
        {                                                                                                    \
            ++g_failures;                                                                                    \
            std::printf("FAILED [%s] line %d: %s\n", g_group, __LINE__, #condition);                         \
        }                                                                                                    \
    } while (false)

#define CHECK_EQ(actual, expected)                                                                           \
    do                                                                                                       \
    {                                                                                                        \
        const auto a_ = (actual);                                                                            \
        const auto e_ = (expected);                                                                          \
        if (!(a_ == e_))                                                                                     \
        {                                                                                                    \
            ++g_failures;                                                                                    \
            std::printf("FAILED [%s] line %d: %s == %s (got %lld, expected %lld)\n", g_group, __LINE__,      \
                        #actual, #expected, static_cast<long long>(a_), static_cast<long long>(e_));         \
        }                                                                                                    \
    } while (false)

// Text of the library (CString, UTF-8 or UTF-16 by build) as UTF-8, and back.
template <typename Text>
std::string ToUtf8(const Text& text)
{
    if constexpr (std::is_same<typename Text::value_type, wchar_t>::value)
    {
        const int needed = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                               nullptr, 0, nullptr, nullptr);
        std::string result(static_cast<size_t>(needed > 0 ? needed : 0), '\0');
        if (needed > 0)
            WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &result[0], needed,
                                nullptr, nullptr);
        return result;
    }
    else
    {
        return std::string(text);
    }
}

std::string WideToUtf8(const std::wstring& text)
{
    return ToUtf8(text);
}

template <typename Text>
Text FromUtf8(const std::string& text)
{
    if constexpr (std::is_same<typename Text::value_type, wchar_t>::value)
    {
        const int needed =
            MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
        std::wstring result(static_cast<size_t>(needed > 0 ? needed : 0), L'\0');
        if (needed > 0)
            MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &result[0], needed);
        return Text(result);
    }
    else
    {
        return Text(text);
    }
}

// ---------------------------------------------------------------------------------------
// Events

struct WaitArgs
{
    vo::EventHandle m_Event;
    uint32_t m_Timeout;
    uint32_t m_Result;
};

uint32_t WaitRoutine(void* argument)
{
    WaitArgs* args = static_cast<WaitArgs*>(argument);
    args->m_Result = vo::WaitForEventEx(args->m_Event, args->m_Timeout);
    return 0;
}

vo::ThreadHandle StartThread(OMPLATFORM::OmThreadRoutine routine, void* argument)
{
    vo::ThreadHandle thread = nullptr;
    OMPLATFORM::OmCreateThread(routine, argument, OmThreadProperties(), thread);
    return thread;
}

void JoinThread(vo::ThreadHandle& thread)
{
    CHECK(thread != nullptr);
    CHECK_EQ(vo::WaitForThread(thread, 10000), 0u);
    vo::CloseThread(thread);
}

uint32_t SignalLaterRoutine(void* argument)
{
    Sleep(50);
    vo::SignalEventEx(static_cast<vo::EventHandle>(argument));
    return 0;
}

uint32_t SignalRoutine(void* argument)
{
    vo::SignalEventEx(static_cast<vo::EventHandle>(argument));
    return 0;
}

void CheckEvents()
{
    g_group = "events";
    CHECK_EQ(vo::kWaitTimedOut, 258u);

    // A manual-reset event releases every wait until it is reset.
    vo::EventHandle manual = nullptr;
    CHECK_EQ(vo::CreateEventEx(manual, true), OmResultSuccess);
    CHECK(manual != nullptr);
    CHECK_EQ(vo::WaitForEventEx(manual, 0), vo::kWaitTimedOut);
    vo::SignalEventEx(manual);
    CHECK_EQ(vo::WaitForEventEx(manual, 0), 0u);
    CHECK_EQ(vo::WaitForEventEx(manual, 0), 0u);
    vo::WaitForEventEx(manual);
    CHECK_EQ(vo::WaitForEventEx(manual, 10), 0u);
    vo::ResetEventEx(manual);
    CHECK_EQ(vo::WaitForEventEx(manual, 0), vo::kWaitTimedOut);
    CHECK_EQ(vo::WaitForEventEx(manual, 20), vo::kWaitTimedOut);

    // An auto-reset event signalled with no one waiting stays signalled for exactly one wait.
    vo::EventHandle autoReset = nullptr;
    CHECK_EQ(vo::CreateEventEx(autoReset, false), OmResultSuccess);
    vo::SignalEventEx(autoReset);
    CHECK_EQ(vo::WaitForEventEx(autoReset, 0), 0u);
    CHECK_EQ(vo::WaitForEventEx(autoReset, 0), vo::kWaitTimedOut);
    vo::SignalEventEx(autoReset);
    vo::WaitForEventEx(autoReset);
    CHECK_EQ(vo::WaitForEventEx(autoReset, 0), vo::kWaitTimedOut);

    // Signalled once, it releases exactly one of two waits; the other runs out of time.
    WaitArgs first{autoReset, 1500, 1};
    WaitArgs second{autoReset, 1500, 1};
    vo::ThreadHandle t1 = StartThread(vo::ThreadRoutineWrapper<WaitRoutine>, &first);
    vo::ThreadHandle t2 = StartThread(vo::ThreadRoutineWrapper<WaitRoutine>, &second);
    Sleep(100);
    vo::SignalEventEx(autoReset);
    JoinThread(t1);
    JoinThread(t2);
    CHECK((first.m_Result == 0) != (second.m_Result == 0));
    CHECK(first.m_Result == vo::kWaitTimedOut || second.m_Result == vo::kWaitTimedOut);
    CHECK_EQ(vo::WaitForEventEx(autoReset, 0), vo::kWaitTimedOut);

    // A manual-reset event set by another thread releases a wait without a limit
    // (0xFFFFFFFF is INFINITE).
    WaitArgs infinite{manual, 0xFFFFFFFFu, 1};
    vo::ThreadHandle t3 = StartThread(vo::ThreadRoutineWrapper<WaitRoutine>, &infinite);
    CHECK_EQ(vo::WaitForThread(t3, 50), vo::kWaitTimedOut);
    vo::SignalEventEx(manual);
    JoinThread(t3);
    CHECK_EQ(infinite.m_Result, 0u);
    vo::ResetEventEx(manual);

    // Wait-any over three events: the signalled second one wins at once; as an auto-reset
    // event it is consumed, the first and third are untouched.
    vo::EventHandle a = nullptr, b = nullptr, c = nullptr;
    vo::CreateEventEx(a, true);
    vo::CreateEventEx(b, false);
    vo::CreateEventEx(c, true);
    const std::vector<vo::EventHandle> three{a, b, c};
    vo::SignalEventEx(b);
    int32_t index = -7;
    CHECK_EQ(vo::WaitForMultipleEventsEx(three, 0, index), 0u);
    CHECK_EQ(index, 1);
    CHECK_EQ(vo::WaitForEventEx(b, 0), vo::kWaitTimedOut);
    CHECK_EQ(vo::WaitForEventEx(a, 0), vo::kWaitTimedOut);
    CHECK_EQ(vo::WaitForEventEx(c, 0), vo::kWaitTimedOut);

    // Several signalled: the lowest index wins.
    vo::SignalEventEx(c);
    vo::SignalEventEx(a);
    CHECK_EQ(vo::WaitForMultipleEventsEx(three, index), 0u);
    CHECK_EQ(index, 0);
    vo::ResetEventEx(a);
    CHECK_EQ(vo::WaitForMultipleEventsEx(three, 100, index), 0u);
    CHECK_EQ(index, 2);
    vo::ResetEventEx(c);

    // Nothing signalled: the timed-out code, and the index is left as it was.
    index = 42;
    CHECK_EQ(vo::WaitForMultipleEventsEx(three, 0, index), vo::kWaitTimedOut);
    CHECK_EQ(index, 42);
    CHECK_EQ(vo::WaitForMultipleEventsEx(three, 30, index), vo::kWaitTimedOut);
    CHECK_EQ(index, 42);

    // An untimed wait-any released from another thread.
    vo::ThreadHandle t4 = StartThread(vo::ThreadRoutineWrapper<SignalLaterRoutine>, c);
    CHECK_EQ(vo::WaitForMultipleEventsEx(three, index), 0u);
    CHECK_EQ(index, 2);
    JoinThread(t4);

    // The system's own limits: an empty list and more than 64 handles are invalid
    // parameters (87), and the index stays.
    index = 5;
    CHECK_EQ(vo::WaitForMultipleEventsEx(std::vector<vo::EventHandle>(), 0, index), 87u);
    CHECK_EQ(index, 5);
    std::vector<vo::EventHandle> many(65, a);
    CHECK_EQ(vo::WaitForMultipleEventsEx(many, 0, index), 87u);
    CHECK_EQ(index, 5);
    std::vector<vo::EventHandle> sixtyFour(64, a);
    sixtyFour[63] = c;
    CHECK_EQ(vo::WaitForMultipleEventsEx(sixtyFour, 0, index), 0u);
    CHECK_EQ(index, 63);

    // A closed handle is not a valid wait target: the system's error comes back.
    vo::EventHandle closed = nullptr;
    vo::CreateEventEx(closed, true);
    vo::EventHandle stale = closed;
    vo::DestroyEventEx(closed);
    CHECK(closed == nullptr);
    CHECK_EQ(vo::WaitForEventEx(stale, 0), static_cast<uint32_t>(ERROR_INVALID_HANDLE));

    vo::EventHandle none = nullptr;
    CHECK_EQ(vo::WaitForEventEx(none, 0), static_cast<uint32_t>(ERROR_INVALID_HANDLE));
    vo::DestroyEventEx(none);
    CHECK(none == nullptr);
    for (vo::EventHandle* e : {&manual, &autoReset, &a, &b, &c})
    {
        vo::DestroyEventEx(*e);
        CHECK(*e == nullptr);
    }
}

// ---------------------------------------------------------------------------------------
// Critical section and reader-writer lock

struct Counter
{
    vo::CriticalSection m_Section;
    long m_Value = 0;
};

uint32_t CountRoutine(void* argument)
{
    Counter* counter = static_cast<Counter*>(argument);
    for (int i = 0; i < 20000; ++i)
    {
        AutoLock outer(counter->m_Section);
        // Re-entered by the owning thread.
        AutoLock inner(counter->m_Section);
        const long value = counter->m_Value;
        if ((i & 255) == 0)
            SwitchToThread();
        counter->m_Value = value + 1;
    }
    return 0;
}

struct TryArgs
{
    vo::CriticalSection* m_Section;
    vo::ReaderWriterLock* m_Lock;
    bool m_Result;
};

uint32_t TryEnterRoutine(void* argument)
{
    TryArgs* args = static_cast<TryArgs*>(argument);
    args->m_Result = args->m_Section->TryEnter();
    if (args->m_Result)
        args->m_Section->Leave();
    return 0;
}

uint32_t TryReadRoutine(void* argument)
{
    TryArgs* args = static_cast<TryArgs*>(argument);
    args->m_Result = args->m_Lock->TryLockRead();
    if (args->m_Result)
        args->m_Lock->UnlockRead();
    return 0;
}

void CheckCriticalSection()
{
    g_group = "critical section";
    Counter counter;
    vo::ThreadHandle threads[4];
    for (vo::ThreadHandle& t : threads)
        t = StartThread(vo::ThreadRoutineWrapper<CountRoutine>, &counter);
    for (vo::ThreadHandle& t : threads)
        JoinThread(t);
    CHECK_EQ(counter.m_Value, 80000L);

    // Held twice by this thread, it is free for others only after the second Leave.
    vo::CriticalSection section;
    section.Enter();
    CHECK(section.TryEnter());
    TryArgs args{&section, nullptr, true};
    vo::ThreadHandle t = StartThread(vo::ThreadRoutineWrapper<TryEnterRoutine>, &args);
    JoinThread(t);
    CHECK(!args.m_Result);
    section.Leave();
    t = StartThread(vo::ThreadRoutineWrapper<TryEnterRoutine>, &args);
    JoinThread(t);
    CHECK(!args.m_Result);
    section.Leave();
    t = StartThread(vo::ThreadRoutineWrapper<TryEnterRoutine>, &args);
    JoinThread(t);
    CHECK(args.m_Result);
}

struct Pair
{
    vo::ReaderWriterLock m_Lock;
    long m_First = 0;
    long m_Second = 0;
    std::atomic<int> m_Torn{0};
};

uint32_t WriterRoutine(void* argument)
{
    Pair* pair = static_cast<Pair*>(argument);
    for (int i = 0; i < 5000; ++i)
    {
        pair->m_Lock.LockWrite();
        ++pair->m_First;
        if ((i & 63) == 0)
            SwitchToThread();
        ++pair->m_Second;
        pair->m_Lock.UnlockWrite();
    }
    return 0;
}

uint32_t ReaderRoutine(void* argument)
{
    Pair* pair = static_cast<Pair*>(argument);
    for (int i = 0; i < 5000; ++i)
    {
        pair->m_Lock.LockRead();
        if (pair->m_First != pair->m_Second)
            ++pair->m_Torn;
        pair->m_Lock.UnlockRead();
    }
    return 0;
}

void CheckReaderWriterLock()
{
    g_group = "reader-writer lock";
    vo::ReaderWriterLock lock;
    lock.LockRead();
    CHECK(!lock.TryLockWrite());
    TryArgs args{nullptr, &lock, false};
    // Shared: another reader gets in.
    vo::ThreadHandle t = StartThread(vo::ThreadRoutineWrapper<TryReadRoutine>, &args);
    JoinThread(t);
    CHECK(args.m_Result);
    lock.UnlockRead();
    CHECK(lock.TryLockWrite());
    // Exclusive: no reader gets in.
    t = StartThread(vo::ThreadRoutineWrapper<TryReadRoutine>, &args);
    JoinThread(t);
    CHECK(!args.m_Result);
    // Not recursive: the writer itself cannot take it again.
    CHECK(!lock.TryLockWrite());
    lock.UnlockWrite();
    CHECK(lock.TryLockRead());
    lock.UnlockRead();

    Pair pair;
    vo::ThreadHandle threads[4];
    threads[0] = StartThread(vo::ThreadRoutineWrapper<WriterRoutine>, &pair);
    threads[1] = StartThread(vo::ThreadRoutineWrapper<WriterRoutine>, &pair);
    threads[2] = StartThread(vo::ThreadRoutineWrapper<ReaderRoutine>, &pair);
    threads[3] = StartThread(vo::ThreadRoutineWrapper<ReaderRoutine>, &pair);
    for (vo::ThreadHandle& th : threads)
        JoinThread(th);
    CHECK_EQ(pair.m_First, 10000L);
    CHECK_EQ(pair.m_Second, 10000L);
    CHECK_EQ(pair.m_Torn.load(), 0);
}

// ---------------------------------------------------------------------------------------
// Timers

struct TimerContext
{
    std::atomic<int> m_Calls{0};
    int m_KillAt = 0;
    vo::TimerHandle m_Timer = nullptr;
    vo::EventHandle m_Fired = nullptr;
    vo::EventHandle m_Released = nullptr;
};

std::atomic<int> g_contextsReleased{0};

void OnTimer(void* context)
{
    TimerContext* timer = static_cast<TimerContext*>(context);
    const int calls = ++timer->m_Calls;
    if (calls == timer->m_KillAt)
        vo::KillTimer(timer->m_Timer);
    vo::SignalEventEx(timer->m_Fired);
}

void ReleaseContext(void* context)
{
    TimerContext* timer = static_cast<TimerContext*>(context);
    ++g_contextsReleased;
    if (timer->m_Released != nullptr)
        vo::SignalEventEx(timer->m_Released);
    // The events belong to the check, which destroys them.
    delete timer;
}

void CheckTimers()
{
    g_group = "timers";
    // A one-shot timer fires once.
    vo::EventHandle fired = nullptr;
    vo::CreateEventEx(fired, false);
    TimerContext* once = new TimerContext;
    once->m_Fired = fired;
    vo::TimerHandle timer = nullptr;
    CHECK(vo::CreateTimer(timer, 20, 0, OnTimer, once, ReleaseContext));
    CHECK(timer != nullptr);
    CHECK_EQ(vo::WaitForEventEx(fired, 5000), 0u);
    CHECK_EQ(once->m_Calls.load(), 1);
    vo::KillTimer(timer);
    CHECK_EQ(g_contextsReleased.load(), 1);

    // A periodic timer killed from outside: once KillTimer returns the callback never runs
    // again and the context has been released.
    TimerContext* periodic = new TimerContext;
    periodic->m_Fired = fired;
    CHECK(vo::CreateTimer(timer, 0, 10, OnTimer, periodic, ReleaseContext));
    for (int i = 0; i < 3; ++i)
        CHECK_EQ(vo::WaitForEventEx(fired, 5000), 0u);
    vo::KillTimer(timer);
    CHECK_EQ(g_contextsReleased.load(), 2);
    vo::ResetEventEx(fired);
    CHECK_EQ(vo::WaitForEventEx(fired, 100), vo::kWaitTimedOut);

    // A periodic timer that kills itself from its callback on the third call: the context
    // is released once that callback has returned, and no fourth call comes.
    vo::EventHandle released = nullptr;
    vo::CreateEventEx(released, true);
    TimerContext* self = new TimerContext;
    self->m_Fired = fired;
    self->m_Released = released;
    self->m_KillAt = 3;
    CHECK(vo::CreateTimer(self->m_Timer, 5, 5, OnTimer, self, ReleaseContext));
    CHECK_EQ(vo::WaitForEventEx(released, 5000), 0u);
    CHECK_EQ(g_contextsReleased.load(), 3);

    // Without a callback nothing is created, and the context is still released.
    vo::TimerHandle refused = reinterpret_cast<vo::TimerHandle>(1);
    CHECK(!vo::CreateTimer(refused, 0, 0, nullptr, new TimerContext, ReleaseContext));
    CHECK(refused == nullptr);
    CHECK_EQ(g_contextsReleased.load(), 4);

    // The default deleter is free().
    void* block = std::malloc(16);
    CHECK(vo::CreateTimer(
        timer, 60000, 0, [](void*) {}, block));
    vo::KillTimer(timer);
    vo::KillTimer(nullptr);

    // A timer the caller made itself with the Windows API is deleted too; its context stays
    // the caller's.
    HANDLE raw = nullptr;
    vo::ResetEventEx(fired);
    CHECK(CreateTimerQueueTimer(
        &raw, nullptr, [](PVOID event, BOOLEAN) { vo::SignalEventEx(event); }, fired, 300, 0,
        WT_EXECUTEDEFAULT));
    vo::KillTimer(raw);
    CHECK_EQ(vo::WaitForEventEx(fired, 600), vo::kWaitTimedOut);
    CHECK_EQ(g_contextsReleased.load(), 4);

    vo::DestroyEventEx(fired);
    vo::DestroyEventEx(released);
}

// ---------------------------------------------------------------------------------------
// Threads

uint32_t ExitCodeRoutine(void* argument)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(argument));
}

uint32_t BlockRoutine(void* argument)
{
    vo::WaitForEventEx(static_cast<vo::EventHandle>(argument));
    return 7;
}

uint32_t MainThreadRoutine(void* argument)
{
    *static_cast<bool*>(argument) = IsMainThread();
    return 0;
}

void CheckThreads()
{
    g_group = "threads";
    // The routine's result is the thread's exit code.
    vo::ThreadHandle thread = nullptr;
    OmThreadProperties properties;
    properties.m_StackSize = 256 * 1024;
    OMPLATFORM::OmCreateThread(vo::ThreadRoutineWrapper<ExitCodeRoutine>, reinterpret_cast<void*>(0xC0DEu),
                               properties, thread, "exit code");
    CHECK(thread != nullptr);
    CHECK_EQ(vo::WaitForThread(thread, 10000), 0u);
    // A thread that has ended can be waited on again: its handle stays signalled.
    CHECK_EQ(vo::WaitForThread(thread, 0), 0u);
    DWORD code = 0;
    CHECK(GetExitCodeThread(thread, &code));
    CHECK_EQ(code, 0xC0DEul);
    vo::CloseThread(thread);
    CHECK(thread == nullptr);

    // A running thread: timeout 0 gives the timed-out code. Priority and affinity applied.
    vo::EventHandle release = nullptr;
    vo::CreateEventEx(release, true);
    properties = OmThreadProperties();
    properties.m_Priority = THREAD_PRIORITY_BELOW_NORMAL;
    properties.m_AffinityMask = 1;
    OMPLATFORM::OmCreateThread(vo::ThreadRoutineWrapper<BlockRoutine>, release, properties, thread);
    CHECK(thread != nullptr);
    CHECK_EQ(vo::WaitForThread(thread, 0), vo::kWaitTimedOut);
    CHECK_EQ(vo::WaitForThread(thread, 20), vo::kWaitTimedOut);
    CHECK_EQ(GetThreadPriority(thread), THREAD_PRIORITY_BELOW_NORMAL);
    vo::SignalEventEx(release);
    CHECK_EQ(vo::WaitForThread(thread, 10000), 0u);
    CHECK(GetExitCodeThread(thread, &code));
    CHECK_EQ(code, 7ul);
    vo::CloseThread(thread);

    // A priority the system refuses: the handle is given up, the thread still runs.
    vo::ResetEventEx(release);
    properties = OmThreadProperties();
    properties.m_Priority = 12345;
    thread = reinterpret_cast<vo::ThreadHandle>(1);
    OMPLATFORM::OmCreateThread(vo::ThreadRoutineWrapper<SignalRoutine>, release, properties, thread);
    CHECK(thread == nullptr);
    CHECK_EQ(vo::WaitForEventEx(release, 10000), 0u);

    // Background mode can only be entered by a thread for itself, so the system refuses it
    // here; that refusal alone does not give the handle up.
    vo::ResetEventEx(release);
    properties.m_Priority = THREAD_MODE_BACKGROUND_BEGIN;
    OMPLATFORM::OmCreateThread(vo::ThreadRoutineWrapper<SignalRoutine>, release, properties, thread);
    CHECK(thread != nullptr);
    CHECK_EQ(vo::WaitForEventEx(release, 10000), 0u);
    CHECK_EQ(vo::WaitForThread(thread, 10000), 0u);
    vo::CloseThread(thread);

    // No thread: the system's invalid-handle error.
    CHECK_EQ(vo::WaitForThread(nullptr, 0), static_cast<uint32_t>(ERROR_INVALID_HANDLE));

    OMPLATFORM::OmCreateThread(nullptr, nullptr, OmThreadProperties(), thread);
    CHECK(thread == nullptr);
    vo::CloseThread(thread);
    vo::DestroyEventEx(release);

    // The main-thread record.
    bool onOther = true;
    CHECK(!IsMainThread());
    thread = StartThread(vo::ThreadRoutineWrapper<MainThreadRoutine>, &onOther);
    JoinThread(thread);
    CHECK(!onOther);
    SaveMainThread();
    CHECK(IsMainThread());
    onOther = true;
    thread = StartThread(vo::ThreadRoutineWrapper<MainThreadRoutine>, &onOther);
    JoinThread(thread);
    CHECK(!onOther);

    // The tick counter is the system's.
    const uint32_t before = GetTickCount();
    const uint32_t ours = vo::GetTickCount();
    const uint32_t after = GetTickCount();
    CHECK(ours - before <= after - before);
}

// ---------------------------------------------------------------------------------------
// Processes

std::wstring OwnPath()
{
    std::vector<wchar_t> path(32768);
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    return std::wstring(path.data(), length);
}

// The command line that runs this program as a child with the given arguments.
CString ChildCommandLine(const std::string& arguments)
{
    return FromUtf8<CString>("\"" + WideToUtf8(OwnPath()) + "\" --child " + arguments);
}

// Reads a pipe until every writer has closed it.
std::string Drain(vo::IORedirectHandle readEnd)
{
    std::string text;
    char buffer[256];
    uint32_t got = 0;
    while (vo::ReadFromIORedirectHandle(readEnd, buffer, sizeof buffer, got) && got > 0)
        text.append(buffer, got);
    return text;
}

void CheckProcesses()
{
    g_group = "processes";
    CHECK_EQ(vo::GetCurrentProcessId(), static_cast<uint32_t>(GetCurrentProcessId()));
    CHECK(vo::GetCurrentProcess() == GetCurrentProcess());

    // Output and error of the child into one pipe; its text (a non-ASCII argument that went
    // through the UTF-16 command line) and its exit code come back.
    vo::IORedirectHandle readEnd = nullptr, writeEnd = nullptr;
    vo::CreateProcessIORedirectPipe(readEnd, writeEnd);
    CHECK(readEnd != nullptr && writeEnd != nullptr);
    DWORD flags = 0;
    CHECK(GetHandleInformation(writeEnd, &flags) && (flags & HANDLE_FLAG_INHERIT) != 0);
    vo::IORedirectHandle parentEnd = nullptr;
    vo::DuplicateProcessIORedirectHandle(readEnd, parentEnd);
    CHECK(parentEnd != nullptr);
    CHECK(GetHandleInformation(parentEnd, &flags) && (flags & HANDLE_FLAG_INHERIT) == 0);
    vo::CloseProcessIORedirectHandle(readEnd);

    vo::ProcessIORedirect redirect;
    redirect.m_hStdOutput = writeEnd;
    redirect.m_hStdError = writeEnd;
    vo::Process child;
    const std::string word = "h\xC3\xA9llo-\xE2\x82\xAC";
    CHECK(vo::CreateProcess(ChildCommandLine("print 3 " + word), child, redirect, false));
    CHECK_EQ(vo::GetLastProcessError(), vo::ProcessErrorNone);
    CHECK(child.m_hProcess != nullptr && child.m_hThread != nullptr);
    vo::CloseProcessIORedirectHandle(writeEnd);
    uint32_t exitCode = 99;
    CHECK_EQ(vo::WaitForProcess(child, 10000, exitCode), 0u);
    CHECK_EQ(exitCode, 3u);
    // The child has ended and written everything: the pipe holds it all.
    uint32_t available = 0;
    CHECK(vo::GetAvailableBytesInPipe(parentEnd, available));
    const std::string expected = "out:" + word + "\nerr:" + word + "\n";
    CHECK_EQ(available, static_cast<uint32_t>(expected.size()));
    const std::string text = Drain(parentEnd);
    CHECK(text == expected);
    if (text != expected)
        std::printf("  child wrote \"%s\"\n", text.c_str());
    // The handles stay valid after the end: the exit code can be read again.
    exitCode = 99;
    vo::WaitForProcess(child, exitCode);
    CHECK_EQ(exitCode, 3u);
    vo::WaitForProcess(child);
    vo::CloseProcess(child);
    CHECK(child.m_hProcess == nullptr && child.m_hThread == nullptr);
    vo::CloseProcessIORedirectHandle(parentEnd);

    // Input too: the child echoes its standard input in upper case and waits for its end,
    // so it runs until the parent closes its end of the input pipe.
    vo::IORedirectHandle inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr;
    vo::CreateProcessIORedirectPipe(inRead, inWrite);
    vo::CreateProcessIORedirectPipe(outRead, outWrite);
    vo::IORedirectHandle parentIn = nullptr, parentOut = nullptr;
    vo::DuplicateProcessIORedirectHandle(inWrite, parentIn);
    vo::DuplicateProcessIORedirectHandle(outRead, parentOut);
    vo::CloseProcessIORedirectHandle(inWrite);
    vo::CloseProcessIORedirectHandle(outRead);
    redirect.m_hStdInput = inRead;
    redirect.m_hStdOutput = outWrite;
    redirect.m_hStdError = outWrite;
    CHECK(vo::CreateProcess(ChildCommandLine("echo"), child, redirect, true));
    vo::CloseProcessIORedirectHandle(inRead);
    vo::CloseProcessIORedirectHandle(outWrite);
    exitCode = 99;
    CHECK_EQ(vo::WaitForProcess(child, 0, exitCode), vo::kWaitTimedOut);
    CHECK_EQ(vo::WaitForProcess(child, 20, exitCode), vo::kWaitTimedOut);
    CHECK_EQ(exitCode, 99u);
    uint32_t written = 0;
    CHECK(vo::WriteToIORedirectHandle(parentIn, "abc", 3, written));
    CHECK_EQ(written, 3u);
    vo::CloseProcessIORedirectHandle(parentIn);
    CHECK(Drain(parentOut) == "ABC");
    CHECK_EQ(vo::WaitForProcess(child, 10000, exitCode), 0u);
    CHECK_EQ(exitCode, 0u);
    vo::CloseProcess(child);
    // Every writer closed and the pipe empty: the read reports the pipe's end.
    uint32_t got = 5;
    char byte;
    CHECK(!vo::ReadFromIORedirectHandle(parentOut, &byte, 1, got));
    CHECK_EQ(got, 0u);
    CHECK_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
    vo::CloseProcessIORedirectHandle(parentOut);

    // A program that does not exist: false, null handles, and the reason.
    CHECK(!vo::CreateProcess(FromUtf8<CString>("C:\\no\\such\\folder\\tool.exe --help"), child, false));
    CHECK_EQ(vo::GetLastProcessError(), vo::ProcessErrorNotFound);
    CHECK(child.m_hProcess == nullptr && child.m_hThread == nullptr);
    CHECK(!vo::CreateProcess(FromUtf8<CString>("no-such-program-anywhere-4711.exe"), child, false));
    CHECK_EQ(vo::GetLastProcessError(), vo::ProcessErrorNotFound);
    CHECK(!vo::CreateProcess(CString(), child, false));
    CHECK(vo::GetLastProcessError() != vo::ProcessErrorNone);
    vo::CloseProcess(child);

    // A bare program name is found on the search path (unlike on POSIX systems).
    CHECK(vo::CreateProcess(FromUtf8<CString>("cmd.exe /c exit 4"), child, false));
    CHECK_EQ(vo::WaitForProcess(child, 20000, exitCode), 0u);
    CHECK_EQ(exitCode, 4u);
    vo::CloseProcess(child);

    // A wait on a closed process fails with WAIT_FAILED.
    CHECK_EQ(vo::WaitForProcess(child, 0, exitCode), static_cast<uint32_t>(WAIT_FAILED));
}

int RunChild(int argc, wchar_t** argv)
{
    // argv: program --child print <code> <word> | program --child echo
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD done = 0;
    if (argc >= 5 && std::wstring(argv[2]) == L"print")
    {
        const std::string word = WideToUtf8(argv[4]);
        const std::string outText = "out:" + word + "\n";
        const std::string errText = "err:" + word + "\n";
        WriteFile(out, outText.data(), static_cast<DWORD>(outText.size()), &done, nullptr);
        WriteFile(err, errText.data(), static_cast<DWORD>(errText.size()), &done, nullptr);
        return _wtoi(argv[3]);
    }
    if (argc >= 3 && std::wstring(argv[2]) == L"echo")
    {
        const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
        char buffer[256];
        DWORD got = 0;
        while (ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got > 0)
        {
            for (DWORD i = 0; i < got; ++i)
                if (buffer[i] >= 'a' && buffer[i] <= 'z')
                    buffer[i] = static_cast<char>(buffer[i] - 'a' + 'A');
            WriteFile(out, buffer, got, &done, nullptr);
        }
        return 0;
    }
    return 100;
}

// ---------------------------------------------------------------------------------------
// Time, locale, user name

bool IsFileDateTime(const std::string& text)
{
    // YYYY-MM-DD-hh-mm-ss
    if (text.size() != 19)
        return false;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const bool dash = i == 4 || i == 7 || i == 10 || i == 13 || i == 16;
        if (dash ? text[i] != '-' : (text[i] < '0' || text[i] > '9'))
            return false;
    }
    return true;
}

void CheckTimeLocaleAndUser()
{
    g_group = "time";
    const int64_t now = vo::Timestamp::GetCurrentTimestamp();
    const int64_t reference = static_cast<int64_t>(std::time(nullptr));
    CHECK(now >= reference - 5 && now <= reference + 5);
    // 2020-01-01 or later, and a 64-bit value.
    CHECK(now > 1577836800);

    const std::string epoch = ToUtf8(vo::Timestamp::ToFileCompatibleDateTimeString(0));
    CHECK(IsFileDateTime(epoch));
    // Local time of the epoch: 1970-01-01 east of Greenwich, 1969-12-31 west of it.
    CHECK(epoch.compare(0, 10, "1970-01-01") == 0 || epoch.compare(0, 10, "1969-12-31") == 0);
    std::printf("  epoch as local file time: %s\n", epoch.c_str());

    // A Windows file time and the same Unix time in seconds give the same text.
    const int64_t seconds = 1559745059; // 2019-06-05 14:30:59 UTC
    const int64_t fileTime = seconds * 10000000 + 116444736000000000;
    CHECK(ToUtf8(vo::Timestamp::ToFileCompatibleDateTimeString(seconds)) ==
          ToUtf8(vo::Timestamp::ToFileCompatibleDateTimeString(fileTime)));
    CHECK(ToUtf8(vo::Timestamp::ToUserFormatString(seconds)) ==
          ToUtf8(vo::Timestamp::ToUserFormatString(fileTime)));
    const std::string june = ToUtf8(vo::Timestamp::ToFileCompatibleDateTimeString(seconds));
    CHECK(june.compare(0, 8, "2019-06-") == 0);
    // The minutes and seconds do not depend on a whole-hour time zone.
    CHECK(june.compare(13, 6, "-30-59") == 0 || june.compare(13, 3, "-00") != 0);

    CHECK(vo::Timestamp::ToFileCompatibleDateTimeString(-1).empty());
    CHECK(vo::Timestamp::ToUserFormatString(-1).empty());
    const std::string user = ToUtf8(vo::Timestamp::ToUserFormatString(seconds));
    CHECK(!user.empty());
    std::printf("  2019-06-05 14:30:59 UTC in the user's format: %s\n", user.c_str());
    // The user's locale decides the layout: the system's own short date and time forms of
    // the same local time.
    {
        const __time64_t time = seconds;
        tm local{};
        CHECK(_localtime64_s(&local, &time) == 0);
        SYSTEMTIME st{};
        st.wYear = static_cast<WORD>(local.tm_year + 1900);
        st.wMonth = static_cast<WORD>(local.tm_mon + 1);
        st.wDay = static_cast<WORD>(local.tm_mday);
        st.wHour = static_cast<WORD>(local.tm_hour);
        st.wMinute = static_cast<WORD>(local.tm_min);
        st.wSecond = static_cast<WORD>(local.tm_sec);
        wchar_t date[64], clock[64];
        CHECK(GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, date, 64) > 0);
        CHECK(GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &st, nullptr, clock, 64) > 0);
        const std::string system = WideToUtf8(std::wstring(date) + L" " + clock);
        CHECK(user == system);
        if (user != system)
            std::printf("  the system's short forms: %s\n", system.c_str());
    }

    g_group = "locale";
    const std::string before = std::locale().name();
    CHECK(vo::LocaleHelpers::CreateAutoLocaleChange("no-such-locale-anywhere") == nullptr);
    CHECK(vo::LocaleHelpers::CreateAutoLocaleChange(nullptr) == nullptr);
    CHECK(std::locale().name() == before);
    {
        auto change = vo::LocaleHelpers::CreateAutoLocaleChange("C");
        CHECK(change != nullptr);
        CHECK(std::locale().name() == "C");
        {
            // A copy restores the same previous locale.
            vo::LocaleHelpers::AutoLocaleChange copy(*change);
        }
        CHECK(std::locale().name() == before);
    }
    CHECK(std::locale().name() == before);
    {
        auto user = vo::LocaleHelpers::CreateAutoLocaleChange("");
        std::printf("  the user's default locale (\"\"): %s\n",
                    user != nullptr ? ("accepted as " + std::locale().name()).c_str()
                                    : "refused by the C++ library");
    }
    CHECK(std::locale().name() == before);

    g_group = "user name";
    // GetUserName is <windows.h>'s macro for GetUserNameW here: the library's forwarder.
    const std::string name = ToUtf8(GetUserName());
    CHECK(!name.empty());
    wchar_t buffer[512];
    DWORD size = 512;
    CHECK(GetUserNameW(buffer, &size));
    CHECK(name == WideToUtf8(buffer));
    std::printf("  user name: %s\n", name.c_str());
}

} // namespace

int main()
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv != nullptr && argc >= 2 && std::wstring(argv[1]) == L"--child")
        return RunChild(argc, argv);

    struct Group
    {
        const char* m_Name;
        void (*m_Run)();
    };
    const Group groups[] = {
        {"events", CheckEvents},
        {"critical section", CheckCriticalSection},
        {"reader-writer lock", CheckReaderWriterLock},
        {"timers", CheckTimers},
        {"threads", CheckThreads},
        {"processes", CheckProcesses},
        {"time, locale and user name", CheckTimeLocaleAndUser},
    };
    for (const Group& group : groups)
    {
        const int before = g_failures;
        group.m_Run();
        std::printf("%s %s\n", g_failures == before ? "ok    " : "FAILED", group.m_Name);
        std::fflush(stdout);
    }
    std::printf(g_failures == 0 ? "all checks passed\n" : "%d checks failed\n", g_failures);
    return g_failures == 0 ? 0 : 1;
}
