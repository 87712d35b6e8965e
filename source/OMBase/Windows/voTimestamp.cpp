#include "voTimestampPlatform.h"

#include <ctime>
#include <cwchar>

namespace vo
{
namespace Platform
{
CString FormatLocalTime(int64_t seconds, const char* format)
{
    const __time64_t t = static_cast<__time64_t>(seconds);
    tm local{};
    // The time zone may have changed since the process started.
    _tzset();
    if (_localtime64_s(&local, &t) != 0)
        return CString();
    // The wide form gives the locale's month and day names as UTF-16 rather than in the ANSI
    // code page.
    const CString wideFormat(format);
    wchar_t buffer[64];
    const size_t length = std::wcsftime(buffer, sizeof buffer / sizeof buffer[0], wideFormat.c_str(), &local);
    return CString(buffer, length);
}
} // namespace Platform
} // namespace vo
