// The crash handler's text kit: formatting into fixed buffers and UTF-8 decoding, checked
// without a crash.

#include "SignalSafeText.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace
{
using namespace SignalSafeText;

TEST(SignalSafeText, NumbersAreWrittenAsPrintfWouldWriteThem)
{
    struct Case
    {
        long long decimal;
        unsigned long long hex;
        const char* expected;
    } cases[] = {
        {0, 0, "0 0"},
        {-1, 1, "-1 0x1"},
        {1234567890, 0xdeadbeef, "1234567890 0xdeadbeef"},
        {LLONG_MIN, ULLONG_MAX, "-9223372036854775808 0xffffffffffffffff"},
        {LLONG_MAX, 0x10, "9223372036854775807 0x10"},
    };
    for (const Case& c : cases)
    {
        char buffer[64];
        TextBuilder text(buffer, sizeof buffer);
        text.AddDecimal(c.decimal).Add(" ").AddHex(c.hex);
        EXPECT_EQ(std::string(text.Text(), text.Length()), c.expected);
        EXPECT_EQ(text.Length(), std::string(c.expected).size());
    }
}

// Text past the capacity is cut; the buffer always ends with a NUL.
TEST(SignalSafeText, TextThatDoesNotFitIsCut)
{
    char buffer[8];
    TextBuilder text(buffer, sizeof buffer);
    text.Add("abcd").AddDecimal(-123456).Add("more");
    EXPECT_EQ(std::string(buffer), "abcd-12");
    EXPECT_EQ(text.Length(), 7u);
    text.Clear();
    EXPECT_EQ(std::string(buffer), "");

    FixedText<8> fixed;
    fixed.Assign("1234567");
    EXPECT_FALSE(fixed.tooLong);
    EXPECT_EQ(std::string(text.Add(fixed).Text()), "1234567");
    fixed.Assign("12345678");
    EXPECT_TRUE(fixed.tooLong);
    EXPECT_EQ(fixed.length, 0u);
    fixed.Assign(std::string("a\0b", 3));
    EXPECT_TRUE(fixed.tooLong);
}

// Every malformed sequence gives one U+FFFD per byte that cannot start a character.
TEST(SignalSafeText, Utf8IsDecodedWithReplacementsForMalformedBytes)
{
    struct Case
    {
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"A\xC3\xA9", u"A\u00E9"},
        {"\xF0\x9F\x8E\xB5", u"\U0001F3B5"},               // a surrogate pair
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                     // an overlong form
        {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},           // an overlong form of three bytes
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},           // a surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // past U+10FFFF
        {"\xE2\x82", u"\uFFFD\uFFFD"},                     // cut short at the end
        {"\xE2(x", u"\uFFFD(x"},                           // a lead byte without its continuation
        {"\x80", u"\uFFFD"},
    };
    for (const Case& c : cases)
    {
        char16_t out[16];
        const size_t n = Utf8ToUtf16(c.utf8.data(), c.utf8.size(), out, 16);
        EXPECT_EQ(std::u16string(out, n), c.utf16) << c.utf8;
    }
}

// A character that does not fit whole is left out, a surrogate pair included.
TEST(SignalSafeText, Utf16OutputStopsBeforeACharacterThatDoesNotFit)
{
    const std::string text = "a\xF0\x9F\x8E\xB5z";
    char16_t out[4] = {};
    EXPECT_EQ(Utf8ToUtf16(text.data(), text.size(), out, 2), 1u);
    EXPECT_EQ(out[0], u'a');
    EXPECT_EQ(Utf8ToUtf16(text.data(), text.size(), out, 3), 3u);
    EXPECT_EQ(std::u16string(out, 3), u"a\U0001F3B5");
}

TEST(SignalSafeText, HexFieldsAreReadUpToTheFirstOtherCharacter)
{
    const std::string line = "7f00aB-7f01 r-xp  00001000 fd:01 123   /lib/x.so";
    size_t position = 0;
    EXPECT_EQ(ParseHex(line.data(), line.size(), &position), uintptr_t(0x7f00ab));
    EXPECT_EQ(line[position], '-');
    ++position;
    EXPECT_EQ(ParseHex(line.data(), line.size(), &position), uintptr_t(0x7f01));
    SkipField(line.data(), line.size(), &position);
    SkipField(line.data(), line.size(), &position);
    EXPECT_EQ(ParseHex(line.data(), line.size(), &position), uintptr_t(0x1000));
}
} // namespace
