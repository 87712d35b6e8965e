#pragma once

// File operations on paths and standard I/O streams.

#include "voPath.h"

#include <cstdio>

namespace vo
{
namespace FileOperation
{
// fopen of the file name with the mode text ("rb", "w", ...); null on failure.
FILE* OpenFile(const Path::String& fileName, const Path::String& mode);
// Stores the result of OpenFile through file; false when file is null or the open failed.
bool WithOpenFile(FILE** file, const Path::String& fileName, const Path::String& mode);
// The native handle that vo::File(void*) accepts: the FILE* itself on POSIX builds.
void* ConvertFILEToHandle(FILE* file);
} // namespace FileOperation
} // namespace vo
