#include "voHiddenList.h"

#include "voFileBase.h"
#include "voFileOperation.h"
#include "voFileOperationPlatform.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <random>
#include <string_view>

namespace vo
{
namespace
{
// A list is a few names long; a larger file is read only up to this size, so that a stray
// huge ".hidden" cannot make every walk of its folder read it all.
constexpr size_t kMaxListBytes = size_t(4) << 20;

std::string JoinName(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

// Reads the folder's list into text; false when there is none or it cannot be read.
bool ReadList(const std::string& folder, std::string& text)
{
    File file;
    if (file.Open(Path(JoinName(folder, HiddenList::kFileName)), OmOpenRead) != OmResultSuccess)
        return false;
    char buffer[16384];
    while (text.size() < kMaxListBytes)
    {
        uint32_t done = 0;
        if (!file.Read(buffer, sizeof buffer, done))
            return false;
        if (done == 0)
            break;
        text.append(buffer, std::min<size_t>(done, kMaxListBytes - text.size()));
    }
    return true;
}

// Calls line(start, length, end) for every line of the text: where it starts, its length
// without the line feed and without one carriage return before it, and where its line feed is
// (the end of the text for a last line without one).
template <typename Line>
void ForEachLine(const std::string& text, Line line)
{
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        size_t length = end - start;
        if (length > 0 && text[start + length - 1] == '\r')
            --length;
        line(start, length, end);
        start = end + 1;
    }
}

bool IsListedName(const char* line, size_t length, const std::string& name)
{
    return length == name.size() && std::memcmp(line, name.data(), length) == 0;
}

// True when nothing is at the path (an error other than "not found" does not count as missing).
bool IsMissing(const std::string& path)
{
    boost::system::error_code ec;
    return boost::filesystem::symlink_status(boost::filesystem::path(path), ec).type() ==
           boost::filesystem::file_not_found;
}

// The names tried, in order, for the new list beside the real one: a fixed one first, then
// random ones when it is taken (by an edit of another process, a stale file, or anything planted
// there). They start with a dot, so that the file is hidden itself and a watcher drops its
// changes.
std::string TemporaryListName(const std::string& folder, int attempt)
{
    static thread_local std::mt19937_64 s_random{std::random_device{}()};
    std::string name = std::string(HiddenList::kFileName) + ".new";
    if (attempt > 0)
        name += "-" + std::to_string(s_random());
    return JoinName(folder, name);
}

// File managers create the list readable by everyone.
constexpr unsigned kNewListMode = 0644;

bool WriteListReplacing(const std::string& folder, const std::string& text)
{
    const std::string listPath = JoinName(folder, HiddenList::kFileName);
    boost::system::error_code ec;
    if (text.empty())
    {
        boost::filesystem::remove(boost::filesystem::path(listPath), ec);
        return !ec;
    }
    // The new list is created under a name that was free (never through a link planted at it),
    // written through the descriptor that created it, and only then put in the list's place.
    std::string temporary;
    for (int attempt = 0; attempt < 16 && temporary.empty(); ++attempt)
    {
        const std::string candidate = TemporaryListName(folder, attempt);
        switch (
            FileOperation::Platform::WriteNewFile(Path(candidate), text.data(), text.size(), kNewListMode))
        {
        case FileOperation::Platform::CreateNewResult::Created:
            temporary = candidate;
            break;
        case FileOperation::Platform::CreateNewResult::Exists:
            break;
        case FileOperation::Platform::CreateNewResult::Failed:
            return false;
        }
    }
    if (temporary.empty())
        return false;
    if (FileOperation::CommitReplacement(Path(temporary), Path(listPath)))
        return true;
    boost::filesystem::remove(boost::filesystem::path(temporary), ec);
    return false;
}

// Edits of one folder's list read it, change it and replace it; two at once would each replace
// the list without the other's change. Within the process, the edits of one folder take turns
// here; the folder is named by its canonical path, so that every spelling of it shares the turn.
class FolderEditTurn
{
public:
    explicit FolderEditTurn(const std::string& folder)
    {
        const boost::filesystem::path given(folder.empty() ? std::string(".") : folder);
        boost::system::error_code ec;
        boost::filesystem::path key = boost::filesystem::canonical(given, ec);
        if (ec)
            key = given;
        Table& table = GetTable();
        {
            std::lock_guard<std::mutex> guard(table.lock);
            m_entry = table.folders.try_emplace(std::move(key)).first;
            ++m_entry->second.users;
        }
        m_entry->second.turn.lock();
    }
    ~FolderEditTurn()
    {
        m_entry->second.turn.unlock();
        Table& table = GetTable();
        std::lock_guard<std::mutex> guard(table.lock);
        if (--m_entry->second.users == 0)
            table.folders.erase(m_entry);
    }
    FolderEditTurn(const FolderEditTurn&) = delete;
    FolderEditTurn& operator=(const FolderEditTurn&) = delete;

private:
    struct Entry
    {
        std::mutex turn;
        size_t users = 0; // edits holding or waiting for the turn; the entry goes with the last
    };
    struct Table
    {
        std::mutex lock;
        std::map<boost::filesystem::path, Entry> folders;
    };
    static Table& GetTable()
    {
        static Table s_table;
        return s_table;
    }
    std::map<boost::filesystem::path, Entry>::iterator m_entry;
};
} // namespace

const char* const HiddenList::kFileName = ".hidden";

HiddenList::HiddenList(const std::string& folder)
{
    std::string text;
    if (!ReadList(folder, text))
        return;
    ForEachLine(text,
                [this, &text](size_t start, size_t length, size_t)
                {
                    if (length > 0)
                        m_names.emplace_back(text, start, length);
                });
    std::sort(m_names.begin(), m_names.end());
    m_names.erase(std::unique(m_names.begin(), m_names.end()), m_names.end());
}

bool HiddenList::Contains(const char* name, size_t length) const
{
    if (m_names.empty())
        return false;
    const std::string_view wanted(name, length);
    const auto found = std::lower_bound(m_names.begin(), m_names.end(), wanted,
                                        [](const std::string& a, std::string_view b) { return a < b; });
    return found != m_names.end() && *found == wanted;
}

bool IsDotName(const char* name, size_t length)
{
    if (length == 0 || name[0] != '.')
        return false;
    return !(length == 1 || (length == 2 && name[1] == '.'));
}

const HiddenList& HiddenListCache::ForFolder(const std::string& folder)
{
    auto found = m_lists.find(folder);
    if (found == m_lists.end())
        found = m_lists.emplace(folder, HiddenList(folder)).first;
    return found->second;
}

void HiddenListCache::Forget(const std::string& folder)
{
    m_lists.erase(folder);
}

void HiddenListCache::ForgetTree(const std::string& top)
{
    // The current folder (the empty text) holds every relative folder.
    if (top.empty())
    {
        m_lists.clear();
        return;
    }
    // The folders below top sort after it, though not all together: "top-x" lies between
    // "top" and "top/a", so every key that starts with top is looked at.
    for (auto it = m_lists.lower_bound(top);
         it != m_lists.end() && it->first.compare(0, top.size(), top) == 0;)
    {
        const std::string& folder = it->first;
        if (folder.size() == top.size() || folder[top.size()] == '/' || top.back() == '/')
            it = m_lists.erase(it);
        else
            ++it;
    }
}

void SplitLastName(const std::string& text, std::string& folder, std::string& name)
{
    folder.clear();
    name.clear();
    const size_t end = text.find_last_not_of('/');
    if (end == std::string::npos)
        return;
    const size_t slash = text.rfind('/', end);
    if (slash == std::string::npos)
    {
        name = text.substr(0, end + 1);
        return;
    }
    name = text.substr(slash + 1, end - slash);
    const size_t folderEnd = text.find_last_not_of('/', slash);
    folder = folderEnd == std::string::npos ? std::string("/") : text.substr(0, folderEnd + 1);
}

bool IsHiddenPath(const std::string& text, HiddenListCache* cache)
{
    std::string folder, name;
    SplitLastName(text, folder, name);
    if (name.empty() || name == "." || name == "..")
        return false;
    if (IsDotName(name))
        return true;
    if (cache)
        return cache->ForFolder(folder).Contains(name);
    return HiddenList(folder).Contains(name);
}

bool SetListedAsHidden(const std::string& folder, const std::string& name, bool hidden)
{
    // A name with a line feed cannot be written as one line, and a listed path is no name.
    if (name.empty() || name.find('\n') != std::string::npos || name.find('/') != std::string::npos)
        return false;
    FolderEditTurn turn(folder);
    std::string text;
    const bool hadList = ReadList(folder, text);
    if (!hadList)
    {
        // A list that exists but cannot be read must not be replaced by one that forgets it.
        if (!IsMissing(JoinName(folder, HiddenList::kFileName)))
            return false;
        text.clear();
    }
    else if (text.size() >= kMaxListBytes)
    {
        return false; // cut short when read: rewriting it would lose its end
    }

    if (hidden)
    {
        bool listed = false;
        ForEachLine(text, [&](size_t start, size_t length, size_t)
                    { listed = listed || IsListedName(text.data() + start, length, name); });
        if (listed)
            return true;
        if (!text.empty() && text.back() != '\n')
            text += '\n';
        text += name;
        text += '\n';
        return WriteListReplacing(folder, text);
    }

    // Every line naming the item goes; the others stay as they are, line ends included.
    std::string kept;
    bool listed = false;
    bool anyOther = false;
    ForEachLine(text,
                [&](size_t start, size_t length, size_t end)
                {
                    if (IsListedName(text.data() + start, length, name))
                    {
                        listed = true;
                        return;
                    }
                    anyOther = anyOther || length > 0;
                    kept.append(text, start, end - start + 1);
                });
    if (!listed)
        return true;
    return WriteListReplacing(folder, anyOther ? kept : std::string());
}
} // namespace vo
