#include "voTimestampPlatform.h"

#include <time.h>

namespace vo
{
namespace TimestampPlatform
{

CString FormatLocalTime(int64_t seconds, const char* format, bool /*userLocale*/)
{
    // The caller has made the user's locale the process-wide one, which the C++ library
    // passes on to the C library, so strftime follows it.
    const time_t time = static_cast<time_t>(seconds);
    tm local{};
    tzset();
    if (localtime_r(&time, &local) == nullptr)
        return CString();
    char buffer[64];
    const size_t length = strftime(buffer, sizeof buffer, format, &local);
    return CString(buffer, length);
}

} // namespace TimestampPlatform
} // namespace vo
