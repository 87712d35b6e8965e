#pragma once

// Small helpers shared by the StringHelp sources.

#include "CStdStr.h"

#include <cstddef>
#include <cstring>

namespace StringHelp
{
namespace Internal
{
inline bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Case-insensitive ASCII comparison, for the fixed names of booleans and type codes.
inline bool EqualsNoCase(const CString& a, const char* b)
{
    size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i)
    {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}
} // namespace Internal
} // namespace StringHelp
