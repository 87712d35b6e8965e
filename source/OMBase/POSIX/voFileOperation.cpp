// The POSIX side of the file operations: the C library's streams take the UTF-8 path as it is.

#include "voFileOperation.h"
#include "voFileOperationPlatform.h"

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
std::FILE* OpenStdioFile(const Path::String& path, const Path::String& mode)
{
    return std::fopen(path.c_str(), mode.c_str());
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
