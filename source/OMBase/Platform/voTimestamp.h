#pragma once

#include "OMBaseExport.h"

// Timestamps and their text forms. A timestamp is a signed 64-bit number: values from 0 to
// 2^56 inclusive are seconds since 1970-01-01 00:00 UTC, larger values are Windows file
// times (100-nanosecond ticks since 1601-01-01), and negative values denote no time.

#include "CStdStr.h"

#include <cstdint>

namespace vo
{

class OMBASE_EXPORT Timestamp
{
public:
    // Seconds since 1970-01-01 00:00 UTC.
    static int64_t GetCurrentTimestamp();

    // The local date and time in the user's locale ("%x %X"); empty for a negative
    // timestamp or a date that cannot be represented.
    static CString ToUserFormatString(int64_t timestamp);

    // The local date and time in a form usable in a file name, e.g. 2019-06-05-14-30-59;
    // empty for a negative timestamp or a date that cannot be represented.
    static CString ToFileCompatibleDateTimeString(int64_t timestamp);

    // The largest value taken as seconds; larger values are Windows file times.
    static constexpr int64_t kLargestSecondsValue = int64_t(1) << 56;
    // Windows file time of 1970-01-01 00:00 UTC.
    static constexpr int64_t kFileTimeOfUnixEpoch = 116444736000000000;
    // Windows file-time ticks (100 ns) per second.
    static constexpr int64_t kFileTimeTicksPerSecond = 10000000;
};

} // namespace vo
