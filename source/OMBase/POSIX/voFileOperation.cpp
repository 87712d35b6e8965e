// The POSIX side of the file operations: the C library's streams take the UTF-8 path as it is.

#include "voFileOperation.h"
#include "voFileOperationPlatform.h"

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
} // namespace Platform

void* ConvertFILEToHandle(FILE* file)
{
    return file;
}
} // namespace FileOperation
} // namespace vo
