#pragma once

#include "CStdStr.h"

namespace Levenshtein
{
// The edit distance between two texts (insertions, deletions and substitutions, each costing
// one; characters compared exactly, by byte).
int GetDistance(const CString& a, const CString& b);
} // namespace Levenshtein
