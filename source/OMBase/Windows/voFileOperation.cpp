// The Windows side of the file operations: the C library's streams are opened by their UTF-16
// path, so that any name the file system holds can be opened.

#include "voFileOperationPlatform.h"

namespace vo
{
namespace FileOperation
{
namespace Platform
{
std::FILE* OpenStdioFile(const Path::String& path, const Path::String& mode)
{
    return _wfopen(path.c_str(), mode.c_str());
}
} // namespace Platform
} // namespace FileOperation
} // namespace vo
