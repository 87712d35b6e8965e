// vo::File on Windows: a Win32 file handle, one system call per read or write.

#include "voFileBase.h"

#include "voFsPath.h"

#include "WindowsSupport.h"

namespace vo
{
namespace
{
using WindowsSupport::FileTimeFromSeconds;
using WindowsSupport::SecondsFromFileTime;

HANDLE Native(void* handle)
{
    return static_cast<HANDLE>(handle);
}

// The handle's file pointer, which a positioned transfer on a synchronous handle moves and the
// caller puts back; false when it cannot be read.
bool CurrentPointer(HANDLE handle, LARGE_INTEGER& here)
{
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    return ::SetFilePointerEx(handle, zero, &here, FILE_CURRENT) != FALSE;
}

// The record that makes a ReadFile or WriteFile start at an absolute position.
OVERLAPPED OverlappedAt(uint64_t position)
{
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(position & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    return at;
}

// FILE_ACCESS_INFORMATION of NtQueryInformationFile: the access the handle was opened with.
struct AccessInformation
{
    ACCESS_MASK accessFlags;
};
struct IoStatusBlock
{
    union
    {
        LONG status;
        void* pointer;
    };
    ULONG_PTR information;
};
using NtQueryInformationFileFn = LONG(WINAPI*)(HANDLE, IoStatusBlock*, void*, ULONG, int);
const int kFileAccessInformation = 8;

NtQueryInformationFileFn QueryInformationFile()
{
    static const NtQueryInformationFileFn s_query = []() -> NtQueryInformationFileFn
    {
        HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
        if (ntdll == nullptr)
            return nullptr;
        return reinterpret_cast<NtQueryInformationFileFn>(
            reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtQueryInformationFile")));
    }();
    return s_query;
}
} // namespace

OMRESULT File::OpenHandle(const Path& path, OmOpenMode mode, uint32_t flags)
{
    const std::wstring& text = path.GetFsPath().native();
    DWORD access = 0;
    DWORD share = 0;
    DWORD creation = 0;
    switch (mode)
    {
    case OmOpenRead:
        access = GENERIC_READ;
        share = FILE_SHARE_READ | FILE_SHARE_WRITE;
        creation = OPEN_EXISTING;
        break;
    case OmOpenWrite:
        access = GENERIC_WRITE;
        share = FILE_SHARE_READ;
        creation = OPEN_ALWAYS;
        break;
    case OmOpenOverwrite:
        access = GENERIC_WRITE;
        share = FILE_SHARE_READ;
        creation = CREATE_ALWAYS;
        break;
    case OmOpenReadWrite:
        access = GENERIC_READ | GENERIC_WRITE;
        share = FILE_SHARE_READ;
        creation = OPEN_ALWAYS;
        break;
    default:
        return OmResultInvalidParameter;
    }
    DWORD attributes = FILE_FLAG_SEQUENTIAL_SCAN;
    if (flags & kFileDeleteOnClose)
        attributes |= FILE_FLAG_DELETE_ON_CLOSE;

    HANDLE handle = ::CreateFileW(text.c_str(), access, share, nullptr, creation, attributes, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
    {
        const DWORD error = ::GetLastError();
        return (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) ? OmResultFileNotFound
                                                                                : OmResultFailure;
    }
    // A device (NUL, CON, a COM port) or a pipe is no file on disk.
    if ((flags & kFileRegularOnly) && ::GetFileType(handle) != FILE_TYPE_DISK)
    {
        ::CloseHandle(handle);
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return OmResultFailure;
    }
    m_hFile = handle;
    return OmResultSuccess;
}

bool File::CloseHandle(bool& gone)
{
    // A handle the system would not close stays with this file.
    gone = ::CloseHandle(Native(m_hFile)) != FALSE;
    return gone;
}

bool File::Read(void* buffer, uint32_t size, uint32_t& done) const
{
    done = 0;
    if (!IsOpen() || (size && !buffer))
        return false;
    DWORD n = 0;
    const BOOL ok = ::ReadFile(Native(m_hFile), buffer, size, &n, nullptr);
    done = n;
    return ok != FALSE;
}

bool File::Write(const void* data, uint32_t size, uint32_t& done) const
{
    done = 0;
    if (!IsOpen() || (size && !data))
        return false;
    DWORD n = 0;
    const BOOL ok = ::WriteFile(Native(m_hFile), data, size, &n, nullptr);
    done = n;
    return ok != FALSE;
}

bool File::WriteAt(uint64_t position, const void* data, uint32_t size) const
{
    if (!IsOpen() || (size && !data) || position > uint64_t(INT64_MAX) - size)
        return false;
    LARGE_INTEGER here;
    if (!CurrentPointer(Native(m_hFile), here))
        return false;
    OVERLAPPED at = OverlappedAt(position);
    DWORD n = 0;
    const BOOL ok = ::WriteFile(Native(m_hFile), data, size, &n, &at);
    // On a handle opened for synchronous access the write moves the file pointer past the bytes
    // it wrote; it goes back to where it stood.
    const BOOL back = ::SetFilePointerEx(Native(m_hFile), here, nullptr, FILE_BEGIN);
    return ok != FALSE && n == size && back != FALSE;
}

bool File::IsAppendOnly() const
{
    // vo::File never opens a file for appending only, but a handle wrapped from elsewhere may
    // have been: such a handle may append but not write at a position.
    if (!IsOpen())
        return false;
    NtQueryInformationFileFn query = QueryInformationFile();
    if (query == nullptr)
        return false;
    IoStatusBlock status = {};
    AccessInformation access = {};
    if (query(Native(m_hFile), &status, &access, sizeof(access), kFileAccessInformation) < 0)
        return false;
    return (access.accessFlags & FILE_APPEND_DATA) != 0 && (access.accessFlags & FILE_WRITE_DATA) == 0;
}

bool File::ReadAt(uint64_t position, void* buffer, uint32_t size, uint32_t& done) const
{
    done = 0;
    if (!IsOpen() || (size && !buffer) || position > uint64_t(INT64_MAX) - size)
        return false;
    LARGE_INTEGER here;
    if (!CurrentPointer(Native(m_hFile), here))
        return false;
    bool ok = true;
    uint8_t* to = static_cast<uint8_t*>(buffer);
    while (ok && done < size)
    {
        OVERLAPPED where = OverlappedAt(position + done);
        DWORD n = 0;
        if (!::ReadFile(Native(m_hFile), to + done, size - done, &n, &where))
        {
            // A read that starts at or past the end of the file reports the end as an error.
            ok = ::GetLastError() == ERROR_HANDLE_EOF;
            break;
        }
        if (n == 0)
            break;
        done += n;
    }
    // On a handle opened for synchronous access the read moves the file pointer past the bytes
    // it read; it goes back to where it stood.
    const DWORD error = ::GetLastError();
    const BOOL back = ::SetFilePointerEx(Native(m_hFile), here, nullptr, FILE_BEGIN);
    if (ok && back != FALSE)
        ::SetLastError(ERROR_SUCCESS);
    else
        ::SetLastError(error);
    return ok && back != FALSE;
}

bool File::SystemCopyRange(const File& /*source*/, uint64_t /*from*/, uint32_t /*bytes*/, uint32_t& copied,
                           bool& handled) const
{
    // No system call copies between two file handles: the copy goes through memory.
    copied = 0;
    handled = false;
    return false;
}

std::shared_ptr<const void> File::MapSystemRange(uint64_t offset, uint64_t length) const
{
    // A view starts at a multiple of the allocation granularity; the range starts inside it.
    SYSTEM_INFO system;
    ::GetSystemInfo(&system);
    const uint64_t granularity = system.dwAllocationGranularity ? system.dwAllocationGranularity : 65536;
    const uint64_t start = offset - offset % granularity;
    const uint64_t lead = offset - start;
    if (length > SIZE_MAX - lead)
        return nullptr;
    const size_t viewed = static_cast<size_t>(length + lead);
    HANDLE mapping = ::CreateFileMappingW(Native(m_hFile), nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping == nullptr)
        return nullptr;
    void* view = ::MapViewOfFile(mapping, FILE_MAP_READ, static_cast<DWORD>(start >> 32),
                                 static_cast<DWORD>(start & 0xFFFFFFFFu), viewed);
    if (view == nullptr)
    {
        ::CloseHandle(mapping);
        return nullptr;
    }
    std::shared_ptr<void> whole(view,
                                [mapping](void* address)
                                {
                                    ::UnmapViewOfFile(address);
                                    ::CloseHandle(mapping);
                                });
    return std::shared_ptr<const void>(whole, static_cast<const uint8_t*>(view) + lead);
}

uint64_t File::GetFileSize() const
{
    LARGE_INTEGER size;
    if (!IsOpen() || !::GetFileSizeEx(Native(m_hFile), &size))
        return UINT64_MAX;
    return static_cast<uint64_t>(size.QuadPart);
}

int64_t File::SetFilePointer(int64_t distance, FilePointerPosition origin) const
{
    if (!IsOpen())
        return -1;
    const DWORD method = origin == FilePointerCurrent ? FILE_CURRENT
                         : origin == FilePointerEnd   ? FILE_END
                                                      : FILE_BEGIN;
    LARGE_INTEGER move;
    move.QuadPart = distance;
    LARGE_INTEGER position;
    if (!::SetFilePointerEx(Native(m_hFile), move, &position, method))
        return -1;
    return static_cast<int64_t>(position.QuadPart);
}

bool File::SetEndOfFile() const
{
    return IsOpen() && ::SetEndOfFile(Native(m_hFile)) != FALSE;
}

int64_t File::GetLastWriteTime() const
{
    FILETIME written;
    if (!IsOpen() || !::GetFileTime(Native(m_hFile), nullptr, nullptr, &written))
        return -1;
    return SecondsFromFileTime(written);
}

bool File::SetLastWriteTime(int64_t seconds) const
{
    FILETIME written;
    if (!IsOpen() || !FileTimeFromSeconds(seconds, written))
        return false;
    // Only the last-write time changes; null leaves the creation and access times alone.
    return ::SetFileTime(Native(m_hFile), nullptr, nullptr, &written) != FALSE;
}

FileError File::GetLastError()
{
    switch (::GetLastError())
    {
    case ERROR_SUCCESS:
        return FileErrorNone;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return FileErrorDiskFull;
    case ERROR_NO_SYSTEM_RESOURCES:
        return FileErrorNoResources;
    case ERROR_ACCESS_DENIED:
        return FileErrorAccessDenied;
    case ERROR_SHARING_VIOLATION:
        return FileErrorSharingViolation;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return FileErrorNotFound;
    default:
        return FileErrorOther;
    }
}
} // namespace vo
