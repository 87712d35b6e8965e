/*
 * Tests the text-matching helpers: wildcard comparison, equality that ignores spaces and case,
 * substring search, digit checks, edit distance, regex building from wildcard text, and a
 * case-insensitive ordering. The wildcard matcher is checked twice: against a hand-written table,
 * and exhaustively against a small dynamic-programming matcher over every text and pattern of up
 * to five characters.
 */
#include "Levenshtein.h"
#include "NoCaseStringComp.h"
#include "RegexHelpers.h"
#include "StringHelpMatching.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

TEST(WildcardTextCompare, TableOfTextsAndPatterns)
{
    struct Case
    {
        const char* text;
        const char* pattern;
        bool caseSensitive;
        char terminator;
        bool expected;
    } cases[] = {
        {"Footsteps_01", "foot*", false, 0, true},
        {"Footsteps_01", "foot*", true, 0, false},
        {"abc", "a*c", true, 0, true},
        {"abc", "*", true, 0, true},
        {"abc", "abc", true, 0, true},
        {"abc", "a**c", true, 0, true},
        {"abc", "a*b", true, 0, false},
        {"a?c", "a?c", true, 0, true},
        {"abc", "a?c", true, 0, false},
        {"", "", true, 0, true},
        {"", "*", true, 0, true},
        {"", "a", true, 0, false},
        {"a", "", true, 0, false},
        {"abc;x", "a*;y", true, ';', true},
        {"abc;x", "a*d;x", true, ';', false},
        {"abc*x", "abc*y", true, '*', true},
        // Backtracking to the latest star only still gives full glob semantics.
        {"mississippi", "*sip*", true, 0, true},
        {"mississippi", "m*iss*ppi", true, 0, true},
        {"mississippi", "m*iss*ppx", true, 0, false},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*c", true, 0, false},
        {"abcabd", "*abd", true, 0, true},
        {"ab", "*b*b", true, 0, false},
        // Only ASCII letters fold.
        {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9", false, 0, false},
        {"WAV", "wav", false, 0, true},
    };
    // In these cases '?' matches only a literal '?', and '*' matches any run, the empty run
    // included. The terminator ends both text and pattern, so anything after it is ignored:
    // "abc;x" against "a*;y" compares "abc" with "a*" and matches.
    for (const Case& c : cases)
        EXPECT_EQ(StringHelp::WildcardTextCompare(c.text, c.pattern, c.caseSensitive, c.terminator),
                  c.expected)
            << "text '" << c.text << "' pattern '" << c.pattern << "'";
}

TEST(WildcardTextCompare, AgreesWithAReferenceMatcherOnAllShortStrings)
{
    // Exhaustive comparison with a straightforward dynamic-programming glob matcher.
    auto reference = [](const std::string& t, const std::string& p)
    {
        // m[i][j] is true when the first i text characters match the first j pattern characters.
        // Row 0 lets a run of leading stars match the empty text.
        std::vector<std::vector<bool>> m(t.size() + 1, std::vector<bool>(p.size() + 1, false));
        m[0][0] = true;
        for (size_t j = 1; j <= p.size(); ++j)
            m[0][j] = m[0][j - 1] && p[j - 1] == '*';
        for (size_t i = 1; i <= t.size(); ++i)
            for (size_t j = 1; j <= p.size(); ++j)
                m[i][j] = p[j - 1] == '*' ? (m[i - 1][j] || m[i][j - 1])
                                          : (m[i - 1][j - 1] && t[i - 1] == p[j - 1]);
        return bool(m[t.size()][p.size()]);
    };
    std::vector<std::string> texts{""}, patterns{""};
    // Each code of len bits gives one text over a and b, plus two patterns in which the set bits
    // become stars and the rest become a or b. With the empty strings that makes 63 texts and 125
    // patterns, so 7875 comparisons.
    for (int len = 1; len <= 5; ++len)
        for (int code = 0; code < (1 << len); ++code)
        {
            std::string t, p;
            for (int k = 0; k < len; ++k)
            {
                t.push_back((code >> k) & 1 ? 'b' : 'a');
                p.push_back((code >> k) & 1 ? '*' : 'a');
            }
            texts.push_back(t);
            patterns.push_back(p);
            std::string q = p;
            std::replace(q.begin(), q.end(), 'a', 'b');
            patterns.push_back(q);
        }
    for (const auto& t : texts)
        for (const auto& p : patterns)
            ASSERT_EQ(StringHelp::WildcardTextCompare(t.c_str(), p.c_str(), true), reference(t, p))
                << "text '" << t << "' pattern '" << p << "'";
}

TEST(TextHelpers, CompareTextOnlySearchAndDigits)
{
    EXPECT_TRUE(StringHelp::CompareTextOnly("Foot Steps", "footsteps"));
    EXPECT_FALSE(StringHelp::CompareTextOnly("foot-steps", "footsteps"));
    EXPECT_FALSE(StringHelp::CompareTextOnly("foot\tsteps", "footsteps"));
    // Only spaces are dropped and case is ignored, so a tab or a hyphen still counts, and text of
    // spaces alone equals the empty text.
    EXPECT_TRUE(StringHelp::CompareTextOnly("  ", ""));

    EXPECT_TRUE(StringHelp::CaseInsensitiveSearch("MyVoice", "voi"));
    // An empty needle is found in any nonempty text but not in an empty one.
    EXPECT_FALSE(StringHelp::CaseInsensitiveSearch("", ""));
    EXPECT_TRUE(StringHelp::CaseInsensitiveSearch("abc", ""));
    EXPECT_FALSE(StringHelp::CaseInsensitiveSearch("abc", "abcd"));

    struct
    {
        const char* text;
        bool expected;
    } digits[] = {{"", false}, {"0123", true}, {"12a", false}, {"-1", false}, {"\xD9\xA3", false}};
    // Only ASCII digits count, and the empty text is not all digits; the last case is one two-byte
    // UTF-8 character.
    for (const auto& c : digits)
        EXPECT_EQ(StringHelp::IsAllDigit(c.text), c.expected) << c.text;
}

TEST(Levenshtein, Distances)
{
    struct
    {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {{"kitten", "sitting", 3}, {"ab", "AB", 2},     {"", "abc", 3},     {"abc", "", 3},
                 {"ab", "ba", 2},          {"flaw", "lawn", 2}, {"same", "same", 0}};
    for (const auto& c : cases)
    {
        // Each pair is measured both ways to check symmetry. Case differences count as
        // substitutions, and swapping two neighbours costs 2.
        EXPECT_EQ(Levenshtein::GetDistance(c.a, c.b), c.expected) << c.a << " / " << c.b;
        EXPECT_EQ(Levenshtein::GetDistance(c.b, c.a), c.expected) << c.b << " / " << c.a;
    }
}

TEST(RegexHelpers, EscapeAndBuild)
{
    std::string out = "old";
    RegexHelpers::RegexEscape("a.b*(c)[d]{e}+?^$|\\", out);
    // Every regex special character except '*' gets a backslash, and the earlier content of out is
    // replaced.
    EXPECT_EQ(out, "a\\.b*\\(c\\)\\[d\\]\\{e\\}\\+\\?\\^\\$\\|\\\\");

    std::regex r;
    RegexHelpers::BuildRegex("a.b*", r);
    // Built patterns match case-insensitively, treat '.' literally and treat '*' as any run.
    // regex_match demands the whole text, while regex_search also finds a match inside it.
    EXPECT_TRUE(std::regex_match("A.Bxyz", r));
    EXPECT_FALSE(std::regex_match("aXb", r));

    RegexHelpers::BuildRegex("(x)", r);
    EXPECT_TRUE(std::regex_match("(x)", r));
    EXPECT_FALSE(std::regex_match("x", r));

    RegexHelpers::BuildRegex("a**b", r);
    EXPECT_TRUE(std::regex_match("a-anything-b", r));
    EXPECT_TRUE(std::regex_search("xx ab yy", r));
}

TEST(NoCaseStringComp, OrdersIgnoringCase)
{
    std::set<CString, NoCaseStringComp> names{"Beta", "alpha", "ALPHA", "gamma"};
    // alpha and ALPHA compare equal, so the set keeps only the first one inserted.
    EXPECT_EQ(names.size(), 3u);
    EXPECT_EQ(*names.begin(), "alpha");
    EXPECT_TRUE(NoCaseStringComp()("abc", "ABD"));
    EXPECT_FALSE(NoCaseStringComp()("ABC", "abc"));
}
