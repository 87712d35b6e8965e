#include "Levenshtein.h"

#include <algorithm>
#include <vector>

namespace Levenshtein
{
int GetDistance(const CString& a, const CString& b)
{
    if (a.empty())
        return int(b.size());
    if (b.empty())
        return int(a.size());
    // Each row of the distance matrix depends only on the row above it, so two rows give the
    // same last cell as the full matrix.
    std::vector<int> above(b.size() + 1), current(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        above[j] = int(j);
    for (size_t i = 1; i <= a.size(); ++i)
    {
        current[0] = int(i);
        for (size_t j = 1; j <= b.size(); ++j)
        {
            int substitution = above[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            current[j] = std::min({current[j - 1] + 1, above[j] + 1, substitution});
        }
        std::swap(above, current);
    }
    return above[b.size()];
}
} // namespace Levenshtein
