// vo::PathFind on Windows: FindFirstFileW and FindNextFileW over one pattern.

#include "voPathFind.h"

#include "WindowsSupport.h"

namespace vo
{
using WindowsSupport::IsDotOrDotDot;

PathFind::PathFind(const Path::String& pattern, bool includeHidden)
    : m_bIncludeHidden(includeHidden), m_bMore(false), m_bHasNext(false), m_nextIndex(0)
{
    // A text with an embedded NUL would be searched cut short, in another folder perhaps.
    if (pattern.empty() || pattern.find(L'\0') != Path::String::npos)
        return;
    Path directory(Path(pattern).GetParent());
    directory.Canonicalize();
    const Path::String folder = directory.GetFullPath();

    // The whole search is read at once and the handle closed: a copy of this object then goes
    // on with its own list instead of sharing (and closing) one system search.
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do
    {
        if (IsDotOrDotDot(data.cFileName))
            continue;
        if (!m_bIncludeHidden && (data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0)
            continue;
        Path::String name(data.cFileName);
        m_entries.emplace_back(folder.empty() ? name : Path::Join({folder, name}).GetFullPath());
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    if (m_entries.empty())
        return;
    m_bMore = true;
    Advance();
}

void PathFind::Advance()
{
    m_bHasNext = false;
    if (m_bMore && m_nextIndex < m_entries.size())
    {
        m_next = Path(Path::String(m_entries[m_nextIndex++]));
        m_bHasNext = true;
        return;
    }
    m_bMore = false;
}

} // namespace vo
