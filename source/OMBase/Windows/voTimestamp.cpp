// Local time on Windows: _localtime64_s and wcsftime, in UTF-16 whatever the code page.

#include "voTimestampPlatform.h"

#include "voTimestamp.h"

#include "WindowsSupport.h"

#include <clocale>
#include <ctime>
#include <cwchar>
#include <string>
#include <type_traits>

namespace vo
{
// The interface's file-time constants and the platform files' ones name the same instants.
static_assert(Timestamp::kFileTimeOfUnixEpoch == WindowsSupport::kFileTimeOfUnixEpoch, "the Unix epoch");
static_assert(Timestamp::kFileTimeTicksPerSecond == WindowsSupport::kFileTimeTicksPerSecond, "one second");

namespace TimestampPlatform
{
namespace
{

// The library's text from UTF-16: as it is when CString is wide, else as UTF-8.
template <typename Text>
Text FromWide(const wchar_t* text, size_t length)
{
    if constexpr (std::is_same<typename Text::value_type, wchar_t>::value)
    {
        return Text(text, length);
    }
    else
    {
        const int wideLength = static_cast<int>(length);
        const int needed = WideCharToMultiByte(CP_UTF8, 0, text, wideLength, nullptr, 0, nullptr, nullptr);
        if (needed <= 0)
            return Text();
        Text converted(static_cast<size_t>(needed), '\0');
        WideCharToMultiByte(CP_UTF8, 0, text, wideLength, &converted[0], needed, nullptr, nullptr);
        return converted;
    }
}

} // namespace

CString FormatLocalTime(int64_t seconds, const char* format, bool userLocale)
{
    const __time64_t time = static_cast<__time64_t>(seconds);
    tm local{};
    if (_localtime64_s(&local, &time) != 0)
        return CString();
    // The formats are plain ASCII.
    std::wstring wideFormat;
    for (const char* c = format; *c != '\0'; ++c)
        wideFormat.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*c)));
    wchar_t buffer[64];
    size_t length = 0;
    // The C++ library of this toolchain knows no locale but "C", so the user's locale cannot
    // be made the process-wide one through it. The C library's own locale object for ""
    // (the user's default) gives the user's date and time layout without changing any
    // process-wide state.
    _locale_t user = userLocale ? _create_locale(LC_ALL, "") : nullptr;
    if (user != nullptr)
    {
        length = _wcsftime_l(buffer, 64, wideFormat.c_str(), &local, user);
        _free_locale(user);
    }
    else
    {
        length = wcsftime(buffer, 64, wideFormat.c_str(), &local);
    }
    if (length == 0)
        return CString();
    return FromWide<CString>(buffer, length);
}

} // namespace TimestampPlatform
} // namespace vo
