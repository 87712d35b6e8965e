#include "voFileBase.h"

#include "voFsPath.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace vo
{
namespace
{
std::string AbsoluteText(const std::string& text)
{
    if (!text.empty() && text[0] == '/')
        return text;
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof(cwd)))
        return text;
    std::string result(cwd);
    if (result.empty() || result.back() != '/')
        result += '/';
    return result + text;
}
} // namespace

OMRESULT File::OpenHandle(const Path& path, OmOpenMode mode, uint32_t flags)
{
    const std::string& text = path.GetFsPath().native();
    int oflags = 0;
    const char* fmode = nullptr;
    switch (mode)
    {
    case OmOpenRead:
        oflags = O_RDONLY;
        fmode = "r";
        break;
    case OmOpenWrite:
        oflags = O_WRONLY | O_CREAT | O_APPEND;
        fmode = "a";
        break;
    case OmOpenOverwrite:
        // Not O_TRUNC: the content belongs to whoever holds the lock until we have it.
        oflags = O_WRONLY | O_CREAT;
        fmode = "w";
        break;
    case OmOpenReadWrite:
        oflags = O_RDWR | O_CREAT | O_APPEND;
        fmode = "a+";
        break;
    default:
        return OmResultInvalidParameter;
    }

    // Reading opens without blocking: opening a FIFO for reading would otherwise wait until a
    // writer turns up, for ever if none does. The flag is cleared again below, so reads block
    // as they always did.
    if (mode == OmOpenRead)
        oflags |= O_NONBLOCK;
    int fd = ::open(text.c_str(), oflags | O_CLOEXEC, 0666);
    if (fd < 0)
        return (errno == ENOENT || errno == EACCES) ? OmResultFileNotFound : OmResultFailure;
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))
    {
        ::close(fd);
        errno = EISDIR;
        return OmResultFailure;
    }
    if ((flags & kFileRegularOnly) && !S_ISREG(st.st_mode))
    {
        ::close(fd);
        errno = EINVAL;
        return OmResultFailure;
    }
    if (oflags & O_NONBLOCK)
    {
        const int status = ::fcntl(fd, F_GETFL);
        if (status == -1 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1)
        {
            int saved = errno;
            ::close(fd);
            errno = saved;
            return OmResultFailure;
        }
    }
    if (mode != OmOpenRead)
    {
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        {
            int saved = errno;
            ::close(fd);
            errno = saved;
            return OmResultFailure;
        }
        if (mode == OmOpenOverwrite && ::ftruncate(fd, 0) != 0)
        {
            int saved = errno;
            ::close(fd);
            errno = saved;
            return OmResultFailure;
        }
    }
    FILE* f = ::fdopen(fd, fmode);
    if (!f)
    {
        int saved = errno;
        ::close(fd);
        errno = saved;
        return OmResultFailure;
    }
    m_hFile = f;
    m_path.clear();
    if (flags & kFileDeleteOnClose)
        m_path = AbsoluteText(text);
    return OmResultSuccess;
}

