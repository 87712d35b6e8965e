#include "CStdStr.h"
#include "OmChannelConfig.h"

#include <gtest/gtest.h>

TEST(CStdStr, FormatsShortAndLongTexts)
{
    CString s;
    s.Fmt("%d-%s", 42, "x");
    EXPECT_EQ(s, "42-x");
    std::string big(1000, 'a');
    s.Fmt("[%s]", big.c_str());
    EXPECT_EQ(s, "[" + big + "]");

    CStdStr<wchar_t> w;
    std::wstring wbig(3000, L'b');
    w.Fmt(L"%ls%d", wbig.c_str(), 7);
    EXPECT_EQ(w, wbig + L"7");
}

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
    EXPECT_EQ(s.Mid(-3, 2), "he");
}

TEST(CStdStr, TrimReplaceAndLower)
{
    CString s("  \tMiXed \n");
    EXPECT_EQ(CString(s).TrimLeft(), "MiXed \n");
    EXPECT_EQ(CString(s).TrimRight(), "  \tMiXed");
    EXPECT_EQ(CString(s).Trim().ToLower(), "mixed");
    CString r("aaa");
    EXPECT_EQ(r.Replace("a", "aa"), 3);
    EXPECT_EQ(r, "aaaaaa");
    EXPECT_EQ(r.Replace("", "x"), 0);
}

TEST(CStdStr, TokenizeInTheWindowsManner)
{
    CString s(";;one;two;;three;");
    int pos = 0;
    std::vector<CString> tokens;
    for (CString t = s.Tokenize(";", pos); pos != -1; t = s.Tokenize(";", pos))
        tokens.push_back(t);
    EXPECT_EQ(tokens, (std::vector<CString>{"one", "two", "three"}));
    EXPECT_EQ(pos, -1);

    pos = 0;
    EXPECT_EQ(CString(";;;").Tokenize(";", pos), "");
    EXPECT_EQ(pos, -1);
}

TEST(OmChannelConfig, PacksCountTypeAndMask)
{
    OmChannelConfig c(6, OmChannelConfig::Standard, 0x3F);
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
