#pragma once

#include "OMBaseExport.h"

// vo::Path: the library's path value. The text is held in a Boost.Filesystem path and is
// stored exactly as supplied; normalisation only happens when asked for or as part of
// concatenation. The filesystem side (existence, copy, remove, ...) is implemented in
// voPathOperations.cpp and the well-known folders of the process in the platform files.

#include "CStdStr.h"
#include "IProgress.h"

#include <cstdint>
#include <initializer_list>
#include <string>

namespace vo
{
// The storage of a path. Defined in voFsPath.h; users of vo::Path do not need Boost.
class FsPath;

class OMBASE_EXPORT Path
{
public:
    // The text of a path is the library's text: UTF-16 on Windows builds, UTF-8 on POSIX builds.
    using String = CStdStr<CString::value_type>;

    Path();
    Path(const String& text);
    Path(const char* text);
    Path(const Path& other);
    // Takes the other path's storage without allocating. The moved-from path behaves as an
    // empty path and may be reused.
    Path(Path&& other) noexcept;
    virtual ~Path();

    Path& operator=(const Path& other);
    // Swaps the two storages; never allocates.
    Path& operator=(Path&& other) noexcept;

    String GetFullPath() const;
    operator String() const { return GetFullPath(); }
    void SetFullPath(const String& text);
    Path& Clear();
    bool IsEmpty() const;

    // Code unit comparison; case-sensitive, no normalisation.
    bool operator==(const Path& other) const;
    bool operator!=(const Path& other) const { return !(*this == other); }
    bool operator<(const Path& other) const;

    static const String& GetNameSeparator();

    // Decomposition; the path itself is not changed.
    String GetFileName() const;
    String GetName() const { return GetFileName(); }
    String GetStem() const;
    String GetFileNameOnly() const { return GetStem(); }
    String GetFileExtension() const;
    String GetRootName() const;
    String GetDrive() const { return GetRootName(); }
    String GetParent() const;
    // The path itself when it names an existing directory, otherwise its parent. The
    // directory of a bare relative name is the empty text.
    String GetFileDirectory(bool addTrailingSeparator = false) const;
    String GetDirectory(bool addTrailingSeparator = false) const
    {
        return GetFileDirectory(addTrailingSeparator);
    }
    String GetTopFolderPath() const;
    // The path relative to base (both resolved on the filesystem); empty on any error.
    String GetPathRelative(const Path& base) const;

    // Modification; each returns *this.
    Path& NormalizeFilePath();
    Path& Canonicalize();
    Path& Append(const String& part);
    Path& Prepend(const String& part);
    Path& ReplaceExtension(const String& ext);
    Path& ChangeExtension(const String& ext) { return ReplaceExtension(ext); }
    Path& RemoveTrailingSeparator();
    Path& AddTrailingSeparator();
    Path& MakeLegal();
    Path& MakePathRelative(const Path& base);

    // Concatenation: Join normalises separators, Combine also resolves "." and "..".
    static Path Join(std::initializer_list<String> parts);
    static Path Combine(std::initializer_list<String> parts);

    bool IsRoot() const;
    bool IsRelative() const;
    bool ContainsReservedName() const;
    bool IsLegal() const;
    bool IsLegalDirectoryName() const;

    // Filesystem queries.
    bool Exists() const;
    bool IsFile() const;
    bool FileExists() const { return IsFile(); }
    bool IsDirectory() const;
    bool DirectoryExists() const { return IsDirectory(); }
    // True for an existing item whose name starts with "." or is listed in the ".hidden" file of
    // its folder, the convention Linux file managers follow (voHiddenList.h). On Windows builds:
    // an existing item with the hidden attribute.
    bool IsHidden() const;
    // Throws Boost's filesystem error when the status of an existing path cannot be read.
    bool IsReadOnly() const;
    bool IsEquivalent(const Path& other) const;
    uint64_t GetFileSize() const;
    int64_t GetLastWriteTime() const;

