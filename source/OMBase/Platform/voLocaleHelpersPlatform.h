#pragma once

// The platform half of vo::LocaleHelpers: locales of the system that the C++ library cannot
// build by name, and the C library's share of the process-wide locale.

#include <locale>

namespace vo
{
namespace LocaleHelpersPlatform
{

// Builds the system's locale of that name when the C++ library knows no such locale. False,
// with out unchanged, when the name is no locale of the system either.
bool MakeSystemLocale(const char* name, std::locale& out);

// Called after the locale has become the C++ global locale: makes the C library follow a
// system locale built by MakeSystemLocale (the C++ library passes only the locales it names
// itself on to the C library). Other locales are left to the C++ library.
void ApplyToCLibrary(const std::locale& locale);

} // namespace LocaleHelpersPlatform
} // namespace vo
