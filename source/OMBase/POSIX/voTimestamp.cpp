#include "voTimestampPlatform.h"

#include <time.h>

namespace vo
{
namespace TimestampPlatform
{

CString FormatLocalTime(int64_t seconds, const char* format)
{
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
