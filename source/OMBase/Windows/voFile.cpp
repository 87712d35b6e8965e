// vo::File on Windows: a Win32 file handle, one system call per read or write.

#include "voFileBase.h"

#include "voFsPath.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace vo
{
namespace
{
// System file times count 100-nanosecond units from 1601-01-01; the library counts whole
// seconds from 1970-01-01.
const int64_t kEpochDifference = 116444736000000000LL;
const int64_t kTicksPerSecond = 10000000LL;

int64_t SecondsFromFileTime(const FILETIME& time)
{
    const int64_t ticks =
        static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
    return (ticks - kEpochDifference) / kTicksPerSecond;
}

// False when the seconds lie before 1601 or so far ahead that the file time would overflow.
bool FileTimeFromSeconds(int64_t seconds, FILETIME& time)
{
    if (seconds < -kEpochDifference / kTicksPerSecond ||
        seconds > (INT64_MAX - kEpochDifference) / kTicksPerSecond)
        return false;
    const uint64_t ticks = static_cast<uint64_t>(seconds * kTicksPerSecond + kEpochDifference);
    time.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return true;
}

HANDLE Native(void* handle)
{
    return static_cast<HANDLE>(handle);
}
} // namespace

File::File() : m_hFile(InvalidHandle()), m_bBorrowed(false), m_flags(0) {}

File::File(void* handle)
    : m_hFile(handle == nullptr ? InvalidHandle() : handle), m_bBorrowed(true), m_flags(0)
{
}

File::File(const File& other) : m_hFile(other.m_hFile), m_bBorrowed(true), m_flags(0) {}

File::File(File&& other) noexcept
    : m_hFile(other.m_hFile), m_bBorrowed(other.m_bBorrowed), m_flags(other.m_flags)
{
    other.m_hFile = InvalidHandle();
    other.m_bBorrowed = false;
    other.m_flags = 0;
}

void File::Release()
{
    if (!m_bBorrowed && IsOpen())
        Close();
}

File& File::operator=(const File& other)
{
    if (this == &other || m_hFile == other.m_hFile)
        return *this; // already refers to that handle, owned or not
    Release();
    m_hFile = other.m_hFile;
    m_bBorrowed = true;
    return *this;
}

File& File::operator=(File&& other) noexcept
{
    if (this == &other)
        return *this;
    if (IsOpen() && m_hFile == other.m_hFile)
    {
        // Both refer to one handle: whichever owned it, this file owns it now.
        if (m_bBorrowed && !other.m_bBorrowed)
        {
            m_bBorrowed = false;
            m_flags = other.m_flags;
        }
    }
    else
    {
        Release();
        m_hFile = other.m_hFile;
        // A borrowed handle stays borrowed: only its owner may close it.
        m_bBorrowed = other.m_bBorrowed;
        m_flags = other.m_flags;
    }
    other.m_hFile = InvalidHandle();
    other.m_bBorrowed = false;
    other.m_flags = 0;
    return *this;
}

OMRESULT File::Open(const Path& path, OmOpenMode mode, uint32_t flags)
{
    if (m_bBorrowed)
        return OmResultFailure;
    const std::wstring& text = path.GetFsPath().native();
    // A text with an embedded NUL would name a different item once the system cut it there.
    if (text.empty() || text.find(L'\0') != std::wstring::npos)
        return OmResultInvalidParameter;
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

    // A file this object still owns would otherwise stay open for good.
    Release();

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
    m_bBorrowed = false;
    m_flags = flags;
    return OmResultSuccess;
}

OMRESULT File::Close()
{
    if (m_bBorrowed || !IsOpen())
        return OmResultFailure;
    if (!::CloseHandle(Native(m_hFile)))
        return OmResultFailure;
    m_hFile = InvalidHandle();
    m_flags = 0;
    return OmResultSuccess;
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
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    LARGE_INTEGER here;
    if (!::SetFilePointerEx(Native(m_hFile), zero, &here, FILE_CURRENT))
        return false;
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(position & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD n = 0;
    const BOOL ok = ::WriteFile(Native(m_hFile), data, size, &n, &at);
    // On a handle opened for synchronous access the write moves the file pointer past the bytes
    // it wrote; it goes back to where it stood.
    const BOOL back = ::SetFilePointerEx(Native(m_hFile), here, nullptr, FILE_BEGIN);
    return ok != FALSE && n == size && back != FALSE;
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
