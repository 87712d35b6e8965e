#pragma once

// Lets a test see that its threads are blocked in a wait before it acts on them, by reading each
// thread's scheduler state from /proc/self/task/<tid>/stat, rather than by sleeping and hoping
// that the threads have got there in the meantime. On Windows the system's thread list gives
// the state; under Wine, which runs every Windows thread on a Linux thread and leaves that
// state out of the list, the Linux thread's state is read as on Linux.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>

#include <sys/types.h>
#else
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace threadstate
{
#if defined(_WIN32)
namespace detail
{
inline bool UnderWine()
{
    static const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    return wine;
}

// A Linux system call without arguments. Only ever made under Wine, which runs Windows
// programs as Linux processes and lets their system calls through.
inline long LinuxCall(long number)
{
#if defined(__x86_64__)
    long result;
    __asm__ volatile("syscall" : "=a"(result) : "a"(number) : "rcx", "r11", "memory");
    return result;
#else
    (void)number;
    return 0;
#endif
}

// The state of a thread of this process from the system's thread list: 'S' while it waits
// (the list's state 5), 'R' otherwise, 0 when it is not in the list.
inline char WindowsStateOf(DWORD threadId)
{
    typedef LONG(WINAPI * QueryFn)(ULONG, PVOID, ULONG, PULONG);
    static const QueryFn query = reinterpret_cast<QueryFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (!query)
        return 0;
    // The layout of the process and thread records of information class 5 on 64-bit Windows.
    const size_t kThreadsOffset = 0x100, kThreadSize = 0x50, kThreadIdOffset = 0x30, kStateOffset = 0x44;
    std::vector<unsigned char> buffer(1 << 20);
    ULONG needed = 0;
    while (query(5, buffer.data(), ULONG(buffer.size()), &needed) == LONG(0xC0000004))
        buffer.resize(buffer.size() * 2);
    for (size_t at = 0;;)
    {
        ULONG next = 0, threads = 0;
        uintptr_t processId = 0;
        std::memcpy(&next, &buffer[at], 4);
        std::memcpy(&threads, &buffer[at + 4], 4);
        std::memcpy(&processId, &buffer[at + 0x50], sizeof processId);
        if (processId == GetCurrentProcessId())
        {
            for (ULONG i = 0; i < threads; ++i)
            {
                const size_t record = at + kThreadsOffset + i * kThreadSize;
                uintptr_t id = 0;
                ULONG state = 0;
                std::memcpy(&id, &buffer[record + kThreadIdOffset], sizeof id);
                std::memcpy(&state, &buffer[record + kStateOffset], 4);
                if (id == threadId)
                    return state == 5 ? 'S' : 'R';
            }
            return 0;
        }
        if (next == 0)
            return 0;
        at += next;
    }
}
} // namespace detail

// The id of the calling thread: the Linux thread's under Wine, the Windows thread's otherwise.
inline pid_t CurrentThreadId()
{
    if (detail::UnderWine())
        return static_cast<pid_t>(detail::LinuxCall(186)); // gettid
    return static_cast<pid_t>(GetCurrentThreadId());
}
#else
// The kernel's id of the calling thread, as /proc/self/task names it.
inline pid_t CurrentThreadId()
{
    return static_cast<pid_t>(::syscall(SYS_gettid));
}
#endif

// The state letter of a thread of this process: 'R' running, 'S' asleep in a wait, 'D' in an
// uninterruptible wait, ...; 0 when the thread has ended.
inline char StateOf(pid_t tid)
{
#if defined(_WIN32)
    if (!detail::UnderWine())
        return detail::WindowsStateOf(static_cast<DWORD>(tid));
    // Wine resolves /proc/self in a process of its own, so the process is named by its id.
    std::ifstream in("/proc/" + std::to_string(detail::LinuxCall(39)) + "/task/" + std::to_string(tid) +
                     "/stat");
#else
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
#endif
    std::string line;
    if (!std::getline(in, line))
        return 0;
    // The thread's name, in parentheses, may itself contain ") "; the state follows the last one.
    const std::string::size_type close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size())
        return 0;
    return line[close + 2];
}

// Waits until every thread whose id has been published (non-zero) is asleep at the same moment,
// seen on several polls in a row. A thread that sleeps briefly on its way into a wait (on a lock
// another waiter holds) is running again by the next poll, and while all of them sleep none can
// be holding such a lock. Returns false, after a minute, only when a thread never blocks.
inline bool WaitUntilAllBlocked(const std::vector<const std::atomic<pid_t>*>& tids)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    int inARow = 0;
    while (inARow < 3)
    {
        bool all = true;
        for (const std::atomic<pid_t>* tid : tids)
        {
            const pid_t id = tid->load();
            if (id == 0 || StateOf(id) != 'S')
            {
                all = false;
                break;
            }
        }
        inARow = all ? inARow + 1 : 0;
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::yield();
    }
    return true;
}
} // namespace threadstate
