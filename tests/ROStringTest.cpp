#include "OmJsonHelpers.h"
#include "ROString.h"
#include "ROStringTestUtil.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstddef>
#include <cstring>
#include <cwchar>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

using ROStringInternal::LPCTSTRToROData;
using ROStringInternal::ROChar;
using ROStringInternal::ROCounter;
using ROStringInternal::RODataToLPCTSTR;

namespace
{

[[maybe_unused]] bool IsAscii(const char* text)
{
    for (; *text; ++text)
        if (static_cast<unsigned char>(*text) >= 0x80)
            return false;
    return true;
}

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
        const ROString first(std::string{c.utf8});
        ASSERT_FALSE(first.IsNull());
#if defined(_WIN32)
        EXPECT_STREQ(first.c_str(), c.wide);
        // A narrow pointer is text of the current locale: it agrees with UTF-8 for ASCII only.
        const bool narrowPointerIsUTF8 = IsAscii(c.utf8);
#else
        EXPECT_STREQ(first.c_str(), c.utf8);
        const bool narrowPointerIsUTF8 = true;
#endif
        if (narrowPointerIsUTF8)
        {
            EXPECT_EQ(ROString(c.utf8).c_str(), first.c_str());
        }
        EXPECT_EQ(ROString(c.wide).c_str(), first.c_str());
        EXPECT_EQ(ROString(std::string(c.utf8)).c_str(), first.c_str());
        EXPECT_EQ(ROString(std::wstring(c.wide)).c_str(), first.c_str());
        EXPECT_EQ(ROString(CString(c.utf8)).c_str(), first.c_str());
        // A copy of the text in another buffer still finds the same block.
        const ROText text = PlatformText(c.utf8);
        std::vector<ROChar> copy(text.c_str(), text.c_str() + text.size() + 1);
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
    EXPECT_EQ(static_cast<const ROChar*>(a), nullptr);
    EXPECT_EQ(ROStringInternal::strings.Count(), before);

    // The empty text is interned like any other.
    const ROString empty("");
    EXPECT_FALSE(empty.IsNull());
    EXPECT_EQ(TextOf(empty), ROText());
}

TEST(ROString, AssignmentInternsAndReturnsThePointer)
{
    ROString s;
    const ROText assigned = PlatformText("assigned text");
    const ROChar* p = (s = assigned.c_str());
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
#if defined(_WIN32)
    // Wide text is the platform's own: it is interned unit for unit, lone surrogates included,
    // so that it reads back exactly as it was given.
    const wchar_t bad[] = {L'a', wchar_t(0xD800), L'b', wchar_t(0xDC00), 0};
    EXPECT_EQ(TextOf(ROString(bad)), std::wstring(bad));
    EXPECT_EQ(ROString(bad), ROString(std::wstring(bad)));
#else
    // Lone surrogates, and values past U+10FFFF where wide text is UTF-32, cannot be written as
    // UTF-8. (A 16-bit wide character cannot hold such a value: a lone low surrogate stands in.)
#if WCHAR_MAX > 0xFFFF
    const wchar_t bad[] = {L'a', wchar_t(0xD800), L'b', wchar_t(0x110000), 0};
#else
    const wchar_t bad[] = {L'a', wchar_t(0xD800), L'b', wchar_t(0xDC00), 0};
#endif
    EXPECT_EQ(TextOf(ROString(bad)), "a\xEF\xBF\xBD"
                                     "b\xEF\xBF\xBD");
#endif
}

TEST(ROString, BlockHoldsCounterBeforeTheCharacters)
{
    const ROString key("counter probe 1f3a");
    ROStringInternal::ROData* block = LPCTSTRToROData(key.c_str());
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<const char*>(block) + sizeof(ROStringInternal::ROCounter),
              reinterpret_cast<const char*>(key.c_str()));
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
        const ROString a(std::string{c.a});
        const ROString b(std::string{c.b});
        EXPECT_EQ(less(LPCTSTRToROData(a.c_str()), LPCTSTRToROData(b.c_str())), c.aBeforeB);
        EXPECT_EQ(less(LPCTSTRToROData(a.c_str()), PlatformText(c.b).c_str()), c.aBeforeB);
        EXPECT_EQ(less(PlatformText(c.a).c_str(), LPCTSTRToROData(b.c_str())), c.aBeforeB);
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
    std::vector<const ROChar*> keys;
    for (const auto& entry : map)
        keys.push_back(entry.first.c_str());
    ASSERT_EQ(keys.size(), 3u);
    for (size_t i = 1; i < keys.size(); ++i)
        EXPECT_TRUE(std::less<const ROChar*>()(keys[i - 1], keys[i]));
    // Lookup is by pointer: a key made again from the same text finds its entry.
    EXPECT_EQ(map.at(ROString(L"map order key a")).GetValue()->GetInt32(), 1);
}

