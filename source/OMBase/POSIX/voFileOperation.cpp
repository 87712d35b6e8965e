// The POSIX side of the file operations: the C library's streams take the UTF-8 path as it is;
// a replacing file is written exclusively, flushed with fsync and renamed into place.

#include "voFileOperation.h"
#include "voFileOperationPlatform.h"
#include "voFsPath.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vo
{
namespace FileOperation
{
namespace Platform
{
namespace
{
const std::string& Native(const Path& path)
{
    return path.GetFsPath().native();
}

// Closes the descriptor and keeps the errno of an earlier failure; a failed close is a failure
// of its own (some file systems report a lost write only there).
bool CloseChecked(int fd, bool ok)
{
    const int saved = errno;
    if (::close(fd) != 0)
        return false;
    if (!ok)
        errno = saved;
    return ok;
}

bool SyncDescriptor(int fd)
{
#if defined(F_FULLFSYNC)
    // macOS: fsync leaves the data in the drive's cache; F_FULLFSYNC flushes it too. Some file
    // systems do not support it, and fsync is then the best there is.
    if (::fcntl(fd, F_FULLFSYNC) == 0)
        return true;
#endif
    while (::fsync(fd) != 0)
    {
        if (errno != EINTR)
            return false;
    }
    return true;
}
} // namespace

std::FILE* OpenStdioFile(const Path::String& path, const Path::String& mode)
{
    return std::fopen(path.c_str(), mode.c_str());
}

CreateNewResult WriteNewFile(const Path& path, const void* data, size_t size, unsigned mode)
{
    const std::string& text = Native(path);
    // O_EXCL refuses any item of the name, a symbolic link included; O_NOFOLLOW says the same
    // for systems that would otherwise follow a link to a missing file.
    const int fd = ::open(text.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode_t(mode));
    if (fd < 0)
        return errno == EEXIST ? CreateNewResult::Exists : CreateNewResult::Failed;
    const char* next = static_cast<const char*>(data);
    size_t left = size;
    bool ok = true;
    while (ok && left > 0)
    {
        const ssize_t done = ::write(fd, next, left);
        if (done > 0)
        {
            next += done;
            left -= size_t(done);
        }
        else if (done == 0)
        {
            errno = ENOSPC;
            ok = false;
        }
        else if (errno != EINTR)
        {
            ok = false;
        }
    }
    ok = CloseChecked(fd, ok);
    if (!ok)
    {
        // The name was free and the file is ours: nothing half-written stays behind.
        const int saved = errno;
        ::unlink(text.c_str());
        errno = saved;
        return CreateNewResult::Failed;
    }
    return CreateNewResult::Created;
}

bool FinishReplacement(const Path& temporary, const Path& target)
{
    const int fd = ::open(Native(temporary).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat own;
    bool ok = ::fstat(fd, &own) == 0;
    if (ok && !S_ISREG(own.st_mode))
    {
        errno = EINVAL;
        ok = false;
    }
    // The replaced file's permission bits stay with its name; a new name keeps the temporary
    // file's own. The change goes through the descriptor, so it reaches the file that is synced.
    struct stat replaced;
    if (ok && ::stat(Native(target).c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode) &&
        (own.st_mode & 07777) != (replaced.st_mode & 0777))
        ok = ::fchmod(fd, replaced.st_mode & 0777) == 0;
    ok = ok && SyncDescriptor(fd);
    return CloseChecked(fd, ok);
}

bool RenameReplacing(const Path& from, const Path& to)
{
    return ::rename(Native(from).c_str(), Native(to).c_str()) == 0;
}

bool SyncParentFolder(const Path& item)
{
    std::string folder = item.GetFsPath().parent_path().native();
    if (folder.empty())
        folder = ".";
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = SyncDescriptor(fd);
    // Some file systems cannot flush a folder and say so; their entries are as safe as they get.
    if (!ok && (errno == EINVAL || errno == ENOTSUP || errno == EROFS))
        ok = true;
    return CloseChecked(fd, ok);
}

std::FILE* OpenRegularStdioFile(const Path::String& path)
{
    // Without O_NONBLOCK, opening a FIFO for reading waits until a writer turns up.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st;
    int error = 0;
    if (::fstat(fd, &st) != 0)
        error = errno;
    else if (!S_ISREG(st.st_mode))
        error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    else
    {
        // Reads of the stream block as those of any stream do.
        const int status = ::fcntl(fd, F_GETFL);
        if (status == -1 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1)
            error = errno;
    }
    std::FILE* file = error == 0 ? ::fdopen(fd, "rb") : nullptr;
    if (!file)
    {
        if (error == 0)
            error = errno;
        ::close(fd);
        errno = error;
    }
    return file;
}
} // namespace Platform

void* ConvertFILEToHandle(FILE* file)
{
    return file;
}
} // namespace FileOperation
} // namespace vo
