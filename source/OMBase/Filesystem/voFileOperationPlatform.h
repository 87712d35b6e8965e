#pragma once

// The system calls behind the file operations that vo::File does not cover.

namespace vo
{
namespace FileOperation
{
namespace Platform
{
enum class CreateNewResult
{
    Created,
    Exists, // an item of that name is already there
    Failed  // any other failure
};

// Creates an empty file at the path, only if no item of that name exists; the test and the
// creation are one step, so a name taken meanwhile by another thread or process gives Exists.
#ifdef _WIN32
CreateNewResult CreateNewFile(const wchar_t* path);
#else
CreateNewResult CreateNewFile(const char* path);
#endif
} // namespace Platform
} // namespace FileOperation
} // namespace vo
