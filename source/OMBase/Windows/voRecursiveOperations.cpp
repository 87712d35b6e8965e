// The system side of the tree walks on Windows: FindFirstFileExW with the attributes it gives,
// GetFileAttributesW for single items and the system's own wildcard rules.

#include "voRecursiveOperationsPlatform.h"

#include "WindowsSupport.h"

#include <cwctype>
#include <string>

namespace vo
{
namespace RecursivePlatform
{
namespace
{
struct Search
{
    HANDLE find;
    WIN32_FIND_DATAW data;
    bool pending; // data holds an entry not handed out yet
};

using WindowsSupport::IsDotOrDotDot;

// Symbolic links and junctions are reparse points; other reparse points (such as files that
// cloud storage keeps elsewhere) are ordinary items to a walk.
bool IsLinkReparseTag(DWORD tag)
{
    return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT;
}

EntryType TypeOfAttributes(DWORD attributes, DWORD reparseTag)
{
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsLinkReparseTag(reparseTag))
        return EntryType::Link;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryType::Directory : EntryType::Other;
}

wchar_t Lower(wchar_t c)
{
    return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
}

// "*" matches any run, "?" one character; letters compare without case, as the system's own
// searches do.
bool Match(const wchar_t* pattern, const wchar_t* name)
{
    const wchar_t* star = nullptr;
    const wchar_t* resume = nullptr;
    while (*name)
    {
        if (*pattern == L'*')
        {
            star = pattern++;
            resume = name;
        }
        else if (*pattern == L'?' || (*pattern && Lower(*pattern) == Lower(*name)))
        {
            ++pattern;
            ++name;
        }
        else if (star)
        {
            pattern = star + 1;
            name = ++resume;
        }
        else
            return false;
    }
    while (*pattern == L'*')
        ++pattern;
    return *pattern == L'\0';
}
} // namespace

FolderListing::FolderListing(const PathChar* folder) : m_handle(nullptr), m_error(0)
{
    std::wstring pattern(folder);
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/')
        pattern += L'\\';
    pattern += L'*';
    Search* search = new Search();
    search->find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &search->data, FindExSearchNameMatch,
                                      nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search->find == INVALID_HANDLE_VALUE)
    {
        m_error = static_cast<int>(::GetLastError());
        delete search;
        return;
    }
    search->pending = true;
    m_handle = search;
}

FolderListing::~FolderListing()
{
    Search* search = static_cast<Search*>(m_handle);
    if (search != nullptr)
    {
        ::FindClose(search->find);
        delete search;
    }
}

const PathChar* FolderListing::Next(EntryType& type)
{
    Search* search = static_cast<Search*>(m_handle);
    if (search == nullptr)
        return nullptr;
    for (;;)
    {
        if (!search->pending)
        {
            if (!::FindNextFileW(search->find, &search->data))
            {
                const DWORD error = ::GetLastError();
                m_error = error == ERROR_NO_MORE_FILES ? 0 : static_cast<int>(error);
                return nullptr;
            }
        }
        search->pending = false;
        if (IsDotOrDotDot(search->data.cFileName))
            continue;
        type = TypeOfAttributes(search->data.dwFileAttributes, search->data.dwReserved0);
        return search->data.cFileName;
    }
}

bool FolderListing::IsHidden() const
{
    const Search* search = static_cast<const Search*>(m_handle);
    return search != nullptr && (search->data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0;
}

EntryType GetLinkType(const PathChar* path)
{
    const DWORD attributes = ::GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return EntryType::Unknown;
    DWORD tag = 0;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    {
        // The reparse tag comes only with a search record.
        WIN32_FIND_DATAW data;
        HANDLE find = ::FindFirstFileW(path, &data);
        if (find != INVALID_HANDLE_VALUE)
        {
            tag = data.dwReserved0;
            ::FindClose(find);
        }
        else
            tag = IO_REPARSE_TAG_SYMLINK;
    }
    return TypeOfAttributes(attributes, tag);
}

bool IsDirectoryFollowingLinks(const PathChar* path)
{
    // Opening the item follows a link to its target; a broken link is no folder.
    HANDLE handle =
        ::CreateFileW(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool isDirectory = ::GetFileInformationByHandle(handle, &info) &&
                             (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    ::CloseHandle(handle);
    return isDirectory;
}

bool MatchesWildcard(const PathChar* pattern, const PathChar* name)
{
    return Match(pattern, name);
}
} // namespace RecursivePlatform
} // namespace vo
