/*
 * Tests the CStdStr string template in its narrow (CString) and wide forms. Covered are formatting
 * of long outputs, case-insensitive comparison, substrings with clamped bounds, trimming and
 * replacing, and Windows-style tokenising. Wide strings are also checked to accept UTF-8 narrow
 * text through constructors, assignment, operators and members. A final test checks how
 * OmChannelConfig packs channel count, configuration type and channel mask into one value.
 */
#include "CStdStr.h"
#include "OmChannelConfig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(CStdStr, FormatsShortAndLongTexts)
{
    CString s;
    s.Fmt("%d-%s", 42, "x");
    EXPECT_EQ(s, "42-x");
    // Outputs of 1000 and 3000 characters check that long formatted text comes through whole.
    std::string big(1000, 'a');
    s.Fmt("[%s]", big.c_str());
    EXPECT_EQ(s, "[" + big + "]");

    CStdStr<wchar_t> w;
    std::wstring wbig(3000, L'b');
    w.Fmt(L"%ls%d", wbig.c_str(), 7);
    EXPECT_EQ(w, wbig + L"7");
}

#if defined(_WIN32)
// The library's CString on Windows formats as the platform's wide string class does: in a wide
// format %s and %c take wide text, %S and %C narrow text, "h" narrow and "l" or "w" wide.
TEST(CStdStr, WideFormatsTakeTextInTheMicrosoftManner)
{
    CStdStr<wchar_t> w;
    w.Format(L"%s|%S|%c|%C|%ls|%hs|%ws|%lc|%hc", L"w\u00E9", "narrow", L'\u00E9', 'n', L"l", "h", L"ws", L'L',
             'H');
    EXPECT_EQ(w, L"w\u00E9|narrow|\u00E9|n|l|h|ws|L|H");
    // %5.1f of 2.25 gives "  2.2": the exact binary half rounds to even, padded to width 5.
    w.Fmt(L"%-4s|%4S|%.2s|%%s|%d%%|%5.1f|%lld|%I64d|%zu", L"ab", "cd", L"xyz", 7, 2.25, -5LL, 6LL, size_t(8));
    EXPECT_EQ(w, L"ab  |  cd|xy|%s|7%|  2.2|-5|6|8");
    std::wstring big(3000, L'q');
    w.Format(L"<%s>", big.c_str());
    EXPECT_EQ(w, L"<" + big + L">");
    w.AppendFormat(L"%s", L"!");
    EXPECT_EQ(w, L"<" + big + L">!");
}
#endif

