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

    // The empty path.
    Path();
    // Holds the text exactly as given.
    Path(const String& text);
    // Holds the UTF-8 text (converted on Windows builds), as given.
    Path(const char* text);
    // A copy of the other path's text.
    Path(const Path& other);
    // Takes the other path's storage without allocating. The moved-from path behaves as an
    // empty path and may be reused.
    Path(Path&& other) noexcept;
    virtual ~Path();

    // Copies the other path's text.
    Path& operator=(const Path& other);
    // Swaps the two storages; never allocates.
    Path& operator=(Path&& other) noexcept;

    String GetFullPath() const;                       // a copy of the text, unchanged
    operator String() const { return GetFullPath(); } // a copy of the text, unchanged
    void SetFullPath(const String& text);             // replaces the text, unchanged
    Path& Clear();                                    // empties the text
    bool IsEmpty() const;                             // true when the text is empty

    // Code unit comparison; case-sensitive, no normalisation.
    bool operator==(const Path& other) const;
    bool operator!=(const Path& other) const { return !(*this == other); } // not operator==
    // Lexicographic order of the texts by code unit; a proper prefix sorts first.
    bool operator<(const Path& other) const;

    // The platform's separator: a backslash on Windows builds, "/" on POSIX builds.
    static const String& GetNameSeparator();

    // Decomposition; the path itself is not changed.
    // The last element: "." when the text ends with a separator after a name; the root when
    // the text is only a root.
    String GetFileName() const;
    String GetName() const { return GetFileName(); }     // as GetFileName
    String GetStem() const;                              // the file name without its extension
    String GetFileNameOnly() const { return GetStem(); } // as GetStem
    // From the last "." of the file name to its end, dot included; empty without a dot or for
    // "." and "..". A name whose only dot is its first (".hidden") is all extension.
    String GetFileExtension() const;
    // The drive ("C:") or network host ("\\host") on Windows builds; on POSIX builds only a
    // text that begins with exactly two slashes and a name has one.
    String GetRootName() const;
    String GetDrive() const { return GetRootName(); } // as GetRootName
    // The text without its last element: the parent of C:\a is C:\, of C:\ is C:\, of a is
    // empty; on POSIX builds the parent of /a is / and of / is empty.
    String GetParent() const;
    // The path itself when it names an existing directory, otherwise its parent. The
    // directory of a bare relative name is the empty text.
    String GetFileDirectory(bool addTrailingSeparator = false) const;
    // As GetFileDirectory.
    String GetDirectory(bool addTrailingSeparator = false) const
    {
        return GetFileDirectory(addTrailingSeparator);
    }
    // The first element of the normalised text: C: for C:\a\b, a for a\b; empty when the
    // text begins with a separator.
    String GetTopFolderPath() const;
    // The path relative to base (both resolved on the filesystem); empty on any error.
    String GetPathRelative(const Path& base) const;

    // Modification; each returns *this.
    // Collapses runs of separators (slashes become backslashes on Windows builds) without
    // resolving "." or ".."; a text of separators only is left as it is.
    Path& NormalizeFilePath();
    // The lexical normal form: "." dropped, a name followed by ".." dropped with it, separators
    // collapsed, and a trailing separator removed except from a root. The filesystem is not
    // consulted.
    Path& Canonicalize();
    Path& Append(const String& part);  // the path becomes Join of its text and `part`
    Path& Prepend(const String& part); // the path becomes Join of `part` and its text
    // Removes the extension, then appends `ext` after a "." (none added when `ext` begins with
    // one; nothing appended when `ext` is empty).
    Path& ReplaceExtension(const String& ext);
    Path& ChangeExtension(const String& ext) { return ReplaceExtension(ext); } // as ReplaceExtension
    // Removes one final separator, if any (a root such as / loses it too).
    Path& RemoveTrailingSeparator();
    // Ends the text with exactly one separator (a text that ends with two keeps two); an empty
    // path becomes the separator alone.
    Path& AddTrailingSeparator();
    // Makes the last element a legal file name: each character not allowed in a file name
    // becomes "_" and a final "." is dropped. Reserved names are left as they are.
    Path& MakeLegal();
    // The text becomes GetPathRelative(base) when that is not empty; otherwise unchanged.
    Path& MakePathRelative(const Path& base);

    // Concatenation: Join normalises separators, Combine also resolves "." and "..".
    // Empty parts are skipped; no part at all gives the separator alone.
    static Path Join(std::initializer_list<String> parts);
    // As Join, then Canonicalize instead of NormalizeFilePath.
    static Path Combine(std::initializer_list<String> parts);

    // True for a root: C:\, C:, \ and / (and \\host\share on Windows builds); not for an empty path.
    bool IsRoot() const;
    // False for a text that begins with the separator or has a root (C:\x on Windows builds,
    // /x on POSIX builds).
    bool IsRelative() const;
    // True when an element is a reserved device name (con, aux, LPT1, ...), with or without an
    // extension, in any case.
    bool ContainsReservedName() const;
    // True when the text holds no character illegal in a path, no reserved name, and does not
    // begin with ".".
    bool IsLegal() const;
    // IsLegal, and the text does not end with ".".
    bool IsLegalDirectoryName() const;

    // Filesystem queries.
    bool Exists() const; // true when something exists at the path
    // True when something exists at the path and is not a directory.
    bool IsFile() const;
    bool FileExists() const { return IsFile(); } // as IsFile
    // True when the path names an existing directory.
    bool IsDirectory() const;
    bool DirectoryExists() const { return IsDirectory(); } // as IsDirectory
    // True for an existing item whose name starts with "." or is listed in the ".hidden" file of
    // its folder, the convention Linux file managers follow (voHiddenList.h). On Windows builds:
    // an existing item with the hidden attribute.
    bool IsHidden() const;
    // Throws Boost's filesystem error when the status of an existing path cannot be read.
    bool IsReadOnly() const;
    // True when both paths exist and name the same file or directory.
    bool IsEquivalent(const Path& other) const;
    uint64_t GetFileSize() const; // in bytes; 0 for a missing path or a directory
    // Seconds since 1970-01-01 00:00 UTC of the last modification; -1 when it cannot be read.
    int64_t GetLastWriteTime() const;

    // Filesystem operations.
    // Sets the modification time (seconds since 1970); false for a missing path or a negative
    // time.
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
    // Creates the directory (one level); true when it exists afterwards or existed already,
    // false when its parent is missing or the text holds a character illegal in a path.
    bool CreateDirectory() const;
