#include "voRecursiveOperations.h"

#include "StringHelp.h"
#include "voFsPath.h"
#include "voHiddenList.h"
#include "voNameExtension.h"
#include "voPathConstants.h"
#include "voPathFind.h"
#include "voRecursiveOperationsPlatform.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <regex>

namespace fs = boost::filesystem;

namespace vo
{
namespace
{
using RecursivePlatform::EntryType;
using StringHelp::ToUTF8;

// The walks work on UTF-8 text. Where the system takes UTF-16 (Windows), these pass the text
// on converted; elsewhere they are the system calls themselves.
#if defined(_WIN32)
std::wstring Wide(const char* utf8)
{
    return StringHelp::UTF8ToWide(utf8, std::strlen(utf8));
}

class Listing
{
public:
    explicit Listing(const char* folder) : m_listing(Wide(folder).c_str()) {}
    bool IsOpen() const { return m_listing.IsOpen(); }
    int Error() const { return m_listing.Error(); }
    bool IsHidden() const { return m_listing.IsHidden(); }
    const char* Next(EntryType& type)
    {
        const wchar_t* name = m_listing.Next(type);
        if (!name)
            return nullptr;
        m_name = StringHelp::WideToUTF8(name, std::wcslen(name));
        return m_name.c_str();
    }

private:
    RecursivePlatform::FolderListing m_listing;
    std::string m_name;
};

EntryType GetLinkType(const char* path)
{
    return RecursivePlatform::GetLinkType(Wide(path).c_str());
}
bool IsDirectoryFollowingLinks(const char* path)
{
    return RecursivePlatform::IsDirectoryFollowingLinks(Wide(path).c_str());
}
bool MatchesWildcard(const char* pattern, const char* name)
{
    return RecursivePlatform::MatchesWildcard(Wide(pattern).c_str(), Wide(name).c_str());
}
#else
using Listing = RecursivePlatform::FolderListing;
using RecursivePlatform::GetLinkType;
using RecursivePlatform::IsDirectoryFollowingLinks;
using RecursivePlatform::MatchesWildcard;
#endif

// The separator the walks put between a folder and a name: the path value's name separator.
const char k_walkSeparator = k_windowsPathRules ? '\\' : '/';

template <typename Char>
bool IsWalkSeparator(Char c)
{
    return c == Char('/') || (k_windowsPathRules && c == Char('\\'));
}

// The walks work on UTF-8 text, as the system calls behind them take it.
fs::path FsPathOfUTF8(const std::string& text)
{
    return fs::path(static_cast<const PathText::base_type&>(PathText(text)));
}

bool IsSymbolicLink(const Path& path)
{
    return GetLinkType(ToUTF8(path.GetFullPath()).c_str()) == EntryType::Link;
}

void CollectFilesInfo(const PathText& directory,
                      const std::function<void(const PathText&, const FileInfo&)>& callback,
                      const NameFilter& filter)
{
    std::vector<std::string> folders;
    std::vector<PathText> files;
    {
        const std::string& folder = ToUTF8(directory);
        Listing listing(folder.empty() ? "." : folder.c_str());
        EntryType type;
        while (const char* name = listing.Next(type))
        {
            if (type == EntryType::Unknown)
            {
                std::string full = folder + k_walkSeparator + name;
                type = GetLinkType(full.c_str()) == EntryType::Directory ? EntryType::Directory
                                                                         : EntryType::Other;
            }
            // Symbolic links to folders are not entered (a link may lead back up the tree).
            if (type == EntryType::Directory)
                folders.emplace_back(name);
            else
                files.emplace_back(name);
        }
    }
    for (const std::string& name : folders)
        if (name[0] != '.')
            CollectFilesInfo(directory + PathText(1, k_walkSeparator) + name, callback, filter);
    for (const PathText& name : files)
    {
        PathText full = directory + PathText(1, k_walkSeparator) + name;
        if (IsDirectoryFollowingLinks(ToUTF8(full).c_str()))
            continue;
        if (filter(StringView(name)))
            callback(full, GetFileInfo(full));
    }
}
} // namespace

bool ListDirectoryRecursive(const PathText& directory, std::vector<PathText>& list)
{
    boost::system::error_code ec;
    fs::file_status status = fs::status(fs::path(directory.c_str()), ec);
    if (ec || !fs::exists(status))
        return false;

    // The walk reads each folder once and decides by the type the listing gives, so that a
    // plain file or folder costs no status call; only links (and file systems that give no
    // type) are looked up. Links to folders are neither listed nor entered.
    std::vector<PathText> found;
    std::vector<std::string> pending{ToUTF8(Path(directory).NormalizeFilePath().GetFullPath())};
    while (!pending.empty())
    {
        const std::string folder = std::move(pending.back());
        pending.pop_back();
        Listing listing(folder.c_str());
        if (!listing.IsOpen())
            throw fs::filesystem_error(
                "cannot list the folder", FsPathOfUTF8(folder),
                boost::system::error_code(listing.Error(), boost::system::system_category()));
        const bool endsWithSeparator =
            k_windowsPathRules ? (!folder.empty() && IsWalkSeparator(folder.back())) : folder == "/";
        const std::string prefix = endsWithSeparator ? folder : folder + k_walkSeparator;
        EntryType type;
        while (const char* name = listing.Next(type))
        {
            std::string child = prefix + name;
            if (type == EntryType::Unknown)
                type = GetLinkType(child.c_str());
            if (type == EntryType::Directory)
                pending.push_back(std::move(child));
            else if (type == EntryType::Link)
            {
                if (!IsDirectoryFollowingLinks(child.c_str()))
                    found.emplace_back(std::move(child));
            }
            else
                found.emplace_back(std::move(child));
        }
        if (listing.Error() != 0)
            throw fs::filesystem_error(
                "cannot list the folder", FsPathOfUTF8(folder),
                boost::system::error_code(listing.Error(), boost::system::system_category()));
    }
    list.reserve(list.size() + found.size());
    for (PathText& path : found)
        list.push_back(std::move(path));
    return true;
}

namespace
{
// The patterns the folder-at-a-time search below matches itself: every pattern that names
// entries of the folder alone (no separator).
bool IsSimplePattern(const PathText& pattern)
{
    return !pattern.empty() && pattern.find('/') == PathText::npos &&
           (!k_windowsPathRules || pattern.find('\\') == PathText::npos);
}

void CollectFiles(const std::string& folderText, std::set<PathText>& files, const PathText& pattern,
                  bool includeHidden)
{
    files.insert(Path(PathText(folderText)).NormalizeFilePath().GetFullPath());
    const std::string base = ToUTF8(Path(PathText(folderText)).Canonicalize().GetFullPath());
    const std::string prefix = base == "."                                       ? std::string()
                               : (!base.empty() && IsWalkSeparator(base.back())) ? base
                                                                                 : base + k_walkSeparator;

    std::vector<std::string> folders;
    std::vector<PathText> matched;
    // "*" matches every name; the common case skips the matcher.
    const bool matchesAll = pattern == "*";
    {
        // The folder is closed before the walk goes down, so that one descriptor is open at a time.
        Listing listing(folderText.c_str());
        if (!listing.IsOpen())
            return;
        // The folder's list of hidden names, read once for all its entries. On Windows an entry is
        // hidden by its attribute alone, which the listing gives.
        const HiddenList hidden = includeHidden || k_windowsPathRules ? HiddenList() : HiddenList(folderText);
        EntryType type;
        while (const char* name = listing.Next(type))
        {
            if (k_windowsPathRules && !includeHidden && listing.IsHidden())
                continue;
            // Wildcards match names beginning with a dot only when hidden entries are wanted.
            if (!k_windowsPathRules && name[0] == '.' && !includeHidden)
                continue;
            const size_t length = std::strlen(name);
            if (hidden.Contains(name, length))
                continue;
            std::string child =
                name[length - 1] == '.'
                    ? ToUTF8(Path::Join({PathText(folderText), PathText(name)}).Canonicalize().GetFullPath())
                    : prefix + name;
            bool isDirectory = type == EntryType::Directory;
            bool isLink = type == EntryType::Link;
            if (type == EntryType::Unknown || type == EntryType::Link)
            {
                if (type == EntryType::Unknown)
                    isLink = GetLinkType(child.c_str()) == EntryType::Link;
                isDirectory = IsDirectoryFollowingLinks(child.c_str());
            }
            if (isDirectory)
            {
                // A link to a folder is not entered: it may lead back up the tree.
                if (!isLink)
                    folders.push_back(std::move(child));
            }
            else if (matchesAll || MatchesWildcard(ToUTF8(pattern).c_str(), name))
            {
                matched.emplace_back(std::move(child));
            }
        }
    }
    // A folder's files are neighbours in the set: inserted in order, each goes in next to the one
    // before it instead of being searched for from the root of the set.
    std::sort(matched.begin(), matched.end());
    auto hint = matched.empty() ? files.end() : files.lower_bound(matched.front());
    for (PathText& path : matched)
    {
        hint = files.insert(hint, std::move(path));
        ++hint;
    }
    // Levels below the first never include hidden entries.
    for (const std::string& folder : folders)
        CollectFiles(folder, files, pattern, false);
}
} // namespace

bool GetFilesRecursive(const PathText& directory, std::set<PathText>& files, const PathText& pattern,
                       bool includeHidden)
{
    Path top(directory);
    if (!top.IsDirectory())
        return false;
    if (IsSimplePattern(pattern))
    {
        CollectFiles(ToUTF8(directory), files, pattern, includeHidden);
        return !files.empty();
    }
    files.insert(Path(directory).NormalizeFilePath().GetFullPath());

    for (PathFind find(Path::Join({directory, "*"}).GetFullPath(), includeHidden); find.HasNext();)
    {
        Path entry = find.Next();
        // A link to a folder is not entered: it may lead back up the tree and recurse forever.
        if (entry.IsDirectory() && !IsSymbolicLink(entry))
            GetFilesRecursive(entry.GetFullPath(), files, pattern, false);
    }
    for (PathFind find(Path::Join({directory, pattern}).GetFullPath(), includeHidden); find.HasNext();)
    {
        Path entry = find.Next();
        if (!entry.IsDirectory())
            files.insert(entry.GetFullPath());
    }
    return !files.empty();
}

void GetFilesInfo(const PathText& directory,
                  const std::function<void(const PathText&, const FileInfo&)>& callback,
                  const NameFilter& filter)
{
    PathText top = directory;
    while (top.size() > 1 && IsWalkSeparator(top.back()))
        top.pop_back();
    CollectFilesInfo(top, callback, filter);
}

void GetFilesInfo(const PathText& directory, std::map<PathText, FileInfo>& files, const NameFilter& filter)
{
    GetFilesInfo(
        directory, [&files](const PathText& path, const FileInfo& info) { files[path] = info; }, filter);
}

void GetFilesInfo(const PathText& directory, std::map<PathText, FileInfo>& files, const PathText& extension)
{
    const StringView wanted(extension);
    GetFilesInfo(directory, files,
                 [&wanted](const StringView& name) { return NameExtension(name) == wanted; });
}

bool RemoveFiles(const Path& directory, const PathText& pattern, bool includeHidden)
{
    if (!directory.IsDirectory())
        return false;
    bool failed = false;
    for (PathFind find(Path::Join({directory.GetFullPath(), pattern}).GetFullPath(), includeHidden);
         find.HasNext() && !failed;)
    {
        Path entry = find.Next();
        if (!entry.Exists() || entry.IsDirectory())
            continue;
        boost::system::error_code ec;
        bool removed = fs::remove(entry.GetFsPath(), ec);
        failed = ec || !removed;
    }
    return !failed;
}

bool RemoveDirectoryRecursive(const PathText& directory, const KeepFilter& keep)
{
    boost::system::error_code ec;
    fs::file_status status = fs::status(fs::path(directory.c_str()), ec);
    if (ec || !fs::exists(status))
        return false;
    if (keep && !keep(directory))
        return false;

    std::map<int, std::vector<fs::path>> directoriesByDepth;
    std::vector<fs::path> files;
    for (fs::recursive_directory_iterator it(directory.c_str()), end; it != end; ++it)
    {
        // The entry's own status: a link is removed as the link it is, and a dangling link
        // still counts as an entry to remove.
        boost::system::error_code sec;
        fs::file_status entryStatus = fs::symlink_status(it->path(), sec);
        if (sec || !fs::exists(entryStatus))
            continue;
        if (keep && !keep(PathText(it->path().native())))
            continue;
        if (fs::is_directory(entryStatus))
            directoriesByDepth[it.depth()].push_back(it->path());
        else
            files.push_back(it->path());
    }
    for (const fs::path& file : files)
    {
        boost::system::error_code rec;
        fs::remove(file, rec);
    }
    for (auto level = directoriesByDepth.rbegin(); level != directoriesByDepth.rend(); ++level)
        for (const fs::path& folder : level->second)
            fs::remove(folder);
    fs::remove(fs::path(directory.c_str()));
    return true;
}

bool CopyFilesRecursive(const PathText& source, const PathText& destination, const KeepFilter& keep,
                        bool includeHidden)
{
    if (!PathFileExists(source))
        return false;
    bool ok = true;
    if (!PathFileExists(destination))
        ok = Path(source).Copy(Path(destination));

    const fs::path sourceRoot(source.c_str());
    std::vector<fs::path> entries;
    HiddenListCache hiddenLists;
    for (fs::recursive_directory_iterator it(sourceRoot), end; it != end; ++it)
    {
        boost::system::error_code sec;
        if (fs::is_directory(fs::status(it->path(), sec)))
            continue;
        Path entry(PathText(it->path().native()));
        // Hidden: the attribute on Windows, a dot-name or a folder list's entry elsewhere.
        if (!includeHidden &&
            (k_windowsPathRules ? entry.IsHidden() : IsHiddenPath(ToUTF8(it->path().native()), &hiddenLists)))
            continue;
        if (keep && entry.IsFile() && !keep(entry.GetFullPath()))
            continue;
        entries.push_back(it->path());
    }
    for (const fs::path& entry : entries)
    {
        // The walk yields source/relative, so the relative part is taken lexically: resolving
        // links here would move a linked file's target outside the destination.
        PathText relative(entry.lexically_relative(sourceRoot).native());
        Path target = Path::Combine({destination, relative});
        if (!Path(PathText(entry.native())).Copy(target))
            ok = false;
    }
    return ok;
}

bool RegexPathFilter(const PathText& path, const PathText& expression)
{
    try
    {
        return std::regex_match(ToUTF8(path), std::regex(ToUTF8(expression)));
    }
    catch (const std::regex_error&)
    {
        // An invalid expression (or one too complex to evaluate) matches nothing.
        return false;
    }
}

namespace PathFilter
{
const char* const kBasicExpression = "^((\\.+(/|\\\\)*)+|((/|\\\\)+\\.*)+|([A-z]:(/|\\\\)?))$";

bool Basic(const PathText& path)
{
    // The expression matches only texts of dots and separators, which it always matches,
    // and drive roots of at most three characters. Longer texts are classified directly, so
    // a very long path never drives the recursive regular-expression engine deep.
    if (path.size() > 3)
    {
        bool onlyDotsAndSeparators =
            std::all_of(path.begin(), path.end(),
                        [](PathText::value_type c) { return c == '.' || c == '/' || c == '\\'; });
        return !onlyDotsAndSeparators;
    }
    return !RegexPathFilter(path, kBasicExpression);
}
} // namespace PathFilter
} // namespace vo
