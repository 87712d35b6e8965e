#pragma once

#include "CStdStr.h"

// Case-insensitive ordering of texts for sets and maps of file names: each character is
// lowered with the classic locale before comparing.
struct NoCaseStringComp
{
    // True when `a` comes before `b`, case ignored.
    bool operator()(const CString& a, const CString& b) const { return a.CompareNoCase(b) < 0; }
};