#endif
    // Creates the directory and every missing level above it; true when it exists afterwards.
    bool CreateDirectories() const;
    // Copies a file to `target`, creating the target's folder; an existing target is overwritten
    // on Windows builds and refused on POSIX builds. A directory is created empty at the
    // target. The progress object, when given, sees the copy advance.
    bool Copy(const Path& target, OM::Vorle::IProgress* progress = nullptr) const;
    // Renames to `target`; when that fails and copyIfRenameFails is set, copies instead (the
    // source stays). True at once when both name the same existing file.
    bool Move(const Path& target, bool copyIfRenameFails = false) const;
    // Removes a file or an empty directory; with `recursive`, a directory and everything below
    // it. False when nothing was removed or an error was reported.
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
    // Makes the path the process's current directory; true when it was changed.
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

// True when the whole text is one separator (either kind).
OMBASE_EXPORT bool IsPathSeparator(const Path::String& s);
// True when the text holds a character that is illegal in a path.
OMBASE_EXPORT bool FilePathHasInvalidCharacters(const Path::String& s);
// True when the text holds a character that is illegal in a file name.
OMBASE_EXPORT bool FileNameHasInvalidCharacters(const Path::String& s);

// Times are whole seconds since 1970-01-01 00:00 UTC. Everything is 0 when the path names nothing.
struct FileInfo
{
    int64_t lastWriteTime; // the last modification
    uint64_t fileSize;     // in bytes
    // 0 when the filesystem does not record a birth time.
    int64_t creationTime;
    int64_t lastAccessTime; // the last access
};

// IsFile of the path the text gives.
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
// True when a file or a directory exists at the text.
OMBASE_EXPORT bool PathFileExists(const Path::String& text);
#endif
// Creates the directory and every missing level (one trailing separator is ignored); false for
// an empty text.
OMBASE_EXPORT bool EnsureDirectoryExists(const Path::String& text);
// The times and size of what the text names; all zero when it names nothing.
OMBASE_EXPORT FileInfo GetFileInfo(const Path::String& text);
// The running program's executable file (not the library); empty when it cannot be found.
OMBASE_EXPORT Path GetExecutablePath();
// The user's home folder (HOME; USERPROFILE on Windows builds); empty when it is not set.
OMBASE_EXPORT Path GetHomePath();
// The folder for temporary files.
OMBASE_EXPORT Path GetTempDirectoryPath();
// The user's application-data folder, computed once and kept.
OMBASE_EXPORT Path GetAppDataDirectoryPath();
} // namespace vo
