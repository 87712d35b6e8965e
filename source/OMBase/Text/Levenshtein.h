#pragma once

#include "OMBaseExport.h"

#include "CStdStr.h"

namespace Levenshtein
{
// The edit distance between two texts (insertions, deletions and substitutions, each costing
// one; characters compared exactly, by byte).
OMBASE_EXPORT int GetDistance(const CString& a, const CString& b);
} // namespace Levenshtein
