/*
 * Reports whether the stream's descriptor has O_APPEND set; a null stream or a failed fcntl gives
 * false.
 */
#include "../OmFormatChunkBase.h"

#include <cstdio>
#include <fcntl.h>

bool OmFormatChunkBase::IsAppendOnly(const vo::File& file)
{
    FILE* stream = static_cast<FILE*>(file.GetFileHandle());
    if (stream == nullptr)
        return false;
    const int flags = fcntl(fileno(stream), F_GETFL);
    return flags != -1 && (flags & O_APPEND) != 0;
}