    // Filesystem operations.
    bool SetLastWriteTime(int64_t seconds) const;
#ifdef _WIN32
    // <windows.h> maps CreateDirectory to CreateDirectoryW (or CreateDirectoryA). Whichever
    // order a source includes the two headers in, the name declared here stays this class's
    // function, and the W and A forms forward to it.
#pragma push_macro("CreateDirectory")
#undef CreateDirectory
    bool CreateDirectory() const;
    bool CreateDirectoryW() const
    {
        return CreateDirectory();
    }
    bool CreateDirectoryA() const
    {
        return CreateDirectory();
    }
#pragma pop_macro("CreateDirectory")
#else
    bool CreateDirectory() const;
#endif
    bool CreateDirectories() const;
    bool Copy(const Path& target, OM::Vorle::IProgress* progress = nullptr) const;
    bool Move(const Path& target, bool copyIfRenameFails = false) const;
    bool Remove(bool recursive = false) const;
    // Throws Boost's filesystem error when the permissions of an existing path cannot be changed.
    void RemoveReadOnlyStatus() const;
    // Hides an item by adding its name to its folder's ".hidden" list, or shows it by removing
    // the name (the list is replaced whole, never left half-written). A dot-name cannot be shown:
    // false. False for a missing item; true without a change when the item already has the state.
    // On Windows builds the hidden attribute is set or cleared.
    bool SetHiddenStatus(bool hidden) const;

    // Throws Boost's filesystem error when the current directory cannot be read.
    static Path GetCurrent();
    static bool SetCurrent(const Path& path);

    // Access to the Boost storage for the library's own modules.
    const FsPath& GetFsPath() const;

private:
    explicit Path(FsPath* storage);
    static bool IsReservedName(const String& name);
    static bool FsPathCopy(const Path& source, const Path& target, OM::Vorle::IProgress* progress);
    static Path Concatenate(std::initializer_list<String> parts, bool canonicalize);
    FsPath& Storage();
    const String::base_type& Text() const;

    FsPath* m_pPath;
};

#ifdef _WIN32
// A lighter path value of the Windows build: a text that always uses backslashes. Every slash
// given to it, at construction or by Append, becomes a backslash; nothing else is normalised.
class OMBASE_EXPORT InternalPath
{
public:
    InternalPath() = default;
    InternalPath(const Path::String& text);
    InternalPath(Path::String&& text);
    InternalPath(const InternalPath&) = default;
    InternalPath(InternalPath&&) = default;
    InternalPath& operator=(const InternalPath&) = default;
    InternalPath& operator=(InternalPath&&) = default;
    virtual ~InternalPath() = default;

    bool IsEmpty() const { return m_text.empty(); }
    CString GetFullPath() const { return CString(m_text); }
    void GetFullPath(CString& text) const { text = m_text; }
    // The text before the last backslash (C: for C:\a); empty when there is no backslash or
    // the only one is the first character.
    CString GetParent() const;
    // Appends the part, after a backslash when addSeparator is set and the text does not end
    // with one (an empty text counts as not ending with one).
    InternalPath& Append(const Path::String& part, bool addSeparator = true);

private:
    std::wstring m_text;
};

// Lower case of a UTF-16 code unit: A to Z directly, code units from 128 up by the runtime's
// towlower, anything else unchanged.
OMBASE_EXPORT wchar_t fast_towlower(wchar_t c);
#endif

OMBASE_EXPORT bool IsPathSeparator(const Path::String& s);
OMBASE_EXPORT bool FilePathHasInvalidCharacters(const Path::String& s);
OMBASE_EXPORT bool FileNameHasInvalidCharacters(const Path::String& s);

// Times are whole seconds since 1970-01-01 00:00 UTC. Everything is 0 when the path names nothing.
struct FileInfo
{
    int64_t lastWriteTime;
    uint64_t fileSize;
    // 0 when the filesystem does not record a birth time.
    int64_t creationTime;
    int64_t lastAccessTime;
};

OMBASE_EXPORT bool FileExists(const Path::String& text);
#ifdef _WIN32
// <shlwapi.h> maps PathFileExists to PathFileExistsW; see CreateDirectory above.
#pragma push_macro("PathFileExists")
#undef PathFileExists
OMBASE_EXPORT bool PathFileExists(const Path::String& text);
inline bool PathFileExistsW(const Path::String& text)
{
    return PathFileExists(text);
}
inline bool PathFileExistsA(const Path::String& text)
{
    return PathFileExists(text);
}
#pragma pop_macro("PathFileExists")
#else
OMBASE_EXPORT bool PathFileExists(const Path::String& text);
#endif
OMBASE_EXPORT bool EnsureDirectoryExists(const Path::String& text);
OMBASE_EXPORT FileInfo GetFileInfo(const Path::String& text);
OMBASE_EXPORT Path GetExecutablePath();
OMBASE_EXPORT Path GetHomePath();
OMBASE_EXPORT Path GetTempDirectoryPath();
OMBASE_EXPORT Path GetAppDataDirectoryPath();
} // namespace vo
