#pragma once

// Small helpers shared by the StringHelp sources.

#include "CStdStr.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

namespace StringHelp
{
namespace Internal
{
// Takes the character in its own type: narrowing a wide character first would make digits of
// characters such as U+0131.
template <typename Ch>
bool IsDigit(Ch c)
{
    return c >= Ch('0') && c <= Ch('9');
}

// Case-insensitive ASCII comparison, for the fixed names of booleans and type codes.
inline bool EqualsNoCase(const CString& a, const char* b)
{
    size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i)
    {
        // Compared as code values: a wide character past ASCII never matches.
        unsigned long x = static_cast<std::make_unsigned_t<CString::value_type>>(a[i]);
        unsigned long y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = x - 'A' + 'a';
        if (y >= 'A' && y <= 'Z')
            y = y - 'A' + 'a';
        if (x != y)
            return false;
    }
    return true;
}
} // namespace Internal
} // namespace StringHelp
