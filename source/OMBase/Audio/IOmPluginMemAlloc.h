#pragma once

#include "OMBaseExport.h"

#include <cstddef>

namespace OM
{
// An allocator handed to code that allocates on the library's behalf (the CAF parser's
// conversion matrix).
class OMBASE_EXPORT IOmPluginMemAlloc
{
public:
    virtual ~IOmPluginMemAlloc() = default;
    // Null when the memory cannot be had.
    virtual void* Malloc(size_t size) = 0;
    // Releases a block that Malloc of the same allocator returned.
    virtual void Free(void* memory) = 0;
};
} // namespace OM
