/*
 * Blocks come 16-byte aligned from _aligned_malloc and must go back through Free.
 */
#include "voFXMemAlloc.h"

#include <malloc.h>

void* voFXMemAlloc::Malloc(size_t size)
{
    return _aligned_malloc(size, 16);
}

void voFXMemAlloc::Free(void* memory)
{
    _aligned_free(memory);
}
