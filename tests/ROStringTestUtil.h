#pragma once

// Interned text in the platform's character type (UTF-16 on Windows builds, UTF-8 on POSIX
// builds), for tests that compare it with text written once in UTF-8.

#include "ROString.h"
#include "StringHelp.h"

#include <string>

using ROText = std::basic_string<ROStringInternal::ROChar>;

// The platform form of UTF-8 text.
inline ROText PlatformText(const std::string& utf8)
{
#if defined(_WIN32)
    return StringHelp::UTF8ToWide(utf8);
#else
    return utf8;
#endif
}

// The interned characters as a string ("" for the null ROString).
inline ROText TextOf(const ROString& s)
{
    return s.c_str() ? ROText(s.c_str()) : ROText();
}