TEST(ROString, CharactersAreThePlatformsTextAfterItsCounter)
{
#if defined(_WIN32)
    static_assert(std::is_same<decltype(ROString().c_str()), const wchar_t*>::value, "UTF-16 text");
    static_assert(sizeof(ROCounter) == 4, "a 32-bit counter");
#else
    static_assert(std::is_same<decltype(ROString().c_str()), const char*>::value, "UTF-8 text");
    static_assert(sizeof(ROCounter) == 8, "a 64-bit counter");
#endif
    static_assert(std::is_same<ROChar, CString::value_type>::value, "the character of CString");
    static_assert(offsetof(ROStringInternal::ROData, text) == sizeof(ROCounter),
                  "text right after the counter");

    // A text interned for the first time counts one use; each later interning from any form of
    // the text counts one more.
    const ROString key("first use counter probe 7c2e");
    const ROCounter* counter = reinterpret_cast<const ROCounter*>(key.c_str()) - 1;
    EXPECT_EQ(*counter, 1u);
    ROString(std::string("first use counter probe 7c2e"));
    ROString(L"first use counter probe 7c2e");
    ROString(std::wstring(L"first use counter probe 7c2e"));
    ROString(CString("first use counter probe 7c2e"));
    ROString assigned;
    assigned = PlatformText("first use counter probe 7c2e").c_str();
    EXPECT_EQ(*counter, 6u);
    EXPECT_EQ(LPCTSTRToROData(key.c_str())->count, 6u);
}

// The same text given as UTF-8 in a standard string, as wide text and as a narrow pointer in the
// "C" locale (ASCII, the same on both builds) is one interned block.
TEST(ROString, NarrowWideAndLocaleTextOfOneTextInternToOnePointer)
{
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    const ROString fromStd(std::string("one pointer for [C] text 42"));
    EXPECT_EQ(ROString(L"one pointer for [C] text 42"), fromStd);
    EXPECT_EQ(ROString(std::wstring(L"one pointer for [C] text 42")), fromStd);
    EXPECT_EQ(ROString("one pointer for [C] text 42"), fromStd);
    EXPECT_EQ(TextOf(fromStd), PlatformText("one pointer for [C] text 42"));
#if defined(_WIN32)
    // A narrow pointer is read by mbstowcs, not as UTF-8: in the "C" locale of the Windows C
    // library each byte stands for the character of the same number.
    EXPECT_EQ(ROString("caf\xE9 locale"), ROString(L"caf\u00E9 locale"));
    EXPECT_NE(ROString("caf\xC3\xA9 locale"), ROString(std::string("caf\xC3\xA9 locale")));
#else
    EXPECT_EQ(ROString("caf\xC3\xA9 locale"), ROString(L"caf\u00E9 locale"));
#endif
    std::setlocale(LC_ALL, saved.c_str());
}

// A narrow standard string is UTF-8. On Windows builds text that is not raises the standard
// converter's error and interns nothing; on POSIX builds the bytes are interned as they are.
TEST(ROString, InvalidUTF8InAStandardString)
{
    const std::string cases[] = {
        std::string("cut \xC3"),              // a sequence cut short
        std::string("lone \x80 byte"),        // a continuation byte alone
        std::string("over\xC0\xAFlong"),      // an overlong form
        std::string("sur\xED\xA0\x80rogate"), // an encoded surrogate
        std::string("\xFF"),
    };
    for (const std::string& text : cases)
    {
        SCOPED_TRACE(text);
        const size_t before = ROStringInternal::strings.Count();
#if defined(_WIN32)
        EXPECT_THROW(ROString{text}, std::range_error);
        EXPECT_EQ(ROStringInternal::strings.Count(), before);
#else
        const ROString s(text);
        EXPECT_EQ(TextOf(s), text);
        EXPECT_EQ(s, ROString(text.c_str()));
        EXPECT_LE(ROStringInternal::strings.Count(), before + 1);
#endif
    }
}

// The set orders code unit by code unit: UTF-8 bytes on POSIX builds, UTF-16 units on Windows
// builds. The two orders differ for characters past U+FFFF against those from U+E000 up.
TEST(ROString, TextOrderIsThatOfThePlatformsCodeUnits)
{
    ROStringInternal::RODataLess less;
    const ROString high(L"\U0001F600");    // F0 9F 98 80 in UTF-8; D83D DE00 in UTF-16
    const ROString replacement(L"\uFFFD"); // EF BF BD in UTF-8; FFFD in UTF-16
#if defined(_WIN32)
    const bool highFirst = true;
#else
    const bool highFirst = false;
#endif
    EXPECT_EQ(less(LPCTSTRToROData(high.c_str()), LPCTSTRToROData(replacement.c_str())), highFirst);
    EXPECT_EQ(less(LPCTSTRToROData(replacement.c_str()), LPCTSTRToROData(high.c_str())), !highFirst);
}

} // namespace
