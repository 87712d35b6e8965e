#pragma once

// Lets GoogleTest print the library's strings as text rather than as character lists.

#include "CStdStr.h"

#include <ostream>

inline void PrintTo(const CStdStr<char>& text, std::ostream* os)
{
    *os << '"' << static_cast<const std::string&>(text) << '"';
}
