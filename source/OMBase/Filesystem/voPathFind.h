#pragma once

#include "OMBaseExport.h"

// Expansion of one wildcard pattern ("*" and "?" in the last element) into the paths it
// names, one at a time.

#include "voPath.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vo
{
// The results of a path search, one at a time.
class OMBASE_EXPORT IPathFind
{
public:
    // The next result (an empty path when there is none).
    virtual Path Next() = 0;
    // True while Next has a result to give.
    virtual bool HasNext() const = 0;

protected:
    ~IPathFind() = default;
};

// The paths one wildcard pattern names, found on the filesystem.
class OMBASE_EXPORT PathFind : public IPathFind
{
public:
    // Starts the search. A leading "~" stands for the home folder. Hidden entries (dot-names
    // and items marked hidden) are skipped unless includeHidden is set; the folder's own "."
    // and ".." are never results.
    PathFind(const Path::String& pattern, bool includeHidden);
    // A copy carries its own copy of the expansion and goes on independently.
    PathFind(const PathFind& other) = default;
    // Becomes a copy of the other search, going on independently.
    PathFind& operator=(const PathFind& other) = default;
    ~PathFind() = default;

    // The ready result (an empty path when there is none); then prepares the following one.
    Path Next() override;
    bool HasNext() const override { return m_bHasNext; } // true while a result is ready

private:
    void Advance();

    bool m_bIncludeHidden;
    bool m_bMore;
    bool m_bHasNext;
    uint64_t m_nextIndex;
    // The expansion's entries, copied out of the system's search so that copies never share it.
    std::vector<Path::String::base_type> m_entries;
    Path m_next;
};
} // namespace vo
