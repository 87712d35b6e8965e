#pragma once

// Platform services behind StringHelp: number text independent of the current locale, the
// user's locale, the local time and the system's 8-bit text.

#include "StringHelp.h"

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
// Calls body(context) with the calling thread switched to the classic "C" locale; the rest of
// the process keeps its locale.
void CallInClassicLocale(void (*body)(void* context), void* context);
// printf formatting in the classic "C" locale.
std::string FormatC(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(OMBASE_PRINTF_FORMAT, 1, 2)))
#endif
    ;
// The user's default locale, built once; the classic locale when none can be built.
const std::locale& UserLocale();
// The current local date, time or both, in UTF-8 (empty for any other form).
std::string FormatLocalDateTime(DateTime form);
// The text in the system's 8-bit encoding as stored in file records, with its terminating NUL
// (the size of the result counts it): the UTF-8 bytes up to the first NUL on POSIX builds; on
// Windows builds the ANSI code-page form in a block of one byte per UTF-16 unit plus one,
// zero-filled, and all zeros when the converted text does not fit.
std::string ToSystemNarrowRecord(const CString& text);
#if defined(_WIN32)
// The plain number ("-", integer digits, then "." and exactly `decimals` fraction digits when
// decimals is not 0) in display form by the system's number formatter: no leading zero, groups
// of three, kNumberDecimalSep and kNumberThousandSep. Empty when the formatter refuses.
CString FormatNumberForDisplay(const std::string& plain, unsigned decimals);
#endif
} // namespace Platform
} // namespace StringHelp
