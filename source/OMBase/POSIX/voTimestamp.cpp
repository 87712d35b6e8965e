#include "voTimestampPlatform.h"

#include <ctime>

namespace vo
{
namespace Platform
{
CString FormatLocalTime(int64_t seconds, const char* format)
{
    const time_t t = static_cast<time_t>(seconds);
    tm local{};
    // The time zone may have changed since the process started.
    tzset();
    if (localtime_r(&t, &local) == nullptr)
        return CString();
    char buffer[64];
    const size_t length = strftime(buffer, sizeof buffer, format, &local);
    return CString(buffer, length);
}
} // namespace Platform
} // namespace vo
