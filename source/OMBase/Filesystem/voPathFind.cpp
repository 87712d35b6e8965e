// The part of vo::PathFind that is the same on every platform: handing out the entry found
// ahead and looking for the next one.

#include "voPathFind.h"

namespace vo
{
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
