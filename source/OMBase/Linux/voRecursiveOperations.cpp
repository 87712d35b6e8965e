// The system side of the tree walks on Linux: readdir with the entry types it gives, lstat and
// stat for single items and fnmatch.

#include "voRecursiveOperationsPlatform.h"

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

namespace vo
{
namespace RecursivePlatform
{
namespace
{
EntryType TypeOfMode(mode_t mode)
{
    return S_ISDIR(mode) ? EntryType::Directory : S_ISLNK(mode) ? EntryType::Link : EntryType::Other;
}

bool IsDotOrDotDot(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}
} // namespace

FolderListing::FolderListing(const char* folder) : m_handle(nullptr), m_error(0)
{
    DIR* dir = ::opendir(folder);
    if (dir == nullptr)
        m_error = errno;
    m_handle = dir;
}

FolderListing::~FolderListing()
{
    if (m_handle != nullptr)
        ::closedir(static_cast<DIR*>(m_handle));
}

const char* FolderListing::Next(EntryType& type)
{
    if (m_handle == nullptr)
        return nullptr;
    for (;;)
    {
        // readdir reports an error only through errno, which the caller's own calls between
        // two entries may have set.
        errno = 0;
        const dirent* entry = ::readdir(static_cast<DIR*>(m_handle));
        if (entry == nullptr)
        {
            m_error = errno;
            return nullptr;
        }
        if (IsDotOrDotDot(entry->d_name))
            continue;
        switch (entry->d_type)
        {
        case DT_DIR:
            type = EntryType::Directory;
            break;
        case DT_LNK:
            type = EntryType::Link;
            break;
        case DT_UNKNOWN:
            type = EntryType::Unknown;
            break;
        default:
            type = EntryType::Other;
            break;
        }
        return entry->d_name;
    }
}

bool FolderListing::IsHidden() const
{
    // Linux keeps no hidden attribute; dot-names and the folders' lists are the walk's business.
    return false;
}

EntryType GetLinkType(const char* path)
{
    struct stat st;
    if (::lstat(path, &st) != 0)
        return EntryType::Unknown;
    return TypeOfMode(st.st_mode);
}

bool IsDirectoryFollowingLinks(const char* path)
{
    struct stat st;
    return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool MatchesWildcard(const char* pattern, const char* name)
{
    return ::fnmatch(pattern, name, 0) == 0;
}
} // namespace RecursivePlatform
} // namespace vo
