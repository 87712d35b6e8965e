// The Windows side of the reader's text buffer: the C allocator alone. Large pages need a
// privilege that ordinary accounts do not hold, so there is nothing to ask for.

#include "XmlTextBuffer.h"

#include <cstdlib>

void* AllocateXmlTextBuffer(size_t size)
{
    return std::malloc(size ? size : 1);
}
