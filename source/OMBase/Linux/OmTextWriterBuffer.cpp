// The Linux side of the text-writer buffer: mapping new buffer pages ahead of the writes.

#include "OmTextWriterBuffer.h"

#include <cstdint>

#include <sys/mman.h>

void OmTextWriterBuffer::PrepareForWriting(char* begin, char* end)
{
#if defined(MADV_POPULATE_WRITE)
    // Every byte of the buffer will be written. Mapping the new pages in one call costs far
    // less than taking a page fault on each of them, which dominates building a large document
    // in memory. Only whole pages inside the block are touched; a refusal changes nothing.
    constexpr std::uintptr_t kPage = 4096;
    std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(begin) + kPage - 1) & ~(kPage - 1);
    std::uintptr_t last = reinterpret_cast<std::uintptr_t>(end) & ~(kPage - 1);
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
    (void)begin;
    (void)end;
#endif
}
