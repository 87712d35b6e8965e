#pragma once

// The platform side of vo::Timestamp: local time and its text form.

#include "CStdStr.h"

#include <cstdint>

namespace vo
{
namespace Platform
{
// Seconds since 1970-01-01 00:00 UTC as local time, formatted with the strftime conventions
// into at most 63 characters in the current locale; empty when the time cannot be represented
// or the text does not fit.
CString FormatLocalTime(int64_t seconds, const char* format);
} // namespace Platform
} // namespace vo
