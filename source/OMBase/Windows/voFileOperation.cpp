// The Windows side of the file operations: the C library's streams are opened by their UTF-16
// path, so that any name the file system holds can be opened.

#include "voFileOperation.h"
#include "voFileOperationPlatform.h"

#include <io.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cerrno>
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

std::FILE* OpenRegularStdioFile(const Path::String& path)
{
    std::FILE* file = _wfopen(path.c_str(), L"rb");
    if (!file)
        return nullptr;
    // A device (NUL, CON, a COM port) or a pipe is no file on disk.
    void* handle = ConvertFILEToHandle(file);
    if (!handle || ::GetFileType(static_cast<HANDLE>(handle)) != FILE_TYPE_DISK)
    {
        std::fclose(file);
        errno = EINVAL;
        return nullptr;
    }
    return file;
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
