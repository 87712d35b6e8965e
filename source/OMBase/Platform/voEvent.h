#pragma once

#include "OMBaseExport.h"

// Kernel-style events with Windows semantics: manual-reset events stay signalled until they
// are reset and release every wait; auto-reset events release exactly one wait and return
// to the not-signalled state. Events can be waited on singly or as a group (wait-any).

#include "OMResult.h"

#include <cerrno>
#include <cstdint>
#include <vector>

namespace vo
{

// An event handle: an opaque pointer-sized value owned by the caller; null is no event.
typedef void* EventHandle;

// The result of a wait that ran out of time.
#ifdef _WIN32
constexpr uint32_t kWaitTimedOut = 258; // WAIT_TIMEOUT
#else
constexpr uint32_t kWaitTimedOut = ETIMEDOUT;
#endif

#ifdef _WIN32
// <windows.h> maps CreateEventEx to CreateEventExW (or CreateEventExA). Whichever order a
// source includes the two headers in, the name declared here stays this library's function,
// and the W and A forms forward to it.
#pragma push_macro("CreateEventEx")
#undef CreateEventEx
#endif

// Creates an event that is not signalled. Returns OmResultSuccess with a valid handle, or
// OmResultFailure with a null handle when the system could not create one.
OMBASE_EXPORT OMRESULT CreateEventEx(EventHandle& event, bool manualReset);

#ifdef _WIN32
inline OMRESULT CreateEventExW(EventHandle& event, bool manualReset)
{
    return CreateEventEx(event, manualReset);
}
inline OMRESULT CreateEventExA(EventHandle& event, bool manualReset)
{
    return CreateEventEx(event, manualReset);
}
#pragma pop_macro("CreateEventEx")
#endif

// Destroys the event; a null handle is accepted. The handle is null afterwards. The event
// must not be waited on or signalled by another thread any more.
OMBASE_EXPORT void DestroyEventEx(EventHandle& event);

// Signals the event: a manual-reset event releases every waiter and stays signalled until it is
// reset; an auto-reset event stays signalled until one wait returns, which resets it. A null
// handle is accepted and ignored.
OMBASE_EXPORT void SignalEventEx(EventHandle event);
// Makes the event non-signalled; a null handle is accepted and ignored.
OMBASE_EXPORT void ResetEventEx(EventHandle event);

// Waits without a time limit until the event is signalled.
OMBASE_EXPORT void WaitForEventEx(EventHandle event);

// Waits at most timeoutMs milliseconds. Returns 0 when the event was signalled, kWaitTimedOut
// when the time ran out, or a system error number (EINVAL for a null handle; on Windows the
// GetLastError code, and 0xFFFFFFFF (INFINITE) waits without a limit there, while on POSIX
// systems every value is a finite time).
OMBASE_EXPORT uint32_t WaitForEventEx(EventHandle event, uint32_t timeoutMs);

// Waits until any event of the list is signalled, stores its list index in index and
// returns 0; when several are signalled the lowest index wins. Returns a system error
// number otherwise (EINVAL for an empty list or a null handle, with index -1; on Windows the
// GetLastError code, 87 for an empty list or more than 64 events, with index unchanged).
OMBASE_EXPORT uint32_t WaitForMultipleEventsEx(const std::vector<EventHandle>& events, int32_t& index);

// As above, waiting at most timeoutMs milliseconds: kWaitTimedOut with index -1 when no
// event was signalled in time (on Windows the index is then left unchanged).
OMBASE_EXPORT uint32_t WaitForMultipleEventsEx(const std::vector<EventHandle>& events, uint32_t timeoutMs,
                                               int32_t& index);

} // namespace vo
