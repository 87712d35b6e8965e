/*
 * Positions stdio streams through the CRT's 64-bit seek and tell, so offsets wider than 32 bits
 * pass through.
 */
#include "OmSimpleStreamStdioPlatform.h"

namespace OmStdioPosition
{
int Seek(FILE* file, int64_t offset, int origin)
{
    return _fseeki64(file, offset, origin);
}

int64_t Tell(FILE* file)
{
    return _ftelli64(file);
}
} // namespace OmStdioPosition