TEST(CStdStr, CompareNoCase)
{
    struct Case
    {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {{"abc", "ABC", 0}, {"abc", "abd", -1}, {"b", "A", 1},
                 {"", "", 0},       {"a", "", 1},       {"", "a", -1}};
    for (const Case& c : cases)
        EXPECT_EQ(CString(c.a).CompareNoCase(c.b), c.expected) << c.a << " vs " << c.b;
}

TEST(CStdStr, SubstringsClampTheirBounds)
{
    CString s("hello");
    EXPECT_EQ(s.Left(2), "he");
    EXPECT_EQ(s.Left(99), "hello");
    EXPECT_EQ(s.Left(-1), "");
    EXPECT_EQ(s.Right(3), "llo");
    EXPECT_EQ(s.Right(99), "hello");
    EXPECT_EQ(s.Mid(1, 3), "ell");
    EXPECT_EQ(s.Mid(4, 10), "o");
    EXPECT_EQ(s.Mid(5), "");
    // Left(-1) gives empty, and Mid(-3, 2) moves its start to 0, giving "he".
    EXPECT_EQ(s.Mid(-3, 2), "he");
}

TEST(CStdStr, TrimReplaceAndLower)
{
    CString s("  \tMiXed \n");
    EXPECT_EQ(CString(s).TrimLeft(), "MiXed \n");
    EXPECT_EQ(CString(s).TrimRight(), "  \tMiXed");
    EXPECT_EQ(CString(s).Trim().ToLower(), "mixed");
    CString r("aaa");
    // Each of the 3 'a's is replaced once, and inserted text is not searched again, so "aaa"
    // becomes six 'a's. An empty pattern replaces nothing and returns 0.
    EXPECT_EQ(r.Replace("a", "aa"), 3);
    EXPECT_EQ(r, "aaaaaa");
    EXPECT_EQ(r.Replace("", "x"), 0);
}

TEST(CStdStr, TokenizeInTheWindowsManner)
{
    CString s(";;one;two;;three;");
    int pos = 0;
    std::vector<CString> tokens;
    // Tokenize returns the next token and advances pos. When no token remains it sets pos to -1,
    // so testing pos after each call drops that last empty result. Leading and repeated delimiters
    // are skipped.
    for (CString t = s.Tokenize(";", pos); pos != -1; t = s.Tokenize(";", pos))
        tokens.push_back(t);
    EXPECT_EQ(tokens, (std::vector<CString>{"one", "two", "three"}));
    EXPECT_EQ(pos, -1);

    pos = 0;
    EXPECT_EQ(CString(";;;").Tokenize(";", pos), "");
    EXPECT_EQ(pos, -1);
}

// The wide string takes UTF-8 text wherever it takes its own, converting it: the library's
// CString on Windows builds. The expected texts are wide literals, so that each case holds for
// UTF-32 (Linux) and UTF-16 (Windows, where U+1F600 is a surrogate pair) wide characters.
TEST(CStdStr, WideStringTakesUTF8Text)
{
    struct Case
    {
        const char* what;
        std::string utf8;
        std::wstring wide;
    } cases[] = {
        {"empty", "", L""},
        {"ascii", "abc", L"abc"},
        {"two-byte", "caf\xC3\xA9", L"caf\u00E9"},
        {"outside the basic plane", "a\xF0\x9F\x98\x80z", L"a\U0001F600z"},
        {"malformed byte", "a\xC0z", L"a\uFFFDz"},
        {"truncated sequence", "a\xE2\x82", L"a\uFFFD"},
        {"embedded NUL", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
    };
    for (const Case& c : cases)
    {
        // Every route UTF-8 takes into a wide string is checked: construction, assignment, +=, and
        // concatenation on either side.
        EXPECT_EQ(CStdStr<wchar_t>(c.utf8), c.wide) << c.what;
        CStdStr<wchar_t> assigned(L"old");
        assigned = c.utf8;
        EXPECT_EQ(assigned, c.wide) << c.what;
        CStdStr<wchar_t> appended(L">");
        appended += c.utf8;
        EXPECT_EQ(appended, L">" + c.wide) << c.what;
        EXPECT_EQ(CStdStr<wchar_t>(L"<") + c.utf8 + L">", L"<" + c.wide + L">") << c.what;
        EXPECT_EQ(c.utf8 + CStdStr<wchar_t>(L"!"), c.wide + L"!") << c.what;
        if (c.utf8.find('\0') == std::string::npos)
        {
            // Pointers stop at the first NUL, as the narrow string's do.
            EXPECT_EQ(CStdStr<wchar_t>(c.utf8.c_str()), c.wide) << c.what;
            EXPECT_TRUE(CStdStr<wchar_t>(c.wide) == c.utf8.c_str()) << c.what;
            EXPECT_FALSE(CStdStr<wchar_t>(c.wide + L"x") == c.utf8.c_str()) << c.what;
            EXPECT_TRUE(CStdStr<wchar_t>(c.wide + L"x") != c.utf8.c_str()) << c.what;
        }
    }
    // A null narrow pointer builds an empty wide string.
    const char* none = nullptr;
    EXPECT_EQ(CStdStr<wchar_t>(none), L"");
}

TEST(CStdStr, WideStringMembersTakeUTF8Text)
{
    CStdStr<wchar_t> w;
    // Narrow formats take narrow (UTF-8) text for %s, as the narrow string does.
    w.Format("%s=%d", "\xC3\xA9t\xC3\xA9", 42);
    EXPECT_EQ(w, L"\u00E9t\u00E9=42");
    // %05.1f of 2.5 pads with zeros to width 5, giving "002.5".
    w.AppendFormat(" [%05.1f]", 2.5);
    EXPECT_EQ(w, L"\u00E9t\u00E9=42 [002.5]");
    std::string big(1000, 'a');
    w.Fmt("%s\xF0\x9F\x98\x80", big.c_str());
    EXPECT_EQ(w, std::wstring(1000, L'a') + L"\U0001F600");

    CStdStr<wchar_t> s(L"\u00C9t\u00E9, ABC; \u00E9t\u00E9");
    // Indices count wide characters: in "Été, ABC" é is at 2 and A at 5. É differs from é, so
    // Replace finds 3 of them.
    EXPECT_EQ(s.Find("\xC3\xA9"), 2);
    EXPECT_EQ(s.Find("ABC", 3), 5);
    EXPECT_EQ(s.Find("xyz"), -1);
    EXPECT_EQ(s.Replace("\xC3\xA9", "e"), 3);
    EXPECT_EQ(s, L"\u00C9te, ABC; ete");
    EXPECT_EQ(s.Compare("\xC3\x89te, ABC; ete"), 0);
    EXPECT_EQ(CStdStr<wchar_t>(L"abc").CompareNoCase("ABC"), 0);
    EXPECT_EQ(CStdStr<wchar_t>(L"abc").CompareNoCase("ABD"), -1);

    int pos = 0;
    std::vector<CStdStr<wchar_t>> tokens;
    // Any of the characters ',', ' ' and ';' separates tokens, so "Éte, ABC; ete" gives three
    // tokens.
    for (CStdStr<wchar_t> t = s.Tokenize(", ;", pos); pos != -1; t = s.Tokenize(", ;", pos))
        tokens.push_back(t);
    EXPECT_EQ(tokens, (std::vector<CStdStr<wchar_t>>{L"\u00C9te", L"ABC", L"ete"}));

    CStdStr<wchar_t> t(L"\u00E9\u00E9xa\u00E9");
    EXPECT_EQ(CStdStr<wchar_t>(t).TrimLeft("\xC3\xA9"), L"xa\u00E9");
    EXPECT_EQ(CStdStr<wchar_t>(t).TrimRight("\xC3\xA9"), L"\u00E9\u00E9xa");
    EXPECT_EQ(CStdStr<wchar_t>(t).Trim("\xC3\xA9"), L"xa");
}

TEST(OmChannelConfig, PacksCountTypeAndMask)
{
    OmChannelConfig c(6, OmChannelConfig::Standard, 0x3F);
    // The count sits in bits 0–7, the type from bit 8 and the mask from bit 12: 6 | 1 << 8 | 0x3F
    // << 12. Changing the mask or type below leaves the count at 6.
    EXPECT_EQ(c.GetValue(), 6u | (1u << 8) | (0x3Fu << 12));
    EXPECT_EQ(c.GetChannelCount(), 6u);
    EXPECT_EQ(c.GetConfigType(), 1u);
    EXPECT_EQ(c.GetChannelMask(), 0x3Fu);
    c.SetChannelMask(0x3FFFF);
    c.SetConfigType(OmChannelConfig::Ambisonic);
    EXPECT_EQ(c.GetChannelCount(), 6u);
    EXPECT_EQ(c.GetChannelMask(), 0x3FFFFu);
    EXPECT_TRUE(c.IsAmbisonic());
}
