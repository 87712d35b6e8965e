#pragma once

#include "OMBaseExport.h"

#include "CStdStr.h"

namespace StringHelp
{
// True when the text matches the pattern. "*" matches any run of characters (the empty run
// too); every other pattern character, "?" included, matches one equal character. Both texts
// end at their first NUL or at the first `terminator`. Without case sensitivity only the ASCII
// letters are folded. Runs in one loop, without recursion or allocation.
OMBASE_EXPORT bool WildcardTextCompare(const char* text, const char* pattern, bool caseSensitive,
                                       char terminator = '\0');

// True when the texts are equal once every space (U+0020 only) is removed and case is ignored.
OMBASE_EXPORT bool CompareTextOnly(const char* a, const char* b);

// True when the needle occurs in the haystack ignoring case; an empty needle is found in every
// non-empty haystack and never in an empty one.
OMBASE_EXPORT bool CaseInsensitiveSearch(const CString& haystack, const CString& needle);

// True for a non-empty text made only of the digits "0" to "9".
OMBASE_EXPORT bool IsAllDigit(const CString& text);
} // namespace StringHelp
