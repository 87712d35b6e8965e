// The Windows services behind StringHelp: number text in the classic locale through a
// thread-local locale switch, the user's locale, the local date and time in the user's formats,
// numbers in display form and the system's 8-bit text. The Windows-only functions of StringHelp's
// own interface are in StringHelp.cpp beside this file.

#include "StringHelpPlatform.h"

#include "WindowsSupport.h"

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

void CallInClassicLocale(void (*body)(void* context), void* context)
{
    ThreadClassicLocale classic;
    body(context);
}

CString FormatLocalDateTime(bool date, bool time)
{
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    std::wstring text;
    if (date)
        text = UserDate(now);
    if (date && time && !text.empty())
        text += L' ';
    if (time)
        text += UserTime(now);
    return CString(text);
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

CString FormatNumberForDisplay(const std::string& plain, unsigned decimals, char decimalSeparator,
                               char thousandSeparator)
{
    const std::wstring value(plain.begin(), plain.end()); // digits, "-" and "." only
    wchar_t decimalSep[2] = {wchar_t(decimalSeparator), 0};
    wchar_t thousandSep[2] = {wchar_t(thousandSeparator), 0};
    NUMBERFMTW format = {};
    format.NumDigits = decimals;
    format.LeadingZero = 0;
    format.Grouping = 3;
    format.lpDecimalSep = decimalSep;
    format.lpThousandSep = thousandSep;
    format.NegativeOrder = 1; // "-1.1"
    // The system formatter gives at most 128 characters, terminator included.
    wchar_t out[128];
    const int n = ::GetNumberFormatW(LOCALE_USER_DEFAULT, 0, value.c_str(), &format, out, 128);
    return n > 0 ? CString(out, size_t(n - 1)) : CString();
}
} // namespace Platform
} // namespace StringHelp
