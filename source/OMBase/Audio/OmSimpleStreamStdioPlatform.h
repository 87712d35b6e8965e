#pragma once

// Stream positions in 64 bits, whatever the C library's long holds: on Windows a long has 32
// bits, and fseek/ftell would wrap past 2 GiB.

#include <cstdint>
#include <cstdio>

namespace OmStdioPosition
{
// fseek with a 64-bit offset from SEEK_SET, SEEK_CUR or SEEK_END; 0 on success.
int Seek(FILE* file, int64_t offset, int origin);
// ftell in 64 bits; -1 on failure.
int64_t Tell(FILE* file);
} // namespace OmStdioPosition
