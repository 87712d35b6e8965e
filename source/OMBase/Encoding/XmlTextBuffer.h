#pragma once

// Memory for the reader's own copy of an XML text. The block comes from the C allocator and is
// released with free().

#include <cstddef>

// Returns a block of at least size bytes (at least one), or null when memory is short. Large
// blocks are laid out so that the system can back them with large pages: copying a text of
// hundreds of megabytes into ordinary fresh pages costs more than parsing it.
void* AllocateXmlTextBuffer(size_t size);
