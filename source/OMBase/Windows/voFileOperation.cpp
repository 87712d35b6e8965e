// The Windows side of the file operations: the C library's streams are opened by their UTF-16
// path, so that any name the file system holds can be opened; a replacing file is written as a
// new file, flushed with FlushFileBuffers and moved into place with a write-through move.

#include "voFileOperation.h"
#include "voFileOperationPlatform.h"

#include <io.h>

#include "WindowsSupport.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace vo
{
namespace FileOperation
{
namespace Platform
{
namespace
{
// Closes the handle and keeps the error of an earlier failure; a failed close is a failure too.
bool CloseChecked(HANDLE handle, bool ok)
{
    const DWORD saved = ::GetLastError();
    if (!::CloseHandle(handle))
        return false;
    if (!ok)
        ::SetLastError(saved);
    return ok;
}
} // namespace

std::FILE* OpenStdioFile(const Path::String& path, const Path::String& mode)
{
    return _wfopen(path.c_str(), mode.c_str());
}

CreateNewResult WriteNewFile(const Path& path, const void* data, size_t size, unsigned)
{
    // CREATE_NEW tests and creates in one step; a name taken by a link is taken. The new file
    // takes its access list from its folder, as every new file does.
    const Path::String text = path.GetFullPath();
    HANDLE handle = ::CreateFileW(text.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
    {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? CreateNewResult::Exists
                                                                           : CreateNewResult::Failed;
    }
    const char* next = static_cast<const char*>(data);
    size_t left = size;
    bool ok = true;
    while (ok && left > 0)
    {
        const DWORD chunk = left > 0x40000000u ? 0x40000000u : DWORD(left);
        DWORD done = 0;
        ok = ::WriteFile(handle, next, chunk, &done, nullptr) && done > 0;
        next += done;
        left -= done;
    }
    if (!CloseChecked(handle, ok))
    {
        const DWORD saved = ::GetLastError();
        ::DeleteFileW(text.c_str());
        ::SetLastError(saved);
        return CreateNewResult::Failed;
    }
    return CreateNewResult::Created;
}

bool FinishReplacement(const Path& temporary, const Path&)
{
    // Flushing needs write access. The replaced file's access list is not carried over: the new
    // file has its folder's, as every new file there has.
    const Path::String text = temporary.GetFullPath();
    HANDLE handle =
        ::CreateFileW(text.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    bool ok = true;
    if (::GetFileType(handle) != FILE_TYPE_DISK)
    {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        ok = false;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (ok && ::GetFileInformationByHandle(handle, &info) &&
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0)
    {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        ok = false;
    }
    ok = ok && ::FlushFileBuffers(handle);
    return CloseChecked(handle, ok);
}

bool RenameReplacing(const Path& from, const Path& to)
{
    // Write-through: the move returns once it is on the disk, which stands in for flushing the
    // folder.
    return ::MoveFileExW(from.GetFullPath().c_str(), to.GetFullPath().c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool SyncParentFolder(const Path&)
{
    return true; // the write-through move has flushed the entry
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
