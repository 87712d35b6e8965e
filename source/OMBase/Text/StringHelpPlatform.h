#pragma once

// Platform services behind StringHelp: number text independent of the current locale, the
// user's locale and the local time.

#include <cstdarg>
#include <locale>
#include <string>

namespace StringHelp
{
namespace Platform
{
// strtod and strtof in the classic "C" locale, whatever locale the process has set.
double StrToDoubleC(const char* text, char** end);
float StrToFloatC(const char* text, char** end);
// printf formatting in the classic "C" locale.
std::string FormatC(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
// The user's default locale, built once; the classic locale when none can be built.
const std::locale& UserLocale();
// The current local time formatted with strftime.
std::string FormatLocalTime(const char* format);
} // namespace Platform
} // namespace StringHelp
