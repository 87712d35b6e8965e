#pragma once

#include "OMBaseExport.h"

// Listing, filtering, copying and removing whole directory trees.
//
// The tree walks do not follow symbolic links to directories. Where noted, an entry that
// cannot be read during a walk (a folder without permission, an entry that vanished) raises
// boost::filesystem::filesystem_error to the caller.

#include "voPath.h"
#include "voStringView.h"

#include <functional>
#include <map>
#include <set>
#include <vector>

namespace vo
{
using PathText = Path::String;                             // path text of the library's characters
using KeepFilter = std::function<bool(const PathText&)>;   // true to keep the path given
using NameFilter = std::function<bool(const StringView&)>; // true to keep the name given

// Appends every entry below the directory that is not a directory (links followed), each
// normalised. False when the directory's status cannot be read or it does not exist.
// Throws when an entry of the tree cannot be read.
OMBASE_EXPORT bool ListDirectoryRecursive(const PathText& directory, std::vector<PathText>& list);

// Adds to `files` the directory itself, every folder below it and every file whose name
// matches the pattern. Hidden entries are considered in the top directory only, when asked.
// False when the directory does not exist. Symbolic links to folders are not entered.
OMBASE_EXPORT bool GetFilesRecursive(const PathText& directory, std::set<PathText>& files,
                                     const PathText& pattern, bool includeHidden);

// Reports every file below the directory whose bare name the filter accepts, with its
// information; every subfolder is finished before the files of its parent, and folders
// whose names begin with "." are not entered. An empty callback or filter throws
// std::bad_function_call when first needed.
OMBASE_EXPORT void GetFilesInfo(const PathText& directory,
                                const std::function<void(const PathText&, const FileInfo&)>& callback,
                                const NameFilter& filter);
// The same into a map keyed by path.
OMBASE_EXPORT void GetFilesInfo(const PathText& directory, std::map<PathText, FileInfo>& files,
                                const NameFilter& filter);
// The same for the files whose extension (dot included) equals `extension` exactly.
OMBASE_EXPORT void GetFilesInfo(const PathText& directory, std::map<PathText, FileInfo>& files,
                                const PathText& extension);

// Removes the files (not folders) of the directory matching the pattern, stopping at the
// first failure. True when nothing failed; false when the directory does not exist.
OMBASE_EXPORT bool RemoveFiles(const Path& directory, const PathText& pattern, bool includeHidden);

// Removes the tree, leaving alone the entries the keep filter rejects (an empty filter
// keeps everything). False when the directory does not exist or the filter rejects it.
// Throws when an entry cannot be read or a folder cannot be removed.
OMBASE_EXPORT bool RemoveDirectoryRecursive(const PathText& directory, const KeepFilter& keep = KeepFilter());

// Copies every file of the source tree below the destination, creating folders as needed.
// Existing target files are not replaced and count as failures. Throws when an entry of
// the source tree cannot be read.
OMBASE_EXPORT bool CopyFilesRecursive(const PathText& source, const PathText& destination,
                                      const KeepFilter& keep, bool includeHidden);

// True when the whole path text matches the ECMAScript expression; false for an invalid one.
OMBASE_EXPORT bool RegexPathFilter(const PathText& path, const PathText& expression);

namespace PathFilter
{
// The expression of the degenerate roots: texts made only of dots and separators, and bare
// drive roots.
OMBASE_EXPORT extern const char* const kBasicExpression;
// False for the degenerate roots (".", "..", "../..", "/", "C:", "C:\"), true for every real path.
OMBASE_EXPORT bool Basic(const PathText& path);
} // namespace PathFilter
} // namespace vo
