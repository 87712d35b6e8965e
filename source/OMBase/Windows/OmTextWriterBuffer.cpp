// The Windows side of the text-writer buffer. Windows commits the pages of a heap block as
// they are first written and offers no call that maps them ahead for a private allocation, so
// there is nothing to prepare.

#include "OmTextWriterBuffer.h"

void OmTextWriterBuffer::PrepareForWriting(char*, char*) {}
