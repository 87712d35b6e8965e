/*
 * Turns timestamps into local date and time text. Values above kLargestSecondsValue are read as
 * Windows file times and converted to Unix seconds, negative values give empty text, and the
 * platform layer does the formatting. The user-format call switches to the user's locale for the
 * length of the call.
 */
#include "voTimestamp.h"

#include "voLocaleHelpers.h"
#include "voTimestampPlatform.h"

#include <ctime>

namespace vo
{
namespace
{

int64_t ToSeconds(int64_t timestamp)
{
    // A file time of kFileTimeOfUnixEpoch + 25 * kFileTimeTicksPerSecond gives 25 seconds; the
    // integer division drops ticks below a second.
    if (timestamp > Timestamp::kLargestSecondsValue)
        return (timestamp - Timestamp::kFileTimeOfUnixEpoch) / Timestamp::kFileTimeTicksPerSecond;
    return timestamp;
}

CString Format(int64_t timestamp, const char* format, bool userLocale)
{
    if (timestamp < 0)
        return CString();
    return TimestampPlatform::FormatLocalTime(ToSeconds(timestamp), format, userLocale);
}

} // namespace

int64_t Timestamp::GetCurrentTimestamp()
{
    return static_cast<int64_t>(time(nullptr));
}

CString Timestamp::ToUserFormatString(int64_t timestamp)
{
    if (timestamp < 0)
        return CString();
    // The user's own locale decides the date and time layout while formatting.
    std::unique_ptr<LocaleHelpers::AutoLocaleChange> userLocale = LocaleHelpers::CreateAutoLocaleChange("");
    return Format(timestamp, "%x %X", true);
}

CString Timestamp::ToFileCompatibleDateTimeString(int64_t timestamp)
{
    return Format(timestamp, "%Y-%m-%d-%H-%M-%S", false);
}

} // namespace vo
