#include "voPathFind.h"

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
        m_entries.reserve(expansion.gl_pathc);
        for (size_t i = 0; i < expansion.gl_pathc; ++i)
            if (expansion.gl_pathv[i])
                m_entries.emplace_back(expansion.gl_pathv[i]);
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
    while (m_bMore && m_nextIndex < m_entries.size())
    {
        const char* entry = m_entries[m_nextIndex++].c_str();
        // Test the entry's own name before canonicalising: "dir/." would become "dir" and a
        // recursive walk would enter the folder again, or climb to its parent with "dir/..".
        if (IsDotOrDotDot(entry))
            continue;
        Path candidate(entry);
        candidate.Canonicalize();
        const CStdStr<char> text = candidate.GetFullPath();
        if (text == "." || text == "..")
            continue;
        if (!m_bIncludeHidden && candidate.IsHidden())
            continue;
        m_next = std::move(candidate);
        m_bHasNext = true;
        return;
    }
    m_bMore = false;
}

Path PathFind::Next()
{
    if (!m_bHasNext)
        return Path();
    Path result = std::move(m_next);
    m_next = Path();
    Advance();
    return result;
}
} // namespace vo
