#include "OmJsonHelpers.h"
#include "ROString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

using ROStringInternal::LPCTSTRToROData;
using ROStringInternal::RODataToLPCTSTR;

namespace
{

TEST(ROString, EveryConstructorOfEqualTextGivesThePointerOfTheFirst)
{
    struct Case
    {
        const char* utf8;
        const wchar_t* wide;
    };
    const Case cases[] = {
        {"abc", L"abc"},
        {"", L""},
        {"caf\xC3\xA9", L"caf\u00E9"},
        {"\xF0\x9F\x98\x80 grin", L"\U0001F600 grin"},
        {"with space and \"quotes\"", L"with space and \"quotes\""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.utf8);
        const ROString first(c.utf8);
        ASSERT_FALSE(first.IsNull());
        EXPECT_STREQ(first.c_str(), c.utf8);
        EXPECT_EQ(ROString(c.wide).c_str(), first.c_str());
        EXPECT_EQ(ROString(std::string(c.utf8)).c_str(), first.c_str());
        EXPECT_EQ(ROString(std::wstring(c.wide)).c_str(), first.c_str());
        EXPECT_EQ(ROString(CString(c.utf8)).c_str(), first.c_str());
        // A copy of the text in another buffer still finds the same block.
        std::vector<char> copy(c.utf8, c.utf8 + std::strlen(c.utf8) + 1);
        EXPECT_EQ(ROString(copy.data()).c_str(), first.c_str());
        EXPECT_TRUE(ROString(copy.data()) == first);
    }
}

TEST(ROString, DifferentTextsGetDifferentPointers)
{
    EXPECT_NE(ROString("abc"), ROString("abd"));
    EXPECT_NE(ROString("abc"), ROString("ab"));
    EXPECT_NE(ROString("abc"), ROString("ABC"));
    EXPECT_NE(ROString(""), ROString());
}

TEST(ROString, NullTextIsNullAndInternsNothing)
{
    const size_t before = ROStringInternal::strings.Count();
    const ROString a(static_cast<const char*>(nullptr));
    const ROString b(static_cast<const wchar_t*>(nullptr));
    const ROString c;
    EXPECT_TRUE(a.IsNull());
    EXPECT_TRUE(b.IsNull());
    EXPECT_TRUE(c.IsNull());
    EXPECT_EQ(static_cast<const char*>(a), nullptr);
    EXPECT_EQ(ROStringInternal::strings.Count(), before);

    // The empty text is interned like any other.
    const ROString empty("");
    EXPECT_FALSE(empty.IsNull());
    EXPECT_STREQ(empty.c_str(), "");
}

TEST(ROString, AssignmentInternsAndReturnsThePointer)
{
    ROString s;
    const char* p = (s = "assigned text");
    EXPECT_EQ(p, s.c_str());
    EXPECT_EQ(p, ROString("assigned text").c_str());
    EXPECT_EQ((s = nullptr), nullptr);
    EXPECT_TRUE(s.IsNull());
}

TEST(ROString, TextEndsAtItsFirstNul)
{
    EXPECT_EQ(ROString(std::string("key\0tail", 8)), ROString("key"));
    EXPECT_EQ(ROString(std::wstring(L"key\0tail", 8)), ROString("key"));
}

TEST(ROString, WideTextThatIsNotUnicodeBecomesReplacementCharacter)
{
    // Lone surrogates, and values past U+10FFFF where wide text is UTF-32, cannot be written as
    // UTF-8. (A 16-bit wide character cannot hold such a value: a lone low surrogate stands in.)
#if WCHAR_MAX > 0xFFFF
    const wchar_t bad[] = {L'a', wchar_t(0xD800), L'b', wchar_t(0x110000), 0};
#else
    const wchar_t bad[] = {L'a', wchar_t(0xD800), L'b', wchar_t(0xDC00), 0};
#endif
    EXPECT_STREQ(ROString(bad).c_str(), "a\xEF\xBF\xBD"
                                        "b\xEF\xBF\xBD");
}

TEST(ROString, BlockHoldsCounterBeforeTheCharacters)
{
    const ROString key("counter probe 1f3a");
    ROStringInternal::ROData* block = LPCTSTRToROData(key.c_str());
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<const char*>(block) + sizeof(ROStringInternal::ROCounter), key.c_str());
    EXPECT_EQ(RODataToLPCTSTR(block), key.c_str());
    EXPECT_EQ(LPCTSTRToROData(nullptr), nullptr);
    EXPECT_EQ(RODataToLPCTSTR(nullptr), nullptr);

    // Every construction counts one more use; the counter never goes down.
    const ROStringInternal::ROCounter before = block->count;
    {
        ROString again("counter probe 1f3a");
        ROString wide(L"counter probe 1f3a");
        ROString copied = again; // a copy does not intern
        (void)copied;
    }
    EXPECT_EQ(block->count, before + 2);
}

TEST(ROString, TextOrderIsUnsignedByteOrder)
{
    ROStringInternal::RODataLess less;
    struct Case
    {
        const char* a;
        const char* b;
        bool aBeforeB;
    };
    const Case cases[] = {
        {"a", "b", true},         {"b", "a", false},     {"", "a", true},
        {"ab", "abc", true},      {"abc", "abc", false}, {"Z", "a", true}, // upper case sorts first
        {"z", "\xC3\xA9", true}, // a byte above 0x7F sorts after ASCII
        {"\xC3\xA9", "z", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.a) + " < " + c.b);
        const ROString a(c.a);
        const ROString b(c.b);
        EXPECT_EQ(less(LPCTSTRToROData(a.c_str()), LPCTSTRToROData(b.c_str())), c.aBeforeB);
        EXPECT_EQ(less(LPCTSTRToROData(a.c_str()), c.b), c.aBeforeB);
        EXPECT_EQ(less(c.a, LPCTSTRToROData(b.c_str())), c.aBeforeB);
    }
}

TEST(ROString, MapKeysIterateInAddressOrder)
{
    OmJson node;
    OmJson::Map& map = node.MakeMap();
    const ROString b("map order key b");
    const ROString a("map order key a");
    const ROString c("map order key c");
    map[b].MakeValue().SetInt32(2);
    map[a].MakeValue().SetInt32(1);
    map[c].MakeValue().SetInt32(3);
    std::vector<const char*> keys;
    for (const auto& entry : map)
        keys.push_back(entry.first.c_str());
    ASSERT_EQ(keys.size(), 3u);
    for (size_t i = 1; i < keys.size(); ++i)
        EXPECT_TRUE(std::less<const char*>()(keys[i - 1], keys[i]));
    // Lookup is by pointer: a key made again from the same text finds its entry.
    EXPECT_EQ(map.at(ROString(L"map order key a")).GetValue()->GetInt32(), 1);
}

} // namespace
