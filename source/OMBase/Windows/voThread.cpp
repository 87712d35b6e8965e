// Threads on Windows: CreateThread with the requested stack size, priority and affinity,
// waits on the thread handle, the system tick counter and the main-thread record.

#include "voThread.h"

#include "WindowsSupport.h"

#include <atomic>

namespace vo
{
namespace
{

// The identifier of the main thread; 0 (never a thread's identifier) until it is saved.
std::atomic<DWORD> s_mainThread{0};

} // namespace

uint32_t WaitForThread(ThreadHandle thread, uint32_t timeoutMs)
{
    const DWORD result = WaitForSingleObject(thread, timeoutMs);
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED)
        return 0;
    if (result == WAIT_TIMEOUT)
        return WAIT_TIMEOUT;
    return GetLastError();
}

void CloseThread(ThreadHandle& thread)
{
    if (thread != nullptr)
        CloseHandle(thread);
    thread = nullptr;
}

uint32_t GetTickCount()
{
    return ::GetTickCount();
}

} // namespace vo

namespace OMPLATFORM
{

void OmCreateThread(OmThreadRoutine routine, void* argument, const OmThreadProperties& properties,
                    vo::ThreadHandle& thread, const char* /*name*/)
{
    thread = nullptr;
    if (routine == nullptr)
        return;
    HANDLE created = CreateThread(nullptr, properties.m_StackSize, routine, argument, 0, nullptr);
    if (created == nullptr)
        return;
    // The thread runs from here on. When its priority or affinity cannot be applied, the
    // caller is told by a null handle; the thread itself is not stopped.
    if (!SetThreadPriority(created, properties.m_Priority) &&
        properties.m_Priority != THREAD_MODE_BACKGROUND_BEGIN)
    {
        CloseHandle(created);
        return;
    }
    if (properties.m_AffinityMask != 0 && SetThreadAffinityMask(created, properties.m_AffinityMask) == 0)
    {
        CloseHandle(created);
        return;
    }
    thread = created;
}

} // namespace OMPLATFORM

void SaveMainThread()
{
    vo::s_mainThread.store(GetCurrentThreadId(), std::memory_order_release);
}

bool IsMainThread()
{
    const DWORD saved = vo::s_mainThread.load(std::memory_order_acquire);
    return saved != 0 && saved == GetCurrentThreadId();
}
