// The Windows side of StringHelp: number text in the classic locale through a thread-local
// locale switch, the user's locale, the local date and time in the user's formats, and the
// ANSI code page.

#include "StringHelpPlatform.h"

#include <windows.h>

#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <stdexcept>
#include <string>
#include <vector>

namespace StringHelp
{
namespace Platform
{
namespace
{
// Switches the calling thread to the classic locale for its lifetime; the rest of the process
// keeps its locale.
class ThreadClassicLocale
{
public:
    ThreadClassicLocale() : m_previousMode(_configthreadlocale(_ENABLE_PER_THREAD_LOCALE))
    {
        if (const char* current = std::setlocale(LC_ALL, nullptr))
            m_previous = current;
        std::setlocale(LC_ALL, "C");
    }
    ~ThreadClassicLocale()
    {
        if (!m_previous.empty())
            std::setlocale(LC_ALL, m_previous.c_str());
        if (m_previousMode > 0)
            _configthreadlocale(m_previousMode);
    }
    ThreadClassicLocale(const ThreadClassicLocale&) = delete;
    ThreadClassicLocale& operator=(const ThreadClassicLocale&) = delete;

private:
    int m_previousMode;
    std::string m_previous;
};

// The local date or time in the user's format; empty when the system gives none.
std::wstring UserDate(const SYSTEMTIME& now)
{
    wchar_t buf[128];
    int n = ::GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &now, nullptr, buf, 128);
    return n > 0 ? std::wstring(buf, size_t(n - 1)) : std::wstring();
}

std::wstring UserTime(const SYSTEMTIME& now)
{
    wchar_t buf[128];
    int n = ::GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &now, nullptr, buf, 128);
    return n > 0 ? std::wstring(buf, size_t(n - 1)) : std::wstring();
}
} // namespace

double StrToDoubleC(const char* text, char** end)
{
    ThreadClassicLocale classic;
    return std::strtod(text, end);
}

float StrToFloatC(const char* text, char** end)
{
    ThreadClassicLocale classic;
    return std::strtof(text, end);
}

std::string FormatC(const char* format, ...)
{
    ThreadClassicLocale classic;
    char small[128];
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof(small), format, copy);
    va_end(copy);
    std::string result;
    if (n >= 0 && size_t(n) < sizeof(small))
        result.assign(small, size_t(n));
    else if (n >= 0)
    {
        std::vector<char> big(size_t(n) + 1);
        std::vsnprintf(big.data(), big.size(), format, args);
        result.assign(big.data(), size_t(n));
    }
    va_end(args);
    return result;
}

const std::locale& UserLocale()
{
    static const std::locale s_user = []()
    {
        try
        {
            return std::locale("");
        }
        catch (const std::runtime_error&)
        {
            // The C++ library of this toolchain knows no locale but the classic one.
            return std::locale::classic();
        }
    }();
    return s_user;
}

std::string FormatLocalDateTime(DateTime form)
{
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    std::wstring text;
    switch (form)
    {
    case kTimeOnly:
        text = UserTime(now);
        break;
    case kDateOnly:
        text = UserDate(now);
        break;
    case kDateAndTime:
        text = UserDate(now);
        if (!text.empty())
            text += L' ';
        text += UserTime(now);
        break;
    }
    return WideToUTF8(text);
}

std::string ToSystemNarrowRecord(const CString& text)
{
    const size_t units = text.size();
    std::string record(units + 1, '\0');
    if (units > 0 && units < size_t(INT_MAX))
    {
        const int n = ::WideCharToMultiByte(CP_ACP, 0, text.data(), int(units), &record[0], int(units),
                                            nullptr, nullptr);
        // A text that does not fit is stored empty.
        if (n <= 0)
            record.assign(units + 1, '\0');
    }
    return record;
}
} // namespace Platform

int WCharToAnsi(const wchar_t* src, int srcLen, char* dst, int dstSize)
{
    if (!src || !dst || dstSize < 1)
        return 0;
    const int count =
        ::WideCharToMultiByte(CP_ACP, 0, src, srcLen < 0 ? -1 : srcLen, dst, dstSize, nullptr, nullptr);
    const int end = count < dstSize - 1 ? count : dstSize - 1;
    dst[end] = '\0';
    return end;
}
} // namespace StringHelp
