#pragma once

// The system services behind the tree walks of voRecursiveOperations: reading a folder once
// with the entry types its listing gives, the type of one item and
// wildcard matching of a bare name. The walks themselves (what is entered, listed or skipped)
// stay portable; these calls only ask the system.

namespace vo
{
namespace RecursivePlatform
{
// The character of path text: UTF-16 on Windows builds, UTF-8 elsewhere.
#ifdef _WIN32
using PathChar = wchar_t;
#else
using PathChar = char;
#endif

// The type of an entry. Unknown: the listing gave none (some file systems never do), or the
// item could not be looked at.
enum class EntryType
{
    Unknown,
    Directory,
    Link,
    Other
};

// The entries of one folder, read once in listing order; "." and ".." are left out.
class FolderListing
{
public:
    // Opens the folder.
    explicit FolderListing(const PathChar* folder);
    ~FolderListing();
    FolderListing(const FolderListing&) = delete;
    FolderListing& operator=(const FolderListing&) = delete;

    // False when the folder could not be opened; Error() then tells why.
    bool IsOpen() const { return m_handle != nullptr; }
    // The next entry's bare name, valid until the next call, and its type as the listing gives
    // it (links are reported as links, not as what they point to). Null at the end of the
    // folder or on a read error; Error() tells which.
    const PathChar* Next(EntryType& type);
    // Whether the entry Next handed out last carries the system's hidden attribute (Windows);
    // always false where the system keeps no such mark.
    bool IsHidden() const;
    // The system error number of the failed open or read; 0 when none failed.
    int Error() const { return m_error; }

private:
    void* m_handle;
    int m_error;
};

// The item's own type, a link not followed; Unknown when it cannot be looked at.
EntryType GetLinkType(const PathChar* path);
// True when the item is a folder or a link that leads to one.
bool IsDirectoryFollowingLinks(const PathChar* path);
// True when the bare name matches the shell wildcard pattern (no special rule for a leading
// dot or a separator).
bool MatchesWildcard(const PathChar* pattern, const PathChar* name);
} // namespace RecursivePlatform
} // namespace vo
