#pragma once

#include "OMBaseExport.h"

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
// Path text given as a character pointer: UTF-8 on every build, and UTF-16 as well on Windows
// builds, whose callers keep their paths as wide text.
OMBASE_EXPORT CString ReadTextFile(const char* path);
// Opens the text file for reading into the (closed) stream, as vo::FileOperation::OpenTextStream.
OMBASE_EXPORT bool OpenTextStream(std::basic_ifstream<char>& stream, const char* path);
// Creates the directory and every missing level above it (vo::EnsureDirectoryExists).
OMBASE_EXPORT bool EnsureDirectoryExists(const char* path);
// Lists the files below the directory and appends them, in order, to the caller's list.
// Throws Boost's filesystem error when an entry of the tree cannot be read.
OMBASE_EXPORT bool ListDirectoryRecursive(const char* directory, std::vector<CString>& list);
// Removes the directory and everything below it; false when nothing was removed.
OMBASE_EXPORT bool RemoveDirectoryRecursive(const char* directory);
#ifdef _WIN32
OMBASE_EXPORT CString ReadTextFile(const wchar_t* path);
// The wide stream reads UTF-8 or UTF-16 text, as vo::FileOperation::OpenTextStream decides.
OMBASE_EXPORT bool OpenTextStream(std::basic_ifstream<wchar_t>& stream, const wchar_t* path);
OMBASE_EXPORT bool EnsureDirectoryExists(const wchar_t* path);
OMBASE_EXPORT bool ListDirectoryRecursive(const wchar_t* directory, std::vector<CString>& list);
OMBASE_EXPORT bool RemoveDirectoryRecursive(const wchar_t* directory);
#endif

// True when a trailing separator was added.
OMBASE_EXPORT bool FolderAddBackslash(CString& path);
// The text ending with exactly one of the platform's separators (vo::Path::AddTrailingSeparator).
OMBASE_EXPORT CString PathAddTrailingSeparator(const CString& path);
// Removes one final separator from the text, if there is one.
OMBASE_EXPORT void FolderRemoveBackslash(CString& path);
// The text without one final separator, if it had one.
OMBASE_EXPORT CString PathRemoveTrailingSeparator(const CString& path);
#ifdef _WIN32
// <shlwapi.h> maps these names to their W (or A) forms. Whichever order a source includes the
// headers in, the names declared here stay these functions, and the W and A forms forward to
// them.
#pragma push_macro("PathRemoveBackslash")
#pragma push_macro("PathAddBackslash")
#pragma push_macro("PathCombine")
#pragma push_macro("PathCanonicalize")
#undef PathRemoveBackslash
#undef PathAddBackslash
#undef PathCombine
#undef PathCanonicalize
#endif
// As PathRemoveTrailingSeparator.
OMBASE_EXPORT CString PathRemoveBackslash(const CString& path);
// Appends a backslash (on every platform) to a non-empty text not already ending with one.
OMBASE_EXPORT CString PathAddBackslash(CString& path);
// The two texts joined and canonicalised (vo::Path::Combine).
OMBASE_EXPORT CString PathCombine(const CString& a, const CString& b);
// The text in its lexical normal form (vo::Path::Canonicalize).
OMBASE_EXPORT CString PathCanonicalize(const CString& path);
#ifdef _WIN32
inline CString PathRemoveBackslashW(const CString& path)
{
    return PathRemoveBackslash(path);
}
inline CString PathRemoveBackslashA(const CString& path)
{
    return PathRemoveBackslash(path);
}
inline CString PathAddBackslashW(CString& path)
{
    return PathAddBackslash(path);
}
inline CString PathAddBackslashA(CString& path)
{
    return PathAddBackslash(path);
}
inline CString PathCombineW(const CString& a, const CString& b)
{
    return PathCombine(a, b);
}
inline CString PathCombineA(const CString& a, const CString& b)
{
    return PathCombine(a, b);
}
inline CString PathCanonicalizeW(const CString& path)
{
    return PathCanonicalize(path);
}
inline CString PathCanonicalizeA(const CString& path)
{
    return PathCanonicalize(path);
}
#pragma pop_macro("PathCanonicalize")
#pragma pop_macro("PathCombine")
#pragma pop_macro("PathAddBackslash")
#pragma pop_macro("PathRemoveBackslash")
#endif
// The path becomes relative to the base; unchanged when no relative path exists.
OMBASE_EXPORT void MakePathRelative(CString& path, const CString& base);
OMBASE_EXPORT CString GetFileName(const CString& path);      // the last element of the path
OMBASE_EXPORT CString GetFileExtension(const CString& path); // the extension, dot included
// The extension of a bare name, from its last dot (dot included); a name without a dot after
// its first character is wholly extension.
OMBASE_EXPORT vo::StringView GetFileExtension(vo::StringView name);
OMBASE_EXPORT CString GetFileNameNoExtension(const CString& path); // the file name without its extension
// The folder that holds the named file or folder.
OMBASE_EXPORT CString PathGetDirectory(const CString& path);
// The text with its extension replaced (vo::Path::ReplaceExtension).
OMBASE_EXPORT CString PathReplaceExtension(const CString& path, const CString& extension);
// True when the text holds a character that is illegal in a path.
OMBASE_EXPORT bool FilePathHasInvalidCharacters(const CString& path);
// True when the text holds a character that is illegal in a file name.
OMBASE_EXPORT bool FileNameHasInvalidCharacters(const CString& name);
// True when normalising changed the text.
OMBASE_EXPORT bool NormalizeFilePath(CString& path);
// Throws Boost's filesystem error when the permissions of an existing path cannot be changed.
OMBASE_EXPORT void RemoveReadOnlyFlag(const CString& path);
// Applies RemoveReadOnlyFlag to every file below the directory (not to the folders).
OMBASE_EXPORT void RemoveReadOnlyFlagRecursive(const CString& directory);
// 0 on any error.
OMBASE_EXPORT int64_t GetFileSize(const CString& path);
OMBASE_EXPORT bool IsTextFileInUnicode(const CString& path); // always false on POSIX builds
// True when the two files have the same content (vo::FileOperation::AreFilesIdentical).
OMBASE_EXPORT bool AreFileIdentical(const CString& a, const CString& b);
// The path exists and cannot be opened (or created) for writing.
OMBASE_EXPORT bool IsReadOnly(const CString& path);
OMBASE_EXPORT bool IsHidden(const CString& path); // vo::Path::IsHidden of the path
// Copies the tree below `source` to `destination` (vo::CopyFilesRecursive), the files `keep`
// accepts (all when it is empty), hidden items only with includeHidden.
OMBASE_EXPORT void CopyFilesRecursively(const CString& source, const CString& destination,
                                        const std::function<bool(const CString&)>& keep, bool includeHidden);
