/*
 * Tests the general string library: number formatting, strict and lenient parsers, type-name
 * tables, GUID text, conversions between UTF-8, UTF-16 and wide text into strings and fixed
 * buffers, number and size display, localisation formatters, and splitting and trimming. Where
 * another implementation can serve as a check, the tests use it: the parsers are compared with
 * strtoll and strtoull on random input, and the UTF conversions with iconv or the Windows
 * converters on random text and bytes. Helpers in the anonymous namespaces build byte strings,
 * convert through the system, join surrogate pairs and generate random text. Cases where Windows
 * builds, with UTF-16 wide text, differ from POSIX builds, with UTF-32 wide text, carry both
 * expectations or sit in #if branches.
 */
#include "StringHelp.h"

#include "ScopedEnv.h"
#include "TempTree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <regex>

#if defined(_WIN32)
#include <windows.h>

#include <objbase.h>
#else
#include <iconv.h>
#endif

using namespace StringHelp;

namespace
{
// Builds a byte string from integer values, so bytes above 0x7F can be listed without escape
// sequences.
std::string Bytes(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s.push_back(char(b));
    return s;
}

// The encoding of wide text: UTF-16 where wchar_t has 16 bits (Windows), else UTF-32.
const char* const kWideEncoding = sizeof(wchar_t) == 2 ? "UTF-16LE" : "UTF-32LE";

#if defined(_WIN32)
// Converts between UTF-8 and UTF-16LE with the system's converters, refusing invalid input;
// returns false when they refuse it.
bool Iconv(const char* from, const char* to, const std::string& in, std::string& out)
{
    // Empty input is handled on its own, since the converters report 0 for an empty source and the
    // checks below read 0 as refusal.
    if (in.empty())
    {
        out.clear();
        return true;
    }
    if (std::strcmp(from, "UTF-8") == 0 && std::strcmp(to, "UTF-16LE") == 0)
    {
        // The first call, with no output buffer, asks for the number of UTF-16 units; the second
        // fills a buffer of exactly that size. MB_ERR_INVALID_CHARS makes malformed input fail
        // instead of turning into U+FFFD, so the caller can compare validity.
        const int n =
            MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, in.data(), int(in.size()), nullptr, 0);
        if (n <= 0)
            return false;
        std::wstring w(size_t(n), L'\0');
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, in.data(), int(in.size()), &w[0], n);
        // wchar_t has 16 bits here, so the units' bytes in memory are taken as the UTF-16LE text.
        out.assign(reinterpret_cast<const char*>(w.data()), w.size() * 2);
        return true;
    }
    if (std::strcmp(from, "UTF-16LE") == 0 && std::strcmp(to, "UTF-8") == 0 && in.size() % 2 == 0)
    {
        // Copies the bytes into wide units; the even length required just above makes the copy
        // exact.
        std::wstring w(in.size() / 2, L'\0');
        std::memcpy(&w[0], in.data(), in.size());
        // The same two-pass sizing, with WC_ERR_INVALID_CHARS so that lone surrogates are refused.
        const int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, w.data(), int(w.size()), nullptr, 0,
                                          nullptr, nullptr);
        if (n <= 0)
            return false;
        out.assign(size_t(n), '\0');
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, w.data(), int(w.size()), &out[0], n, nullptr,
                            nullptr);
        return true;
    }
    ADD_FAILURE() << "no system converter from " << from << " to " << to;
    return false;
}
#else
// Converts with glibc's iconv; returns false when iconv refuses the input.
bool Iconv(const char* from, const char* to, const std::string& in, std::string& out)
{
    // iconv_open takes the target encoding first and the source second.
    iconv_t cd = iconv_open(to, from);
    if (cd == iconv_t(-1))
        return false;
    // iconv takes a non-const input pointer, so the input is copied.
    std::string src(in);
    // For the conversions used here each input byte yields at most four output bytes (UTF-8 to
    // UTF-32 is the widest case), plus some headroom for small inputs.
    std::vector<char> buf(in.size() * 4 + 16);
    // An empty input is passed as a null pointer with zero length.
    char* inPtr = src.empty() ? nullptr : &src[0];
    size_t inLeft = src.size();
    char* outPtr = buf.data();
    size_t outLeft = buf.size();
    size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    // A refused or incomplete sequence makes iconv return -1 or leave input unconsumed; either
    // case counts as refusal.
    if (r == size_t(-1) || inLeft != 0)
        return false;
    out.assign(buf.data(), buf.size() - outLeft);
    return true;
}
#endif

