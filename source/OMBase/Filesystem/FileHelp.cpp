/*
 * Wraps vo::Path, vo::FileOperation and the recursive directory helpers behind functions that take
 * path text as a CString or a character pointer. Each call builds a temporary Path and returns its
 * text. The in-place forms compare the new text with the old so they can report a change.
 * TemporaryFile pairs a generated path with a vo::File opened on it. Copies of it borrow that
 * handle, and DeleteFile closes before removing.
 */
#include "FileHelp.h"

#include "voFileOperation.h"
#include "voRecursiveOperations.h"

using vo::Path;

namespace FileHelp
{
CString ReadTextFile(const char* path)
{
    return vo::FileOperation::ReadTextFile(Path(path));
}

bool OpenTextStream(std::basic_ifstream<char>& stream, const char* path)
{
    return vo::FileOperation::OpenTextStream(stream, Path(path));
}

bool EnsureDirectoryExists(const char* path)
{
    return vo::EnsureDirectoryExists(CString(path));
}

namespace
{
// The character-pointer forms on every text type: a Path and a CString take either.
template <typename Char>
bool ListDirectoryRecursiveOf(const Char* directory, std::vector<CString>& list)
{
    // Results go into a fresh vector and are then appended, so whatever the caller's list already
    // holds stays ahead of them.
    std::vector<CString> found;
    bool result = vo::ListDirectoryRecursive(CString(directory), found);
    // The entries are appended even when the listing returned false, so a partial listing still
    // reaches the caller.
    list.insert(list.end(), found.begin(), found.end());
    return result;
}
} // namespace

bool ListDirectoryRecursive(const char* directory, std::vector<CString>& list)
{
    return ListDirectoryRecursiveOf(directory, list);
}

bool RemoveDirectoryRecursive(const char* directory)
{
    return Path(directory).Remove(true);
}

#ifdef _WIN32
CString ReadTextFile(const wchar_t* path)
{
    return vo::FileOperation::ReadTextFile(Path(path));
}

bool OpenTextStream(std::basic_ifstream<wchar_t>& stream, const wchar_t* path)
{
    return vo::FileOperation::OpenTextStream(stream, Path(path));
}

bool EnsureDirectoryExists(const wchar_t* path)
{
    return vo::EnsureDirectoryExists(CString(path));
}

bool ListDirectoryRecursive(const wchar_t* directory, std::vector<CString>& list)
{
    return ListDirectoryRecursiveOf(directory, list);
}

bool RemoveDirectoryRecursive(const wchar_t* directory)
{
    return Path(directory).Remove(true);
}
#endif

bool FolderAddBackslash(CString& path)
{
    CString changed = Path(path).AddTrailingSeparator().GetFullPath();
    // The comparison must come before the assignment; afterwards the two would always be equal and
    // the result always false.
    bool differs = changed != path;
    path = changed;
    return differs;
}

CString PathAddTrailingSeparator(const CString& path)
{
    return Path(path).AddTrailingSeparator().GetFullPath();
}

void FolderRemoveBackslash(CString& path)
{
    path = Path(path).RemoveTrailingSeparator().GetFullPath();
}

CString PathRemoveTrailingSeparator(const CString& path)
{
    return Path(path).RemoveTrailingSeparator().GetFullPath();
}

CString PathRemoveBackslash(const CString& path)
{
    return PathRemoveTrailingSeparator(path);
}

CString PathAddBackslash(CString& path)
{
    // Unlike PathAddTrailingSeparator, this appends a literal backslash on every platform and
    // changes the argument as well as returning it: "dir" becomes "dir\", while "" stays "".
    if (!path.empty() && path.back() != '\\')
        path += '\\';
    return path;
}

CString PathCombine(const CString& a, const CString& b)
{
    return Path::Combine({a, b}).GetFullPath();
}

CString PathCanonicalize(const CString& path)
{
    return Path(path).Canonicalize().GetFullPath();
}

void MakePathRelative(CString& path, const CString& base)
{
    path = Path(path).MakePathRelative(Path(base)).GetFullPath();
}

CString GetFileName(const CString& path)
{
    return Path(path).GetFileName();
}

CString GetFileExtension(const CString& path)
{
    return Path(path).GetFileExtension();
}

vo::StringView GetFileExtension(vo::StringView name)
{
    // Scans backwards but never examines index 0, so a leading dot does not start an extension.
    // "a.txt" stops at index 1 and gives ".txt", while ".bashrc" and "ab" come back whole.
    for (const vo::StringView::Char* p = name.last; p - name.first >= 2;)
    {
        --p;
        if (*p == '.')
            return vo::StringView(p, name.last);
    }
    return name;
}

CString GetFileNameNoExtension(const CString& path)
{
    return Path(path).GetStem();
}

CString PathGetDirectory(const CString& path)
{
    Path p(path);
    // An existing directory yields its parent; any other text goes through GetFileDirectory.
    if (p.IsDirectory())
        return p.GetParent();
    return p.GetFileDirectory(false);
}

CString PathReplaceExtension(const CString& path, const CString& extension)
{
    return Path(path).ReplaceExtension(extension).GetFullPath();
}

bool FilePathHasInvalidCharacters(const CString& path)
{
    return vo::FilePathHasInvalidCharacters(path);
}

bool FileNameHasInvalidCharacters(const CString& name)
{
    return vo::FileNameHasInvalidCharacters(name);
}

bool NormalizeFilePath(CString& path)
{
    CString normalized = Path(path).NormalizeFilePath().GetFullPath();
    // As in FolderAddBackslash, compare before overwriting.
    bool changed = normalized != path;
    path = normalized;
    return changed;
}

void RemoveReadOnlyFlag(const CString& path)
{
    Path(path).RemoveReadOnlyStatus();
}

void RemoveReadOnlyFlagRecursive(const CString& directory)
{
    std::vector<CString> files;
    // The listing's result is not checked, so every entry it gathered is processed either way.
    vo::ListDirectoryRecursive(directory, files);
    for (const CString& file : files)
        Path(file).RemoveReadOnlyStatus();
}

int64_t GetFileSize(const CString& path)
{
    return int64_t(Path(path).GetFileSize());
}

bool IsTextFileInUnicode(const CString&)
{
    return false;
}

bool AreFileIdentical(const CString& a, const CString& b)
{
    return vo::FileOperation::AreFilesIdentical(Path(a), Path(b));
}

bool IsReadOnly(const CString& path)
{
    Path p(path);
    // A path that does not exist reports false rather than not writable.
    return p.Exists() && !vo::FileOperation::IsWritable(p);
}

bool IsHidden(const CString& path)
{
    return Path(path).IsHidden();
}

void CopyFilesRecursively(const CString& source, const CString& destination,
                          const std::function<bool(const CString&)>& keep, bool includeHidden)
{
    vo::CopyFilesRecursive(source, destination, keep, includeHidden);
}

void GetFilesRecursive(const CString& directory, std::set<CString, NoCaseStringComp>& files,
                       const CString& pattern)
{
    // Found names are gathered in a case-sensitive set and merged into the caller's
    // case-insensitive one. There, names differing only in case keep whichever entry was inserted
    // first.
    std::set<CString> found;
    vo::GetFilesRecursive(directory, found, pattern, false);
    files.insert(found.begin(), found.end());
    // The directory text itself is always added, last.
    files.insert(directory);
}

TemporaryFile::TemporaryFile(const vo::Path& directory)
{
    // The file is opened only when TouchTempFileName returns non-zero. Flags 0 leave out
    // kFileDeleteOnClose, so closing keeps the file on disk.
    if (vo::FileOperation::TouchTempFileName(directory, m_path) != 0)
        m_file.Open(m_path, OmOpenReadWrite, 0);
}

TemporaryFile::TemporaryFile(const vo::Path& directory, const vo::Path::String& extension)
{
    if (vo::FileOperation::TouchTempFileName(directory, extension, m_path) != 0)
        m_file.Open(m_path, OmOpenReadWrite, 0);
}

// Copying m_file uses File's copy constructor, which borrows, so a copy never closes the handle.
TemporaryFile::TemporaryFile(const TemporaryFile& other) : m_path(other.m_path), m_file(other.m_file) {}

TemporaryFile& TemporaryFile::operator=(const TemporaryFile& other)
{
    if (this != &other)
    {
        m_path = other.m_path;
        // File's copy assignment first closes any handle this object owned, then borrows the
        // other's.
        m_file = other.m_file;
    }
    return *this;
}

TemporaryFile::~TemporaryFile() = default;

void TemporaryFile::Close()
{
    m_file.Close();
}

bool TemporaryFile::DeleteFile()
{
    // A copy only borrows the handle, so this Close does nothing for it, and only the removal
    // below takes effect.
    m_file.Close();
    // The path is empty when the constructor could not make a name.
    if (m_path.IsEmpty())
        return false;
    return m_path.Remove(false);
}
} // namespace FileHelp
