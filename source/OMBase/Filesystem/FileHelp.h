#pragma once

// Path operations on CString path text, for callers that keep paths as text.

#include "CStdStr.h"
#include "NoCaseStringComp.h"
#include "voFileBase.h"
#include "voPath.h"
#include "voStringView.h"

#include <cstdint>
#include <fstream>
#include <functional>
#include <set>
#include <vector>

namespace FileHelp
{
CString ReadTextFile(const char* path);
bool OpenTextStream(std::basic_ifstream<char>& stream, const char* path);
bool EnsureDirectoryExists(const char* path);
// Lists the files below the directory and appends them, in order, to the caller's list.
// Throws Boost's filesystem error when an entry of the tree cannot be read.
bool ListDirectoryRecursive(const char* directory, std::vector<CString>& list);
bool RemoveDirectoryRecursive(const char* directory);

// True when a trailing separator was added.
bool FolderAddBackslash(CString& path);
CString PathAddTrailingSeparator(const CString& path);
void FolderRemoveBackslash(CString& path);
CString PathRemoveTrailingSeparator(const CString& path);
CString PathRemoveBackslash(const CString& path);
// Appends a backslash (on every platform) to a non-empty text not already ending with one.
CString PathAddBackslash(CString& path);
CString PathCombine(const CString& a, const CString& b);
CString PathCanonicalize(const CString& path);
// The path becomes relative to the base; unchanged when no relative path exists.
void MakePathRelative(CString& path, const CString& base);
CString GetFileName(const CString& path);
CString GetFileExtension(const CString& path);
// The extension of a bare name, from its last dot (dot included); a name without a dot after
// its first character is wholly extension.
vo::StringView GetFileExtension(vo::StringView name);
CString GetFileNameNoExtension(const CString& path);
// The folder that holds the named file or folder.
CString PathGetDirectory(const CString& path);
CString PathReplaceExtension(const CString& path, const CString& extension);
bool FilePathHasInvalidCharacters(const CString& path);
bool FileNameHasInvalidCharacters(const CString& name);
// True when normalising changed the text.
bool NormalizeFilePath(CString& path);
// Throws Boost's filesystem error when the permissions of an existing path cannot be changed.
void RemoveReadOnlyFlag(const CString& path);
// Applies RemoveReadOnlyFlag to every file below the directory (not to the folders).
void RemoveReadOnlyFlagRecursive(const CString& directory);
// 0 on any error.
int64_t GetFileSize(const CString& path);
bool IsTextFileInUnicode(const CString& path);
bool AreFileIdentical(const CString& a, const CString& b);
// The path exists and cannot be opened (or created) for writing.
bool IsReadOnly(const CString& path);
bool IsHidden(const CString& path);
void CopyFilesRecursively(const CString& source, const CString& destination,
                          const std::function<bool(const CString&)>& keep, bool includeHidden);
// The non-hidden files of the tree matching the pattern, its folders, and the directory text
// itself (also when it is not a directory).
void GetFilesRecursive(const CString& directory, std::set<CString, NoCaseStringComp>& files,
                       const CString& pattern);

// An open temporary file with its path. It stays on disk when the object goes; DeleteFile
// removes it.
class TemporaryFile
{
public:
    explicit TemporaryFile(const vo::Path& directory);
    TemporaryFile(const vo::Path& directory, const CStdStr<char>& extension);
    // The copy borrows the other object's file handle.
    TemporaryFile(const TemporaryFile& other);
    TemporaryFile& operator=(const TemporaryFile& other);
    ~TemporaryFile();

    void Close();
    // Closes the file and removes it; false when there is no file to remove.
    bool DeleteFile();
    void* GetFileHandle() const { return m_file.GetFileHandle(); }
    operator void*() const { return m_file.GetFileHandle(); }
    operator vo::File() const { return vo::File(m_file.GetFileHandle()); }
    const vo::Path& GetPath() const { return m_path; }

private:
    vo::Path m_path;
    vo::File m_file;
};
} // namespace FileHelp
