#pragma once

// The system calls behind the file operations that vo::File does not cover.

#include "voPath.h"

#include <cstdio>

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
CreateNewResult CreateNewFile(const Path::String::value_type* path);

// Opens the file as the C library's fopen does, with its modes ("r", "wb", "a+", ...); null
// on failure.
std::FILE* OpenStdioFile(const Path::String& path, const Path::String& mode);

// Opens the file for reading with mode "rb" when it is a regular file, without waiting for the
// writer of a FIFO; null otherwise. The type is checked on the opened file.
std::FILE* OpenRegularStdioFile(const Path::String& path);
} // namespace Platform
} // namespace FileOperation
} // namespace vo
