#pragma once

namespace OM
{
// The version of the library the caller is linked against, as "major.minor.patch".
const char* GetOMBaseVersion();
} // namespace OM
