#pragma once

#include "OMBaseExport.h"

// Timers: a callback that runs on a timer thread once after a due time, and then, when a
// period is given, again every period until the timer is killed.

#include <cstdint>

namespace vo
{

#ifdef _WIN32
// A timer handle: a timer-queue timer HANDLE on the default timer queue; null is no timer.
typedef void* TimerHandle;
#else
struct TimerRecord;
// A timer handle; null is no timer.
typedef TimerRecord* TimerHandle;
#endif

// The callback receives the timer's context block.
typedef void (*TimerCallback)(void* context);
// Releases a context block; std::free when none is given.
typedef void (*TimerContextDeleter)(void* context);

// Creates a timer that calls callback(context) on its own thread dueTimeMs milliseconds from
// now, then every periodMs milliseconds (0: only once). The timer owns the context block
// from this call on (also when it fails) and releases it with deleter, or std::free when
// deleter is null. Returns false, with a null handle, when no timer could be created.
OMBASE_EXPORT bool CreateTimer(TimerHandle& timer, uint32_t dueTimeMs, uint32_t periodMs,
                               TimerCallback callback, void* context, TimerContextDeleter deleter = nullptr);

// Stops the timer, frees its context block and releases it; a null handle is accepted.
// Once it returns the callback never runs again. Called from inside the timer's own
// callback it does not wait for that callback to end; the context block is then released
// when the callback returns. On Windows it also accepts a timer that the caller created
// itself with CreateTimerQueueTimer on the default queue: that timer is deleted without
// waiting for a callback that is running, and its context stays the caller's.
OMBASE_EXPORT void KillTimer(TimerHandle timer);

} // namespace vo
