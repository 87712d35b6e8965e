#include "voThread.h"

#include <errno.h>
#include <time.h>

#include <atomic>

namespace vo
{
namespace
{

uint64_t MonotonicMs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000ull + static_cast<uint64_t>(now.tv_nsec) / 1000000ull;
}

// The join waits below take wall-clock deadlines; each slice is kept short so that a
// wall-clock step delays the end of a wait by one slice at most. The time limit itself is
// measured on the monotonic clock.
constexpr uint64_t kJoinSliceMs = 100;

timespec WallClockAfter(uint64_t ms)
{
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    const uint64_t total = static_cast<uint64_t>(now.tv_sec) * 1000000000ull + ms * 1000000ull +
                           static_cast<uint64_t>(now.tv_nsec);
    timespec deadline;
    deadline.tv_sec = static_cast<time_t>(total / 1000000000ull);
    deadline.tv_nsec = static_cast<long>(total % 1000000000ull);
    return deadline;
}

std::atomic<pthread_t> s_mainThread{0};
std::atomic<bool> s_mainThreadSaved{false};

} // namespace

uint32_t WaitForThread(ThreadHandle thread, uint32_t timeoutMs)
{
    if (thread == 0)
        return EINVAL;
    // The thread is joined by this call itself, so no helper thread is left behind
    // whatever the outcome.
    if (timeoutMs == 0)
    {
        const int rc = pthread_tryjoin_np(thread, nullptr);
        return rc == EBUSY ? kWaitTimedOut : static_cast<uint32_t>(rc);
    }
    const uint64_t end = MonotonicMs() + timeoutMs;
    for (;;)
    {
        const uint64_t now = MonotonicMs();
        if (now >= end)
        {
            const int rc = pthread_tryjoin_np(thread, nullptr);
            return rc == EBUSY ? kWaitTimedOut : static_cast<uint32_t>(rc);
        }
        const uint64_t slice = end - now < kJoinSliceMs ? end - now : kJoinSliceMs;
        const timespec deadline = WallClockAfter(slice);
        const int rc = pthread_timedjoin_np(thread, nullptr, &deadline);
        if (rc != ETIMEDOUT)
            return static_cast<uint32_t>(rc);
    }
}

uint32_t GetTickCount()
{
    return static_cast<uint32_t>(MonotonicMs());
}

} // namespace vo

namespace OMPLATFORM
{

namespace
{

void InitCommonAttributes(pthread_attr_t& attr, const OmThreadProperties& properties)
{
    pthread_attr_init(&attr);
    // A size below the system minimum is refused by the call and leaves the default.
    if (properties.m_StackSize != 0)
        pthread_attr_setstacksize(&attr, properties.m_StackSize);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_JOINABLE);
}

} // namespace

void OmCreateThread(OmThreadRoutine routine, void* argument, const OmThreadProperties& properties,
                    vo::ThreadHandle& thread, const char* /*name*/)
{
    thread = 0;
    if (routine == nullptr)
        return;

    pthread_attr_t attr;
    InitCommonAttributes(attr, properties);
    int policy = properties.m_SchedPolicy;
    if (pthread_attr_setschedpolicy(&attr, policy) != 0)
    {
        policy = SCHED_FIFO;
        pthread_attr_setschedpolicy(&attr, policy);
    }
    const int minPriority = sched_get_priority_min(policy);
    const int maxPriority = sched_get_priority_max(policy);
    if (minPriority != -1 && maxPriority != -1 && properties.m_Priority >= minPriority &&
        properties.m_Priority <= maxPriority)
    {
        sched_param param{};
        param.sched_priority = properties.m_Priority;
        pthread_attr_setschedparam(&attr, &param);
    }
    pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
    pthread_t created = 0;
    int rc = pthread_create(&created, &attr, routine, argument);
    pthread_attr_destroy(&attr);

    if (rc != 0)
    {
        // The system refuses real-time policies and priorities to unprivileged processes.
        // The caller still needs its thread, so it runs with the inherited default
        // scheduling instead.
        InitCommonAttributes(attr, properties);
        created = 0;
        rc = pthread_create(&created, &attr, routine, argument);
        pthread_attr_destroy(&attr);
    }
    if (rc == 0 && created != 0)
        thread = created;
}

} // namespace OMPLATFORM

void SaveMainThread()
{
    vo::s_mainThread.store(pthread_self(), std::memory_order_relaxed);
    vo::s_mainThreadSaved.store(true, std::memory_order_release);
}

bool IsMainThread()
{
    return vo::s_mainThreadSaved.load(std::memory_order_acquire) &&
           pthread_equal(vo::s_mainThread.load(std::memory_order_relaxed), pthread_self()) != 0;
}
