// The Windows side of the file operations: exclusive creation of a new file.

#include "voFileOperationPlatform.h"

#include <windows.h>

namespace vo
{
namespace FileOperation
{
namespace Platform
{
CreateNewResult CreateNewFile(const Path::String::value_type* path)
{
    HANDLE file = ::CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE)
    {
        ::CloseHandle(file);
        return CreateNewResult::Created;
    }
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? CreateNewResult::Exists
                                                                       : CreateNewResult::Failed;
}
} // namespace Platform
} // namespace FileOperation
} // namespace vo
