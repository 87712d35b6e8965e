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

} // namespace FileOperation
} // namespace vo
