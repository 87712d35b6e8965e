// The Windows side of the file operations: exclusive creation of a new file.

#include "voFileOperationPlatform.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace vo
{
namespace FileOperation
{
namespace Platform
{
CreateNewResult CreateNewFile(const Path::String::value_type* path)
{
    // CREATE_NEW tests and creates in one step.
    HANDLE handle = ::CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE)
    {
        ::CloseHandle(handle);
        return CreateNewResult::Created;
    }
    const DWORD error = ::GetLastError();
    // A folder of that name answers "access denied" rather than "exists"; it still takes the name.
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
        return CreateNewResult::Exists;
    if (error == ERROR_ACCESS_DENIED && ::GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES)
        return CreateNewResult::Exists;
    return CreateNewResult::Failed;
}
} // namespace Platform
} // namespace FileOperation
} // namespace vo
