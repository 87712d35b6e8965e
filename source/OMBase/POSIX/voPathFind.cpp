#include "voPathFind.h"

#include "voHiddenList.h"

#include <cstring>
#include <glob.h>

namespace vo
{
namespace
{
bool IsDotOrDotDot(const char* path)
{
    const char* name = std::strrchr(path, '/');
    name = name ? name + 1 : path;
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}
} // namespace

PathFind::PathFind(const CStdStr<char>& pattern, bool includeHidden)
    : m_bIncludeHidden(includeHidden), m_bMore(false), m_bHasNext(false), m_nextIndex(0)
{
    if (pattern.empty())
        return;
    glob_t expansion;
    std::memset(&expansion, 0, sizeof(expansion));
    // GLOB_PERIOD lets wildcards match names that begin with a dot, which hidden searches want.
    int flags = GLOB_TILDE | (includeHidden ? GLOB_PERIOD : 0);
    int rc = ::glob(pattern.c_str(), flags, nullptr, &expansion);
    if (rc == 0)
    {
        // The hidden test is made here for every entry, so that each folder's ".hidden" list is
        // read once rather than once per entry; glob lists the entries of a folder together.
        HiddenListCache lists;
        m_entries.reserve(expansion.gl_pathc);
        for (size_t i = 0; i < expansion.gl_pathc; ++i)
        {
            const char* entry = expansion.gl_pathv[i];
            // Test the entry's own name before canonicalising: "dir/." would become "dir" and a
            // recursive walk would enter the folder again, or climb to its parent with "dir/..".
            if (!entry || IsDotOrDotDot(entry))
                continue;
            Path candidate(entry);
            candidate.Canonicalize();
            CStdStr<char> text = candidate.GetFullPath();
            if (text == "." || text == "..")
                continue;
            if (!m_bIncludeHidden && IsHiddenPath(text, &lists))
                continue;
            m_entries.emplace_back(std::move(text));
        }
    }
    ::globfree(&expansion);
    if (m_entries.empty())
        return;
    m_bMore = true;
    Advance();
}

void PathFind::Advance()
{
    m_bHasNext = false;
    // The entries were filtered and canonicalised when the search started.
    if (m_bMore && m_nextIndex < m_entries.size())
    {
        m_next = Path(CStdStr<char>(m_entries[m_nextIndex++]));
        m_bHasNext = true;
        return;
    }
    m_bMore = false;
}

} // namespace vo
