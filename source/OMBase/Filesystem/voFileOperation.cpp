#include "voFileOperation.h"

#include "voFileOperationPlatform.h"

namespace vo
{
namespace FileOperation
{
FILE* OpenFile(const Path::String& fileName, const Path::String& mode)
{
    // A name or mode with an embedded NUL would be cut short by the system.
    if (fileName.empty() || mode.empty() || fileName.find('\0') != Path::String::npos ||
        mode.find('\0') != Path::String::npos)
        return nullptr;
    return Platform::OpenStdioFile(fileName, mode);
}

FILE* OpenRegularFile(const Path::String& fileName)
{
    if (fileName.empty() || fileName.find('\0') != Path::String::npos)
        return nullptr;
    return Platform::OpenRegularStdioFile(fileName);
}

bool WithOpenFile(FILE** file, const Path::String& fileName, const Path::String& mode)
{
    if (!file)
        return false;
    *file = OpenFile(fileName, mode);
    return *file != nullptr;
}

bool CommitReplacement(const Path& temporary, const Path& target)
{
    const Path::String& from = temporary.GetFullPath();
    const Path::String& to = target.GetFullPath();
    if (from.empty() || to.empty() || from.find('\0') != Path::String::npos ||
        to.find('\0') != Path::String::npos)
        return false;
    // The data and the new file's bits reach the disk before the rename makes the file visible
    // under the target's name; the folder's entry follows the rename.
    return Platform::FinishReplacement(temporary, target) && Platform::RenameReplacing(temporary, target) &&
           Platform::SyncParentFolder(target);
}

} // namespace FileOperation
} // namespace vo
