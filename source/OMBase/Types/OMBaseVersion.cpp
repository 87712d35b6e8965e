/*
 * Returns the library's version as a string literal, which lives for the whole program and is
 * never freed by the caller.
 */
#include "OMBaseVersion.h"

namespace OM
{
const char* GetOMBaseVersion()
{
    return "0.1.0";
}
} // namespace OM
