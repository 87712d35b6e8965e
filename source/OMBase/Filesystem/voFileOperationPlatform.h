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
// On POSIX systems the file is readable and writable by its owner only (mode 0600).
CreateNewResult CreateNewFile(const Path::String::value_type* path);

// Creates a file at the path only if no item of that name exists (a symbolic link counts as one
// and is never followed), with the permission bits of mode less the process's mask, and writes
// the bytes into it through the descriptor it created. Exists when the name is taken; Failed
// for any other failure, including a failed write or close, after which the new file is removed
// again. The data is not yet flushed to the disk: CommitReplacement does that.
CreateNewResult WriteNewFile(const Path& path, const void* data, size_t size, unsigned mode);

// The steps of CommitReplacement. Each returns false with the system's error kept.
// Flushes the temporary file's data to the disk and checks its close; when the target is an
// existing file, first gives the temporary file the target's permission bits. Refuses a
// temporary name that is a symbolic link or not a regular file.
bool FinishReplacement(const Path& temporary, const Path& target);
// Renames from over to, replacing an existing file.
bool RenameReplacing(const Path& from, const Path& to);
// Flushes the entries of the folder that holds the item to the disk. True where the file system
// cannot flush a folder.
bool SyncParentFolder(const Path& item);

// Opens the file as the C library's fopen does, with its modes ("r", "wb", "a+", ...); null
// on failure.
std::FILE* OpenStdioFile(const Path::String& path, const Path::String& mode);

// Opens the file for reading with mode "rb" when it is a regular file, without waiting for the
// writer of a FIFO; null otherwise. The type is checked on the opened file.
std::FILE* OpenRegularStdioFile(const Path::String& path);
} // namespace Platform
} // namespace FileOperation
} // namespace vo
