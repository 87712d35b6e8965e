// StringHelp: splitting, joining, trimming and lower-casing.

#include "StringHelp.h"

#include "StringHelpPlatform.h"

#include <algorithm>
#include <cctype>
#include <cwctype>
#include <locale>

namespace StringHelp
{
// -------------------------------------------------------------------------------------------------
// Splitting, joining, trimming.

void SplitWords(const CString& text, std::vector<CString>& words, bool compounds)
{
    // Every word comes from this call: the vector is emptied first, even when the text yields no
    // words.
    words.clear();
    const std::locale& loc = Platform::UserLocale();
    using Ch = CString::value_type;
    // The user's locale classifies and lowers the characters, so on wide builds letters beyond
    // ASCII can form words.
    const auto& ctype = std::use_facet<std::ctype<Ch>>(loc);
    // Narrow text is UTF-8: its bytes outside ASCII belong to multi-byte characters and count as
    // neither letters nor digits. Wide characters are classified by the locale.
    auto isAscii = [](Ch c) { return sizeof(Ch) > 1 || static_cast<unsigned char>(c) < 0x80; };
    auto isAlnum = [&](Ch c) { return isAscii(c) && ctype.is(std::ctype_base::alnum, c); };
    auto isLower = [&](Ch c) { return isAscii(c) && ctype.is(std::ctype_base::lower, c); };
    auto isDigit = [&](Ch c) { return isAscii(c) && ctype.is(std::ctype_base::digit, c); };
    // Copies text[from, to) and lowers only characters whose lowered form is still ASCII, so the
    // bytes of multi-byte UTF-8 characters pass through unchanged.
    auto lowered = [&](size_t from, size_t to)
    {
        CString w(text.substr(from, to - from));
        for (Ch& c : w)
            if (isAscii(c))
            {
                Ch l = ctype.tolower(c);
                if (isAscii(l))
                    c = l;
            }
        return w;
    };

    // start is where the current word begins, previousLower says whether the character before i
    // was lower case, and compound collects the pieces of a camel-case run.
    size_t start = 0;
    bool previousLower = false;
    CString compound;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const Ch c = text[i];
        if (i > 0)
        {
            // A character that is neither letter nor digit ends the current word and is itself
            // dropped, since the next word starts after it.
            if (!isAlnum(c))
            {
                if (i > start)
                {
                    CString word = lowered(start, i);
                    words.push_back(word);
                    // Example with compounds: "fooBar baz" gives "foo" at the capital B, then
                    // "bar" and the joined "foobar" at the space, then "baz" at the end.
                    if (compounds && !compound.empty())
                    {
                        words.push_back(compound + word);
                        compound.clear();
                    }
                }
                start = i + 1;
            }
            else if (previousLower && !isLower(c) && !isDigit(c))
            {
                if (i > start)
                {
                    CString word = lowered(start, i);
                    words.push_back(word);
                    compound += word;
                }
                // The new word starts at i rather than i + 1, so it keeps its capital.
                start = i;
            }
        }
        previousLower = isLower(c);
    }
    // The last word has no separator after it and is emitted here, with its compound when one is
    // pending.
    if (start < text.size())
    {
        CString word = lowered(start, text.size());
        words.push_back(word);
        if (compounds && !compound.empty())
            words.push_back(compound + word);
    }
}

namespace
{
template <typename Str, typename Ch, typename Piece>
void SplitAt(const Str& text, Ch separator, std::vector<Piece>& pieces)
{
    // Example with ',': "a,,b," gives "a", "", "b". Adjacent separators make empty pieces, a
    // trailing separator adds none, and empty text gives no pieces.
    pieces.clear();
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find(separator, start);
        if (end == Str::npos)
            end = text.size();
        pieces.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
}
} // namespace

void SplitString(const CString& text, CString::value_type separator, std::vector<CString>& pieces)
{
    SplitAt(text, separator, pieces);
}

void SplitString(const std::wstring& text, wchar_t separator, std::vector<std::wstring>& pieces)
{
    SplitAt(text, separator, pieces);
}

void SplitString(const std::string& text, char separator, std::vector<std::string>& pieces)
{
    SplitAt(text, separator, pieces);
}

void VectorToString(const std::vector<CString>& pieces, CString& out, const CString& separator)
{
    // The join is built in a local and moved into out only after all pieces are read.
    CString joined;
    for (size_t i = 0; i < pieces.size(); ++i)
    {
        if (i > 0)
            joined += separator;
        joined += pieces[i];
    }
    out = std::move(joined);
}

void VectorToString(const std::vector<CString>& pieces, CString& out, char separator)
{
    VectorToString(pieces, out, CString(std::string(1, separator)));
}

namespace
{
template <typename Str>
Str& TrimChars(Str& text, const Str& characters)
{
    // An empty set of characters leaves the text unchanged.
    if (characters.empty())
        return text;
    const size_t last = text.find_last_not_of(characters);
    // When the text consists only of listed characters, it becomes empty.
    if (last == Str::npos)
    {
        text.clear();
        return text;
    }
    // The tail is cut first, so find_first_not_of on the next line is sure to find a character.
    text.erase(last + 1);
    text.erase(0, text.find_first_not_of(characters));
    return text;
}

template <typename Str>
Str& RemoveChars(Str& text, const Str& characters)
{
    // Removes every character that appears anywhere in characters, keeping the order of the rest.
    text.erase(std::remove_if(text.begin(), text.end(),
                              [&](typename Str::value_type c) { return characters.find(c) != Str::npos; }),
               text.end());
    return text;
}
} // namespace

std::string& Trim(std::string& text, const std::string& characters)
{
    return TrimChars(text, characters);
}
std::wstring& Trim(std::wstring& text, const std::wstring& characters)
{
    return TrimChars(text, characters);
}
std::string& Remove(std::string& text, const std::string& characters)
{
    return RemoveChars(text, characters);
}
std::wstring& Remove(std::wstring& text, const std::wstring& characters)
{
    return RemoveChars(text, characters);
}

std::string& ToLower(std::string& text)
{
    // The cast to unsigned char keeps bytes above 0x7F out of the negative range that std::tolower
    // does not accept.
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::wstring& ToLower(std::wstring& text)
{
    for (wchar_t& c : text)
        c = wchar_t(std::towlower(wint_t(c)));
    return text;
}

} // namespace StringHelp
