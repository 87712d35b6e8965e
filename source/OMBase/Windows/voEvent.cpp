// Events on Windows: kernel event objects, waited on with WaitForSingleObject and
// WaitForMultipleObjects.

#include "voEvent.h"

#include "WindowsSupport.h"

#undef CreateEventEx

namespace vo
{
namespace
{

// Both MapSingleWait and WaitForAny return the system's WAIT_TIMEOUT unchanged; callers can test
// it against kWaitTimedOut only because the two values are equal.
static_assert(kWaitTimedOut == WAIT_TIMEOUT, "the timed-out code is the system's own");

uint32_t MapSingleWait(DWORD result)
{
    // An abandoned wait counts as success, the same as a signalled one.
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED)
        return 0;
    if (result == WAIT_TIMEOUT)
        return WAIT_TIMEOUT;
    return GetLastError();
}

uint32_t WaitForAny(const std::vector<EventHandle>& events, DWORD timeoutMs, int32_t& index)
{
    // An empty list or one longer than MAXIMUM_WAIT_OBJECTS is refused by the system itself
    // with ERROR_INVALID_PARAMETER.
    const DWORD count = static_cast<DWORD>(events.size());
    const DWORD result =
        WaitForMultipleObjects(count, events.empty() ? nullptr : events.data(), FALSE, timeoutMs);
    // The result names the first signalled handle: with three events, WAIT_OBJECT_0 + 2 gives
    // index 2.
    if (result >= WAIT_OBJECT_0 && result < WAIT_OBJECT_0 + count)
    {
        index = static_cast<int32_t>(result - WAIT_OBJECT_0);
        return 0;
    }
    // Abandoned handles are reported like signalled ones, by their own index.
    if (result >= WAIT_ABANDONED_0 && result < WAIT_ABANDONED_0 + count)
    {
        index = static_cast<int32_t>(result - WAIT_ABANDONED_0);
        return 0;
    }
    if (result == WAIT_FAILED)
        return GetLastError();
    // What is left here is WAIT_TIMEOUT, returned as it is, and index is not written.
    return result;
}

} // namespace

OMRESULT CreateEventEx(EventHandle& event, bool manualReset)
{
    // The event starts unsignalled and has no name.
    event = CreateEventW(nullptr, manualReset ? TRUE : FALSE, FALSE, nullptr);
    return event != nullptr ? OmResultSuccess : OmResultFailure;
}

void DestroyEventEx(EventHandle& event)
{
    if (event != nullptr)
        CloseHandle(event);
    // Clearing the handle makes a second destroy do nothing.
    event = nullptr;
}

void SignalEventEx(EventHandle event)
{
    SetEvent(event);
}

void ResetEventEx(EventHandle event)
{
    ResetEvent(event);
}

void WaitForEventEx(EventHandle event)
{
    // Waits without a time limit, and the wait's result is dropped.
    WaitForSingleObject(event, INFINITE);
}

uint32_t WaitForEventEx(EventHandle event, uint32_t timeoutMs)
{
    return MapSingleWait(WaitForSingleObject(event, timeoutMs));
}

uint32_t WaitForMultipleEventsEx(const std::vector<EventHandle>& events, int32_t& index)
{
    return WaitForAny(events, INFINITE, index);
}

uint32_t WaitForMultipleEventsEx(const std::vector<EventHandle>& events, uint32_t timeoutMs, int32_t& index)
{
    return WaitForAny(events, timeoutMs, index);
}

} // namespace vo
