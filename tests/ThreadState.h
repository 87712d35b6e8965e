#pragma once

// Lets a test see that its threads are blocked in a wait before it acts on them, by reading each
// thread's scheduler state from /proc/self/task/<tid>/stat, rather than by sleeping and hoping
// that the threads have got there in the meantime.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace threadstate
{
// The kernel's id of the calling thread, as /proc/self/task names it.
inline pid_t CurrentThreadId()
{
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

// The state letter of a thread of this process: 'R' running, 'S' asleep in a wait, 'D' in an
// uninterruptible wait, ...; 0 when the thread has ended.
inline char StateOf(pid_t tid)
{
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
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
