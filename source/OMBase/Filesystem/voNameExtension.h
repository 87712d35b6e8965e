#pragma once

// The extension of a bare name, shared by the string-path helpers and the recursive walks (which
// sit below those helpers and must not include them).

#include "voStringView.h"

namespace vo
{
// The extension of a bare name, from its last dot (dot included); a name without a dot after its
// first character is wholly extension.
inline StringView NameExtension(StringView name)
{
    for (const StringView::Char* p = name.last; p - name.first >= 2;)
    {
        --p;
        if (*p == '.')
            return StringView(p, name.last);
    }
    return name;
}
} // namespace vo
