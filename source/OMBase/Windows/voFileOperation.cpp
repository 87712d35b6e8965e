// The Windows side of the file operations: the C library's streams are opened by their UTF-16
// path, so that any name the file system holds can be opened.

#include "voFileOperation.h"
#include "voFileOperationPlatform.h"

#include <io.h>

#include <cstdint>
#include <cstdio>

namespace vo
{
namespace FileOperation
{
namespace Platform
{
std::FILE* OpenStdioFile(const Path::String& path, const Path::String& mode)
{
    return _wfopen(path.c_str(), mode.c_str());
}
} // namespace Platform

void* ConvertFILEToHandle(FILE* file)
{
    if (!file)
        return nullptr;
    const intptr_t handle = _get_osfhandle(_fileno(file));
    return handle == -1 ? nullptr : reinterpret_cast<void*>(handle);
}
} // namespace FileOperation
} // namespace vo