// The non-hidden files of the tree matching the pattern, its folders, and the directory text
// itself (also when it is not a directory).
OMBASE_EXPORT void GetFilesRecursive(const CString& directory, std::set<CString, NoCaseStringComp>& files,
                                     const CString& pattern);

// An open temporary file with its path, made by TouchTempFileName (owner-only on POSIX
// systems). It stays on disk when the object goes; DeleteFile removes it.
class OMBASE_EXPORT TemporaryFile
{
public:
    // Creates a temporary file with the extension "tmp" in the directory and opens it for reading
    // and writing; when no name could be made the path stays empty and the file closed.
    explicit TemporaryFile(const vo::Path& directory);
    // The extension is path text: UTF-8 on POSIX builds, UTF-16 on Windows builds (where a
    // narrow text converts to it as UTF-8).
    TemporaryFile(const vo::Path& directory, const vo::Path::String& extension);
    // The copy borrows the other object's file handle.
    TemporaryFile(const TemporaryFile& other);
    // Takes the other object's path, and its file handle as borrowed.
    TemporaryFile& operator=(const TemporaryFile& other);
    // Closes the file when this object owns it; the file stays on disk.
    ~TemporaryFile();

    // Closes the file (vo::File::Close).
    void Close();
    // Closes the file and removes it; false when there is no file to remove.
#ifdef _WIN32
    // <windows.h> maps DeleteFile to DeleteFileW (or DeleteFileA); see PathCombine above.
#pragma push_macro("DeleteFile")
#undef DeleteFile
    bool DeleteFile();
    bool DeleteFileW()
    {
        return DeleteFile();
    }
    bool DeleteFileA()
    {
        return DeleteFile();
    }
#pragma pop_macro("DeleteFile")
#else
    bool DeleteFile();
#endif
    // The native handle of the file.
    void* GetFileHandle() const
    {
        return m_file.GetFileHandle();
    }
    // The native handle of the file.
    operator void*() const
    {
        return m_file.GetFileHandle();
    }
    // A file that borrows the handle.
    operator vo::File() const
    {
        return vo::File(m_file.GetFileHandle());
    }
    // The file's path; empty when no name could be made.
    const vo::Path& GetPath() const
    {
        return m_path;
    }

private:
    vo::Path m_path;
    vo::File m_file;
};
} // namespace FileHelp
