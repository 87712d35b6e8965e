#pragma once

// Hidden items the way Linux desktops see them: an item is hidden when its name starts with "."
// or when its name is listed, one per line, in the ".hidden" file of the folder that holds it
// (the convention of GLib/GIO, honoured by the GNOME and KDE file managers).
//
// A line matches a name exactly, byte for byte, except that one carriage return at its end is
// dropped so that a list saved with CRLF line ends still works. Spaces are part of the name: a
// file name may end with spaces, and a list line "a.txt " hides "a.txt " and not "a.txt".
// Empty lines hide nothing. A missing or unreadable list hides nothing.

#include "voPath.h"

#include <map>
#include <string>
#include <vector>

namespace vo
{
// The names one folder's ".hidden" list holds, read once.
class HiddenList
{
public:
    // The name of the list file inside a folder.
    static const char* const kFileName;

    // An empty list.
    HiddenList() = default;
    // Reads the list of the folder (its text as the system takes it; empty: the current folder).
    explicit HiddenList(const std::string& folder);

    bool IsEmpty() const { return m_names.empty(); }
    bool Contains(const char* name, size_t length) const;
    bool Contains(const std::string& name) const { return Contains(name.data(), name.size()); }

private:
    std::vector<std::string> m_names; // sorted
};

// True when the bare name is a dot-name ("." and ".." are not names of items).
bool IsDotName(const char* name, size_t length);
inline bool IsDotName(const std::string& name)
{
    return IsDotName(name.data(), name.size());
}

// The lists of the folders a walk has met, each read once while the cache lives. A walk that
// comes back to a folder after visiting its subfolders finds the list already read.
class HiddenListCache
{
public:
    const HiddenList& ForFolder(const std::string& folder);
    // Drops the folder's list, so that the next question reads it again.
    void Forget(const std::string& folder);
    // Drops the lists of the folder and of every folder below it.
    void ForgetTree(const std::string& top);
    void Clear() { m_lists.clear(); }

private:
    std::map<std::string, HiddenList> m_lists;
};

// Splits a path text into the folder that holds its last element and that element's name,
// ignoring trailing separators: "/a/b/" gives "/a" and "b", "/a" gives "/" and "a", a bare "a"
// gives the empty text (the current folder) and "a", and "/" gives an empty name.
void SplitLastName(const std::string& text, std::string& folder, std::string& name);

// True when the item the path text names is hidden by its name or by its folder's list. The
// item's existence is not checked. "." and ".." are never hidden. With a cache, the lists are
// read through it, so that a walk reads each folder's list once.
bool IsHiddenPath(const std::string& text, HiddenListCache* cache = nullptr);

// Adds the name to the folder's list (hidden true) or removes every line naming it (false).
// The other lines are kept as they are. The new list is written to a new file in the folder,
// created only where no item of its name exists (a link planted there is skipped, never
// followed), flushed to the disk and renamed over the old one, so that a crash or a power cut
// leaves either list whole; the old list's permission bits stay, a new list is readable by
// everyone (0644 less the process's mask). A list left with no line is removed. Edits of one
// folder's list take turns within the process, so none is lost; edits from other processes are
// not coordinated. True when the list says what was asked.
bool SetListedAsHidden(const std::string& folder, const std::string& name, bool hidden);
} // namespace vo
