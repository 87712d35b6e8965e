// The POSIX side of the file operations: exclusive creation of a new file.

#include "voFileOperationPlatform.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace vo
{
namespace FileOperation
{
namespace Platform
{
CreateNewResult CreateNewFile(const Path::String::value_type* path)
{
    // Only the owner may read or write it: temporary files often live in folders that other
    // users share, and they hold whatever the caller writes into them.
    int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
    {
        ::close(fd);
        return CreateNewResult::Created;
    }
    return errno == EEXIST ? CreateNewResult::Exists : CreateNewResult::Failed;
}
} // namespace Platform
} // namespace FileOperation
} // namespace vo
