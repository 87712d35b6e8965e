#pragma once

// The platform half of vo::Timestamp: local broken-down time and its formatting.

#include "CStdStr.h"

#include <cstdint>

namespace vo
{
namespace TimestampPlatform
{

// Formats the local time of seconds since 1970-01-01 00:00 UTC with a strftime format of
// plain ASCII characters into a buffer of 64 characters. Empty when the time cannot be
// converted or the text does not fit. With userLocale the text follows the user's default
// locale, which the caller has already made the process-wide one where the C++ library
// can; otherwise the process's current C library locale.
CString FormatLocalTime(int64_t seconds, const char* format, bool userLocale);

} // namespace TimestampPlatform
} // namespace vo
