#pragma once

#include "OMBaseExport.h"

#include "CStdStr.h"

#include <regex>
#include <string>

namespace RegexHelpers
{
// `out` becomes the text with a backslash before each of . ^ $ | ( ) [ ] { } + ? and backslash.
// The asterisk is left alone.
OMBASE_EXPORT void RegexEscape(const char* text, std::string& out);

// Turns a user's wildcard pattern into a case-insensitive ECMAScript expression: the pattern is
// escaped and every run of "*" becomes ".*". No anchors are added.
OMBASE_EXPORT void BuildRegex(const CString& pattern, std::regex& out);
} // namespace RegexHelpers
