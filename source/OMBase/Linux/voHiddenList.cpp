// The hidden status of a vo::Path on Linux: a dot-name, or a name its folder's ".hidden" list
// holds. It lives with the lists rather than with the rest of Path's filesystem side, which
// the lists themselves are built on.

#include "voHiddenList.h"

#include "voFsPath.h"
#include "voPath.h"

#include <string>

#include <sys/stat.h>

namespace vo
{
bool Path::IsHidden() const
{
    const std::string& text = GetFsPath().native();
    struct stat st;
    if (text.empty() || !IsSystemPath(text) || ::stat(text.c_str(), &st) != 0)
        return false;
    return IsHiddenPath(text);
}

bool Path::SetHiddenStatus(bool hidden) const
{
    if (!Exists())
        return false;
    if (IsHidden() == hidden)
        return true;
    std::string folder, name;
    SplitLastName(GetFsPath().native(), folder, name);
    if (name.empty() || name == "." || name == "..")
        return false;
    // A dot-name stays hidden whatever the folder's list says.
    if (IsDotName(name))
        return false;
    return SetListedAsHidden(folder, name, hidden);
}
} // namespace vo
