/*
 * Seeks and tells on a stdio stream through fseeko and ftello, so offsets pass through off_t
 * rather than long.
 */
#include "OmSimpleStreamStdioPlatform.h"

#include <sys/types.h>

namespace OmStdioPosition
{
int Seek(FILE* file, int64_t offset, int origin)
{
    return fseeko(file, static_cast<off_t>(offset), origin);
}

int64_t Tell(FILE* file)
{
    return static_cast<int64_t>(ftello(file));
}
} // namespace OmStdioPosition
