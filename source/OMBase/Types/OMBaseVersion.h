#pragma once

#include "OMBaseExport.h"

namespace OM
{
// The version of the library the caller is linked against, as "major.minor.patch".
OMBASE_EXPORT const char* GetOMBaseVersion();
} // namespace OM
