#pragma once

#include "OMBaseExport.h"

#include "IOmPluginMemAlloc.h"

// The library's allocator: 16-byte aligned blocks. It holds no state, so the one instance
// may be shared by every user.
class OMBASE_EXPORT voFXMemAlloc : public OM::IOmPluginMemAlloc
{
public:
    void* Malloc(size_t size) override;
    void Free(void* memory) override;

    static voFXMemAlloc m_instance;
};