bool File::CloseHandle(bool& gone)
{
    FILE* f = m_hFile;
    int fd = ::fileno(f);
    // Everything buffered reaches the file while the lock is still held.
    bool ok = ::fflush(f) == 0;
    if ((m_flags & kFileDeleteOnClose) && !m_path.empty())
    {
        // Remove the file only while the remembered path still names this very file.
        struct stat mine, named;
        if (::fstat(fd, &mine) == 0 && ::stat(m_path.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
            mine.st_ino == named.st_ino && !S_ISDIR(named.st_mode))
        {
            ::unlink(m_path.c_str());
        }
    }
    ::flock(fd, LOCK_UN);
    // The stream is gone whatever fclose says.
    ok = (::fclose(f) == 0) && ok;
    gone = true;
    return ok;
}

bool File::PrepareRead() const
{
    // A stream must be flushed before it reads after writing.
    if (m_lastOp == OpWrite && ::fflush(m_hFile) != 0)
        return false;
    m_lastOp = OpRead;
    return true;
}

bool File::PrepareWrite() const
{
    // A stream must be repositioned before it writes after reading.
    if (m_lastOp == OpRead)
        ::fseeko(m_hFile, 0, SEEK_CUR);
    m_lastOp = OpWrite;
    return true;
}

bool File::Flush() const
{
    if (m_lastOp == OpWrite)
        return ::fflush(m_hFile) == 0;
    return true;
}

bool File::Read(void* buffer, uint32_t size, uint32_t& done) const
{
    done = 0;
    if (!m_hFile || (size && !buffer))
        return false;
    if (!PrepareRead())
        return false;
    size_t n = ::fread(buffer, 1, size, m_hFile);
    done = static_cast<uint32_t>(n);
    if (n < size && ::ferror(m_hFile))
    {
        ::clearerr(m_hFile);
        return false;
    }
    return true;
}

bool File::Write(const void* data, uint32_t size, uint32_t& done) const
{
    done = 0;
    if (!m_hFile || (size && !data))
        return false;
    PrepareWrite();
    size_t n = ::fwrite(data, 1, size, m_hFile);
    done = static_cast<uint32_t>(n);
    if (n < size)
    {
        ::clearerr(m_hFile);
        return false;
    }
    return true;
}

bool File::WriteAt(uint64_t position, const void* data, uint32_t size) const
{
    if (!m_hFile || (size && !data) || position > uint64_t(INT64_MAX) - size)
        return false;
    // The stream's buffered bytes go out first, so that none of them lands later on top of
    // this write; read-ahead is dropped, since it may hold the bytes about to change.
    if (::fflush(m_hFile) != 0)
        return false;
    m_lastOp = OpNone;
    const int fd = ::fileno(m_hFile);
    // With O_APPEND the system puts a positioned write at the end of the file.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags == -1 || (flags & O_APPEND) != 0)
        return false;
    const uint8_t* from = static_cast<const uint8_t*>(data);
    uint32_t done = 0;
    while (done < size)
    {
        const ssize_t n = ::pwrite(fd, from + done, size - done, static_cast<off_t>(position + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<uint32_t>(n);
    }
    return true;
}

bool File::IsAppendOnly() const
{
    if (!IsOpen())
        return false;
    const int flags = ::fcntl(::fileno(m_hFile), F_GETFL);
    return flags != -1 && (flags & O_APPEND) != 0;
}

bool File::ReadAt(uint64_t position, void* buffer, uint32_t size, uint32_t& done) const
{
    done = 0;
    if (!IsOpen() || (size && !buffer) || position > uint64_t(INT64_MAX) - size)
        return false;
    // Bytes still in the stream's write buffer are part of the file for the reader.
    if (::fflush(m_hFile) != 0)
        return false;
    const int fd = ::fileno(m_hFile);
    uint8_t* to = static_cast<uint8_t*>(buffer);
    while (done < size)
    {
        const ssize_t n = ::pread(fd, to + done, size - done, static_cast<off_t>(position + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        done += static_cast<uint32_t>(n);
    }
    return true;
}

bool File::SystemCopyRange(const File& source, uint64_t from, uint32_t bytes, uint32_t& copied,
                           bool& handled) const
{
    copied = 0;
    handled = false;
    // The system cannot append a copied range: such a target takes the bytes through memory.
    if (IsAppendOnly())
        return false;
    // Both streams hand what they buffer to the system first, so that the copy reads what was
    // written and lands behind what was written; seeking the target does that for the target.
    if (::fflush(source.m_hFile) != 0)
        return false;
    const int64_t start = SetFilePointer(0, FilePointerCurrent);
    if (start < 0)
        return false;
    const int in = ::fileno(source.m_hFile);
    const int out = ::fileno(m_hFile);
    loff_t inOffset = static_cast<loff_t>(from);
    loff_t outOffset = static_cast<loff_t>(start);
    bool ok = true;
    while (copied < bytes)
    {
        const ssize_t n = ::copy_file_range(in, &inOffset, out, &outOffset, bytes - copied, 0);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            // Files on different file systems, a system without the call, a range of one file
            // that overlaps itself, a special file: the copy goes through memory instead.
            if (copied == 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
                                errno == EBADF || errno == EPERM))
                return false;
            ok = false;
            break;
        }
        if (n == 0)
            break;
        copied += static_cast<uint32_t>(n);
    }
    handled = true;
    // The target stands after what was copied, even when the copy failed half-way.
    const int saved = errno;
    if (SetFilePointer(outOffset, FilePointerBegin) != outOffset)
        return false;
    errno = saved;
    return ok;
}

std::shared_ptr<const void> File::MapSystemRange(uint64_t offset, uint64_t length) const
{
    // A mapping starts at a page boundary; the range starts inside the first page.
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page <= 0 || !Flush())
        return nullptr;
    const uint64_t start = offset - offset % static_cast<uint64_t>(page);
    const uint64_t lead = offset - start;
    if (length > SIZE_MAX - lead)
        return nullptr;
    const size_t mapped = static_cast<size_t>(length + lead);
    void* base = ::mmap(nullptr, mapped, PROT_READ, MAP_SHARED, ::fileno(m_hFile), static_cast<off_t>(start));
    if (base == MAP_FAILED)
        return nullptr;
    std::shared_ptr<void> whole(base, [mapped](void* address) { ::munmap(address, mapped); });
    return std::shared_ptr<const void>(whole, static_cast<const uint8_t*>(base) + lead);
}

uint64_t File::GetFileSize() const
{
    struct stat st;
    if (!m_hFile || !Flush() || ::fstat(::fileno(m_hFile), &st) != 0)
        return UINT64_MAX;
    return static_cast<uint64_t>(st.st_size);
}

int64_t File::SetFilePointer(int64_t distance, FilePointerPosition origin) const
{
    if (!m_hFile)
        return -1;
    int whence = origin == FilePointerCurrent ? SEEK_CUR : origin == FilePointerEnd ? SEEK_END : SEEK_SET;
    if (::fseeko(m_hFile, static_cast<off_t>(distance), whence) != 0)
        return -1;
    m_lastOp = OpNone;
    return static_cast<int64_t>(::ftello(m_hFile));
}

bool File::SetEndOfFile() const
{
    if (!m_hFile || ::fflush(m_hFile) != 0)
        return false;
    off_t pos = ::ftello(m_hFile);
    if (pos < 0)
        return false;
    return ::ftruncate(::fileno(m_hFile), pos) == 0;
}

int64_t File::GetLastWriteTime() const
{
    struct stat st;
    if (!m_hFile || !Flush() || ::fstat(::fileno(m_hFile), &st) != 0)
        return -1;
    return static_cast<int64_t>(st.st_mtime);
}

bool File::SetLastWriteTime(int64_t seconds) const
{
    // Buffered bytes written later would move the time again.
    struct stat st;
    if (!m_hFile || !Flush() || ::fstat(::fileno(m_hFile), &st) != 0)
        return false;
    struct timeval times[2];
    times[0].tv_sec = st.st_atime;
    times[0].tv_usec = 0;
    times[1].tv_sec = static_cast<time_t>(seconds);
    times[1].tv_usec = 0;
    return ::futimes(::fileno(m_hFile), times) == 0;
}

FileError File::GetLastError()
{
    switch (errno)
    {
    case ENOSPC:
    case EDQUOT:
    case ENOMEM:
        return FileErrorDiskFull;
    case EFBIG:
        return FileErrorFileTooLarge;
    default:
        return FileErrorNone;
    }
}
} // namespace vo
