#include "XmlTextBuffer.h"

#include <sys/mman.h>

#include <cstdlib>

namespace
{

constexpr size_t kLargePage = 2u * 1024u * 1024u;
// Below this size the ordinary allocator is as fast.
constexpr size_t kLargeText = 8u * 1024u * 1024u;

} // namespace

void* AllocateXmlTextBuffer(size_t size)
{
    if (size < kLargeText)
        return std::malloc(size ? size : 1);
    void* block = nullptr;
    if (posix_memalign(&block, kLargePage, size) != 0)
        return nullptr;
#ifdef MADV_HUGEPAGE
    // Only advice: where large pages are unavailable the block works as it is.
    madvise(block, size - size % kLargePage, MADV_HUGEPAGE);
#endif
    return block;
}
