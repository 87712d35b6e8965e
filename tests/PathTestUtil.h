#pragma once

// Helpers for the filesystem tests that run on both builds: path text is UTF-8 on POSIX builds
// and UTF-16 on Windows builds, where the library writes paths with backslashes.

#include "OmTestPrinters.h"
#include "StringHelp.h"
#include "voPath.h"
#include "voWineProxy.h"

#include <algorithm>
#include <string>

namespace PathTest
{
using Text = vo::Path::String;

// The name separator of the library's own path text.
#if defined(_WIN32)
const char kSeparator = '\\';
#else
const char kSeparator = '/';
#endif

// UTF-8 text of a path.
inline std::string U8(const Text& text)
{
    return StringHelp::ToUTF8(text);
}

// The library's path text of a UTF-8 path written with slashes: on Windows builds the slashes
// become backslashes, as the library's joins and walks write them.
inline Text Native(std::string generic)
{
    std::replace(generic.begin(), generic.end(), '/', kSeparator);
    return Text(generic);
}

// A UTF-8 path the library wrote, with its separators turned back into slashes, for comparison
// with the tests' expectations.
inline std::string Generic(const Text& text)
{
    std::string utf8 = U8(text);
    std::replace(utf8.begin(), utf8.end(), kSeparator, '/');
    return utf8;
}

// True when the Windows build runs under Wine, whose behaviour differs from Windows in places.
inline bool UnderWine()
{
    return vo::WineProxy::m_Instance.GetOSType() == vo::WineProxy::OSTypeWine;
}
} // namespace PathTest
