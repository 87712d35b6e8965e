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
constexpr uint32_t kWaitTimedOut = ETIMEDOUT;

// Creates an event that is not signalled. Returns OmResultSuccess with a valid handle, or
// OmResultFailure with a null handle when no memory was available.
OMBASE_EXPORT OMRESULT CreateEventEx(EventHandle& event, bool manualReset);

// Destroys the event; a null handle is accepted. The handle is null afterwards. The event
// must not be waited on or signalled by another thread any more.
OMBASE_EXPORT void DestroyEventEx(EventHandle& event);

OMBASE_EXPORT void SignalEventEx(EventHandle event);
OMBASE_EXPORT void ResetEventEx(EventHandle event);

// Waits without a time limit until the event is signalled.
OMBASE_EXPORT void WaitForEventEx(EventHandle event);

// Waits at most timeoutMs milliseconds (every value is a finite time). Returns 0 when the
// event was signalled, kWaitTimedOut when the time ran out, or a system error number
// (EINVAL for a null handle).
OMBASE_EXPORT uint32_t WaitForEventEx(EventHandle event, uint32_t timeoutMs);

// Waits until any event of the list is signalled, stores its list index in index and
// returns 0; when several are signalled the lowest index wins. Returns a system error
// number otherwise (EINVAL for an empty list or a null handle, with index -1).
OMBASE_EXPORT uint32_t WaitForMultipleEventsEx(const std::vector<EventHandle>& events, int32_t& index);

// As above, waiting at most timeoutMs milliseconds: kWaitTimedOut with index -1 when no
// event was signalled in time.
OMBASE_EXPORT uint32_t WaitForMultipleEventsEx(const std::vector<EventHandle>& events, uint32_t timeoutMs,
                                               int32_t& index);

} // namespace vo
