#include "StringHelpMatching.h"

#include <algorithm>
#include <cctype>
#include <locale>

namespace StringHelp
{
namespace
{
inline char FoldAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c;
}

// The matcher, specialised on case folding and on whether a terminator other than NUL is in
// play, so that the inner loop carries no per-character tests of those options.
template <bool CaseSensitive, bool HasTerminator>
struct WildcardMatcher
{
    char terminator;

    bool AtEnd(const char* p) const { return *p == '\0' || (HasTerminator && *p == terminator); }
    static char Fold(char c) { return CaseSensitive ? c : FoldAscii(c); }

    bool Match(const char* text, const char* pattern) const
    {
        const char* starPattern = nullptr; // pattern position just after the most recent "*"
        const char* starText = nullptr;    // where that star's run currently ends in the text
        for (;;)
        {
            if (*pattern == '*' && !(HasTerminator && terminator == '*'))
            {
                do
                    ++pattern;
                while (*pattern == '*');
                // A trailing star takes the rest of the text at once.
                if (AtEnd(pattern))
                    return true;
                starPattern = pattern;
                starText = text;
                continue;
            }
            if (AtEnd(text))
                return AtEnd(pattern);
            if (!AtEnd(pattern) && Fold(*text) == Fold(*pattern))
            {
                ++text;
                ++pattern;
                continue;
            }
            if (!starPattern)
                return false;
            // Let the last star swallow one more character and try again from just after it.
            pattern = starPattern;
            text = ++starText;
        }
    }
};
} // namespace

bool WildcardTextCompare(const char* text, const char* pattern, bool caseSensitive, char terminator)
{
    if (!text || !pattern)
        return false;
    if (terminator == '\0')
    {
        return caseSensitive ? WildcardMatcher<true, false>{0}.Match(text, pattern)
                             : WildcardMatcher<false, false>{0}.Match(text, pattern);
    }
    return caseSensitive ? WildcardMatcher<true, true>{terminator}.Match(text, pattern)
                         : WildcardMatcher<false, true>{terminator}.Match(text, pattern);
}

bool CompareTextOnly(const char* a, const char* b)
{
    if (!a || !b)
        return a == b;
    std::string x, y;
    for (; *a; ++a)
        if (*a != ' ')
            x.push_back(*a);
    for (; *b; ++b)
        if (*b != ' ')
            y.push_back(*b);
    if (x.size() != y.size())
        return false;
    for (size_t i = 0; i < x.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(x[i])) != std::tolower(static_cast<unsigned char>(y[i])))
            return false;
    return true;
}

bool CaseInsensitiveSearch(const CString& haystack, const CString& needle)
{
    if (haystack.empty())
        return false;
    if (needle.empty())
        return true;
    const std::locale loc;
    auto upper = [&loc](char c) { return std::toupper(c, loc); };
    auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                          [&upper](char a, char b) { return upper(a) == upper(b); });
    return it != haystack.end();
}

bool IsAllDigit(const CString& text)
{
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}
} // namespace StringHelp
