#pragma once

// Lets GoogleTest print the library's strings as text rather than as character lists.

#include "CStdStr.h"
#if defined(_WIN32)
#include "StringHelp.h"
#endif

#include <ostream>

inline void PrintTo(const CStdStr<char>& text, std::ostream* os)
{
    *os << '"' << static_cast<const std::string&>(text) << '"';
}

#if defined(_WIN32)
// Wide text (the Windows build's strings and paths) prints and streams into failure messages as
// UTF-8.
inline void PrintTo(const CStdStr<wchar_t>& text, std::ostream* os)
{
    *os << '"' << StringHelp::WideToUTF8(text.data(), text.size()) << '"';
}

inline std::ostream& operator<<(std::ostream& os, const CStdStr<wchar_t>& text)
{
    return os << StringHelp::WideToUTF8(text.data(), text.size());
}
#endif