// Appends a code point to wide text: as a surrogate pair past U+FFFF where wide text is UTF-16.
void AppendCodePoint(std::wstring& w, uint32_t c)
{
    if (sizeof(wchar_t) == 2 && c >= 0x10000)
    {
        // For U+1F600, c - 0x10000 is 0xF600; shifting right by 10 gives 0x3D, so the high unit is
        // 0xD83D, and the low 10 bits, 0x200, give 0xDE00.
        w.push_back(wchar_t(0xD800 + ((c - 0x10000) >> 10)));
        w.push_back(wchar_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
    else
        w.push_back(wchar_t(c));
}

// The code points of wide text, surrogate pairs joined where wide text is UTF-16.
std::u32string CodePoints(const std::wstring& w)
{
    std::u32string out;
    for (size_t i = 0; i < w.size(); ++i)
    {
        // The unit is read through the unsigned type of the same width, so the value is its bit
        // pattern.
        char32_t c = char32_t(std::make_unsigned_t<wchar_t>(w[i]));
        // A high surrogate directly followed by a low one is joined; a lone surrogate is kept as
        // its own value.
        if (sizeof(wchar_t) == 2 && c >= 0xD800 && c <= 0xDBFF && i + 1 < w.size() && w[i + 1] >= 0xDC00 &&
            w[i + 1] <= 0xDFFF)
        {
            // This is the inverse of AppendCodePoint: D83D DE00 gives 0x10000 + (0x3D << 10) +
            // 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(w[i + 1]) - 0xDC00);
            ++i;
        }
        out.push_back(c);
    }
    return out;
}

// Library text as UTF-8 pieces, for comparisons with narrow expectations.
std::vector<std::string> Utf8Pieces(const std::vector<CString>& pieces)
{
    std::vector<std::string> out;
    for (const CString& p : pieces)
        out.push_back(ToUTF8(p));
    return out;
}

std::string WideAsBytes(const std::wstring& w)
{
    // Gives the raw bytes of the wide units in memory order, for comparison with iconv output.
    return std::string(reinterpret_cast<const char*>(w.data()), w.size() * sizeof(wchar_t));
}
std::string Utf16AsBytes(const std::u16string& w)
{
    return std::string(reinterpret_cast<const char*>(w.data()), w.size() * sizeof(char16_t));
}

// Random text over code points of every UTF-8 length, avoiding surrogates.
std::wstring RandomWide(std::mt19937& rng, size_t maxLength)
{
    std::uniform_int_distribution<size_t> len(0, maxLength);
    std::uniform_int_distribution<int> plane(0, 3);
    std::wstring w;
    for (size_t n = len(rng); n > 0; --n)
    {
        uint32_t c;
        switch (plane(rng))
        {
        case 0:
            // Starts at 1, so the generated text never holds a NUL.
            c = std::uniform_int_distribution<uint32_t>(1, 0x7F)(rng);
            break;
        case 1:
            c = std::uniform_int_distribution<uint32_t>(0x80, 0x7FF)(rng);
            break;
        case 2:
            // Draws from a range 0x800 narrower than the block and moves values from 0xD800 upward
            // by 0x800. This skips the surrogates D800 to DFFF and still reaches 0xFFFF: 0xD800
            // becomes 0xE000, and 0xF7FF becomes 0xFFFF.
            c = std::uniform_int_distribution<uint32_t>(0x800, 0xFFFF - 0x800)(rng);
            if (c >= 0xD800)
                c += 0x800;
            break;
        default:
            c = std::uniform_int_distribution<uint32_t>(0x10000, 0x10FFFF)(rng);
            break;
        }
        // Past U+FFFF the character takes two units where wide text is UTF-16.
        AppendCodePoint(w, c);
    }
    return w;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Numbers to text

TEST(StringHelpNumbersToText, FormatsEachType)
{
    // Starts with old content, to show that each overload replaces the output.
    CString s = "old";
    IntToString(-42, s);
    EXPECT_EQ(s, "-42");
    Int32ToString(INT32_MIN, s);
    EXPECT_EQ(s, "-2147483648");
    UInt32ToString(4294967295u, s);
    EXPECT_EQ(s, "4294967295");
    Int64ToString(INT64_MIN, s);
    EXPECT_EQ(s, "-9223372036854775808");
    UInt64ToString(UINT64_MAX, s);
    EXPECT_EQ(s, "18446744073709551615");
    // The float and double results use at most 15 significant digits, drop trailing zeros, and
    // write large values with an upper-case exponent.
    FloatToString(0.1f, s);
    EXPECT_EQ(s, "0.1");
    FloatToString(1e20f, s);
    EXPECT_EQ(s, "1E+20");
    DoubleToString(1.0 / 3.0, s);
    EXPECT_EQ(s, "0.333333333333333");
    DoubleToString(-2.5, s);
    EXPECT_EQ(s, "-2.5");

    // The overloads without an output argument return the text.
    EXPECT_EQ(IntToString(7), "7");
    EXPECT_EQ(Int64ToString(-1), "-1");
    EXPECT_EQ(UInt64ToString(10), "10");
    EXPECT_EQ(DoubleToString(1e300), "1E+300");
}

TEST(StringHelpNumbersToText, PadsSingleDigitsOnlyWhenAsked)
{
    struct Case
    {
        unsigned value;
        bool pad;
        const char* expected;
    } cases[] = {{0, true, "00"}, {9, true, "09"}, {10, true, "10"}, {9, false, "9"}, {123, true, "123"}};
    for (const Case& c : cases)
    {
        CString s;
        // Padding adds one leading zero, and only below 10; 123 stays as it is.
        UIntToString(c.value, s, c.pad);
        EXPECT_EQ(s, c.expected) << c.value;
        EXPECT_EQ(UIntToString(c.value, c.pad), c.expected) << c.value;
    }
}

TEST(StringHelpNumbersToText, Booleans)
{
    EXPECT_EQ(BoolToString(true), "true");
    EXPECT_EQ(BoolToString(false), "false");
    EXPECT_EQ(Bool2String(true), "true");
    // Bool2String takes an integer: any nonzero value, -3 included, reads as true.
    EXPECT_EQ(Bool2String(0), "false");
    EXPECT_EQ(Bool2String(-3), "true");
    EXPECT_EQ(BoolToCapitalizedString(true), "True");
    EXPECT_EQ(BoolToCapitalizedString(false), "False");
}

// ---------------------------------------------------------------------------------------------
// Strict parsers

namespace
{
// One row holds the text, whether parsing succeeds, and the value it must then yield.
template <typename T>
struct ParseCase
{
    const char* text;
    bool ok;
    T value;
};

// Each case starts from a sentinel output, so a failure must leave it unchanged.
template <typename T>
void CheckParser(bool (*parse)(const CString&, T&), const std::vector<ParseCase<T>>& cases, T sentinel)
{
    for (const auto& c : cases)
    {
        // The output is set to the sentinel before each call, so a refusal that writes anything is
        // caught.
        T out = sentinel;
        EXPECT_EQ(parse(c.text, out), c.ok) << "'" << c.text << "'";
        if (c.ok)
            EXPECT_EQ(out, c.value) << "'" << c.text << "'";
        else
            EXPECT_EQ(out, sentinel) << "'" << c.text << "' changed the output";
    }
}
} // namespace

TEST(StringHelpParsers, UInt8)
{
    // Leading whitespace and a plus sign are accepted. Trailing characters, hex prefixes, values
    // past 255, and a text that starts with '-' are refused.
    CheckParser<uint8_t>(StringToUInt8,
                         {{"255", true, 255},
                          {"0", true, 0},
                          {" 7", true, 7},
                          {"+9", true, 9},
                          {"256", false, 0},
                          {"-1", false, 0},
                          {" -1", false, 0}, // 4294967295 after negation: out of range
                          {"", false, 0},
                          {"12 ", false, 0},
                          {"0x10", false, 0},
                          {" ", false, 0},
                          {"+", false, 0},
                          {"99999999999999999999", false, 0}},
                         uint8_t(77));
}

TEST(StringHelpParsers, UInt16)
{
    CheckParser<uint16_t>(StringToUInt16,
                          {{"65535", true, 65535}, {"65536", false, 0}, {"\t12", true, 12}, {"1a", false, 0}},
                          uint16_t(77));
}

TEST(StringHelpParsers, UInt32)
{
    // Only a '-' as the very first character is refused. After leading whitespace a minus is
    // accepted and the value wraps modulo 2^32, so " -4294967295" gives 1 and " -4294967296" is
    // out of range. Leading zeros do not count against the range.
    CheckParser<uint32_t>(StringToUInt32,
                          {{"4294967295", true, 4294967295u},
                           {" -1", true, 4294967295u},
                           {" -4294967295", true, 1u},
                           {" -4294967296", false, 0},
                           {"4294967296", false, 0},
                           {"-0", false, 0},
                           {"00000000000000000000042", true, 42},
                           {"1e3", false, 0},
                           {"٣", false, 0}},
                          77u);
}

TEST(StringHelpParsers, UInt64)
{
    // " -1" wraps to the largest 64-bit value while "-1" is refused, because the minus is refused
    // only as the first character.
    CheckParser<uint64_t>(StringToUInt64,
                          {{"18446744073709551615", true, UINT64_MAX},
                           {"18446744073709551616", false, 0},
                           {" -1", true, UINT64_MAX},
                           {"-1", false, 0},
                           {"4294967296", true, 4294967296ull}},
                          77u);
}

TEST(StringHelpParsers, Int8AndInt16)
{
    // Values beyond the 8-bit range are refused however large they are, and so is a space between
    // the sign and the digits.
    CheckParser<int8_t>(StringToInt8,
                        {{"-128", true, -128},
                         {"+127", true, 127},
                         {"128", false, 0},
                         {"-129", false, 0},
                         {"2147483648", false, 0},
                         {"- 1", false, 0}},
                        int8_t(77));
    CheckParser<int16_t>(
        StringToInt16,
        {{"-32768", true, -32768}, {"32767", true, 32767}, {"32768", false, 0}, {"--1", false, 0}},
        int16_t(77));
}

TEST(StringHelpParsers, Int32AndInt64)
{
    // Leading whitespace of any kind is skipped, newline included, but trailing whitespace makes
    // the text invalid.
    CheckParser<int32_t>(StringToInt32,
                         {{"2147483647", true, INT32_MAX},
                          {"-2147483648", true, INT32_MIN},
                          {"2147483648", false, 0},
                          {"-2147483649", false, 0},
                          {" \n-5", true, -5},
                          {"5\n", false, 0}},
                         77);
    CheckParser<int64_t>(StringToInt64,
                         {{"9223372036854775807", true, INT64_MAX},
                          {"-9223372036854775808", true, INT64_MIN},
                          {"9223372036854775808", false, 0},
                          {"-9223372036854775809", false, 0},
                          {"abc", false, 0}},
                         int64_t(77));
}

TEST(StringHelpParsers, Hex)
{
    // An optional 0x or 0X prefix is accepted, but a prefix with no digits is refused. The value
    // must fit 32 bits, so nine hex digits starting with 1 are refused. A minus follows the
    // decimal rule: refused as the first character, wrapping after whitespace.
    CheckParser<uint32_t>(HexStringToUInt32,
                          {{"ff", true, 255},
                           {"FF", true, 255},
                           {"0x1A", true, 26},
                           {"0X1a", true, 26},
                           {"ffffffff", true, 0xFFFFFFFFu},
                           {"100000000", false, 0},
                           {"g1", false, 0},
                           {"0x", false, 0},
                           {"-1", false, 0},
                           {" -1", true, 0xFFFFFFFFu},
                           {"", false, 0}},
                          77u);
}

TEST(StringHelpParsers, SixtyFourBitParsersAgreeWithStrtoll)
{
    // strtoll and strtoull with the whole text consumed and no range error are the strict
    // rules; the unsigned parser also refuses a text that starts with "-".
    std::mt19937 rng(7);
    // The characters that strtoll and the parsers treat specially: whitespace, signs, digits and
    // x. pick stops before the array's terminating NUL.
    const char alphabet[] = " \t+-0123456789x";
    std::uniform_int_distribution<size_t> pick(0, sizeof(alphabet) - 2);
    std::uniform_int_distribution<size_t> len(0, 24);
    for (int round = 0; round < 20000; ++round)
    {
        std::string s;
        for (size_t n = len(rng); n > 0; --n)
            s.push_back(alphabet[pick(rng)]);
        if (round % 3 == 0) // many long digit runs, to reach the overflow boundaries
            s = std::to_string(rng()) + std::to_string(rng()) + std::to_string(rng() % 1000);

        errno = 0;
        char* end = nullptr;
        long long sv = std::strtoll(s.c_str(), &end, 10);
        // The reference counts a text as valid when something was consumed, all of it was
        // consumed, and there was no range error; the empty text never counts.
        const bool sOk = !s.empty() && errno != ERANGE && end == s.c_str() + s.size() && end != s.c_str();
        errno = 0;
        unsigned long long uv = std::strtoull(s.c_str(), &end, 10);
        // strtoull accepts a leading '-' by negating the value, so that case is excluded to match
        // the unsigned parser.
        const bool uOk =
            !s.empty() && s[0] != '-' && errno != ERANGE && end == s.c_str() + s.size() && end != s.c_str();

        int64_t ours = 0;
        ASSERT_EQ(StringToInt64(CString(s), ours), sOk) << "'" << s << "'";
        if (sOk)
        {
            EXPECT_EQ(ours, sv) << s;
        }
        uint64_t oursU = 0;
        ASSERT_EQ(StringToUInt64(CString(s), oursU), uOk) << "'" << s << "'";
        if (uOk)
        {
            EXPECT_EQ(oursU, uv) << s;
        }
    }
}

TEST(StringHelpParsers, EmbeddedNulIsNotTheEndOfTheText)
{
    uint32_t u = 77;
    // The CString holds four bytes with a NUL at index 2. The parser must take the NUL for a
    // character that is not a digit and refuse, leaving the sentinel in place.
    EXPECT_FALSE(StringToUInt32(CString(std::string("12\0"
                                                    "3",
                                                    4)),
                                u));
    double d = 7;
    // "1.5" followed by a NUL is refused for double as well.
    EXPECT_FALSE(StringToDouble(CString(std::string("1.5\0", 4)), d));
    EXPECT_EQ(u, 77u);
    EXPECT_EQ(d, 7);
}

TEST(StringHelpParsers, Float)
{
    // Results that overflow or underflow float are refused, and so is a spelled-out infinity.
    // Hexadecimal floating text is read: 0x1p4 is 1 × 2^4 = 16.
    CheckParser<float>(StringToFloat,
                       {{"1.5", true, 1.5f},
                        {"-0.25", true, -0.25f},
                        {" 3", true, 3.0f},
                        {"3.4028235e38", true, 3.4028235e38f},
                        {"1e39", false, 0},
                        {"inf", false, 0},
                        {"-INFINITY", false, 0},
                        {"1e-50", false, 0}, // underflow
                        {"0x1p4", true, 16.0f},
                        {"1.5 ", false, 0},
                        {"1,5", false, 0},
                        {"", false, 0},
                        {".", false, 0}},
                       77.0f);
    float f = 0;
    // NaN is checked on its own with isnan, because it never compares equal, not even to itself.
    EXPECT_TRUE(StringToFloat("nan", f));
    EXPECT_TRUE(std::isnan(f));
}

TEST(StringHelpParsers, Double)
{
    // The largest finite double is accepted and 1.8e308, just past it, is refused. 1e-400
    // underflows, and "1e" has no exponent digits.
    CheckParser<double>(StringToDouble,
                        {{"1.7976931348623157e308", true, 1.7976931348623157e308},
                         {"1.8e308", false, 0},
                         {"-1e308", true, -1e308},
                         {"2.5e-3", true, 2.5e-3},
                         {"1e-400", false, 0},
                         {"infinity", false, 0},
                         {"1e", false, 0}},
                        77.0);
    double d = 0;
    EXPECT_TRUE(StringToDouble("NAN", d));
    EXPECT_TRUE(std::isnan(d));
}

TEST(StringHelpParsers, ErrnoIsLeftAsItWas)
{
    // errno is first set to a value the parser would not produce; the overflow of 1e999 must not
    // leave ERANGE behind.
    errno = EINTR;
    double d;
    EXPECT_FALSE(StringToDouble("1e999", d));
    EXPECT_EQ(errno, EINTR);
}

namespace
{
// Switches LC_NUMERIC to a locale whose decimal separator is a comma: an installed one, or one
// compiled for the test with localedef into the given folder, which LOCPATH then names.
// Returns false when neither is possible.
bool UseDecimalCommaLocale(const TempTree& dir, std::optional<ScopedEnv>& locPath)
{
#if defined(_WIN32)
    // The C library of Windows knows every locale of the system by its long name.
    (void)dir;
    (void)locPath;
    // Each name is tried in turn; setlocale returns null for a name the system does not know.
    for (const char* name : {"German_Germany.1252", "de-DE", "French_France.1252"})
        if (std::setlocale(LC_NUMERIC, name))
            return true;
    return false;
#endif
    // Installed locales are tried first, under both common spellings of the charset name.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
        if (std::setlocale(LC_NUMERIC, name))
            return true;
    // localedef compiles the de_DE source with the UTF-8 charmap into dir/de_DE.UTF-8, with its
    // output discarded. A nonzero exit status means it is unavailable or failed.
    std::string command = "localedef -i de_DE -f UTF-8 " + dir("de_DE.UTF-8") + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        return false;
    // LOCPATH names the folder so that setlocale looks there for the compiled locale. The
    // ScopedEnv lives in the caller's optional for the rest of the test.
    locPath.emplace("LOCPATH", dir.Root().c_str());
    return std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
}
} // namespace

TEST(StringHelpParsers, FloatingPointIgnoresTheProcessLocale)
{
    // The name is copied into a string because the pointer setlocale returns may be overwritten by
    // the next setlocale call.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    TempTree localeDir;
    std::optional<ScopedEnv> locPath;
    const bool switched = UseDecimalCommaLocale(localeDir, locPath);
    if (!switched)
        GTEST_SKIP() << "no locale with a decimal comma can be had";
    char probe[16];
    // Formats 1.5 with the C library, so the test can show that the comma locale really is active.
    std::snprintf(probe, sizeof(probe), "%.1f", 1.5);
    double d = 0;
    float f = 0;
    const bool parsedDouble = StringToDouble("1.25", d);
    const bool parsedFloat = StringToFloat("-0.5", f);
    const bool refusedComma = !StringToDouble("1,25", d);
    const CString text = DoubleToString(1.25);
    const CString size = GetSizeString(1536, false, 1);
    const CString msg = LocalizeMsg("%1!.2f!", 0.5);
    // Longer than the formatter's first buffer: the second pass also runs in the classic locale.
    const CString longMsg = LocalizeMsg("%1!.150f!", 0.5);
    // The previous locale is restored once every result has been captured and before any
    // expectation runs, so gtest's output and later tests see the earlier locale.
    std::setlocale(LC_NUMERIC, previous.c_str());
    EXPECT_STREQ(probe, "1,5") << "the locale did not take effect";
    EXPECT_TRUE(parsedDouble);
    EXPECT_EQ(d, 1.25);
    EXPECT_TRUE(parsedFloat);
    EXPECT_EQ(f, -0.5f);
    EXPECT_TRUE(refusedComma);
    EXPECT_EQ(text, "1.25");
    // Size text and message formatting must use a point as well: 1536 bytes is 1.5 KB.
    EXPECT_EQ(size, "1.5 KB");
    EXPECT_EQ(msg, "0.50");
    // 0.5 with 150 decimals is "0.5" followed by 149 zeros.
    EXPECT_EQ(longMsg, CString((std::string("0.5") + std::string(149, '0')).c_str()));
}

TEST(StringHelpParsers, LongReadsALeadingNumber)
{
    // Unlike the strict parsers, StringToLONG reads a leading number and ignores the rest. It
    // still needs at least one digit and a value within 32 bits.
    CheckParser<int32_t>(StringToLONG,
                         {{"12abc", true, 12},
                          {"  -7 apples", true, -7},
                          {"+3", true, 3},
                          {"x12", false, 0},
                          {"", false, 0},
                          {"-", false, 0},
                          {"2147483647", true, INT32_MAX},
                          {"-2147483648", true, INT32_MIN},
                          {"2147483648", false, 0}},
                         77);
}

TEST(StringHelpParsers, Bool)
{
    // Only true and false in any case, or 1 and 0, are accepted, with no surrounding whitespace.
    CheckParser<bool>(StringToBool,
                      {{"TRUE", true, true},
                       {"true", true, true},
                       {"tRuE", true, true},
                       {"1", true, true},
                       {"0", true, false},
                       {"False", true, false},
                       {"yes", false, false},
                       {"True ", false, false},
                       {" 1", false, false},
                       {"2", false, false},
                       {"", false, false}},
                      true);
    // A refused text leaves the output as it was.
    bool b = false;
    EXPECT_FALSE(StringToBool("no", b));
    EXPECT_FALSE(b);
}

TEST(StringHelpParsers, LenientValueParsers)
{
    struct Case
    {
        const char* text;
        int64_t i64;
        uint64_t u64;
        uint32_t hex;
    } cases[] = {
        {"42", 42, 42, 0x42},
        {"  17 apples", 17, 17, 0x17},
        {"-5", -5, uint64_t(-5), 0xFFFFFFFBu},
        {"abc", 0, 0, 0xABC},
        {"", 0, 0, 0xFFFFFFFFu},
        {"zz", 0, 0, 0xFFFFFFFFu},
        {"0x10", 0, 0, 0x10},
        {"9223372036854775808", 0, 9223372036854775808ull, 0xFFFFFFFFu}, // does not fit int64 / 32 bits
        {"18446744073709551616", 0, 0, 0xFFFFFFFFu},
        {"-9223372036854775808", INT64_MIN, 9223372036854775808ull, 0xFFFFFFFFu},
    };
    for (const Case& c : cases)
    {
        // These overloads return the value instead of a success flag. The decimal ones give 0 when
        // nothing can be read or the value is out of range, and the hex one gives 0xFFFFFFFF. A
        // leading number followed by other text is read. A minus wraps in the unsigned forms, so
        // "-5" gives 2^64 - 5 and 0xFFFFFFFB.
        EXPECT_EQ(StringToInt64(CString(c.text)), c.i64) << c.text;
        EXPECT_EQ(StringToUInt64(CString(c.text)), c.u64) << c.text;
        EXPECT_EQ(HexStringToUInt32(CString(c.text)), c.hex) << c.text;
    }
}

TEST(StringHelpParsers, String2Bool)
{
    struct Case
    {
        const char* text;
        bool expected;
    } cases[] = {{"true", true}, {"TRUE", true}, {"1", true},   {"false", false}, {"0", false},
                 {"yes", false}, {"", false},    {"11", false}, {"true ", false}};
    // Returns true only for true in any case or for 1; every other text, "11" and "true "
    // included, gives false.
    for (const Case& c : cases)
        EXPECT_EQ(String2Bool(c.text), c.expected) << c.text;
}

// ---------------------------------------------------------------------------------------------
// Type names

TEST(StringHelpTypeNames, OmVariantTypesRoundTrip)
{
    // Codes 1 to 14 each have a name that parses back to the code, in any case, through both
    // spellings of each function.
    for (int code = 1; code <= 14; ++code)
    {
        CString name = OmVariantTypeToString(code);
        ASSERT_FALSE(name.empty()) << code;
        EXPECT_EQ(StringToOmVariantType(name), code) << ToUTF8(name);
        CString upper = name;
        upper.MakeUpper();
        EXPECT_EQ(String2OmVariantType(upper), code) << ToUTF8(upper);
        EXPECT_EQ(OmVariantType2String(code), name);
    }
    EXPECT_EQ(StringToOmVariantType("INT8"), 5);
    EXPECT_EQ(StringToOmVariantType("wstring"), 13);
    EXPECT_EQ(OmVariantTypeToString(5), "int8");
    // Names keep their exact case, so code 1 is "Uint8" with a lower-case i.
    EXPECT_EQ(OmVariantTypeToString(1), "Uint8");
    EXPECT_EQ(OmVariantTypeToString(14), "guid");
    // Codes outside 1 to 14 give an empty name, and unknown names, including one with a trailing
    // space, give 0.
    for (int code : {0, 15, -1, 1000})
        EXPECT_EQ(OmVariantTypeToString(code), "") << code;
    for (const char* name : {"", "int", "int8 ", "uint128", "Real"})
        EXPECT_EQ(StringToOmVariantType(name), 0) << name;
}

TEST(StringHelpTypeNames, VariantTypes)
{
    struct Case
    {
        const char* name;
        int code;
    } cases[] = {{"bool", 11},   {"int16", 2},   {"int32", 3},  {"int64", 20}, {"Uint16", 18},
                 {"Uint32", 19}, {"Uint64", 21}, {"Real32", 4}, {"Real64", 5}, {"string", 8}};
    for (const Case& c : cases)
    {
        // Each name maps to its code and back again.
        EXPECT_EQ(StringToVarType(c.name), c.code) << c.name;
        EXPECT_EQ(VarTypeToString(vo::VariantType(c.code)), c.name) << c.code;
    }
    EXPECT_EQ(StringToVarType("uint64"), vo::VarTypeUInt64);
    EXPECT_EQ(StringToVarType("STRING"), vo::VarTypeString);
    // Parsing ignores case, but a name from the other table, such as int8, is not a variant type
    // and gives the empty type.
    EXPECT_EQ(StringToVarType("int8"), vo::VarTypeEmpty);
    EXPECT_EQ(StringToVarType(""), vo::VarTypeEmpty);
    for (int code : {0, 1, 16, 17, 22, 0xFFFF})
        EXPECT_EQ(VarTypeToString(vo::VariantType(code)), "") << code;
}

// ---------------------------------------------------------------------------------------------
// GUIDs

namespace
{
// Every field differs and the digits mix letters and numbers, so the text shows both the field
// order and the upper-case output.
const OmGuid kGuid = {0x12AB34CD, 0x5E6F, 0x0A1B, {0x2C, 0x3D, 0x4E, 0x5F, 0x60, 0x71, 0x82, 0x93}};
const char* const kGuidText = "{12AB34CD-5E6F-0A1B-2C3D-4E5F60718293}";
} // namespace

TEST(StringHelpGuid, FormatsAndParses)
{
    EXPECT_EQ(ConvertOmGuidToString(kGuid), kGuidText);
    EXPECT_EQ(ConvertStringToOmGuid(kGuidText), kGuid);
    // Lower-case hex digits parse to the same GUID.
    EXPECT_EQ(ConvertStringToOmGuid("{12ab34cd-5e6f-0a1b-2c3d-4e5f60718293}"), kGuid);
    EXPECT_EQ(ConvertOmGuidToString(OmGuidNull), "{00000000-0000-0000-0000-000000000000}");
#if defined(_WIN32)
    GUID system;
    // Copies the bytes into the system GUID, relying on both types having the same layout.
    std::memcpy(&system, &kGuid, sizeof(system));
    EXPECT_EQ(ConvertGUIDToString(system), kGuidText);
    EXPECT_TRUE(IsEqualGUID(ConvertStringToGUID(kGuidText), system));
    EXPECT_TRUE(IsEqualGUID(ConvertStringToGUID("not a guid"), GUID_NULL));
#else
    EXPECT_EQ(ConvertGUIDToString(kGuid), kGuidText);
    EXPECT_EQ(ConvertStringToGUID(kGuidText), kGuid);
    EXPECT_EQ(ConvertStringToGUID("not a guid"), OmGuidNull);
#endif
    const OmGuid ones = {0xFFFFFFFF, 0xFFFF, 0xFFFF, {255, 255, 255, 255, 255, 255, 255, 255}};
    // All fields at their largest values survive a round trip.
    EXPECT_EQ(ConvertStringToOmGuid(ConvertOmGuidToString(ones)), ones);

    std::string narrow = "junk";
    OmGuidToStr(kGuid, narrow);
    EXPECT_EQ(narrow, kGuidText);
    // The long initial text shows that the output is replaced entirely rather than overwritten in
    // place.
    std::wstring wide = L"junk that is longer than a GUID text, to be replaced entirely";
    OmGuidToWStr(kGuid, wide);
    EXPECT_EQ(wide, L"{12AB34CD-5E6F-0A1B-2C3D-4E5F60718293}");
    EXPECT_EQ(OmGuidFromWStr(wide), kGuid);
}

#if defined(_WIN32)
// The system's GUID converters: upper-case digits out, either case in, the all-zero GUID for
// text they refuse.
TEST(StringHelpGuid, SystemGuidsThroughTheSystemConverters)
{
    GUID system;
    std::memcpy(&system, &kGuid, sizeof(system));
    EXPECT_TRUE(IsEqualGUID(ConvertStringToGUID("{12ab34cd-5e6f-0a1b-2c3d-4e5f60718293}"), system));
    EXPECT_EQ(ConvertGUIDToString(GUID_NULL), "{00000000-0000-0000-0000-000000000000}");
    GUID ones;
    // Setting every byte to 0xFF gives every field its maximum.
    std::memset(&ones, 0xFF, sizeof(ones));
    EXPECT_EQ(ConvertGUIDToString(ones), "{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}");
    EXPECT_TRUE(IsEqualGUID(ConvertStringToGUID(ConvertGUIDToString(ones)), ones));
    // The same text forms as the library's own converters.
    EXPECT_EQ(ConvertGUIDToString(system), ConvertOmGuidToString(kGuid));
    // Texts cut short, holding a non-hex character, or with a dash out of place all give
    // GUID_NULL.
    for (const char* bad :
         {"", "{12AB34CD-5E6F-0A1B-2C3D-4E5F60718293", "{12AB34CD-5E6F-0A1B-2C3D-4E5F6071829}",
          "{12AB34CG-5E6F-0A1B-2C3D-4E5F60718293}", "{12AB34CD-5E6F-0A1B-2C3D4-E5F60718293}"})
        EXPECT_TRUE(IsEqualGUID(ConvertStringToGUID(bad), GUID_NULL)) << bad;
}
#endif

TEST(StringHelpGuid, RefusesEveryMalformedText)
{
    // Covers a missing or doubled brace, the wrong length, wrong brackets and separators, non-hex
    // characters, and spaces inside the braces.
    std::vector<std::string> bad = {
        "",
        "12AB34CD-5E6F-0A1B-2C3D-4E5F60718293",
        "{12AB34CD-5E6F-0A1B-2C3D-4E5F60718293",
        "{12AB34CD-5E6F-0A1B-2C3D-4E5F60718293}}",
        "{12AB34CD-5E6F-0A1B-2C3D-4E5F6071829}",
        "{12AB34CD+5E6F-0A1B-2C3D-4E5F60718293}",
        "(12AB34CD-5E6F-0A1B-2C3D-4E5F60718293)",
        "{12AB34CD-5E6F-0A1B-2C3D4-E5F60718293}",
        "{12AB34CG-5E6F-0A1B-2C3D-4E5F60718293}",
        "{12AB34CD-5E6F-0A1B-2C3D-4E5F6071829 }",
        "{ 2AB34CD-5E6F-0A1B-2C3D-4E5F60718293}",
    };
    // A "-" missing in each place, replaced by a digit to keep 38 characters.
    for (size_t pos : {9, 14, 19, 24})
    {
        std::string s = kGuidText;
        // Indexes 9, 14, 19 and 24 are the dashes of kGuidText, counting the opening brace as
        // index 0.
        s[pos] = '0';
        bad.push_back(s);
    }
    for (const std::string& s : bad)
    {
        // Each text goes through the narrow parser and both wide parsers.
        EXPECT_EQ(ConvertStringToOmGuid(CString(s)), OmGuidNull) << s;
        // Widens the text byte by byte; the texts are ASCII.
        std::wstring w(s.begin(), s.end());
        OmGuid g = kGuid;
        EXPECT_FALSE(WStrToOmGuid(w, g)) << s;
        EXPECT_EQ(OmGuidFromWStr(w), OmGuidNull) << s;
    }
}

TEST(StringHelpGuid, WideParsingStopsAtTheFirstNulAndKeepsFieldsReadBeforeAMismatch)
{
    std::wstring text = L"{12AB34CD-5E6F-0A1B-2C3D-4E5F60718293}";
    OmGuid g = OmGuidNull;
    // The wide parser stops at the first NUL, so the text after it is ignored.
    EXPECT_TRUE(WStrToOmGuid(text + std::wstring(1, L'\0') + L"trailing", g));
    EXPECT_EQ(g, kGuid);

    g = OmGuidNull;
    std::wstring broken = text;
    broken[16] = L'x'; // inside the second 16-bit field
    EXPECT_FALSE(WStrToOmGuid(broken, g));
    // Fields read before the mismatch are already written, while the failing field stays 0.
    EXPECT_EQ(g.Data1, kGuid.Data1);
    EXPECT_EQ(g.Data2, kGuid.Data2);
    EXPECT_EQ(g.Data3, 0);

    // A wide character whose low byte is a hex digit is not one.
    std::wstring wideDigit = text;
    wideDigit[1] = wchar_t(0x141); // low byte 'A'
    EXPECT_FALSE(WStrToOmGuid(wideDigit, g));
}

// ---------------------------------------------------------------------------------------------
// UTF conversions

TEST(StringHelpUtf, DecodesMalformedUtf8ToReplacementCharacters)
{
    // R is U+FFFD. In the maximal-subparts case, F1 80 80 is a valid start cut short by E1 and
    // gives one R; E1 80 gives another and C2 a third, while each lone 80 or BF gives its own.
    const char32_t R = 0xFFFD;
    struct Case
    {
        const char* what;
        std::string bytes;
        std::u32string expected;
    } cases[] = {
        {"ascii", "abc", U"abc"},
        {"all lengths", "\x24\xC2\xA2\xE2\x82\xAC\xF0\x90\x8D\x88", U"\x24\xA2\x20AC\x10348"},
        {"stray continuation", Bytes({0x80, 'a', 0xBF}), {R, 'a', R}},
        {"overlong two bytes", Bytes({0xC0, 0x80}), {R, R}},
        {"overlong three bytes", Bytes({0xE0, 0x80, 0xAF}), {R, R, R}},
        {"overlong four bytes", Bytes({0xF0, 0x8F, 0xBF, 0xBF}), {R, R, R, R}},
        {"encoded surrogate", Bytes({0xED, 0xA0, 0x80}), {R, R, R}},
        {"past U+10FFFF", Bytes({0xF4, 0x90, 0x80, 0x80}), {R, R, R, R}},
        {"F5 and above", Bytes({0xF5, 0xFE, 0xFF}), {R, R, R}},
        {"truncated at the end", Bytes({'a', 0xE2, 0x82}), {'a', R}},
        {"truncated before ascii", Bytes({0xF0, 0x90, 0x8D, 'x'}), {R, 'x'}},
        // The example of maximal subparts used by the Unicode standard.
        {"maximal subparts",
         Bytes({0x61, 0xF1, 0x80, 0x80, 0xE1, 0x80, 0xC2, 0x62, 0x80, 0x63, 0x80, 0xBF, 0x64}),
         {0x61, R, R, R, 0x62, R, 0x63, R, R, 0x64}},
        {"highest scalar", Bytes({0xF4, 0x8F, 0xBF, 0xBF}), {0x10FFFF}},
        {"replacement itself", Bytes({0xEF, 0xBF, 0xBD}), {R}},
        {"embedded NUL", std::string("a\0b", 3), std::u32string(U"a\0b", 3)},
    };
    for (const Case& c : cases)
    {
        // Each case takes three paths: UTF-8 to wide, UTF-8 to UTF-16 to wide, and wide back to
        // UTF-8.
        std::wstring w = UTF8ToWide(c.bytes);
        EXPECT_EQ(CodePoints(w), c.expected) << c.what;
        // The UTF-16 form decodes to the same characters.
        std::u16string u16 = UTF8ToUTF16(c.bytes);
        std::wstring back = UTF16ToWide(u16);
        EXPECT_EQ(CodePoints(back), c.expected) << c.what;
        // Re-encoding gives well-formed UTF-8, unchanged when the input was well-formed.
        std::string reencoded = WideToUTF8(w);
        EXPECT_TRUE(IsValidUTF8(reencoded)) << c.what;
        // The re-encoded text equals the input exactly when the input was valid.
        EXPECT_EQ(reencoded == c.bytes, IsValidUTF8(c.bytes)) << c.what;
        // UTF8ToCString gives the same text as the re-encoding, so malformed bytes become U+FFFD
        // there too.
        EXPECT_EQ(UTF8ToCString(c.bytes.data(), unsigned(c.bytes.size())), reencoded) << c.what;
    }
}

TEST(StringHelpUtf, ReplacesLoneSurrogatesAndInvalidWideValues)
{
    // U+FFFD encoded as UTF-8.
    const std::string R = "\xEF\xBF\xBD";
    struct Case
    {
        const char* what;
        std::u16string utf16;
        std::string expected;
    } cases16[] = {
        {"pair", u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
        {"lone high",
         u"a\xD83D"
         "b",
         "a" + R + "b"},
        {"lone low",
         u"\xDE00"
         "b",
         R + "b"},
        {"high at the end", u"a\xD83D", "a" + R},
        {"two highs then low", u"\xD83D\xD83D\xDE00", R + "\xF0\x9F\x98\x80"},
        {"reversed pair", u"\xDE00\xD83D", R + R},
    };
    // A high surrogate joins only with a low surrogate directly after it, and any other surrogate
    // becomes U+FFFD. In "two highs then low" the first high is lone and the second one pairs.
    for (const Case& c : cases16)
        EXPECT_EQ(UTF16ToUTF8(c.utf16), c.expected) << c.what;

#if defined(_WIN32)
    // 16-bit wide text holds no value past U+FFFF but as a pair; U+FFFF itself is a character.
    std::wstring wide = {wchar_t(0xD800), L'a',           wchar_t(0xDFFF), wchar_t(0xFFFF),
                         wchar_t(0xDBFF), wchar_t(0xDFFF)};
    // U+FFFF is kept as a character, while DBFF DFFF is the valid pair for U+10FFFF.
    EXPECT_EQ(WideToUTF8(wide), R + "a" + R + "\xEF\xBF\xBF" + "\xF4\x8F\xBF\xBF");
    EXPECT_EQ(WideToUTF16(wide), (std::u16string{0xFFFD, u'a', 0xFFFD, 0xFFFF, 0xDBFF, 0xDFFF}));
#else
    std::wstring wide = {wchar_t(0xD800),   L'a',        wchar_t(0xDFFF),
                         wchar_t(0x110000), wchar_t(-1), wchar_t(0x10FFFF)};
    // Values past U+10FFFF, and negative ones, are replaced just like lone surrogates.
    EXPECT_EQ(WideToUTF8(wide), R + "a" + R + R + R + "\xF4\x8F\xBF\xBF");
    EXPECT_EQ(WideToUTF16(wide), (std::u16string{0xFFFD, u'a', 0xFFFD, 0xFFFD, 0xFFFD, 0xDBFF, 0xDFFF}));
#endif
    // The buffer size is the UTF-8 length plus one for the terminator.
    EXPECT_EQ(GetBufferSizeForUTF8(wide), int(WideToUTF8(wide).size() + 1));
}

TEST(StringHelpUtf, AgreesWithIconvOnValidText)
{
    // A fixed seed makes every run repeat the same inputs.
    std::mt19937 rng(1234);
    for (int round = 0; round < 300; ++round)
    {
        std::wstring w = RandomWide(rng, 40);
        std::string ours = WideToUTF8(w);
        std::string peer;
        // The system converts the wide text and its bytes are compared with the library's own
        // UTF-8. The following checks go the other way and through UTF-16, and the last two close
        // the round trip.
        ASSERT_TRUE(Iconv(kWideEncoding, "UTF-8", WideAsBytes(w), peer));
        ASSERT_EQ(ours, peer);

        std::string peerWide;
        ASSERT_TRUE(Iconv("UTF-8", kWideEncoding, ours, peerWide));
        EXPECT_EQ(WideAsBytes(UTF8ToWide(ours)), peerWide);

        std::string peer16;
        ASSERT_TRUE(Iconv("UTF-8", "UTF-16LE", ours, peer16));
        std::u16string ours16 = UTF8ToUTF16(ours);
        EXPECT_EQ(Utf16AsBytes(ours16), peer16);
        std::string peerBack;
        ASSERT_TRUE(Iconv("UTF-16LE", "UTF-8", Utf16AsBytes(ours16), peerBack));
        EXPECT_EQ(UTF16ToUTF8(ours16), peerBack);
        EXPECT_EQ(UTF16ToWide(ours16), w);
        EXPECT_EQ(WideToUTF16(w), ours16);
    }
}

TEST(StringHelpUtf, ValidityAgreesWithIconvOnRandomBytes)
{
    // Bytes drawn mostly from the lead and continuation ranges, so that most inputs are near
    // misses of well-formed text.
    std::mt19937 rng(99);
    // The pool values sit on range edges. They include the end of ASCII, the continuation range,
    // the overlong leads C0 and C1, the smallest valid lead C2, and the leads E0, ED, F0 and F4
    // that limit their second byte. The first invalid lead F5, FF and NUL complete it.
    const int pool[] = {0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0,
                        0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF, 0x00};
    std::uniform_int_distribution<size_t> pick(0, sizeof(pool) / sizeof(pool[0]) - 1);
    std::uniform_int_distribution<size_t> len(0, 6);
    int valid = 0;
    for (int round = 0; round < 20000; ++round)
    {
        std::string s;
        for (size_t n = len(rng); n > 0; --n)
            s.push_back(char(pool[pick(rng)]));
        std::string peer;
        // The system converter's refusal decides validity, since it rejects malformed UTF-8.
        const bool peerValid = Iconv("UTF-8", kWideEncoding, s, peer);
        ASSERT_EQ(IsValidUTF8(s), peerValid) << ::testing::PrintToString(s);
        if (peerValid)
        {
            ++valid;
            EXPECT_EQ(WideAsBytes(UTF8ToWide(s)), peer);
        }
    }
    // Requires at least 100 valid inputs, so the decoded comparison is exercised and not only
    // refusal.
    EXPECT_GT(valid, 100);
}

#if defined(_WIN32)
// Windows builds convert all or nothing: a text that does not fit gives 0 and an empty buffer;
// with srcLen -1 the count includes the converted terminator. A text that fills the buffer
// exactly loses its last character to the terminator.
TEST(StringHelpUtf, WCharToUTF8ConvertsAllOrNothing)
{
    const wchar_t* text = L"a\u00E9\u20AC\U0001F600"; // 1 + 2 + 3 + 4 bytes, 5 UTF-16 units
    const std::string whole = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    struct Case
    {
        int srcLen;
        int dstSize;
        int expected;
        std::string out;
    } cases[] = {
        {-1, 64, 11, whole},
        {-1, 11, 10, whole}, // the terminator fills the last byte
        {-1, 10, 0, ""},     // no room for the terminator: nothing fits
        {-1, 3, 0, ""},
        {-1, 1, 0, ""},
        {2, 64, 3, "a\xC3\xA9"},
        {5, 11, 10, whole},
        {5, 10, 6, "a\xC3\xA9\xE2\x82\xAC"},             // fills the buffer exactly: the emoji gives way
        {4, 64, 9, "a\xC3\xA9\xE2\x82\xAC\xEF\xBF\xBD"}, // a lone high surrogate
        {0, 64, 0, ""},
    };
    for (const Case& c : cases)
    {
        char buf[64];
        std::memset(buf, 'X', sizeof(buf));
        // With srcLen -1 and 10 bytes there is no room for the 10 bytes plus the terminator, so
        // only an empty string is left. srcLen 4 cuts the surrogate pair, and the lone high
        // surrogate becomes U+FFFD: 1 + 2 + 3 + 3 = 9 bytes.
        EXPECT_EQ(WCharToUTF8(text, c.srcLen, buf, c.dstSize), c.expected) << c.srcLen << "/" << c.dstSize;
        // std::string(buf) reads up to the first NUL, so an empty result means a terminator was
        // written at index 0.
        EXPECT_EQ(std::string(buf), c.out) << c.srcLen << "/" << c.dstSize;
        if (c.dstSize < int(sizeof(buf)))
        {
            // buf[dstSize] was filled with X beforehand; any other value means a write past the
            // given size.
            EXPECT_EQ(buf[c.dstSize], 'X') << "wrote past the buffer";
        }
    }
    char buf[4] = {'X', 'X', 'X', 'X'};
    // A null source or destination, or a size of zero or less, returns 0 and writes nothing.
    EXPECT_EQ(WCharToUTF8(nullptr, -1, buf, 4), 0);
    EXPECT_EQ(WCharToUTF8(text, -1, nullptr, 4), 0);
    EXPECT_EQ(WCharToUTF8(text, -1, buf, 0), 0);
    EXPECT_EQ(WCharToUTF8(text, -1, buf, -5), 0);
    EXPECT_EQ(buf[0], 'X');
}

TEST(StringHelpUtf, UTF8ToWCharConvertsAllOrNothing)
{
    const std::string text = "a\xC3\xA9\xFF\xF0\x9F\x98\x80z"; // 6 UTF-16 units
    struct Case
    {
        int srcLen;
        int dstSize;
        int expected;
        std::wstring out;
    } cases[] = {
        {-1, 16, 7, L"a\u00E9\uFFFD\U0001F600z"},
        {int(text.size()), 16, 6, L"a\u00E9\uFFFD\U0001F600z"},
        {-1, 7, 6, L"a\u00E9\uFFFD\U0001F600z"},
        {-1, 6, 0, L""},
        {int(text.size()), 6, 5, L"a\u00E9\uFFFD\U0001F600"}, // fills it exactly: "z" gives way
        {-1, 3, 0, L""},
        {2, 16, 2, L"a\uFFFD"}, // the length cuts a two-byte character
        {-1, 1, 0, L""},
    };
    for (const Case& c : cases)
    {
        wchar_t buf[16];
        std::wmemset(buf, L'X', 16);
        // The text decodes to a, é, U+FFFD for 0xFF, a surrogate pair and z. With srcLen -1 and
        // room to spare the count also includes the terminator, making 7. srcLen 2 ends inside é,
        // so its first byte becomes U+FFFD.
        EXPECT_EQ(UTF8ToWChar(text.c_str(), c.srcLen, buf, c.dstSize), c.expected)
            << c.srcLen << "/" << c.dstSize;
        EXPECT_EQ(std::wstring(buf), c.out) << c.srcLen << "/" << c.dstSize;
        if (c.dstSize < 16)
        {
            EXPECT_EQ(buf[c.dstSize], L'X') << "wrote past the buffer";
        }
    }
    wchar_t buf[4];
    EXPECT_EQ(UTF8ToWChar(nullptr, -1, buf, 4), 0);
    EXPECT_EQ(UTF8ToWChar("a", -1, nullptr, 4), 0);
    EXPECT_EQ(UTF8ToWChar("a", -1, buf, 0), 0);
}

TEST(StringHelpUtf, WCharToAnsiConvertsAllOrNothing)
{
    char buf[8];
    std::memset(buf, 'X', sizeof(buf));
    // With srcLen -1 the count includes the terminator; with an explicit length it does not. A
    // buffer of 3 is too small for "abc" and its terminator, so only an empty text is written.
    EXPECT_EQ(WCharToAnsi(L"abc", -1, buf, 8), 4);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(WCharToAnsi(L"abc", 3, buf, 8), 3);
    EXPECT_STREQ(buf, "abc");
    std::memset(buf, 'X', sizeof(buf));
    EXPECT_EQ(WCharToAnsi(L"abc", -1, buf, 3), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(buf[3], 'X');
    EXPECT_EQ(WCharToAnsi(L"abc", 3, buf, 3), 2);
    EXPECT_STREQ(buf, "ab");
    EXPECT_EQ(WCharToAnsi(nullptr, -1, buf, 8), 0);
    EXPECT_EQ(WCharToAnsi(L"abc", -1, nullptr, 8), 0);
}
#else
TEST(StringHelpUtf, WCharToUTF8FillsTheBufferWithWholeCharacters)
{
    const wchar_t* text = L"a\u00E9\u20AC\U0001F600"; // 1 + 2 + 3 + 4 bytes
    struct Case
    {
        int srcLen;
        int dstSize;
        int expected;
        std::string out;
    } cases[] = {
        {-1, 64, 10, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {-1, 11, 10, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {-1, 10, 6, "a\xC3\xA9\xE2\x82\xAC"}, // no room for the four-byte character
        {-1, 3, 1, "a"},
        {-1, 1, 0, ""},
        {2, 64, 3, "a\xC3\xA9"},
        {0, 64, 0, ""},
    };
    for (const Case& c : cases)
    {
        char buf[64];
        std::memset(buf, 'X', sizeof(buf));
        // Counts never include the terminator here. Only whole characters are written, with one
        // byte left for the terminator: with 10 bytes the four-byte character would need 11, so 6
        // remain, and with 3 the two-byte é would need 4, so 1 remains.
        EXPECT_EQ(WCharToUTF8(text, c.srcLen, buf, c.dstSize), c.expected) << c.srcLen << "/" << c.dstSize;
        EXPECT_EQ(std::string(buf), c.out) << c.srcLen << "/" << c.dstSize;
        if (c.dstSize < int(sizeof(buf)))
        {
            EXPECT_EQ(buf[c.dstSize], 'X') << "wrote past the buffer";
        }
    }
    char buf[4] = {'X', 'X', 'X', 'X'};
    EXPECT_EQ(WCharToUTF8(nullptr, -1, buf, 4), 0);
    EXPECT_EQ(WCharToUTF8(text, -1, nullptr, 4), 0);
    EXPECT_EQ(WCharToUTF8(text, -1, buf, 0), 0);
    EXPECT_EQ(WCharToUTF8(text, -1, buf, -5), 0);
    EXPECT_EQ(buf[0], 'X');
}

TEST(StringHelpUtf, UTF8ToWCharTruncatesAndReplaces)
{
    const std::string text = "a\xC3\xA9\xFF\xF0\x9F\x98\x80z";
    struct Case
    {
        int srcLen;
        int dstSize;
        std::u32string out;
    } cases[] = {
        {-1, 16, U"a\u00E9\uFFFD\U0001F600z"},
        {int(text.size()), 16, U"a\u00E9\uFFFD\U0001F600z"},
        {-1, 3, U"a\u00E9"},
        {2, 16, U"a\uFFFD"}, // the length cuts a two-byte character
        {-1, 1, U""},
    };
    for (const Case& c : cases)
    {
        wchar_t buf[16];
        std::wmemset(buf, L'X', 16);
        // Wide text holds one unit per character here, so a buffer of 3 takes a and é before the
        // terminator; each case checks the terminator at buf[n].
        int n = UTF8ToWChar(text.c_str(), c.srcLen, buf, c.dstSize);
        EXPECT_EQ(n, int(c.out.size()));
        EXPECT_EQ(std::u32string(buf, buf + n), c.out);
        EXPECT_EQ(buf[n], L'\0');
        if (c.dstSize < 16)
        {
            EXPECT_EQ(buf[c.dstSize], L'X') << "wrote past the buffer";
        }
    }
    wchar_t buf[4];
    EXPECT_EQ(UTF8ToWChar(nullptr, -1, buf, 4), 0);
    EXPECT_EQ(UTF8ToWChar("a", -1, nullptr, 4), 0);
    EXPECT_EQ(UTF8ToWChar("a", -1, buf, 0), 0);
}
#endif

TEST(StringHelpUtf, CopyAsUTF8NeedsRoomForTheTerminator)
{
    struct Case
    {
        const char* text;
        int dstSize;
        int expected;
    } cases[] = {{"abc", 4, 3}, {"abc", 3, 0}, {"", 1, 0}, {"abc", 0, 0}, {"\xC3\xA9", 3, 2}};
    for (const Case& c : cases)
    {
        char buf[8];
        std::memset(buf, 'X', sizeof(buf));
        // The copy succeeds only when dstSize exceeds the byte length; otherwise 0 is returned,
        // and in these cases nothing is written.
        EXPECT_EQ(CopyAsUTF8(CString(c.text), buf, c.dstSize), c.expected) << c.text << "/" << c.dstSize;
        const bool fits = c.dstSize > int(std::strlen(c.text));
        if (fits)
        {
            EXPECT_STREQ(buf, c.text);
        }
        else
        {
            EXPECT_EQ(buf[0], 'X') << "wrote although it does not fit";
        }
    }
    // A null destination returns 0.
    EXPECT_EQ(CopyAsUTF8(CString("a"), nullptr, 8), 0);
    char buf[8];
    // é, t and é make five UTF-8 bytes, so a buffer of 8 holds them with the terminator.
    EXPECT_EQ(CopyAsUTF8(std::wstring(L"\u00E9t\u00E9"), buf, 8), 5);
    EXPECT_STREQ(buf, "\xC3\xA9t\xC3\xA9");
#if defined(_WIN32)
    EXPECT_EQ(CopyAsUTF8(std::wstring(L"\u00E9t\u00E9"), buf, 5), 3); // the last character gives way
    EXPECT_STREQ(buf, "\xC3\xA9t");
#else
    // POSIX builds copy whole texts only, so five bytes do not fit a buffer of 5.
    EXPECT_EQ(CopyAsUTF8(std::wstring(L"\u00E9t\u00E9"), buf, 5), 0);
#endif
    // Three bytes, plus one for the terminator.
    EXPECT_EQ(GetBufferSizeForUTF8(CString("\xC3\xA9t")), 4);
    EXPECT_EQ(GetBufferSizeForUTF8(std::wstring(L"\u00E9t")), 4);

    // A UTF-8 form longer than the buffer: POSIX builds write nothing, Windows builds, which
    // convert before they know, leave the destination empty. A form that fills the buffer
    // exactly leaves no room for the terminator on POSIX builds.
    for (const char* text : {"\xC3\xA9\xC3\xA9", "\xC3\xA9\xC3\xA9\xC3\xA9"})
    {
#if defined(_WIN32)
        if (std::strlen(text) == 4)
            continue; // Windows builds cut it (see the table below)
#endif
        std::memset(buf, 'X', sizeof(buf));
        EXPECT_EQ(CopyAsUTF8(CString(text), buf, 4), 0) << text;
#if defined(_WIN32)
        EXPECT_EQ(buf[0], '\0') << text;
#else
        EXPECT_EQ(buf[0], 'X') << text;
#endif
    }
#if defined(_WIN32)
    // A text of more UTF-16 units than the buffer has room for is not converted at all.
    std::memset(buf, 'X', sizeof(buf));
    EXPECT_EQ(CopyAsUTF8(CString("abcd"), buf, 4), 0);
    EXPECT_EQ(buf[0], 'X');
#endif
}

// The conversions into fixed buffers on every build: a text that fills the buffer exactly is cut
// by the terminator, and a cut never leaves half a character: the terminator goes at the start
// of the character it would split. The builds differ where their conventions do: with srcLen
// -1 Windows builds count the converted terminator and convert nothing when it does not fit;
// wide text is UTF-16 there (an emoji takes a surrogate pair) and UTF-32 elsewhere; CopyAsUTF8
// on POSIX builds copies whole texts only.
TEST(StringHelpUtf, FixedBufferConversionsEndOnWholeCharacters)
{
    constexpr int kWhole = -2; // srcLen: the length of the whole text
    struct Result
    {
        int count;
        const char* text; // UTF-8; null: the buffer is not written at all
    };
    struct Case
    {
        const char* name;
        const char* text; // UTF-8
        int srcLen;
        int dstSize;
        Result windows;
        Result posix;
    };
    const char* const euro = "\xE2\x82\xAC";
    const char* const aEacute = "a\xC3\xA9";
    const char* const aEmoji = "a\xF0\x9F\x98\x80";
    // Picks the expectation of the build being compiled.
    auto expected = [](const Case& c)
    {
#if defined(_WIN32)
        return c.windows;
#else
        return c.posix;
#endif
    };
    auto check = [&](const char* function, const Case& c, int count, const char* buf, size_t bufSize,
                     const char* canary)
    {
        const Result r = expected(c);
        const std::string what = std::string(function) + " " + c.name;
        EXPECT_EQ(count, r.count) << what;
        if (r.text)
        {
            // strnlen stops at the buffer size, so a buffer left without a terminator is never
            // read past its end.
            EXPECT_EQ(std::string(buf, strnlen(buf, bufSize)), r.text) << what;
        }
        else
        {
            EXPECT_EQ(buf[0], 'X') << what << ": wrote although nothing fits";
        }
        // The canary is the byte at index dstSize, or a marker derived from it for wide buffers.
        EXPECT_EQ(*canary, 'X') << what << ": wrote past the buffer";
    };

    const Case toUTF8[] = {
        {"ASCII exact fit", "abc", kWhole, 3, {2, "ab"}, {2, "ab"}},
        {"two-byte character exact fit", aEacute, kWhole, 3, {1, "a"}, {1, "a"}},
        {"three-byte character exact fit", "ab\xE2\x82\xAC", kWhole, 5, {2, "ab"}, {2, "ab"}},
        {"one character exact fit", euro, kWhole, 3, {0, ""}, {0, ""}},
        {"surrogate pair at the end", aEmoji, kWhole, 5, {1, "a"}, {1, "a"}},
        {"surrogate pair with room", aEmoji, kWhole, 6, {5, aEmoji}, {5, aEmoji}},
        {"source length -1 with room", "abc", -1, 8, {4, "abc"}, {3, "abc"}},
        {"source length -1 exact fit", aEacute, -1, 4, {3, aEacute}, {3, aEacute}},
        {"source length -1 too long", "abc", -1, 3, {0, ""}, {2, "ab"}},
        {"dstSize 1", "abc", kWhole, 1, {0, ""}, {0, ""}},
        {"dstSize 0", "abc", kWhole, 0, {0, nullptr}, {0, nullptr}},
    };
    for (const Case& c : toUTF8)
    {
        // The wide source comes from the UTF-8 text, so an emoji is one unit on POSIX builds and
        // two on Windows builds.
        const std::wstring wide = UTF8ToWide(std::string(c.text));
        char buf[16];
        std::memset(buf, 'X', sizeof(buf));
        const int n =
            WCharToUTF8(wide.c_str(), c.srcLen == kWhole ? int(wide.size()) : c.srcLen, buf, c.dstSize);
        check("WCharToUTF8", c, n, buf, sizeof(buf), buf + c.dstSize);
    }

    const Case toWide[] = {
        {"ASCII exact fit", "abc", kWhole, 3, {2, "ab"}, {2, "ab"}},
        {"two-byte character exact fit",
         "a\xC3\xA9"
         "b",
         kWhole,
         3,
         {2, aEacute},
         {2, aEacute}},
        {"surrogate pair at the end", aEmoji, kWhole, 3, {1, "a"}, {2, aEmoji}},
        {"surrogate pair with room", aEmoji, kWhole, 4, {3, aEmoji}, {2, aEmoji}},
        {"source length -1 with room", "abc", -1, 8, {4, "abc"}, {3, "abc"}},
        {"source length -1 exact fit", "abc", -1, 4, {3, "abc"}, {3, "abc"}},
        {"source length -1 too long", "abc", -1, 3, {0, ""}, {2, "ab"}},
        {"dstSize 1", "abc", kWhole, 1, {0, ""}, {0, ""}},
        {"dstSize 0", "abc", kWhole, 0, {0, nullptr}, {0, nullptr}},
    };
    for (const Case& c : toWide)
    {
        wchar_t buf[16];
        std::wmemset(buf, L'X', 16);
        // On POSIX builds the emoji is one wide unit, so with 3 units both a and the emoji fit
        // before the terminator; on Windows builds the pair would need 4.
        const int n =
            UTF8ToWChar(c.text, c.srcLen == kWhole ? int(std::strlen(c.text)) : c.srcLen, buf, c.dstSize);
        // Compared as UTF-8: half a surrogate pair would come out as U+FFFD.
        const std::string narrow = buf[0] == L'X' ? std::string("X") : WideToUTF8(std::wstring(buf));
        // The wide canary is reduced to a char, so check can compare it like the narrow ones.
        const char canary = buf[c.dstSize] == L'X' ? 'X' : '?';
        check("UTF8ToWChar", c, n, narrow.c_str(), narrow.size(), &canary);
    }

    const Case copies[] = {
        // Windows builds refuse at once a text of more UTF-16 units than dstSize - 1.
        {"ASCII exact fit", "abc", kWhole, 3, {0, nullptr}, {0, nullptr}},
        {"two-byte character exact fit", aEacute, kWhole, 3, {1, "a"}, {0, nullptr}},
        {"two two-byte characters exact fit", "\xC3\xA9\xC3\xA9", kWhole, 4, {2, "\xC3\xA9"}, {0, nullptr}},
        {"surrogate pair at the end", aEmoji, kWhole, 5, {1, "a"}, {0, nullptr}},
        {"surrogate pair with room", aEmoji, kWhole, 6, {5, aEmoji}, {5, aEmoji}},
        {"dstSize 1", "a", kWhole, 1, {0, nullptr}, {0, nullptr}},
        {"dstSize 1, empty text", "", kWhole, 1, {0, ""}, {0, ""}},
        {"dstSize 0", "", kWhole, 0, {0, nullptr}, {0, nullptr}},
    };
    for (const Case& c : copies)
    {
        char buf[16];
        std::memset(buf, 'X', sizeof(buf));
        // The library's own text and wide text must give the same results.
        const int n = CopyAsUTF8(CString(c.text), buf, c.dstSize);
        check("CopyAsUTF8", c, n, buf, sizeof(buf), buf + c.dstSize);
        std::memset(buf, 'X', sizeof(buf));
        const int w = CopyAsUTF8(UTF8ToWide(std::string(c.text)), buf, c.dstSize);
        check("CopyAsUTF8 (wide)", c, w, buf, sizeof(buf), buf + c.dstSize);
    }
}

#if defined(_WIN32)
// The ANSI conversion follows the same rule; the reproducer of a text that fills the buffer.
TEST(StringHelpUtf, WCharToAnsiCutsATextThatFillsTheBuffer)
{
    char buf[8];
    std::memset(buf, 'X', sizeof(buf));
    // An explicit length that fills the buffer loses its last character to the terminator.
    EXPECT_EQ(WCharToAnsi(L"abc", 3, buf, 3), 2);
    EXPECT_STREQ(buf, "ab");
    EXPECT_EQ(buf[3], 'X');
    EXPECT_EQ(WCharToAnsi(L"abc", -1, buf, 4), 3);
    EXPECT_STREQ(buf, "abc");
}
#endif

TEST(StringHelpUtf, CountsGlyphs)
{
    // a, é, € and the emoji are four characters of 1, 2, 3 and 4 bytes; stray continuation bytes
    // add nothing.
    EXPECT_EQ(CountUTF8Glyphs("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), 4u);
    EXPECT_EQ(CountUTF8Glyphs(""), 0u);
    EXPECT_EQ(CountUTF8Glyphs(nullptr), 0u);
    EXPECT_EQ(CountUTF8Glyphs("\x80\x80"), 0u);
}

TEST(StringHelpUtf, TruncateForUTF8KeepsWholeCharactersBelowTheLimit)
{
    struct Case
    {
        const char* text;
        unsigned maxBytes;
        const char* expected;
    } cases[] = {
        {"\xC3\xA9\xC3\xA9\xC3\xA9", 4, "\xC3\xA9"},
        {"\xC3\xA9\xC3\xA9\xC3\xA9", 5, "\xC3\xA9\xC3\xA9"},
        {"\xC3\xA9\xC3\xA9\xC3\xA9", 7, "\xC3\xA9\xC3\xA9\xC3\xA9"},
        {"abc", 0, ""},
        {"abc", 1, ""},
        {"abc", 3, "ab"},
        {"abc", 100, "abc"},
        {"\xF0\x9F\x98\x80x", 4, ""},
#if defined(_WIN32)
        // The library's text holds U+FFFD (three bytes of UTF-8) for each malformed byte.
        {"a\x80\x80", 3, "a"},
        {"a\x80\x80", 5, "a\xEF\xBF\xBD"},
#else
        {"a\x80\x80", 3, "a\x80"}, // malformed bytes count as characters of one byte
#endif
    };
    for (const Case& c : cases)
    {
        CString s = c.text;
        // maxBytes includes the terminator. Three é need 7 bytes, so 5 keeps two of them and 4
        // keeps one. The four-byte emoji needs 5, so 4 keeps nothing.
        TruncateForUTF8(s, c.maxBytes);
        EXPECT_EQ(s, c.expected) << c.text << "/" << c.maxBytes;
    }
}

TEST(StringHelpUtf, CStringToUTF8ReturnsNullWhenNothingWasCopied)
{
    char buf[8];
    std::memset(buf, 'X', sizeof(buf));
    // Returns the buffer when text was copied and null otherwise. A text that does not fit and an
    // empty text both leave an empty string, while a zero size leaves the buffer untouched.
    EXPECT_EQ(CStringToUTF8("abc", buf, 4), buf);
    EXPECT_STREQ(buf, "abc");
    std::memset(buf, 'X', sizeof(buf));
    EXPECT_EQ(CStringToUTF8("abcd", buf, 4), nullptr);
    EXPECT_STREQ(buf, "");
    std::memset(buf, 'X', sizeof(buf));
    EXPECT_EQ(CStringToUTF8("", buf, 4), nullptr);
    EXPECT_STREQ(buf, "");
    std::memset(buf, 'X', sizeof(buf));
    EXPECT_EQ(CStringToUTF8("abc", buf, 0), nullptr);
    EXPECT_EQ(buf[0], 'X');
    EXPECT_EQ(CStringToUTF8("abc", nullptr, 4), nullptr);
}

TEST(StringHelpUtf, StringsFromBuffers)
{
    EXPECT_EQ(StringFromBuffer("h\xC3\xA9"), "h\xC3\xA9");
    EXPECT_EQ(StringFromBuffer(static_cast<const char*>(nullptr)), "");
    EXPECT_EQ(StringFromBuffer(L"h\u00E9\U0001F600"), "h\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(StringFromBuffer(static_cast<const wchar_t*>(nullptr)), "");
    // The length bounds the copy, and embedded NULs are kept.
    EXPECT_EQ(UTF8ToCString("abcdef", 3), "abc");
    EXPECT_EQ(UTF8ToCString(nullptr, 3), "");
    EXPECT_EQ(UTF8ToCString("a\0b", 3), std::string("a\0b", 3));
}

// ---------------------------------------------------------------------------------------------
// Display

TEST(StringHelpDisplay, FormatNumberString)
{
    struct Case
    {
        const char* text;
        unsigned decimals;
        const char* expected;
        const char* windows = nullptr; // the system formatter's result, where it differs
    } cases[] = {
        {"1234.5", 2, "1 234.50"},
        {"0.996", 2, "1.00"},
        {"999.95", 1, "1 000.0"},
        {"0.095", 2, "0.10", ".10"}, // a zero integer part is left out on Windows
        {"0.5", 1, "0.5", ".5"},
        {".5", 1, ".5"}, // an absent integer part stays absent
        {"1.2.3", 2, ""},
        {"", 0, "0"},
        {"", 2, ".00"},
        {"1234567", 0, "1 234 567"},
        {"-123456", 0, "-123 456"},
        {"-1.5", 0, "-2"},
        {"1.4999", 0, "1"},
        {"-0.5", 1, "-0.5", "-.5"},
        {"-0.001", 2, "0.00", ".00"},
        {"-0.5", 0, "-1"},
        {"-0.4", 0, "0"},
        {".96", 1, "1.0"},
        {"9.99", 1, "10.0"},
        {"999999.5", 0, "1 000 000"},
        {"000123", 0, "123"},
        {"000", 2, "0.00", ".00"},
        {"12.", 1, "12.0"},
        {"123", 3, "123.000"},
        {"100", 0, "100"},
        {"-", 0, "0"},
        {".", 0, "0"},
        {"1e5", 0, ""},
        {"1 000", 0, ""},
        {"+1", 0, ""},
        {"12a", 0, ""},
        {"--1", 0, ""},
    };
    for (const Case& c : cases)
    {
#if defined(_WIN32)
        const char* expected = c.windows ? c.windows : c.expected;
#else
        const char* expected = c.expected;
#endif
        // Digits are grouped by threes with a space and rounded half away from zero on the decimal
        // text. A carry can add a group, as 999999.5 becomes 1 000 000. A result that rounds to
        // zero loses its minus sign, and malformed text gives an empty string.
        EXPECT_EQ(FormatNumberString(c.text, c.decimals), expected) << c.text << "/" << c.decimals;
    }
}

TEST(StringHelpDisplay, CompactNumberString)
{
    struct Case
    {
        const char* text;
        const char* expected;
    } cases[] = {{"2.500", "2.5"}, {"3.000", "3"}, {"-0.00", "0"},       {"-0.000", "0"}, {"1.0100", "1.01"},
                 {"100", "100"},   {"10", "10"},   {"-0", "0"},          {".", "."},      {"0.", "0"},
                 {".0", "0"},      {"-.0", "0"},   {"1 000.0", "1 000"}, {"", ""}};
    for (const Case& c : cases)
    {
        CString s = c.text;
        // The text is compacted in place and the same text is returned. Trailing zeros after the
        // point go, then a bare point, and a zero loses its sign; a lone point stays.
        EXPECT_EQ(CompactNumberString(s), c.expected) << c.text;
        EXPECT_EQ(s, c.expected) << c.text;
    }
}

TEST(StringHelpDisplay, GetSizeString)
{
    struct Case
    {
        int64_t size;
        bool perSecond;
        int decimals;
        const char* expected;
    } cases[] = {
        {999, false, 2, "999 Bytes"},        {0, false, 2, "0 Bytes"},
        {-5, false, 2, "-5 Bytes"},          {999, true, 1, "999 Bytes/s"},
        {1000, false, 2, "0.98 KB"},         {1536, false, 1, "1.5 KB"},
        {1536, true, 1, "1.5 KB/s"},         {1023999, false, 0, "1000 KB"},
        {1024000, false, 2, "0.98 MB"},      {1048575999, false, 1, "1000.0 MB"},
        {1048576000, false, 2, "0.98 GB"},   {INT64_C(1073741824000), false, 2, "0.98 TB"},
        {INT64_MAX, false, 0, "8388608 TB"}, {1536, false, -3, "2 KB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetSizeString(c.size, c.perSecond, c.decimals), c.expected) << c.size;
}

TEST(StringHelpDisplay, RemoveUnderscoreDigitAtTheEnd)
{
    struct Case
    {
        const char* text;
        const char* expected;
        const char* windows = nullptr; // where Windows builds differ: they need a digit after the "_"
    } cases[] = {{"Voice_12", "Voice"},
                 {"a_1_2", "a_1"},
                 {"_7", ""},
                 {"abc_", "abc", "abc_"},
                 {"abc", "abc"},
                 {"abc_x1", "abc_x1"},
                 {"a_1b", "a_1b"},
                 {"", ""},
                 {"_", "", "_"},
                 {"a__", "a_", "a__"},
                 {"a_\xC4\xB1", "a_\xC4\xB1"}};
    for (const Case& c : cases)
    {
#if defined(_WIN32)
        const char* expected = c.windows ? c.windows : c.expected;
#else
        const char* expected = c.expected;
#endif
        // Only the last underscore and its digits are removed, and only when nothing follows them.
        // A non-ASCII letter after the underscore is not a digit.
        EXPECT_EQ(RemoveUnderscoreDigitAtTheEnd(c.text), expected) << c.text;
    }
}

TEST(StringHelpDisplay, XmlEscapeAndControlCharacters)
{
    // All five special characters are replaced, and an existing entity is escaped again.
    EXPECT_EQ(XmlEscape("a<b>&'\"c"), "a&lt;b&gt;&amp;&apos;&quot;c");
    EXPECT_EQ(XmlEscape("&amp;"), "&amp;amp;");
    EXPECT_EQ(XmlEscape(""), "");

    CString s(std::string("a\x01\tb\n\x1F\x7F\x20\0c\xC3\xA9", 12));
    CString& same = RemoveControlCharacters(s);
    EXPECT_EQ(&same, &s);
    // Tab, newline and the other codes below 0x20 are removed, while DEL, space and the embedded
    // NUL stay. The string is changed in place and returned by reference.
    EXPECT_EQ(s, std::string("ab\x7F \0c\xC3\xA9", 8));

    // Characters are judged whole: U+0101 and U+0109 are no control characters.
    CString wide("\xC4\x81x\x01\xC4\x89");
    EXPECT_EQ(RemoveControlCharacters(wide), "\xC4\x81x\xC4\x89");
}

TEST(StringHelpDisplay, SpecialCharactersAndKeys)
{
    // The values are the code points of ®, ™ and °; an unknown kind gives 0.
    EXPECT_EQ(GetSpecialCharacter(kRegistered), wchar_t(174));
    EXPECT_EQ(GetSpecialCharacter(kTradeMark), wchar_t(8482));
    EXPECT_EQ(GetSpecialCharacter(kDegree), wchar_t(176));
    EXPECT_EQ(GetSpecialCharacter(SpecialChar(3)), wchar_t(0));

    struct Case
    {
        uint16_t key;
        const char* before;
        bool result;
        const char* after;
    } cases[] = {{112, "", true, "F1"}, {135, "x", true, "F24"},     {123, "", true, "F12"},
                 {136, "", false, ""},  {111, "keep", true, "keep"}, {0, "", false, ""},
                 {65535, "", false, ""}};
    for (const Case& c : cases)
    {
        CString out = c.before;
        // Keys 112 to 135 give F1 to F24 and replace the earlier text; key 136 and the other
        // failing keys return false.
        EXPECT_EQ(VKeyToString(c.key, out), c.result) << c.key;
        EXPECT_EQ(out, c.after) << c.key;
    }
}

TEST(StringHelpDisplay, DateTimeForms)
{
#if defined(_WIN32)
    // The user's short date and time-without-seconds formats: digits and separators, the date
    // and time forms joined by a space. The minute may turn between the calls: try again then.
    const std::regex date("[0-9]+[^0-9]+[0-9]+[^0-9]+[0-9]+[^0-9]*");
    const std::regex time("[^0-9]*[0-9]+[^0-9]+[0-9]+( ?[^0-9 ]+)?");
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        const std::string d = ToUTF8(GetDateTime(kDateOnly));
        const std::string t = ToUTF8(GetDateTime(kTimeOnly));
        const std::string both = ToUTF8(GetDateTime(kDateAndTime));
        if (both != d + " " + t && attempt < 2)
            continue;
        EXPECT_TRUE(std::regex_match(d, date)) << d;
        EXPECT_TRUE(std::regex_match(t, time)) << t;
        EXPECT_EQ(both, d + " " + t);
        // find and rfind agree only when there is at most one colon, so the time has no seconds.
        EXPECT_EQ(t.find(':'), t.rfind(':')) << "seconds in " << t;
        break;
    }
#else
    // POSIX builds use a fixed ISO date and a time with seconds, optionally followed by AM or PM.
    const std::regex date("\\d{4}-\\d{2}-\\d{2}");
    const std::regex time("\\d{2}:\\d{2}:\\d{2}( [AP]M)?");
    const std::regex both("\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}( [AP]M)?");
    EXPECT_TRUE(std::regex_match(std::string(GetDateTime(kDateOnly)), date)) << GetDateTime(kDateOnly);
    EXPECT_TRUE(std::regex_match(std::string(GetDateTime(kTimeOnly)), time)) << GetDateTime(kTimeOnly);
    EXPECT_TRUE(std::regex_match(std::string(GetDateTime(kDateAndTime)), both)) << GetDateTime(kDateAndTime);
#endif
    // Values outside the three kinds give an empty text.
    EXPECT_EQ(GetDateTime(DateTime(3)), "");
    EXPECT_EQ(GetDateTime(DateTime(-1)), "");
}

#if defined(_WIN32)
// Resources are written into a copy of this program with the system's resource updater and read
// back from the copy loaded as a data file.
TEST(StringHelpDisplay, FindAndLoadResource)
{
    TempTree dir;
    wchar_t self[MAX_PATH];
    // Gets the path of the running test program. The program is copied so its resources can be
    // changed without touching the running file.
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    const std::wstring copy = ToWide(dir("resources.exe"));
    ASSERT_TRUE(CopyFileW(self, copy.c_str(), FALSE));

    // No terminators: each resource is exactly its text.
    const std::string utf8 = "gr\xC3\xBC\xC3\x9F dich \xF0\x9F\x98\x80";
    const std::wstring ansiText = L"caf\u00E9 <ansi>";
    char ansi[32];
    BOOL lossy = FALSE;
    // Encodes the text in the system ANSI code page. lossy is set when é has no form there, and
    // the expectation then uses the '?' the converter puts in its place.
    int ansiSize =
        WideCharToMultiByte(CP_ACP, 0, ansiText.c_str(), int(ansiText.size()), ansi, 32, nullptr, &lossy);
    ASSERT_GT(ansiSize, 0);
    const std::wstring expectedAnsi = lossy ? std::wstring(L"caf? <ansi>") : ansiText;
    // FALSE keeps the copy's existing resources and adds these beside them.
    HANDLE update = BeginUpdateResourceW(copy.c_str(), FALSE);
    ASSERT_NE(update, nullptr);
    const WORD language = MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL);
    ASSERT_TRUE(UpdateResourceW(update, L"TEXT", L"GREETING", language, const_cast<char*>(utf8.data()),
                                DWORD(utf8.size())));
    ASSERT_TRUE(UpdateResourceW(update, L"TEXT", MAKEINTRESOURCEW(7), language, ansi, DWORD(ansiSize)));
    ASSERT_TRUE(EndUpdateResourceW(update, FALSE));

    // Loaded as a data file, the copy is mapped for its resources only.
    HMODULE module = LoadLibraryExW(copy.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    // The last argument chooses whether the resource is decoded as UTF-8 (true) or as ANSI
    // (false).
    EXPECT_EQ(FindAndLoadResource(module, L"GREETING", L"TEXT", true), L"gr\u00FC\u00DF dich \U0001F600");
    EXPECT_EQ(FindAndLoadResource(module, MAKEINTRESOURCEW(7), L"TEXT", false), expectedAnsi);
    // The UTF-8 text read as ANSI text is another text, of as many characters as bytes when
    // the code page has one byte a character.
    EXPECT_NE(FindAndLoadResource(module, L"GREETING", L"TEXT", false), L"gr\u00FC\u00DF dich \U0001F600");
    // A missing name, type or numeric id gives an empty text.
    EXPECT_EQ(FindAndLoadResource(module, L"MISSING", L"TEXT", true), L"");
    EXPECT_EQ(FindAndLoadResource(module, L"GREETING", L"OTHER", true), L"");
    EXPECT_EQ(FindAndLoadResource(module, MAKEINTRESOURCEW(8), L"TEXT", true), L"");
    FreeLibrary(module);
}
#endif

// ---------------------------------------------------------------------------------------------
// Localisation hooks

TEST(StringHelpLocalize, ReturnsTextsUnchangedAfterFormatting)
{
    EXPECT_EQ(Localize("KB"), "KB");
    EXPECT_EQ(LocalizeFmt("%s/s", "KB"), "KB/s");
    // LocalizeFmt uses printf formatting: 2.25 with %05.1f gives 002.2.
    EXPECT_EQ(LocalizeFmt("%d-%05.1f", 3, 2.25), "3-002.2");
}

TEST(StringHelpLocalize, MessageInserts)
{
    EXPECT_EQ(LocalizeMsg("Could not read json file %1", "/tmp/a b.json"),
              "Could not read json file /tmp/a b.json");
    // Inserts are numbered from 1 and may repeat or appear in any order.
    EXPECT_EQ(LocalizeMsg("%2 then %1, %2 again", "one", "two"), "two then one, two again");
    // An insert may carry a printf specification between exclamation marks, 64-bit lengths
    // included. %ls takes wide text, which comes out as UTF-8.
    EXPECT_EQ(LocalizeMsg("%1!d! of %2!u! (%3!04x!)", -3, 7u, 255u), "-3 of 7 (00ff)");
    EXPECT_EQ(LocalizeMsg("%1!lld! %2!I64u! %3!s! %4!ls!", (long long)INT64_MIN,
                          (unsigned long long)UINT64_MAX, "n", L"w\u00E9"),
              "-9223372036854775808 18446744073709551615 n w\xC3\xA9");
    EXPECT_EQ(LocalizeMsg("%1!-5s!|%1!5s!|", "ab"), "ab   |   ab|");
    // %% gives %, while %. and %! give the character itself. %n gives a newline, and %0 ends the
    // message there.
    EXPECT_EQ(LocalizeMsg("100%% sure%. %!"), "100% sure. !");
    EXPECT_EQ(LocalizeMsg("line%nnext"), "line\nnext");
    EXPECT_EQ(LocalizeMsg("cut%0 here"), "cut");
    EXPECT_EQ(LocalizeMsg("no inserts"), "no inserts");
    // A null narrow string is written as (null).
    EXPECT_EQ(LocalizeMsg("%1", static_cast<const char*>(nullptr)), "(null)");
    EXPECT_EQ(LocalizeMsg("%1!c!%2!.2f!", 'x', 1.5), "x1.50");
    // Two digits after % are read as one number, so %10 is the tenth argument.
    EXPECT_EQ(LocalizeMsg("%10 and %1", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j"), "j and a");
    // A trailing % on its own is dropped, and a null message gives an empty text.
    EXPECT_EQ(LocalizeMsg("trailing %"), "trailing ");
    EXPECT_EQ(LocalizeMsg(nullptr), "");
    // An insert whose number is skipped still takes its place among the arguments.
    EXPECT_EQ(LocalizeMsg("%3 %1", "a", "unused", "c"), "c a");
}

TEST(StringHelpLocalize, MessageArgumentsAreReadAsTheTypesTheyHave)
{
    const CString path = "/data/x.json";
    // CString, std::string and std::wstring arguments are all taken as text; wide text becomes
    // UTF-8.
    EXPECT_EQ(LocalizeMsg("file %1", path), "file /data/x.json");
    EXPECT_EQ(LocalizeMsg("%1|%2", std::string("std"), std::wstring(L"w\u00E9")), "std|w\xC3\xA9");
    // A specification that does not fit its argument changes only the look of the text.
    EXPECT_EQ(LocalizeMsg("%1!d!", "text"), "text");
    // The specification is applied to the argument's own type: text given !d! stays text, an
    // integer given !s! prints as a number, and an integer given !.1f! prints as 3.0.
    EXPECT_EQ(LocalizeMsg("%1 %2!x!", 42, 255), "42 ff");
    EXPECT_EQ(LocalizeMsg("%1!s!", -7), "-7");
    EXPECT_EQ(LocalizeMsg("%1 %2!.1f!", 2.5, 3), "2.5 3.0");
    // An unknown specification leaves the insert as it was written.
    EXPECT_EQ(LocalizeMsg("%1!bogus!", 5), "%1!bogus!");
    // Widths past three digits are refused rather than padded to any size asked.
    EXPECT_EQ(LocalizeMsg("%1!999d!", 5).size(), 999u);
    EXPECT_EQ(LocalizeMsg("%1!1000000000d!", 5), "%1!1000000000d!");
    EXPECT_EQ(LocalizeMsg("%1!.1000000000f!", 0.5), "%1!.1000000000f!");
    // An insert without an argument stays in the text.
    EXPECT_EQ(LocalizeMsg("%1 of %2", "one"), "one of %2");
    EXPECT_EQ(LocalizeMsg("%1"), "%1");
    // Insert 99 has no argument, so it stays in the text with its specification.
    EXPECT_EQ(LocalizeMsg("%99!d!", 1), "%99!d!");
    enum Colour
    {
        kRed = 3
    };
    // An enumerator is taken as its integer value, and a wide character given !c! comes out as
    // UTF-8.
    EXPECT_EQ(LocalizeMsg("%1", kRed), "3");
    EXPECT_EQ(LocalizeMsg("%1!c!", L'\u00E9'), "\xC3\xA9");
}

// ---------------------------------------------------------------------------------------------
// Splitting, joining, trimming

TEST(StringHelpSplit, SplitWords)
{
    using Words = std::vector<CString>;
    struct Case
    {
        const char* text;
        bool compounds;
        Words expected;
    } cases[] = {
        {"playSoundEffect now", true, {"play", "sound", "effect", "playsoundeffect", "now"}},
        {"playSoundEffect now", false, {"play", "sound", "effect", "now"}},
        {"-a", false, {"-a"}},
        {"", true, {}},
        {"a--b", false, {"a", "b"}},
        {"HTTPServer", false, {"httpserver"}},
        {"fooBar", true, {"foo", "bar", "foobar"}},
        {"foo2Bar", false, {"foo2bar"}},
        {"track_01 Left", false, {"track", "01", "left"}},
        {"x.", false, {"x"}},
#if defined(_WIN32)
        // Wide text is classified character by character: "\u00E9" is a lower-case letter.
        {"caf\xC3\xA9Noir", false, {"caf\xC3\xA9", "noir"}},
#else
        {"caf\xC3\xA9Noir", false, {"caf", "noir"}},
#endif
        {"SplitWords", true, {"split", "words", "splitwords"}},
    };
    for (const Case& c : cases)
    {
        Words words = {"stale"};
        // words starts with a stale entry, so each call is seen to replace the list. Text is split
        // at separators and wherever a lower-case letter is followed by an upper-case one, then
        // lower-cased. An upper-case run, as in HTTPServer, or a digit before a capital keeps the
        // word whole. With compounds on, a word of several parts is followed by its parts joined.
        SplitWords(c.text, words, c.compounds);
        EXPECT_EQ(words, c.expected) << c.text << (c.compounds ? " with compounds" : "");
    }
}

TEST(StringHelpSplit, SplitStringLikeReadingLines)
{
    using Pieces = std::vector<std::string>;
    struct Case
    {
        const char* text;
        Pieces expected;
    } cases[] = {{"a,,b", {"a", "", "b"}}, {"a,", {"a"}},    {",a", {"", "a"}},   {"", {}}, {",", {""}},
                 {",,", {"", ""}},         {"abc", {"abc"}}, {"a,b,", {"a", "b"}}};
    for (const Case& c : cases)
    {
        Pieces narrow = {"stale"};
        // Pieces follow the rules of reading lines: a trailing separator ends the last piece
        // without adding an empty one, and an empty text gives no pieces.
        SplitString(std::string(c.text), ',', narrow);
        EXPECT_EQ(narrow, c.expected) << c.text;

        std::vector<CString> pieces = {"stale"};
        SplitString(CString(c.text), ',', pieces);
        EXPECT_EQ(Utf8Pieces(pieces), c.expected) << c.text;

        std::string t(c.text);
        std::vector<std::wstring> wide = {L"stale"};
        // The wide form is built by widening each byte; the texts are ASCII.
        SplitString(std::wstring(t.begin(), t.end()), L',', wide);
        ASSERT_EQ(wide.size(), c.expected.size()) << c.text;
        for (size_t i = 0; i < wide.size(); ++i)
            EXPECT_EQ(wide[i], std::wstring(c.expected[i].begin(), c.expected[i].end()));
    }
}

TEST(StringHelpSplit, VectorToStringJoins)
{
    CString out = "old";
    // The separator may be a string or a single character, and the output is replaced.
    VectorToString({"a", "", "b"}, out, ", ");
    EXPECT_EQ(out, "a, , b");
    VectorToString({}, out, ",");
    EXPECT_EQ(out, "");
    VectorToString({"only"}, out, ';');
    EXPECT_EQ(out, "only");
    VectorToString({"x", "y"}, out, ';');
    EXPECT_EQ(out, "x;y");

    // Joining what SplitString cut gives back the text, except for a trailing separator.
    for (const char* text : {"a,,b", ",a", "abc", ""})
    {
        std::vector<CString> pieces;
        SplitString(CString(text), ',', pieces);
        VectorToString(pieces, out, ',');
        EXPECT_EQ(out, text);
    }
}

TEST(StringHelpSplit, TrimRemoveAndLower)
{
    struct Case
    {
        const char* text;
        const char* chars;
        const char* trimmed;
        const char* removed;
    } cases[] = {{"  ab c  ", " ", "ab c", "abc"}, {"xxyx", "xy", "", ""}, {"abc", "", "abc", "abc"},
                 {"-a-b-", "-", "a-b", "ab"},      {"", "x", "", ""},      {"\t a \n", " \t\n", "a", "a"}};
    for (const Case& c : cases)
    {
        std::string t = c.text;
        // Trim removes any of the given characters from both ends, and Remove removes every
        // occurrence anywhere; an empty set changes nothing.
        EXPECT_EQ(Trim(t, c.chars), c.trimmed) << c.text;
        std::string r = c.text;
        EXPECT_EQ(Remove(r, c.chars), c.removed) << c.text;

        std::string tn(c.text), cn(c.chars);
        std::wstring wt(tn.begin(), tn.end()), wc(cn.begin(), cn.end());
        std::wstring wr = wt;
        std::string et(c.trimmed), er(c.removed);
        // The wide overloads must agree with the narrow ones on the same ASCII texts.
        EXPECT_EQ(Trim(wt, wc), std::wstring(et.begin(), et.end())) << c.text;
        EXPECT_EQ(Remove(wr, wc), std::wstring(er.begin(), er.end())) << c.text;
    }
    std::string s = "MiXeD 12 \xC3\x89";
    // Only ASCII letters are lowered, so the two bytes of É stay as they are.
    EXPECT_EQ(ToLower(s), "mixed 12 \xC3\x89");
    std::wstring w = L"MiXeD";
    EXPECT_EQ(ToLower(w), L"mixed");
}

// ToUTF8 and ToWide hand text of their own kind back untouched (the same object, no copy) and
// convert the other kind, so portable code can pass the library's text to narrow and wide
// interfaces alike.
TEST(StringHelpUtf, ToUTF8AndToWideConvertOnlyTheOtherKind)
{
    const CStdStr<char> narrow("caf\xC3\xA9 \xF0\x9F\x98\x80");
    const CStdStr<wchar_t> wide(L"caf\u00E9 \U0001F600");
    // Comparing addresses shows that the same object comes back for text already of the wanted
    // kind.
    EXPECT_EQ(&ToUTF8(narrow), static_cast<const std::string*>(&narrow));
    EXPECT_EQ(&ToWide(wide), static_cast<const std::wstring*>(&wide));
    EXPECT_EQ(ToUTF8(wide), narrow);
    EXPECT_EQ(ToWide(narrow), wide);
    EXPECT_EQ(ToUTF8(wide.c_str()), narrow);
    EXPECT_EQ(ToWide(narrow.c_str()), wide);
    const wchar_t* noWide = nullptr;
    const char* noNarrow = nullptr;
    // Null pointers of either kind give empty text.
    EXPECT_EQ(ToUTF8(noWide), "");
    EXPECT_EQ(ToWide(noNarrow), L"");
    // The library's own text goes through the overload of its kind.
    const CString text("x\xC3\xA9");
    EXPECT_EQ(ToUTF8(text), "x\xC3\xA9");
    EXPECT_EQ(ToWide(text), L"x\u00E9");
}
