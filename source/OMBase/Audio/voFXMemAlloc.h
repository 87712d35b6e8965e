#pragma once

#include "OMBaseExport.h"

#include "IOmPluginMemAlloc.h"

// The library's allocator: 16-byte aligned blocks. It holds no state, so the one instance
// may be shared by every user.
class OMBASE_EXPORT voFXMemAlloc : public OM::IOmPluginMemAlloc
{
public:
    // A block of `size` bytes aligned on 16 bytes; null when it cannot be had.
    void* Malloc(size_t size) override;
    // Releases a block of Malloc; null is allowed.
    void Free(void* memory) override;

    // The instance the library's own code uses.
    static voFXMemAlloc m_instance;
};
