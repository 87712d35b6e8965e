/*
 * Allocates blocks aligned to 16 bytes with posix_memalign and returns null on failure. Free
 * releases them with free.
 */
#include "voFXMemAlloc.h"

#include <cstdlib>

void* voFXMemAlloc::Malloc(size_t size)
{
    void* memory = nullptr;
    if (posix_memalign(&memory, 16, size) != 0)
        return nullptr;
    return memory;
}

void voFXMemAlloc::Free(void* memory)
{
    std::free(memory);
}
