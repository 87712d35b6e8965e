#include "StringHelpPlatform.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <locale.h>

namespace StringHelp
{
namespace Platform
{
namespace
{
// Built once and never freed: it is used until the process ends.
locale_t ClassicLocale()
{
    static const locale_t s_classic = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return s_classic;
}

// Switches the calling thread to the classic locale for its lifetime; the rest of the
// process keeps its locale.
class ThreadClassicLocale
{
public:
    ThreadClassicLocale() : m_previous(ClassicLocale() ? uselocale(ClassicLocale()) : locale_t(0)) {}
    ~ThreadClassicLocale()
    {
        if (m_previous)
            uselocale(m_previous);
    }
    ThreadClassicLocale(const ThreadClassicLocale&) = delete;
    ThreadClassicLocale& operator=(const ThreadClassicLocale&) = delete;

private:
    locale_t m_previous;
};
} // namespace

double StrToDoubleC(const char* text, char** end)
{
    if (locale_t c = ClassicLocale())
        return strtod_l(text, end, c);
    return std::strtod(text, end);
}

float StrToFloatC(const char* text, char** end)
{
    if (locale_t c = ClassicLocale())
        return strtof_l(text, end, c);
    return std::strtof(text, end);
}

void CallInClassicLocale(void (*body)(void* context), void* context)
{
    ThreadClassicLocale classic;
    body(context);
}

namespace
{
std::string FormatLocalTime(const char* format)
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local))
        return std::string();
    char buf[256];
    size_t n = std::strftime(buf, sizeof(buf), format, &local);
    return std::string(buf, n);
}
} // namespace

std::string FormatLocalDateTime(DateTime form)
{
    switch (form)
    {
    case kTimeOnly:
        return FormatLocalTime("%r");
    case kDateOnly:
        return FormatLocalTime("%F");
    case kDateAndTime:
        return FormatLocalTime("%F %r");
    }
    return std::string();
}

std::string ToSystemNarrowRecord(const CString& text)
{
    // The system's 8-bit text is UTF-8 already.
    return std::string(text.c_str(), std::strlen(text.c_str()) + 1);
}
} // namespace Platform
} // namespace StringHelp
