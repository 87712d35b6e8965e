/*
 * Tests JSONHelpers with GoogleTest. It covers conversion between wide text and UTF-8, RapidJSON
 * values to OmJson trees and back, the compact and pretty printers, file reading and its error
 * records, schema loading and validation, hashing of trees, and reading a file straight into a
 * tree. Each test builds its input in memory or in a TempTree folder, calls one helper, and checks
 * the verdict, the error record's uri, message and details, and how much output is left after a
 * failure. Several tests run two routes that must agree, such as ReadFileIntoTree against ReadFile
 * followed by FromRapidJson, or the tree printers against RapidJSON's own writers.
 */
#include "JSONHelpers.h"
#include "NotRegularFiles.h"
#include "StringHelp.h"
#include "TempTree.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/schema.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace OM::VorleAuthoringAPI;

namespace
{

// A GUID whose fields all hold different bytes. Its printed text then shows the order of the
// fields, and its hashed bytes show how each field is fed. Tests match it against both lower-case
// and upper-case text.
const OmGuid kGuid = {0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

// Wraps a variant in a value node. Tests use it to build scalar cases and tree items in one
// expression.
OmJson Value(const OmVariant& v)
{
    OmJson n;
    n.MakeValue() = v;
    return n;
}

// Parses text with RapidJSON's default flags. If the text does not parse, a non-fatal failure
// naming the text is recorded, but the document is still returned so the caller can go on. The
// length is passed, so exactly text.size() bytes are read.
std::unique_ptr<rapidjson::Document> Parse(const std::string& text)
{
    auto d = std::make_unique<rapidjson::Document>();
    d->Parse(text.c_str(), text.size());
    EXPECT_FALSE(d->HasParseError()) << text;
    return d;
}

// Releases an error record when the test ends, also when an assertion fails.
struct ErrorSlot
{
    // Helpers that fail write a newly made record into this pointer, which they take by reference.
    // Tests read null here as success.
    OmError* error = nullptr;
    // Deleting a null pointer does nothing, so a slot that no helper filled needs no check.
    ~ErrorSlot() { delete error; }
};

// Converts a wide message to UTF-8, so it can be compared with narrow literals and with paths
// built as std::string.
std::string Narrow(const std::wstring& w)
{
    return StringHelp::WideToUTF8(w);
}

// ---------------------------------------------------------------------------------------------
// Text conversion

TEST(JSONHelpersText, ToUtf8AndFromUtf8)
{
    struct Case
    {
        std::wstring wide;
        std::string utf8;
    };
    // The third wide string is built with an explicit length of 8 so that it really holds the NUL
    // and the text after it. Built from the literal alone, it would stop at the NUL.
    const Case cases[] = {
        {L"plain", "plain"},
        {L"caf\u00E9 \u20AC \U0001F600", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {std::wstring(L"cut\0here", 8), "cut"}, // an embedded NUL ends the result
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.utf8);
        // The output starts non-empty to show that a non-zero count replaces the old content
        // instead of appending to it.
        std::string out = "old";
        JSONHelpers::ToUtf8(c.wide.data(), c.wide.size(), out);
        EXPECT_EQ(out, c.utf8);
    }
    // From UTF-8 to wide, each ill-formed input gives U+FFFD. A stray 0xFF byte gives one, a
    // sequence cut off at the end gives one, and the two-byte overlong form gives one per byte. An
    // embedded NUL ends the result here too.
    const std::pair<std::string, std::wstring> back[] = {
        {"caf\xC3\xA9", L"caf\u00E9"},   {"\xF0\x9F\x98\x80", L"\U0001F600"},
        {std::string("a\0b", 3), L"a"},  {"bad \xFF byte", L"bad \uFFFD byte"},
        {"cut \xE2\x82", L"cut \uFFFD"}, {"\xC0\xAF overlong", L"\uFFFD\uFFFD overlong"},
    };
    for (const auto& c : back)
    {
        SCOPED_TRACE(c.first);
        std::wstring out = L"old";
        JSONHelpers::FromUtf8(c.first.data(), c.first.size(), out);
        EXPECT_EQ(out, c.second);
    }
    // Lone surrogates, and values past U+10FFFF where wide text is UTF-32, become U+FFFD. (A
    // 16-bit wide character cannot hold such a value: a lone high surrogate at the end stands in.)
#if WCHAR_MAX > 0xFFFF
    const wchar_t bad[] = {wchar_t(0xDC00), L'x', wchar_t(0x110000)};
#else
    const wchar_t bad[] = {wchar_t(0xDC00), L'x', wchar_t(0xD800)};
#endif
    // Both bad units map to the three-byte UTF-8 form of U+FFFD, and the 'x' between them passes
    // through unchanged.
    std::string out;
    JSONHelpers::ToUtf8(bad, 3, out);
    EXPECT_EQ(out, "\xEF\xBF\xBDx\xEF\xBF\xBD");
}

// A count of zero leaves the old content in place, which differs from a non-zero count, where the
// output is replaced.
TEST(JSONHelpersText, CountZeroLeavesOutputAsItWas)
{
    std::string narrow = "kept";
    JSONHelpers::ToUtf8(L"ignored", 0, narrow);
    EXPECT_EQ(narrow, "kept");
    std::wstring wide = L"kept";
    JSONHelpers::FromUtf8("ignored", 0, wide);
    EXPECT_EQ(wide, L"kept");
    // Only count units are read.
    JSONHelpers::ToUtf8(L"abcdef", 2, narrow);
    // 'ab' replaces 'kept' entirely, so only the first two units are read and nothing is kept from
    // before.
    EXPECT_EQ(narrow, "ab");
    JSONHelpers::FromUtf8("abcdef", 3, wide);
    EXPECT_EQ(wide, L"abc");
}

// ---------------------------------------------------------------------------------------------
// FromRapidJson

TEST(JSONHelpersFromRapidJson, ScalarTypes)
{
    struct Case
    {
        const char* json;
        int32_t type;
        OmVariant expected;
    };
    // Integers take the first type that holds them, in the order int32, uint32, int64, uint64,
    // real64. For example, 2147483648 is one past INT32_MAX and becomes uint32, 4294967296 is one
    // past UINT32_MAX and becomes int64, and 18446744073709551616 exceeds UINT64_MAX and becomes a
    // double. Negative numbers skip the unsigned types, so -2147483649 goes straight to int64.
    // -2147483647 - 1 is written that way because the literal 2147483648 does not fit an int.
    const Case cases[] = {
        {"false", kOmVariantBool, OmVariant(false)},
        {"true", kOmVariantBool, OmVariant(true)},
        {"0", kOmVariantInt32, OmVariant(int32_t(0))},
        {"-1", kOmVariantInt32, OmVariant(int32_t(-1))},
        {"2147483647", kOmVariantInt32, OmVariant(int32_t(2147483647))},
        {"-2147483648", kOmVariantInt32, OmVariant(int32_t(-2147483647 - 1))},
        {"2147483648", kOmVariantUint32, OmVariant(uint32_t(2147483648u))},
        {"4294967295", kOmVariantUint32, OmVariant(uint32_t(4294967295u))},
        {"4294967296", kOmVariantInt64, OmVariant(int64_t(4294967296ll))},
        {"-2147483649", kOmVariantInt64, OmVariant(int64_t(-2147483649ll))},
        {"9223372036854775807", kOmVariantInt64, OmVariant(int64_t(9223372036854775807ll))},
        {"-9223372036854775808", kOmVariantInt64, OmVariant(std::numeric_limits<int64_t>::min())},
        {"9223372036854775808", kOmVariantUint64, OmVariant(uint64_t(9223372036854775808ull))},
        {"18446744073709551615", kOmVariantUint64, OmVariant(uint64_t(18446744073709551615ull))},
        {"18446744073709551616", kOmVariantReal64, OmVariant(18446744073709551616.0)},
        {"1.0", kOmVariantReal64, OmVariant(1.0)},
        {"-2.5e-3", kOmVariantReal64, OmVariant(-2.5e-3)},
        // Zero with more fraction digits than a double's exact powers of ten reach.
        {"0.000000000000000000000000000000000000000000000", kOmVariantReal64, OmVariant(0.0)},
        {"-0.0000000000000000000000000000000000000000000000000000000000000000000000000000001",
         kOmVariantReal64, OmVariant(-1e-79)},
        {"\"{01234567-89ab-cdef-0123-456789abcdef}\"", kOmVariantGuid, OmVariant(kGuid)},
        {"\"{01234567-89AB-CDEF-0123-456789ABCDEF}\"", kOmVariantGuid, OmVariant(kGuid)},
        // Not quite a GUID: a wrong digit, a wrong separator, one character short or long.
        {"\"{01234567-89ab-cdef-0123-456789abcdeg}\"", kOmVariantWString,
         OmVariant(std::wstring(L"{01234567-89ab-cdef-0123-456789abcdeg}"))},
        {"\"{01234567-89ab-cdef-0123_456789abcdef}\"", kOmVariantWString,
         OmVariant(std::wstring(L"{01234567-89ab-cdef-0123_456789abcdef}"))},
        {"\"{01234567-89ab-cdef-0123-456789abcde}\"", kOmVariantWString,
         OmVariant(std::wstring(L"{01234567-89ab-cdef-0123-456789abcde}"))},
        {"\"{01234567-89ab-cdef-0123-456789abcdef0}\"", kOmVariantWString,
         OmVariant(std::wstring(L"{01234567-89ab-cdef-0123-456789abcdef0}"))},
        {"\"caf\\u00e9 \\ud83d\\ude00\"", kOmVariantWString,
         OmVariant(std::wstring(L"caf\u00E9 \U0001F600"))},
        {"\"nul\\u0000inside\"", kOmVariantWString, OmVariant(std::wstring(L"nul\0inside", 10))},
        {"\"\"", kOmVariantWString, OmVariant(std::wstring())},
    };
    // Each case is parsed, converted into a fresh tree, and checked both for its type code and for
    // equality with the expected variant.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.json);
        auto doc = Parse(c.json);
        OmJson out;
        EXPECT_TRUE(JSONHelpers::FromRapidJson(*doc, out));
        ASSERT_TRUE(out.IsValue());
        EXPECT_EQ(out.GetValue()->GetType(), c.type);
        // The type is checked on the line above and the whole variant here. A GUID read from
        // lower-case or upper-case text must equal the same kGuid, and a near miss must keep its
        // text byte for byte.
        EXPECT_TRUE(*out.GetValue() == c.expected);
    }
}

// A null anywhere makes FromRapidJson return false and stop. Everything converted before it stays
// in the tree, so from [1, null, 2] only the 1 remains and the 2 is never read.
TEST(JSONHelpersFromRapidJson, NullFailsAndKeepsWhatCameBefore)
{
    OmJson out;
    EXPECT_FALSE(JSONHelpers::FromRapidJson(*Parse("[1, null, 2]"), out));
    ASSERT_TRUE(out.IsArray());
    ASSERT_EQ(out.GetArray()->size(), 1u);
    EXPECT_EQ(out.GetArray()->at(0).GetValue()->GetInt32(), 1);

    // A null root gives a value node of type None, not an empty node. ReadFileIntoTree further
    // down leaves an empty node for the same input instead.
    OmJson root;
    EXPECT_FALSE(JSONHelpers::FromRapidJson(*Parse("null"), root));
    ASSERT_TRUE(root.IsValue());
    EXPECT_EQ(root.GetValue()->GetType(), kOmVariantNone);

    // The failure deep inside 'fb'/'x' ends the conversion of every container around it. 'fa',
    // finished before the null, stays, and the array under 'x' keeps only its true.
    OmJson map;
    EXPECT_FALSE(JSONHelpers::FromRapidJson(*Parse("{\"fa\": 1, \"fb\": {\"x\": [true, null]}}"), map));
    ASSERT_TRUE(map.IsMap());
    EXPECT_EQ(map.GetMap()->at(ROString("fa")).GetValue()->GetInt32(), 1);
    const OmJson& x = map.GetMap()->at(ROString("fb")).GetMap()->at(ROString("x"));
    ASSERT_EQ(x.GetArray()->size(), 1u);
}

// Duplicate member names collapse to one key, and the later member's value wins. The second
// document shows this also holds when the two values are of different kinds.
TEST(JSONHelpersFromRapidJson, DuplicateNamesKeepTheLaterValue)
{
    OmJson out;
    EXPECT_TRUE(JSONHelpers::FromRapidJson(*Parse("{\"a\": 1, \"a\": 2}"), out));
    ASSERT_EQ(out.GetMap()->size(), 1u);
    const OmVariant& v = *out.GetMap()->at(ROString("a")).GetValue();
    EXPECT_EQ(v.GetType(), kOmVariantInt32);
    EXPECT_EQ(v.GetInt32(), 2);

    // out still holds the map {a: 2} from above, and that map is extended. Its 'a' is replaced by
    // the array and then by the object, because a different kind replaces the old content.
    EXPECT_TRUE(JSONHelpers::FromRapidJson(*Parse("{\"a\": [1], \"a\": {\"b\": true}}"), out));
    EXPECT_TRUE(out.GetMap()->at(ROString("a")).IsMap());
}

TEST(JSONHelpersFromRapidJson, MemberNameWithNulStopsTheConversion)
{
    // A key ends at its first NUL: "b\u0000" must not become a second value for "b".
    struct Case
    {
        const char* json;
        const char* kept; // the tree left behind, printed
    };
    // Each case pairs an input with the printed tree it should leave. Members before the bad name
    // stay. The bad name and everything after it, both in its own object and in the containers
    // around it, are dropped, as the lost 3 in the fourth case shows.
    const Case cases[] = {
        {R"({"a": 1, "b": 2, "b\u0000": 3, "c": 4})", R"({"a":1,"b":2})"},
        {R"({"\u0000": 1})", "{}"},
        {R"({"a": {"x\u0000y": true}})", R"({"a":{}})"},
        {R"([{"a": 1}, {"\u0000a": 2}, 3])", R"([{"a":1},{}])"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.json);
        OmJson out;
        EXPECT_FALSE(JSONHelpers::FromRapidJson(*Parse(c.json), out));
        // The expected tree is built by converting the kept text, so the comparison does not
        // depend on the order in which the printer lists keys.
        const auto kept = Parse(c.kept);
        OmJson expected;
        ASSERT_TRUE(JSONHelpers::FromRapidJson(*kept, expected));
        EXPECT_TRUE(out == expected) << JSONHelpers::ToString(out);
    }
}

TEST(JSONHelpersFromRapidJson, ManyDistinctAndRepeatedNamesFindTheirOwnKeys)
{
    // More names than a conversion remembers, each repeated in later objects, with names that
    // differ only after an embedded escape or in their last byte.
    std::string text = "[";
    // Builds three objects. Each has 1000 numbered members, two names that differ only in the byte
    // after an escaped U+0001, and the empty name. Values encode the round: in round 2, member n5
    // holds 2005, so a key found in the wrong object shows a wrong number.
    for (int round = 0; round < 3; ++round)
    {
        text += round ? ",{" : "{";
        for (int i = 0; i < 1000; ++i)
            text += (i ? ",\"n" : "\"n") + std::to_string(i) + "\": " + std::to_string(i + round * 1000);
        text += ",\"x\\u0001a\": 1, \"x\\u0001b\": 2, \"\": 3}";
    }
    text += "]";
    OmJson out;
    ASSERT_TRUE(JSONHelpers::FromRapidJson(*Parse(text), out));
    const OmJson::Array& array = *out.GetArray();
    ASSERT_EQ(array.size(), 3u);
    for (int round = 0; round < 3; ++round)
    {
        const OmJson::Map& map = *array[size_t(round)].GetMap();
        // 1003 is the 1000 numbered members plus the two escaped names and the empty name.
        ASSERT_EQ(map.size(), 1003u);
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ(map.at(ROString("n" + std::to_string(i))).GetValue()->GetInt32(), i + round * 1000);
        // The literal is split after \x01 because a hex escape takes every hex digit that follows.
        // Written as "x\x01a", the 'a' would be read as part of the escape.
        EXPECT_EQ(map.at(ROString("x\x01"
                                  "a"))
                      .GetValue()
                      ->GetInt32(),
                  1);
        EXPECT_EQ(map.at(ROString("x\x01"
                                  "b"))
                      .GetValue()
                      ->GetInt32(),
                  2);
        EXPECT_EQ(map.at(ROString("")).GetValue()->GetInt32(), 3);
    }
}

// Converting into a tree that already holds a map or an array adds to it: the two maps give 2
// members, and [1] then [2, 3] gives 3 items.
TEST(JSONHelpersFromRapidJson, ExistingMapsAndArraysAreExtended)
{
    OmJson out;
    ASSERT_TRUE(JSONHelpers::FromRapidJson(*Parse("{\"ea\": 1}"), out));
    ASSERT_TRUE(JSONHelpers::FromRapidJson(*Parse("{\"eb\": 2}"), out));
    EXPECT_EQ(out.GetMap()->size(), 2u);

    OmJson list;
    ASSERT_TRUE(JSONHelpers::FromRapidJson(*Parse("[1]"), list));
    ASSERT_TRUE(JSONHelpers::FromRapidJson(*Parse("[2, 3]"), list));
    EXPECT_EQ(list.GetArray()->size(), 3u);

    // A different kind replaces the old content.
    ASSERT_TRUE(JSONHelpers::FromRapidJson(*Parse("7"), list));
    EXPECT_TRUE(list.IsValue());
}

TEST(JSONHelpersFromRapidJson, InvalidUtf8InNamesAndStringsBecomesReplacementCharacter)
{
    // RapidJSON's reader passes the bytes through; the tree never holds ill-formed text.
    const std::string text = "{\"k\xFF\": \"v\xC3\", \"ok\": [\"\xED\xA0\x80\"]}";
    auto doc = Parse(text);
    OmJson out;
    ASSERT_TRUE(JSONHelpers::FromRapidJson(*doc, out));
    const OmJson::Map& map = *out.GetMap();
    // The name k\xFF reads as 'k' followed by the UTF-8 bytes of U+FFFD. The cut value v\xC3 ends
    // in one U+FFFD, and each of the three bytes in the array's string becomes its own U+FFFD.
    ASSERT_EQ(map.count(ROString(std::string("k\xEF\xBF\xBD"))), 1u);
    EXPECT_EQ(map.at(ROString(std::string("k\xEF\xBF\xBD"))).GetValue()->GetWString(), L"v\uFFFD");
    EXPECT_EQ(map.at(ROString("ok")).GetArray()->at(0).GetValue()->GetWString(), L"\uFFFD\uFFFD\uFFFD");
    const std::string printed = JSONHelpers::ToString(out);
    // Checking the printed text shows that the replacement characters survive printing as
    // well-formed UTF-8.
    EXPECT_TRUE(StringHelp::IsValidUTF8(printed)) << printed;
}

// The depth limit is enforced by FromRapidJson itself: Parse accepts both texts, yet kMaxDepth
// levels of arrays convert and one level more fails.
TEST(JSONHelpersFromRapidJson, NestingDeeperThanTheLimitFails)
{
    std::string ok(JSONHelpers::kMaxDepth, '[');
    ok += std::string(JSONHelpers::kMaxDepth, ']');
    OmJson out;
    EXPECT_TRUE(JSONHelpers::FromRapidJson(*Parse(ok), out));
    const std::string deep = "[" + ok + "]";
    OmJson deeper;
    EXPECT_FALSE(JSONHelpers::FromRapidJson(*Parse(deep), deeper));
}

// ---------------------------------------------------------------------------------------------
// ToRapidJson and the printers

TEST(JSONHelpersToRapidJson, EveryTypeCodePrints)
{
    // Each variant is paired with its exact compact text.
    struct Case
    {
        OmVariant value;
        const char* compact;
    };
    const Case cases[] = {
        {OmVariant(), "null"},
        {OmVariant(uint8_t(255)), "255"},
        {OmVariant(uint16_t(65535)), "65535"},
        {OmVariant(uint32_t(4294967295u)), "4294967295"},
        {OmVariant(uint64_t(18446744073709551615ull)), "18446744073709551615"},
        {OmVariant(int8_t(-128)), "-128"},
        {OmVariant(int16_t(-32768)), "-32768"},
        {OmVariant(int32_t(-2147483647 - 1)), "-2147483648"},
        {OmVariant(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
        {OmVariant(1.5f), "1.5"},
        {OmVariant(0.1f), "0.10000000149011612"}, // the float widened
        {OmVariant(1.0), "1.0"},
        {OmVariant(-2.5e-3), "-0.0025"},
        {OmVariant(true), "true"},
        {OmVariant(false), "false"},
        {OmVariant(std::string("say \"hi\"\\ \xC3\xA9")), "\"say \\\"hi\\\"\\\\ \xC3\xA9\""},
        {OmVariant(std::wstring(L"tab\tline\n\u00E9\U0001F600")),
         "\"tab\\tline\\n\xC3\xA9\xF0\x9F\x98\x80\""},
        {OmVariant(std::wstring(L"a\0b\x01", 4)), "\"a\\u0000b\\u0001\""},
        {OmVariant(kGuid), "\"{01234567-89AB-CDEF-0123-456789ABCDEF}\""},
        {OmVariant(OmGuidNull), "\"{00000000-0000-0000-0000-000000000000}\""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.compact);
        rapidjson::Document doc;
        // The same node is printed three ways: through a RapidJSON document, directly, and pretty.
        // A scalar has no layout, so all three texts agree.
        const OmJson node = Value(c.value);
        EXPECT_TRUE(JSONHelpers::ToRapidJson(node, doc, doc.GetAllocator()));
        EXPECT_EQ(JSONHelpers::ToString(doc), c.compact);
        EXPECT_EQ(JSONHelpers::ToString(node), c.compact);
        EXPECT_EQ(JSONHelpers::ToPrettyString(node), c.compact);
    }
}

// Type code 15 is written directly into the variant, so it matches none of the known types.
TEST(JSONHelpersToRapidJson, UnknownTypeCodeFailsAndNothingKindIsNull)
{
    OmJson bad;
    bad.MakeValue().m_type = 15;
    OmJson list;
    list.MakeArray() = {Value(OmVariant(int32_t(1))), bad, Value(OmVariant(int32_t(3)))};
    rapidjson::Document doc;
    // The conversion reaches the bad item second and fails there.
    EXPECT_FALSE(JSONHelpers::ToRapidJson(list, doc, doc.GetAllocator()));
    // The printers print what was converted before the failure.
    EXPECT_EQ(JSONHelpers::ToString(list), "[1]");

    // A double the writer refuses ends the text where RapidJSON's own printing ends it.
    OmJson withNan;
    // The NaN sits in the middle, so the text printed before it shows where printing stops.
    withNan.MakeArray() = {Value(OmVariant(int32_t(1))), Value(OmVariant(std::nan(""))),
                           Value(OmVariant(2.0))};
    rapidjson::Document nanDoc;
    // ToRapidJson accepts the NaN, and only the writer refuses it. Both tree printers therefore
    // end after '[1,', where RapidJSON's own output stops.
    ASSERT_TRUE(JSONHelpers::ToRapidJson(withNan, nanDoc, nanDoc.GetAllocator()));
    EXPECT_EQ(JSONHelpers::ToString(withNan), JSONHelpers::ToString(nanDoc));
    EXPECT_EQ(JSONHelpers::ToPrettyString(withNan), JSONHelpers::ToPrettyString(nanDoc));
    EXPECT_EQ(JSONHelpers::ToString(withNan), "[1,");

    // A default OmJson holds nothing. It converts successfully to a null document and prints as
    // null, unlike a null read from JSON, which FromRapidJson refuses.
    OmJson nothing;
    EXPECT_TRUE(JSONHelpers::ToRapidJson(nothing, doc, doc.GetAllocator()));
    EXPECT_TRUE(doc.IsNull());
    EXPECT_EQ(JSONHelpers::ToString(nothing), "null");
}

TEST(JSONHelpersPrint, RapidJsonValueLayouts)
{
    // Covers every JSON kind, including empty containers, inside an object and an array.
    auto doc = Parse("{\"a\":[1,2.5,\"x\",true,null,[],{}],\"b\":{\"c\":-1}}");
    EXPECT_EQ(JSONHelpers::ToString(*doc), "{\"a\":[1,2.5,\"x\",true,null,[],{}],\"b\":{\"c\":-1}}");
    // The pretty form uses four-space indentation, one item per line, and a space after each
    // colon. Empty containers stay on one line as [] and {}.
    const char* pretty = "{\n"
                         "    \"a\": [\n"
                         "        1,\n"
                         "        2.5,\n"
                         "        \"x\",\n"
                         "        true,\n"
                         "        null,\n"
                         "        [],\n"
                         "        {}\n"
                         "    ],\n"
                         "    \"b\": {\n"
                         "        \"c\": -1\n"
                         "    }\n"
                         "}";
    EXPECT_EQ(JSONHelpers::ToPrettyString(*doc), pretty);
    EXPECT_EQ(JSONHelpers::ToPrettyWString(*doc), StringHelp::UTF8ToWide(pretty));
    EXPECT_EQ(JSONHelpers::ToPrettyWString(*Parse("[\"\\u00e9\"]")), L"[\n    \"\u00E9\"\n]");
}

TEST(JSONHelpersPrint, TreeMembersComeInKeyAddressOrder)
{
    // Three keys with different texts, so each has its own interned address, and those addresses
    // decide the print order.
    const ROString k1("print key one"), k2("print key two"), k3("print key three");
    OmJson tree;
    OmJson::Map& map = tree.MakeMap();
    map[k1] = Value(OmVariant(int32_t(1)));
    // The array holds a wide string and a default node, and the default node prints as null.
    map[k2].MakeArray() = {Value(OmVariant(std::wstring(L"w"))), OmJson()};
    map[k3].MakeMap();
    // The expected text lists the members sorted by the addresses of their keys.
    std::vector<std::pair<const ROStringInternal::ROChar*, std::pair<std::string, std::string>>> members = {
        {k1.c_str(), {"\"print key one\":1", "    \"print key one\": 1"}},
        {k2.c_str(),
         {"\"print key two\":[\"w\",null]", "    \"print key two\": [\n        \"w\",\n        null\n    ]"}},
        {k3.c_str(), {"\"print key three\":{}", "    \"print key three\": {}"}},
    };
    // std::less gives a total order on pointers even when they point into unrelated objects, which
    // the built-in < does not guarantee.
    std::sort(members.begin(), members.end(),
              [](const auto& a, const auto& b)
              { return std::less<const ROStringInternal::ROChar*>()(a.first, b.first); });
    // Members are joined with ',' in the compact text and ',\n' in the pretty text, matching the
    // layout RapidJSON's writers use in the test above.
    std::string compact = "{", pretty = "{\n";
    for (size_t i = 0; i < members.size(); ++i)
    {
        compact += (i ? "," : "") + members[i].second.first;
        pretty += (i ? ",\n" : "") + members[i].second.second;
    }
    compact += "}";
    pretty += "\n}";
    EXPECT_EQ(JSONHelpers::ToString(tree), compact);
    EXPECT_EQ(JSONHelpers::ToPrettyString(tree), pretty);
    EXPECT_EQ(JSONHelpers::ToPrettyWString(tree), StringHelp::UTF8ToWide(pretty));
}

// The lower-case text is recognized as a GUID, so it prints back in upper case instead of as the
// string that was read.
TEST(JSONHelpersPrint, LowerCaseGuidReadsAsGuidAndPrintsUpperCase)
{
    OmJson out;
    ASSERT_TRUE(JSONHelpers::FromRapidJson(*Parse("[\"{abcdef01-2345-6789-abcd-ef0123456789}\"]"), out));
    EXPECT_EQ(JSONHelpers::ToString(out), "[\"{ABCDEF01-2345-6789-ABCD-EF0123456789}\"]");
}

TEST(JSONHelpersPrint, ErrorRecord)
{
    // The record is made with new and handed at once to ErrorSlot, so it is deleted even if an
    // assertion below ends the test early.
    OmError* error = new OmError(L"om.vorle.file_error", L"Could not read json file \u00E9.json");
    ErrorSlot slot{error};
    // details starts out as a map, so GetMap returns it and emplace adds the offset member.
    error->details.GetMap()->emplace(ROString("offset"), Value(OmVariant(uint64_t(12))));
    // Printing a record gives an object with uri, message and details, with the wide texts
    // converted to UTF-8.
    const std::string text = JSONHelpers::ToString(error);
    EXPECT_EQ(error, slot.error); // the record is neither changed nor released
    auto doc = Parse(text);
    ASSERT_TRUE(doc->IsObject());
    // Exactly three members, so the printer adds nothing beyond the record's fields.
    EXPECT_EQ(doc->MemberCount(), 3u);
    EXPECT_STREQ((*doc)["uri"].GetString(), "om.vorle.file_error");
    EXPECT_STREQ((*doc)["message"].GetString(), "Could not read json file \xC3\xA9.json");
    EXPECT_EQ((*doc)["details"]["offset"].GetUint64(), 12u);

    // A null record pointer prints as the JSON null.
    OmError* none = nullptr;
    EXPECT_EQ(JSONHelpers::ToString(none), "null");
    // A default record already holds an empty map in details, which prints as {}.
    OmError fresh;
    OmError* freshPtr = &fresh;
    EXPECT_TRUE(fresh.details.IsMap());
    EXPECT_TRUE(Parse(JSONHelpers::ToString(freshPtr))->operator[]("details").ObjectEmpty());
}

// ---------------------------------------------------------------------------------------------
// ReadFile

TEST(JSONHelpersReadFile, ReadsAndRefuses)
{
    // TempTree gives a folder whose files the cases write and read by path.
    TempTree tmp;
    struct Case
    {
        const char* name;
        std::string content;
        bool allowComments;
        bool ok;
    };
    // Each case gives a file name, its content, whether comments are allowed, and the expected
    // verdict. A well-formed null root is refused even with surrounding space. So are trailing
    // text, a second root, truncated text and an unclosed comment, whatever the comment flag says.
    const Case cases[] = {
        {"object.json", "{\"a\": [1, 2]}", false, true},
        {"scalar.json", "  42 \n", false, true},
        {"line-comment.json", "// heading\n{\"a\": 1}", false, false},
        {"line-comment.json", "// heading\n{\"a\": 1}", true, true},
        {"block-comment.json", "[1, /* two */ 2]", false, false},
        {"block-comment.json", "[1, /* two */ 2]", true, true},
        {"unclosed-comment.json", "[1] /* open", true, false},
        {"null.json", "null", false, false},
        {"null-with-space.json", " null ", true, false},
        {"empty.json", "", false, false},
        {"trailing.json", "{} x", false, false},
        {"two-roots.json", "{} {}", false, false},
        {"truncated.json", "{\"a\": [1, 2", false, false},
        // The reader stops at a NUL byte; what follows it must not be ignored.
        {"nul-then-text.json", std::string("[1]\0 [2]", 8), false, false},
        {"number-then-nul.json", std::string("123\0", 4), false, false},
        {"nul-in-string.json", std::string("[\"a\0b\"]", 7), false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + (c.allowComments ? " with comments" : ""));
        const std::string path = tmp.File(c.name, c.content);
        rapidjson::Document doc;
        ErrorSlot slot;
        // ReadFile returns its verdict and writes a record into slot.error only on failure.
        EXPECT_EQ(JSONHelpers::ReadFile(path.c_str(), doc, slot.error, c.allowComments), c.ok);
        // The test requires a record exactly when the read fails.
        EXPECT_EQ(slot.error == nullptr, c.ok);
        // A failed read leaves the document null, so a caller cannot mistake leftover content for
        // a result. A successful read leaves it non-null, which is why a file holding only null
        // must fail.
        EXPECT_EQ(doc.IsNull(), !c.ok);
        // The check on slot.error keeps this branch from dereferencing null when the check on the
        // line above has already failed.
        if (!c.ok && slot.error)
        {
            EXPECT_EQ(slot.error->uri, L"om.vorle.file_error");
            // The message is a fixed prefix followed by the path exactly as it was passed.
            EXPECT_EQ(Narrow(slot.error->message), "Could not read json file " + path);
        }
    }
}

TEST(JSONHelpersReadFile, MissingFileAndFolder)
{
    TempTree tmp;
    // tmp(name) gives a path that is never created, while tmp.Dir makes a folder whose name ends
    // in .json. Both must fail like a missing file.
    for (const std::string& path : {tmp("missing.json"), tmp.Dir("folder.json")})
    {
        SCOPED_TRACE(path);
        rapidjson::Document doc;
        ErrorSlot slot;
        EXPECT_FALSE(JSONHelpers::ReadFile(path.c_str(), doc, slot.error));
        ASSERT_NE(slot.error, nullptr);
        EXPECT_EQ(slot.error->uri, L"om.vorle.file_error");
        EXPECT_EQ(Narrow(slot.error->message), "Could not read json file " + path);
    }
    rapidjson::Document doc;
    ErrorSlot slot;
    // The cast picks the narrow-path overload, since a bare nullptr would match the wide overload
    // too. A null path fails, and its message is the prefix with nothing after it.
    EXPECT_FALSE(JSONHelpers::ReadFile(static_cast<const char*>(nullptr), doc, slot.error));
    ASSERT_NE(slot.error, nullptr);
    EXPECT_EQ(slot.error->message, L"Could not read json file ");
}

// A FIFO or a device is refused at once, as a missing file is: the same error, with no parse
// details.
TEST(JSONHelpersReadFile, ItemsThatAreNoRegularFilesAreRefused)
{
    // Skips the test where this platform cannot make such items, reporting the reason given.
    if (const char* reason = NotRegularFiles::Unavailable())
        GTEST_SKIP() << reason;
    TempTree tmp;
    // Each item has a path with the .json extension and a description used in the trace.
    for (const NotRegularFiles::Item& item : NotRegularFiles::Make(tmp, ".json"))
    {
        SCOPED_TRACE(item.what);
        rapidjson::Document doc;
        ErrorSlot slot;
        // The read is run through NotRegularFiles::Promptly with a label naming the item. Its
        // result is ReadFile's verdict, which must be false.
        EXPECT_FALSE(
            NotRegularFiles::Promptly("JSONHelpers::ReadFile of " + item.what, [&]
                                      { return JSONHelpers::ReadFile(item.path.c_str(), doc, slot.error); }));
        ASSERT_NE(slot.error, nullptr);
        EXPECT_EQ(slot.error->uri, L"om.vorle.file_error");
        EXPECT_EQ(Narrow(slot.error->message), "Could not read json file " + item.path);
        ASSERT_TRUE(slot.error->details.IsMap());
        // Empty details set this refusal apart from a parse failure, which carries an offset and a
        // reason.
        EXPECT_TRUE(slot.error->details.GetMap()->empty());
        EXPECT_TRUE(doc.IsNull());
    }
}

TEST(JSONHelpersReadFile, ParseFailureNamesThePosition)
{
    TempTree tmp;
    struct Case
    {
        std::string content;
        uint64_t offset;
        const char* reason;
    };
    // Offsets count bytes from the start of the file. In '[1, 2,]' the ']' at offset 6 is where a
    // value was expected, in '[1 2]' the '2' at offset 3 is where a comma was due, and an empty
    // file reports 0. The reasons are RapidJSON's English texts for its parse error codes.
    const Case cases[] = {
        {"[1, 2,]", 6, "Invalid value."},
        {"{\"a\" 1}", 5, "Missing a colon after a name of object member."},
        {"[1 2]", 3, "Missing a comma or ']' after an array element."},
        {"", 0, "The document is empty."},
        {"[\"\\x\"]", 2, "Invalid escape character in string."},        // the backslash
        {"[1, -1.5e400]", 4, "Number too big to be stored in double."}, // where the number starts
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.content);
        const std::string path = tmp.File("bad.json", c.content);
        rapidjson::Document doc;
        ErrorSlot slot;
        ASSERT_FALSE(JSONHelpers::ReadFile(path.c_str(), doc, slot.error));
        ASSERT_NE(slot.error, nullptr);
        const OmJson::Map& details = *slot.error->details.GetMap();
        // Exactly two details, offset and reason, for every parse failure here.
        ASSERT_EQ(details.size(), 2u);
        EXPECT_EQ(details.at(ROString("offset")).GetValue()->GetUint64(), c.offset);
        EXPECT_EQ(Narrow(details.at(ROString("reason")).GetValue()->GetWString()), c.reason);
    }
}

TEST(JSONHelpersReadFile, NumbersAreReadExactly)
{
    // Each text is read to the double nearest to it, as the compiler reads the same literal, so
    // that a printed tree reads back unchanged.
    TempTree tmp;
    // Cases cover a long integer read as a double, the largest finite double, the smallest
    // subnormal, and values that round to zero keeping their sign. -2e-324 lies below half the
    // smallest subnormal and becomes -0.0. 0.00000000000000000001e-300 is 1e-20 times 1e-300, so
    // it lands on the subnormal 1e-320.
    const std::pair<const char*, double> cases[] = {
        {"-237462374673276894279832749832423479823246327846",
         -237462374673276894279832749832423479823246327846.0},
        {"2.374623746732768e47", 2.374623746732768e47},
        {"1.7976931348623157e308", 1.7976931348623157e308},
        {"5e-324", 5e-324},
        {"0.1", 0.1},
        {"123.456e-78", 123.456e-78},
        {"0.000000000000000000000000000000000000000000000", 0.0},
        {"1e-400", 0.0},
        {"-1e-400", -0.0},
        {"-2e-324", -0.0},
        {"0.00000000000000000001e-300", 1e-320},
        {"-0.0000000000000000000000000000000000000000000000000000000000000000000000000000001", -1e-79},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.first);
        // Each number is written as the only item of an array and read back with doc[0].
        const std::string path = tmp.File("number.json", std::string("[") + c.first + "]");
        rapidjson::Document doc;
        ErrorSlot slot;
        ASSERT_TRUE(JSONHelpers::ReadFile(path.c_str(), doc, slot.error));
        EXPECT_EQ(doc[0].GetDouble(), c.second);
        // signbit tells -0.0 from 0.0, which == treats as equal.
        EXPECT_EQ(std::signbit(doc[0].GetDouble()), std::signbit(c.second));
    }
}

TEST(JSONHelpersReadFile, WidePathIsConverted)
{
    TempTree tmp;
    // A file name with non-ASCII characters, written through the UTF-8 path.
    const std::string path = tmp.File("caf\xC3\xA9 \xE2\x82\xAC.json", "[true]");
    const std::wstring wide = StringHelp::UTF8ToWide(path);
    rapidjson::Document doc;
    ErrorSlot slot;
    // The wide overload converts the wide path and reads the same file.
    ASSERT_TRUE(JSONHelpers::ReadFile(wide.c_str(), doc, slot.error));
    EXPECT_TRUE(doc[0].GetBool());
    const std::wstring missing = wide + L".missing";
    // slot.error is still null after the success above, so this failure can write a new record
    // into it.
    EXPECT_FALSE(JSONHelpers::ReadFile(missing.c_str(), doc, slot.error));
    ASSERT_NE(slot.error, nullptr);
    // The wide message holds the wide path as passed, suffix included.
    EXPECT_EQ(slot.error->message, L"Could not read json file " + missing);
}

// Member names outside ASCII are interned in the platform's text (UTF-16 on Windows builds) and
// printed back as the UTF-8 they were read from. Each object has one member, so that the order of
// the keys' addresses cannot change the text.
TEST(JSONHelpersReadFile, NonAsciiMemberNamesPrintBackByteForByte)
{
    // Nested objects whose names are non-ASCII text, next to an empty name holding an object with
    // one member.
    const std::string text =
        "{\"caf\xC3\xA9\":{\"\xE6\x97\xA5\xE6\x9C\xAC\":{\"\xF0\x9F\x98\x80 \xE2\x82\xAC\":"
        "[1,\"\xC3\xBC\"]}},\"\":{\"\xEF\xBF\xBD\xEE\x80\x80\":true}}";
    TempTree tmp;
    rapidjson::Document doc;
    ErrorSlot slot;
    ASSERT_TRUE(JSONHelpers::ReadFile(tmp.File("names.json", text).c_str(), doc, slot.error));
    OmJson tree;
    ASSERT_TRUE(JSONHelpers::FromRapidJson(doc, tree));

    // The keys are the same interned texts as those made from UTF-8 and from wide text.
    const OmJson::Map& root = *tree.GetMap();
    ASSERT_EQ(root.size(), 2u);
    // ROString interns its text: the same name made from wide text and from UTF-8 is one key, so
    // both lookups return the very same node.
    const OmJson& cafe = root.at(ROString(L"caf\u00E9"));
    EXPECT_EQ(&cafe, &root.at(ROString(std::string("caf\xC3\xA9"))));
    const OmJson& nihon = cafe.GetMap()->at(ROString(L"\u65E5\u672C"));
    const OmJson::Map& inner = *nihon.GetMap();
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_EQ(inner.begin()->first, ROString(std::string("\xF0\x9F\x98\x80 \xE2\x82\xAC")));
#if defined(_WIN32)
    // On Windows the interned text is UTF-16 and c_str gives wide text; elsewhere it holds the
    // UTF-8 bytes read from the file.
    EXPECT_EQ(std::wstring(inner.begin()->first.c_str()), L"\U0001F600 \u20AC");
#else
    EXPECT_EQ(std::string(inner.begin()->first.c_str()), "\xF0\x9F\x98\x80 \xE2\x82\xAC");
#endif

    const std::string printed = JSONHelpers::ToString(tree);
    // The two root members come in the address order of their keys.
    const std::string first =
        "\"caf\xC3\xA9\":{\"\xE6\x97\xA5\xE6\x9C\xAC\":{\"\xF0\x9F\x98\x80 \xE2\x82\xAC\":[1,\"\xC3\xBC\"]}}";
    const std::string second = "\"\":{\"\xEF\xBF\xBD\xEE\x80\x80\":true}";
    // Which root member prints first depends on the keys' addresses, so the expected text follows
    // the map's own first key.
    const std::string expected = root.begin()->first == ROString(L"caf\u00E9")
                                     ? "{" + first + "," + second + "}"
                                     : "{" + second + "," + first + "}";
    EXPECT_EQ(printed, expected);
    // Through RapidJSON's value the bytes are the same.
    rapidjson::Document back;
    // Converting the tree back to a RapidJSON value and printing it gives the same bytes as
    // printing the tree directly. The wide pretty printer agrees with RapidJSON's pretty text
    // converted to wide.
    ASSERT_TRUE(JSONHelpers::ToRapidJson(tree, back, back.GetAllocator()));
    EXPECT_EQ(JSONHelpers::ToString(back), printed);
    EXPECT_EQ(JSONHelpers::ToPrettyWString(tree), StringHelp::UTF8ToWide(JSONHelpers::ToPrettyString(back)));
}

// A key made from wide text that is not Unicode (a lone surrogate) prints as U+FFFD, so the text
// stays valid JSON on both builds.
TEST(JSONHelpersPrint, KeyWithLoneSurrogatePrintsReplacementCharacter)
{
    // A NUL-terminated wide name whose second unit is a high surrogate with no low half after it.
    const wchar_t name[] = {L'k', wchar_t(0xD800), 0};
    OmJson tree;
    tree.MakeMap()[ROString(name)] = Value(OmVariant(int32_t(1)));
    // The lone surrogate prints as the three UTF-8 bytes of U+FFFD after 'k'.
    EXPECT_EQ(JSONHelpers::ToString(tree), "{\"k\xEF\xBF\xBD\":1}");
}

// A failed read clears a document that still holds an earlier successful result, so IsNull alone
// tells success from failure.
TEST(JSONHelpersReadFile, DocumentThatHeldAValueIsNotTakenForSuccess)
{
    TempTree tmp;
    rapidjson::Document doc;
    ErrorSlot slot;
    ASSERT_TRUE(JSONHelpers::ReadFile(tmp.File("good.json", "{\"a\": 1}").c_str(), doc, slot.error));
    // slot.error is null after the success above, so the failure writes its record there.
    EXPECT_FALSE(JSONHelpers::ReadFile(tmp.File("bad.json", "{\"a\": ").c_str(), doc, slot.error));
    EXPECT_NE(slot.error, nullptr);
    EXPECT_TRUE(doc.IsNull());
}

TEST(JSONHelpersReadFile, MemberNameWithNulIsRefusedWithItsOffset)
{
    // The offset is the one just past the name's closing quote, where the reader stops.
    TempTree tmp;
    struct Case
    {
        const char* content;
        bool refused;
        uint64_t offset;
    };
    const Case cases[] = {
        {R"({"gain":5,"gain\u0000":9999})", true, 22},
        {R"({"\u0000":1})", true, 9},
        {R"([{"a":{"b\u0000c":1}}])", true, 17},
        {R"({"a\u0000":1})", true, 10},
        // U+0000 in a string value is text like any other.
        {R"({"a":"x\u0000y"})", false, 0},
    };
    for (const Case& c : cases)
        for (bool comments : {false, true})
        {
            SCOPED_TRACE(std::string(c.content) + (comments ? " with comments" : ""));
            // Not "nul.json": on Windows that name is the null device, whatever its extension.
            const std::string path = tmp.File("names.json", c.content);
            rapidjson::Document doc;
            ErrorSlot slot;
            EXPECT_EQ(JSONHelpers::ReadFile(path.c_str(), doc, slot.error, comments), !c.refused);
            // A NUL inside a string value reads successfully, so there is no record to check.
            if (!c.refused)
                continue;
            ASSERT_NE(slot.error, nullptr);
            EXPECT_TRUE(doc.IsNull());
            EXPECT_EQ(slot.error->uri, L"om.vorle.file_error");
            EXPECT_EQ(Narrow(slot.error->message), "Could not read json file " + path);
            const OmJson::Map& details = *slot.error->details.GetMap();
            EXPECT_EQ(details.at(ROString("offset")).GetValue()->GetUint64(), c.offset);
            // The reason names the character, unlike RapidJSON's own parse errors.
            EXPECT_EQ(Narrow(details.at(ROString("reason")).GetValue()->GetWString()),
                      "A member name contains the character U+0000.");
        }
}

TEST(JSONHelpersReadFile, NestingIsBounded)
{
    TempTree tmp;
    const unsigned limit = JSONHelpers::kMaxDepth;
    struct Case
    {
        std::string name;
        std::string content;
        bool ok;
    };
    // objects-at-limit opens limit-1 objects with {"k": and ends with an innermost {}, giving
    // exactly limit levels. For a limit of 3 it is {"k":{"k":{}}}.
    const Case cases[] = {
        {"at-limit", std::string(limit, '[') + std::string(limit, ']'), true},
        {"objects-at-limit",
         [&]
         {
             std::string s;
             for (unsigned i = 1; i < limit; ++i)
                 s += "{\"k\":";
             return s + "{}" + std::string(limit - 1, '}');
         }(),
         true},
        {"one-past", std::string(limit + 1, '[') + std::string(limit + 1, ']'), false},
        {"million-open", std::string(1000000, '['), false},
        {"million-closed", std::string(1000000, '[') + std::string(1000000, ']'), false},
        {"million-objects",
         []
         {
             std::string s;
             for (int i = 0; i < 1000000; ++i)
                 s += "{\"a\":";
             return s;
         }(),
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = tmp.File(c.name + ".json", c.content);
        rapidjson::Document doc;
        ErrorSlot slot;
        EXPECT_EQ(JSONHelpers::ReadFile(path.c_str(), doc, slot.error), c.ok);
        if (c.ok)
        {
            OmJson tree;
            // Documents within the limit also convert and print, so the tree code copes with the
            // full depth ReadFile allows.
            EXPECT_TRUE(JSONHelpers::FromRapidJson(doc, tree));
            EXPECT_FALSE(JSONHelpers::ToString(tree).empty());
            continue;
        }
        ASSERT_NE(slot.error, nullptr);
        const OmJson::Map& details = *slot.error->details.GetMap();
        EXPECT_EQ(Narrow(details.at(ROString("reason")).GetValue()->GetWString()),
                  "Arrays and objects nest deeper than " + std::to_string(limit) + " levels.");
    }
}

// ---------------------------------------------------------------------------------------------
// ValidateFile

struct Validation
{
    // schemaDoc is declared before schema, so it is built first, and the SchemaDocument compiles
    // from an already parsed document.
    explicit Validation(const std::string& schemaText) : schemaDoc(Parse(schemaText)), schema(*schemaDoc) {}
    std::unique_ptr<rapidjson::Document> schemaDoc;
    // Validators in the tests are built from this compiled schema, so the Validation must outlive
    // them.
    rapidjson::SchemaDocument schema;
};

TEST(JSONHelpersValidate, MessageNamesDocumentSchemaAndKeyword)
{
    // One schema with a required name, member names that need escaping in a pointer, and an items
    // rule, so each case fails at a different place.
    Validation v("{\"type\": \"object\", \"required\": [\"name\"],"
                 " \"properties\": {\"a b\": {\"type\": \"integer\"}, \"x~/y\": {\"maximum\": 3},"
                 " \"list\": {\"items\": {\"type\": \"string\"}}}}");
    struct Case
    {
        const char* instance;
        const char* message; // empty: conforms
    };
    // Pointers are URI fragments. The space in 'a b' becomes %20, '~' and '/' in a name become ~0
    // and ~1, and array items appear as their index. Schema names the subschema that failed and
    // Keyword the rule that failed.
    const Case cases[] = {
        {"{\"name\": 1}", ""},
        {"{}", "Invalid JSON. Document:'#'. Schema:'#'. Keyword:'required'."},
        {"[]", "Invalid JSON. Document:'#'. Schema:'#'. Keyword:'type'."},
        {"{\"name\": 1, \"a b\": \"x\"}",
         "Invalid JSON. Document:'#/a%20b'. Schema:'#/properties/a%20b'. Keyword:'type'."},
        {"{\"name\": 1, \"x~/y\": 4}",
         "Invalid JSON. Document:'#/x~0~1y'. Schema:'#/properties/x~0~1y'. Keyword:'maximum'."},
        {"{\"name\": 1, \"list\": [\"a\", 2]}",
         "Invalid JSON. Document:'#/list/1'. Schema:'#/properties/list/items'. Keyword:'type'."},
    };
    // One validator for every case: each validation starts afresh.
    rapidjson::SchemaValidator validator(v.schema);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.instance);
        auto doc = Parse(c.instance);
        ErrorSlot slot;
        // An empty expected message marks a conforming instance.
        const bool conforms = *c.message == '\0';
        EXPECT_EQ(JSONHelpers::ValidateFile(validator, *doc, slot.error), conforms);
        if (conforms)
        {
            EXPECT_EQ(slot.error, nullptr);
            continue;
        }
        ASSERT_NE(slot.error, nullptr);
        // Validation failures carry their own uri, distinct from the one for read failures.
        EXPECT_EQ(slot.error->uri, L"om.vorle.invalid_json");
        EXPECT_EQ(Narrow(slot.error->message), c.message);
        EXPECT_TRUE(slot.error->details.IsMap());
        // Everything is in the message, and details stays an empty map.
        EXPECT_TRUE(slot.error->details.GetMap()->empty());
    }
}

TEST(JSONHelpersValidate, PointerThroughANameThatIsNotUtf8)
{
    // A member name that ends inside a UTF-8 sequence made the pointer writer read past it.
    Validation v(R"({"additionalProperties": {"type": "integer"}})");
    rapidjson::SchemaValidator validator(v.schema);
    // "b" holds an integer and passes, so only the second member fails. Its name ends partway
    // through a multi-byte sequence, and the pointer shows that byte as U+FFFD, percent-encoded.
    auto doc = Parse("{\"b\": 1, \"a\xE1\": \"x\"}");
    ErrorSlot slot;
    EXPECT_FALSE(JSONHelpers::ValidateFile(validator, *doc, slot.error));
    ASSERT_NE(slot.error, nullptr);
    EXPECT_EQ(Narrow(slot.error->message),
              "Invalid JSON. Document:'#/a%EF%BF%BD'. Schema:'#/additionalProperties'. Keyword:'type'.");
}

TEST(JSONHelpersValidate, NumbersBeyondSixtyFourBitsAreComparedByUniqueItemsAndEnum)
{
    // The validator hashes the values that "uniqueItems" and "enum" compare through a conversion
    // to a 64-bit integer; numbers beyond that range must still be told apart, not end the
    // program (the first case is what a fuzzer found).
    struct Case
    {
        const char* schema;
        const char* document;
        bool valid;
    };
    // -1e19 lies below the smallest int64 and 1e300 far above the largest, so neither fits a
    // 64-bit integer. Equal values must still count as duplicates, and different ones must still
    // be told apart, both for uniqueItems and for enum.
    const Case cases[] = {
        {R"({"uniqueItems": true})", R"([{"minimum": -9444444444444456374}])", true},
        {R"({"uniqueItems": true})", "[1e300, 1e300]", false},
        {R"({"uniqueItems": true})", "[1e300, -1e300, 2e300]", true},
        {R"({"enum": [1e300, -1e19]})", "1e300", true},
        {R"({"enum": [1e300, -1e19]})", "-1e19", true},
        {R"({"enum": [1e300, -1e19]})", "2e300", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.schema) + " " + c.document);
        // Each case has its own schema, so each builds its own Validation and validator.
        Validation v(c.schema);
        rapidjson::SchemaValidator validator(v.schema);
        auto doc = Parse(c.document);
        ErrorSlot slot;
        EXPECT_EQ(JSONHelpers::ValidateFile(validator, *doc, slot.error), c.valid);
    }
}

TEST(JSONHelpersValidate, ReadAndValidateFile)
{
    TempTree tmp;
    Validation v("{\"type\": \"array\", \"items\": {\"type\": \"number\"}}");
    // One validator serves both overloads and every case.
    rapidjson::SchemaValidator validator(v.schema);
    struct Case
    {
        const char* content;
        bool comments;
        const wchar_t* uri; // null: success
    };
    // Any read failure, including comments when they are not allowed, gives file_error. Only a
    // document that reads is validated, and only then can invalid_json appear.
    const Case cases[] = {
        {"[1, 2.5]", false, nullptr},
        {"[1, \"2\"]", false, L"om.vorle.invalid_json"},
        {"[1, 2", false, L"om.vorle.file_error"},
        {"// numbers\n[1]", false, L"om.vorle.file_error"},
        {"// numbers\n[1]", true, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.content);
        const std::string path = tmp.File("doc.json", c.content);
        rapidjson::Document doc;
        ErrorSlot narrow, wide;
        // The narrow and wide overloads must agree in verdict, uri and message.
        EXPECT_EQ(JSONHelpers::ReadAndValidateFile(path.c_str(), validator, doc, narrow.error, c.comments),
                  c.uri == nullptr);
        const std::wstring widePath = StringHelp::UTF8ToWide(path);
        rapidjson::Document doc2;
        EXPECT_EQ(JSONHelpers::ReadAndValidateFile(widePath.c_str(), validator, doc2, wide.error, c.comments),
                  c.uri == nullptr);
        if (c.uri)
        {
            ASSERT_NE(narrow.error, nullptr);
            ASSERT_NE(wide.error, nullptr);
            EXPECT_EQ(narrow.error->uri, c.uri);
            EXPECT_EQ(wide.error->message, narrow.error->message);
        }
    }
}

TEST(JSONHelpersValidate, MemberNameWithNulCannotSlipPastTheSchema)
{
    // Validated, "gain\u0000" would be a member of its own that the schema does not limit, and
    // the tree would then take it for "gain".
    TempTree tmp;
    const std::string schemaPath = tmp.File("schema.json", R"({"properties": {"gain": {"maximum": 10}}})");
    std::unique_ptr<rapidjson::SchemaDocument> schema;
    ErrorSlot schemaSlot;
    // ReadSchemaFile fills the unique_ptr with the compiled schema on success.
    ASSERT_TRUE(JSONHelpers::ReadSchemaFile(schemaPath.c_str(), schema, schemaSlot.error));
    rapidjson::SchemaValidator validator(*schema);

    const std::string path = tmp.File("hostile.json", R"({"gain":5,"gain\u0000":9999})");
    rapidjson::Document doc;
    ErrorSlot slot;
    // The NUL in the name is refused while reading, with offset 22, before the validator sees the
    // document.
    EXPECT_FALSE(JSONHelpers::ReadAndValidateFile(path.c_str(), validator, doc, slot.error));
    ASSERT_NE(slot.error, nullptr);
    EXPECT_EQ(slot.error->uri, L"om.vorle.file_error");
    EXPECT_EQ(slot.error->details.GetMap()->at(ROString("offset")).GetValue()->GetUint64(), 22u);
    OmJson tree;
    // doc is null after the failed read, so the conversion fails and leaves a None value that
    // prints as null.
    EXPECT_FALSE(JSONHelpers::FromRapidJson(doc, tree));
    EXPECT_EQ(JSONHelpers::ToString(tree), "null");

    // A caller that parsed the document itself and validated it: the conversion stops at the
    // name, so 9999 never reaches the tree.
    auto parsed = Parse(R"({"gain":5,"gain\u0000":9999})");
    ErrorSlot valid;
    ASSERT_TRUE(JSONHelpers::ValidateFile(validator, *parsed, valid.error));
    // tree held a None value from above and becomes a map, keeping only 'gain': 5 from before the
    // bad name.
    EXPECT_FALSE(JSONHelpers::FromRapidJson(*parsed, tree));
    ASSERT_TRUE(tree.IsMap());
    ASSERT_EQ(tree.GetMap()->size(), 1u);
    EXPECT_EQ(tree.GetMap()->at(ROString("gain")).GetValue()->GetInt32(), 5);
}

// ---------------------------------------------------------------------------------------------
// ReadSchemaFile

// Definitions d0 ... d(count-1), each made by shape from the index of the next, the last {}.
std::string DefinitionChain(int count, const char* shape)
{
    // For example, a count of 3 gives d0 and d1 each made by shape from the next index, and d2 as
    // {}, so the chain runs d0 to d1 to d2.
    std::string s = R"({"definitions": {)";
    for (int i = 0; i < count; ++i)
    {
        // Each shape holds one %d. snprintf never writes past the 160 bytes, and the shapes used
        // here fit with room to spare.
        char one[160];
        std::snprintf(one, sizeof(one), shape, i + 1);
        // The last definition is {} and takes no comma after it.
        s += "\"d" + std::to_string(i) + "\": " + (i + 1 < count ? std::string(one) : std::string("{}")) +
             (i + 1 < count ? ", " : "");
    }
    return s + "}}";
}

TEST(JSONHelpersReadSchemaFile, RefusesShapesThatWouldCrashOrNeverEnd)
{
    const unsigned limit = JSONHelpers::kMaxDepth;
    const std::string kCycle =
        "The reference here leads back to itself without stepping into a member or an item.";
    const std::string kSameValue =
        "The schema here applies itself to the same value again without stepping into a member or an item.";
    const std::string kNoSchema = "The subschema here is not an object, or its reference leads to no schema.";
    const std::string kNotSchema = "The reference here leads to a value that is not a schema.";
    const std::string kRegex = "The regular expression here cannot be compiled safely by the validator.";
    const std::string kClosed =
        "This schema combines \"patternProperties\" with \"additionalProperties\": false, "
        "which the validator cannot check.";
    struct Case
    {
        const char* name;
        std::string schema;
        const char* pointer;
        std::string reason;
    };
    // Each case names the pointer of the first subschema refused and why. Refused shapes include:
    // reference cycles made of $ref alone, schemas that apply themselves to the same value again
    // through allOf, not, anyOf or dependencies, chains longer than kMaxDepth, subschemas that are
    // not objects or whose reference leads nowhere, and patterns RapidJSON's regex compiler cannot
    // take. '^' in a pointer appears as %5E and '(' as %28.
    const Case cases[] = {
        {"self reference", R"({"$ref": "#"})", "#", kCycle},
        {"two-step cycle",
         R"({"definitions": {"a": {"$ref": "#/definitions/b"}, "b": {"$ref": "#/definitions/a"}},
             "properties": {"x": {"$ref": "#/definitions/a"}}})",
         "#/definitions/a", kCycle},
        {"cycle met from elsewhere", R"({"properties": {"x": {"$ref": "#/properties/x"}}})", "#/properties/x",
         kCycle},
        {"reference cycle inside a value", R"({"enum": [{"$ref": "#/enum/0"}]})", "#/enum/0", kCycle},
        {"allOf applies the root again", R"({"allOf": [{"$ref": "#"}]})", "#", kSameValue},
        {"not and anyOf apply each other",
         R"({"definitions": {"a": {"not": {"$ref": "#/definitions/b"}}, "b": {"anyOf": [{"$ref": "#/definitions/a"}]}},
             "$ref": "#/definitions/a"})",
         "#/definitions/a", kSameValue},
        {"schema dependency applies itself", R"({"dependencies": {"a": {"$ref": "#"}}})", "#", kSameValue},
        {"reference chain too long", DefinitionChain(limit + 100, R"({"$ref": "#/definitions/d%d"})"),
         "#/definitions/d0",
         "The references from here follow one another more than " + std::to_string(limit) + " times."},
        {"same-value chain too long",
         DefinitionChain(limit + 88, R"({"allOf": [{"$ref": "#/definitions/d%d"}]})"), "#/definitions/d86",
         "The schemas from here apply one another to the same value more than " + std::to_string(limit) +
             " times."},
        {"reference to a number",
         R"({"definitions": {"n": 5}, "properties": {"a": {"$ref": "#/definitions/n"}}})", "#/properties/a",
         kNotSchema},
        {"allOf holds a number", R"({"allOf": [{}, 1]})", "#/allOf/1", kNoSchema},
        {"not holds a string", R"({"not": "x"})", "#/not", kNoSchema},
        {"items list holds null", R"({"items": [{}, null]})", "#/items/1", kNoSchema},
        {"oneOf refers to nothing", R"({"oneOf": [{"$ref": "#/definitions/missing"}]})", "#/oneOf/0",
         kNoSchema},
        // Schemas are found by member names and array indices; "0" reads as an index.
        {"reference by an index into an object",
         R"({"definitions": {"0": {}}, "anyOf": [{"$ref": "#/definitions/0"}]})", "#/anyOf/0", kNoSchema},
        {"dependency schema refers to nothing", R"({"dependencies": {"a": {"$ref": "#/x"}}})",
         "#/dependencies/a", kNoSchema},
        {"pattern schema refers to nothing", R"({"patternProperties": {"^a": {"$ref": "#/x"}}})",
         "#/patternProperties/%5Ea", kNoSchema},
        {"patternProperties with additionalProperties false",
         R"({"patternProperties": {"^a": {}}, "additionalProperties": false})", "#", kClosed},
        {"the same deeper down",
         R"({"properties": {"p": {"patternProperties": {"^a": {}}, "additionalProperties": false}}})",
         "#/properties/p", kClosed},
        {"patternProperties not an object", R"({"patternProperties": [1, 2]})", "#/patternProperties",
         "\"patternProperties\" is not an object."},
        {"root not an object", "[{}]", "#", "The schema is not an object."},
        // Regular expressions that RapidJSON's own compiler cannot take.
        {"pattern with a parenthesis left open", R"({"pattern": "0(0a+"})", "#/pattern", kRegex},
        {"pattern repeating nothing", R"x({"properties": {"a": {"pattern": "({2})"}}})x",
         "#/properties/a/pattern", kRegex},
        {"patternProperties name left open", R"({"patternProperties": {"(a": {}}})",
         "#/patternProperties/%28a", kRegex},
        {"pattern with an empty group", R"({"pattern": "a()b"})", "#/pattern", kRegex},
        {"pattern with an empty branch in a group", R"({"pattern": "x(a|)y"})", "#/pattern", kRegex},
        {"pattern with a group of anchors only", R"({"pattern": "a(^)b"})", "#/pattern", kRegex},
        {"pattern repeating a repetition", R"({"pattern": "a**"})", "#/pattern", kRegex},
        {"pattern repeating a group that matches nothing", R"({"pattern": "(a*)*"})", "#/pattern", kRegex},
        {"pattern repeating a group with an empty branch", R"({"pattern": "(a|b{0,2})+"})", "#/pattern",
         kRegex},
        {"pattern repeating a group that matches nothing, counted without end", R"({"pattern": "(a?){2,}"})",
         "#/pattern", kRegex},
        {"pattern a fuzzer found", R"({"pattern": "0A000**(****)**"})", "#/pattern", kRegex},
        {"pattern whose group is cut short by a byte that is not UTF-8", "{\"pattern\": \"a(b\xAA)c\"}",
         "#/pattern", kRegex},
        {"patternProperties name that ends inside a UTF-8 sequence",
         "{\"patternProperties\": {\"a\xE3\": {}}}", "#/patternProperties/a%EF%BF%BD", kRegex},
    };
    TempTree tmp;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = tmp.File("schema.json", c.schema);
        std::unique_ptr<rapidjson::SchemaDocument> schema;
        ErrorSlot slot;
        // ReadSchemaFile refuses every shape here.
        EXPECT_FALSE(JSONHelpers::ReadSchemaFile(path.c_str(), schema, slot.error));
        // On failure the output pointer stays null, so no half-built schema reaches a validator.
        EXPECT_EQ(schema, nullptr);
        ASSERT_NE(slot.error, nullptr);
        EXPECT_EQ(slot.error->uri, L"om.vorle.file_error");
        // Schema-shape failures use their own message prefix, unlike the read failures checked
        // further down.
        EXPECT_EQ(Narrow(slot.error->message), "Could not use json schema " + path);
        const OmJson::Map& details = *slot.error->details.GetMap();
        // These failures carry a pointer and a reason instead of a file offset.
        ASSERT_EQ(details.size(), 2u);
        EXPECT_EQ(Narrow(details.at(ROString("pointer")).GetValue()->GetWString()), c.pointer);
        EXPECT_EQ(Narrow(details.at(ROString("reason")).GetValue()->GetWString()), c.reason);
    }
}

TEST(JSONHelpersReadSchemaFile, RecursiveAndSharedSchemasLoadAndValidate)
{
    struct Instance
    {
        const char* json;
        const char* message; // empty: conforms
    };
    struct Case
    {
        const char* name;
        std::string schema;
        std::vector<Instance> instances;
    };
    // Cycles that pass through items, properties or another member are accepted, since each step
    // moves into a part of the value. A definition reached along several paths is accepted, as is
    // a chain of exactly kMaxDepth references. A $ref into another file is not followed, while its
    // sibling 'type' still applies.
    const Case cases[] = {
        {"a tree whose children refer back through items",
         R"({"definitions": {"node": {"type": "object", "required": ["name"],
               "properties": {"name": {"type": "string"},
                              "children": {"type": "array", "items": {"$ref": "#/definitions/node"}}}}},
             "$ref": "#/definitions/node"})",
         {{R"({"name": "a", "children": [{"name": "b", "children": [{"name": "c"}]}, {"name": "d"}]})", ""},
          {R"({"name": "a", "children": [{"name": "b", "children": [{"children": []}]}]})",
           "Invalid JSON. Document:'#/children/0/children/0'. Schema:'#/definitions/node'. "
           "Keyword:'required'."}}},
        {"a list whose next member refers to the root",
         R"({"type": "object", "properties": {"v": {"type": "integer"}, "next": {"$ref": "#"}},
             "additionalProperties": {"$ref": "#/definitions/never"}, "definitions": {"never": {"not": {}}}})",
         {{R"({"v": 1, "next": {"v": 2, "next": {"v": 3}}})", ""},
          {R"({"v": 1, "next": {"v": 2, "next": {"v": "3"}}})",
           "Invalid JSON. Document:'#/next/next/v'. Schema:'#/properties/v'. Keyword:'type'."},
          {R"({"v": 1, "next": {"w": 2}})",
           "Invalid JSON. Document:'#/next/w'. Schema:'#/definitions/never'. Keyword:'not'."}}},
        {"a shared definition reached along several paths",
         R"({"definitions": {"a": {"allOf": [{"$ref": "#/definitions/b"}, {"$ref": "#/definitions/c"}]},
                             "b": {"$ref": "#/definitions/d"}, "c": {"anyOf": [{"$ref": "#/definitions/d"}]},
                             "d": {"type": "integer"}},
             "items": {"$ref": "#/definitions/a"}})",
         {{"[1, 2]", ""},
          {R"([1, "2"])", "Invalid JSON. Document:'#/1'. Schema:'#/definitions/a'. Keyword:'allOf'."}}},
        {"patternProperties with an open or schema-held rest",
         R"({"properties": {"p": {"patternProperties": {"^a": {"type": "integer"}}},
                            "q": {"patternProperties": {"^a": {"type": "integer"}},
                                  "additionalProperties": {"type": "string"}}}})",
         {{R"({"p": {"ab": 1, "z": null}, "q": {"ab": 1, "z": "s"}})", ""},
          {R"({"p": {"ab": "1"}})",
           "Invalid JSON. Document:'#/p/ab'. Schema:'#'. Keyword:'patternProperties'."}}},
        {"a reference to another document is not followed",
         R"({"properties": {"a": {"$ref": "other.json#/x", "type": "integer"}}})",
         {{R"({"a": 1})", ""},
          {R"({"a": "x"})", "Invalid JSON. Document:'#/a'. Schema:'#/properties/a'. Keyword:'type'."}}},
        {"regular expressions the validator compiles",
         R"({"properties": {"s": {"pattern": "^(a|b){2,3}[({]\\{1\\}$"}}, "patternProperties": {"^x[0-9]{1,1000}$": {"type": "integer"}}})",
         {{R"({"s": "ab({1}", "x12": 1})", ""},
          {R"({"s": "abc"})", "Invalid JSON. Document:'#/s'. Schema:'#/properties/s'. Keyword:'pattern'."}}},
        {"repetitions of groups that always match something",
         R"({"properties": {"s": {"pattern": "^(ab)+(c|d*e)*(f*)?(g?){2}$"}}})",
         {{R"({"s": "ababddecg"})", ""},
          {R"({"s": "abx"})", "Invalid JSON. Document:'#/s'. Schema:'#/properties/s'. Keyword:'pattern'."}}},
        {"a reference chain at the limit",
         DefinitionChain(int(JSONHelpers::kMaxDepth), R"({"$ref": "#/definitions/d%d"})"),
         {{"1", ""}}},
    };
    TempTree tmp;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = tmp.File("schema.json", c.schema);
        std::unique_ptr<rapidjson::SchemaDocument> schema;
        ErrorSlot slot;
        // On failure the printed record shows which shape was refused.
        ASSERT_TRUE(JSONHelpers::ReadSchemaFile(path.c_str(), schema, slot.error))
            << JSONHelpers::ToString(slot.error);
        ASSERT_NE(schema, nullptr);
        // One validator per schema, reused for each of that schema's instances.
        rapidjson::SchemaValidator validator(*schema);
        for (const Instance& instance : c.instances)
        {
            SCOPED_TRACE(instance.json);
            const std::string docPath = tmp.File("doc.json", instance.json);
            rapidjson::Document doc;
            ErrorSlot docSlot;
            const bool conforms = *instance.message == '\0';
            // Instances go through ReadAndValidateFile, so the file-reading route is checked
            // together with the schema.
            EXPECT_EQ(JSONHelpers::ReadAndValidateFile(docPath.c_str(), validator, doc, docSlot.error),
                      conforms);
            if (!conforms)
            {
                ASSERT_NE(docSlot.error, nullptr);
                EXPECT_EQ(Narrow(docSlot.error->message), instance.message);
            }
        }
    }
}

TEST(JSONHelpersReadSchemaFile, ReadFailuresAreReportedAsReadFileReportsThem)
{
    TempTree tmp;
    struct Case
    {
        std::string path;
        bool comments;
        bool ok;
    };
    // tmp(...) names a path that is never created, and both commented.json cases write the same
    // content. The last case checks that a non-ASCII path works.
    const Case cases[] = {
        {tmp("missing.json"), false, false},
        {tmp.File("broken.json", R"({"type": )"), false, false},
        {tmp.File("null.json", "null"), false, false},
        {tmp.File("commented.json", "// numbers only\n{\"type\": \"number\"}"), false, false},
        {tmp.File("commented.json", "// numbers only\n{\"type\": \"number\"}"), true, true},
        {tmp.File("caf\xC3\xA9.json", R"({"type": "number"})"), false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        rapidjson::Document doc;
        ErrorSlot readSlot;
        // ReadFile's own record serves as the expected error for each case, and its verdict is not
        // checked here.
        JSONHelpers::ReadFile(c.path.c_str(), doc, readSlot.error, c.comments);
        for (bool wide : {false, true})
        {
            std::unique_ptr<rapidjson::SchemaDocument> schema;
            ErrorSlot slot;
            const std::wstring widePath = StringHelp::UTF8ToWide(c.path);
            const bool ok =
                wide ? JSONHelpers::ReadSchemaFile(widePath.c_str(), schema, slot.error, c.comments)
                     : JSONHelpers::ReadSchemaFile(c.path.c_str(), schema, slot.error, c.comments);
            EXPECT_EQ(ok, c.ok);
            EXPECT_EQ(schema != nullptr, c.ok);
            if (c.ok)
            {
                EXPECT_EQ(slot.error, nullptr);
                rapidjson::SchemaValidator validator(*schema);
                // slot.error is null after the success, so the failing validation below can fill
                // it. 1.5 is a number and conforms, while "x" does not.
                EXPECT_TRUE(JSONHelpers::ValidateFile(validator, *Parse("1.5"), slot.error));
                EXPECT_FALSE(JSONHelpers::ValidateFile(validator, *Parse("\"x\""), slot.error));
                continue;
            }
            ASSERT_NE(slot.error, nullptr);
            ASSERT_NE(readSlot.error, nullptr);
            // Read failures from ReadSchemaFile must print exactly like ReadFile's record, uri,
            // message and details included.
            EXPECT_EQ(JSONHelpers::ToString(slot.error), JSONHelpers::ToString(readSlot.error));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// GenerateHash

template <typename P>
typename OM::FNVHash<P>::HashType HashOf(const OmJson& json)
{
    // Feeds the tree through GenerateHash into a fresh FNV hasher. HashOfBytes feeds raw bytes the
    // same way, so equal results show exactly which bytes GenerateHash fed.
    OM::FNVHash<P> h;
    JSONHelpers::GenerateHash(json, h);
    return h.Value();
}

template <typename P>
typename OM::FNVHash<P>::HashType HashOfBytes(const std::vector<uint8_t>& bytes)
{
    OM::FNVHash<P> h;
    h.Update(bytes.data(), bytes.size());
    return h.Value();
}

// Map keys are hashed by the address of their interned text, not by its characters. This gives
// that address as eight little-endian bytes, widened to 64 bits, which is the form the test
// expects GenerateHash to feed on every build.
std::vector<uint8_t> PointerBytes(const ROString& key)
{
    uint64_t p = uint64_t(reinterpret_cast<uintptr_t>(key.c_str()));
    std::vector<uint8_t> out;
    for (int i = 0; i < 8; ++i)
        out.push_back(uint8_t(p >> (8 * i)));
    return out;
}

TEST(JSONHelpersHash, BytesFedForEachKindAndType)
{
    const ROString key("hash key");
    OmJson keyed;
    keyed.MakeMap()[key] = Value(OmVariant(int32_t(1)));
    OmJson list;
    list.MakeArray() = {Value(OmVariant(true)), OmJson(), Value(OmVariant(std::string("x")))};
    OmJson emptyMap, emptyArray;
    emptyMap.MakeMap();
    emptyArray.MakeArray();

    std::vector<uint8_t> keyedBytes = PointerBytes(key);
    // The key's address is followed by the int32 value 1, fed as eight bytes.
    keyedBytes.insert(keyedBytes.end(), {1, 0, 0, 0, 0, 0, 0, 0});

    struct Case
    {
        const char* name;
        OmJson tree;
        std::vector<uint8_t> bytes;
    };
    // Every integer is widened to 64 bits and fed little-endian, signed ones sign-extended, so
    // int8 -1 gives eight 0xFF bytes. A float is widened to double, so 1.5f feeds the eight bytes
    // of the double 1.5. A bool is one byte, and a narrow string feeds its bytes. A GUID feeds its
    // first three fields little-endian and then its last eight bytes in order. Nulls, empty nodes
    // and empty containers feed nothing, and containers feed their items with no separators or
    // lengths.
    const Case cases[] = {
        {"nothing", OmJson(), {}},
        {"null value", Value(OmVariant()), {}},
        {"empty map", emptyMap, {}},
        {"empty array", emptyArray, {}},
        {"Uint8 5", Value(OmVariant(uint8_t(5))), {5, 0, 0, 0, 0, 0, 0, 0}},
        {"int64 5", Value(OmVariant(int64_t(5))), {5, 0, 0, 0, 0, 0, 0, 0}},
        {"Uint16", Value(OmVariant(uint16_t(0x1234))), {0x34, 0x12, 0, 0, 0, 0, 0, 0}},
        {"Uint64", Value(OmVariant(uint64_t(0x0102030405060708ull))), {8, 7, 6, 5, 4, 3, 2, 1}},
        {"int8 -1", Value(OmVariant(int8_t(-1))), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"int16 -2", Value(OmVariant(int16_t(-2))), {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"int32 -2", Value(OmVariant(int32_t(-2))), {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"Real32 1.5", Value(OmVariant(1.5f)), {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
        {"Real64 -2", Value(OmVariant(-2.0)), {0, 0, 0, 0, 0, 0, 0, 0xC0}},
        {"bool true", Value(OmVariant(true)), {1}},
        {"bool false", Value(OmVariant(false)), {0}},
        {"string", Value(OmVariant(std::string("ab"))), {'a', 'b'}},
        {"wstring",
         Value(OmVariant(std::wstring(L"a\u00E9\U0001F600"))),
         {'a', 0, 0xE9, 0, 0x3D, 0xD8, 0x00, 0xDE}},
        {"guid",
         Value(OmVariant(kGuid)),
         {0x67, 0x45, 0x23, 0x01, 0xAB, 0x89, 0xEF, 0xCD, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}},
        {"array", list, {1, 'x'}},
        {"map", keyed, keyedBytes},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // All three FNV widths must agree with the raw bytes, so the bytes fed do not depend on
        // the hash size.
        EXPECT_EQ(HashOf<OM::Hash30>(c.tree), HashOfBytes<OM::Hash30>(c.bytes));
        EXPECT_EQ(HashOf<OM::Hash32>(c.tree), HashOfBytes<OM::Hash32>(c.bytes));
        EXPECT_EQ(HashOf<OM::Hash64>(c.tree), HashOfBytes<OM::Hash64>(c.bytes));
    }
    // An empty tree leaves the hash at its offset basis.
    EXPECT_EQ(HashOf<OM::Hash32>(emptyMap), 2166136261u);
    // An empty array likewise leaves the 64-bit hash at its offset basis.
    EXPECT_EQ(HashOf<OM::Hash64>(emptyArray), 14695981039346656037ull);
}

TEST(JSONHelpersHash, EqualTreesHashEqualAndLongWideTextIsFedWhole)
{
    const std::string text = "{\"a\": [1, 2.5, \"three\"], \"b\": {\"c\": true}}";
    OmJson one, two;
    ASSERT_TRUE(JSONHelpers::FromRapidJson(*Parse(text), one));
    ASSERT_TRUE(JSONHelpers::FromRapidJson(*Parse(text), two));
    // Trees read from the same text hash equal, since their keys intern to the same addresses.
    EXPECT_EQ(HashOf<OM::Hash64>(one), HashOf<OM::Hash64>(two));
    // Changing one nested boolean changes the hash, so values deep in the tree are fed.
    two.GetMap()->at(ROString("b")).GetMap()->at(ROString("c")).MakeValue().SetBool(false);
    EXPECT_NE(HashOf<OM::Hash64>(one), HashOf<OM::Hash64>(two));

    // Longer than any internal buffer: every unit is fed once, in order.
    std::wstring wide;
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 1000; ++i)
    {
        // Each round adds a character from 0x100 upward, fed as two little-endian bytes, then a
        // character from 0x10000 upward, fed as its surrogate pair. For i = 5, 0x105 gives 05 01
        // and 0x10005 gives D800 and DC05, fed as 00 D8 05 DC.
        wide += wchar_t(0x100 + i);
        bytes.push_back(uint8_t((0x100 + i) & 0xFF));
        bytes.push_back(uint8_t((0x100 + i) >> 8));
        const uint32_t v = uint32_t(i); // 0x10000 + i less 0x10000
        const uint32_t hi = 0xD800 + (v >> 10), lo = 0xDC00 + (v & 0x3FF);
#if WCHAR_MAX > 0xFFFF
        wide += wchar_t(0x10000 + i);
#else
        // 16-bit wide text holds the character as its surrogate pair already.
        wide += wchar_t(hi);
        wide += wchar_t(lo);
#endif
        bytes.insert(bytes.end(),
                     {uint8_t(hi & 0xFF), uint8_t(hi >> 8), uint8_t(lo & 0xFF), uint8_t(lo >> 8)});
    }
    // Wide text is fed as UTF-16 whatever the size of wchar_t, and 3000 units pass through whole
    // and in order.
    EXPECT_EQ(HashOf<OM::Hash32>(Value(OmVariant(wide))), HashOfBytes<OM::Hash32>(bytes));
}

// ---------------------------------------------------------------------------------------------
// Reading straight into a tree

// The tree ReadFile and FromRapidJson give a file, with ReadFile's verdict and error.
struct ReadThroughDocument
{
    // read is ReadFile's verdict. converted is only true when the read succeeded and FromRapidJson
    // then succeeded too.
    bool read = false;
    bool converted = false;
    OmJson tree;
    ErrorSlot slot;
};

void ReadThroughADocument(const std::string& path, bool comments, ReadThroughDocument& out)
{
    rapidjson::Document doc;
    out.read = JSONHelpers::ReadFile(path.c_str(), doc, out.slot.error, comments);
    // The && skips the conversion after a failed read, so the tree stays empty.
    out.converted = out.read && JSONHelpers::FromRapidJson(doc, out.tree);
}

TEST(JSONHelpersReadFileIntoTree, GivesWhatReadFileAndFromRapidJsonGive)
{
    TempTree tmp;
    // 600 levels of arrays. Whatever ReadFile says at that depth, ReadFileIntoTree must say the
    // same.
    const std::string deep = std::string(600, '[') + std::string(600, ']');
    // Inputs cover every kind of value, duplicate keys, escapes and a surrogate pair, ill-formed
    // UTF-8, comments with and without permission, truncated and trailing text, a NUL byte, a NUL
    // in a name, an out-of-range number and an empty file. The bool says whether comments are
    // allowed.
    const std::pair<std::string, bool> cases[] = {
        {"{\"a\": [1, 2], \"b\": {\"c\": \"text\", \"d\": true}}", false},
        {"  42 \n", false},
        {"\"{01234567-89ab-CDEF-0123-456789ABCDEF}\"", false},
        {"[-2147483648, -2147483649, 4294967295, 4294967296, 18446744073709551615, -9223372036854775808,"
         " 0.1, 1e308, 5e-324, 1e-400, -0.0, 1.7976931348623157e308]",
         false},
        {"{\"k\": 1, \"k\": [2], \"k\": {\"x\": 3}}", false},
        {"[[], {}, [[]], [{}], {\"e\": []}, [[1, [2, [3]], 4], 5]]", false},
        {"{\"caf\xc3\xa9\": \"\\u00e9\\n\\t\\\"\\\\\\/\\u0001\\ud834\\udd1e \xe6\x97\xa5\"}", false},
        {"{\"bad\xff name\": \"bad\xc3 text\"}", false},
        {"// heading\n{\"a\": /* one */ 1}", true},
        {"// heading\n{\"a\": 1}", false},
        {"{\"a\": [1, 2", false},
        {"[1] x", false},
        {std::string("[1]\0 [2]", 8), false},
        {std::string("{\"a\\u0000b\": 1}"), false},
        {"[1e400]", false},
        {"", false},
        {deep, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.first.substr(0, 80));
        const std::string path = tmp.File("case.json", c.first);
        ReadThroughDocument expected;
        ReadThroughADocument(path, c.second, expected);
        OmJson tree;
        ErrorSlot slot;
        const bool ok = JSONHelpers::ReadFileIntoTree(path.c_str(), tree, slot.error, c.second);
        EXPECT_EQ(ok, expected.read);
        // This is an ASSERT because the branch below reads both records.
        ASSERT_EQ(slot.error == nullptr, expected.slot.error == nullptr);
        if (expected.read)
            EXPECT_EQ(tree, expected.tree) << JSONHelpers::ToString(tree);
        else
        {
            EXPECT_EQ(slot.error->uri, expected.slot.error->uri);
            EXPECT_EQ(slot.error->message, expected.slot.error->message);
            // details are compared too, so offsets and reasons agree with ReadFile's.
            EXPECT_EQ(slot.error->details, expected.slot.error->details);
        }
        // The wide path reads alike.
        OmJson wideTree;
        ErrorSlot wideSlot;
        EXPECT_EQ(JSONHelpers::ReadFileIntoTree(StringHelp::UTF8ToWide(path).c_str(), wideTree,
                                                wideSlot.error, c.second),
                  ok);
        // The wide path must give the same verdict and the same tree.
        EXPECT_EQ(wideTree, tree);
    }
}

TEST(JSONHelpersReadFileIntoTree, NullEndsTheReadAndKeepsWhatCameBefore)
{
    TempTree tmp;
    const std::pair<const char*, const char*> cases[] = {
        {"[1, null, 2]", "[1]"},
        {"{\"a\": 1, \"b\": null, \"c\": 2}", "{\"a\":1}"},
        {"[[1, [2, null]], 3]", "[[1,[2]]]"},
        {"{\"a\": [{\"b\": [true, null]}]}", "{\"a\":[{\"b\":[true]}]}"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.first);
        const std::string path = tmp.File("null.json", c.first);
        ReadThroughDocument expected;
        ReadThroughADocument(path, false, expected);
        // ReadFile accepts nulls inside containers; only the conversion stops at them.
        ASSERT_TRUE(expected.read);
        EXPECT_FALSE(expected.converted);

        OmJson tree;
        tree.MakeValue().SetInt32(7); // emptied first
        ErrorSlot slot;
        // Unlike ReadFile, ReadFileIntoTree fails here, and it leaves the tree FromRapidJson
        // leaves. For example, [[1, [2, null]], 3] keeps [[1,[2]]], and the 3 after the null is
        // never read.
        EXPECT_FALSE(JSONHelpers::ReadFileIntoTree(path.c_str(), tree, slot.error));
        EXPECT_EQ(tree, expected.tree);
        EXPECT_EQ(JSONHelpers::ToString(tree), c.second);
        ASSERT_NE(slot.error, nullptr);
        EXPECT_EQ(slot.error->uri, L"om.vorle.file_error");
        EXPECT_EQ(Narrow(slot.error->message), "Could not read json file " + path);
        const OmJson::Map* details = slot.error->details.GetMap();
        ASSERT_NE(details, nullptr);
        // The reason tells this failure apart from a parse error.
        EXPECT_EQ(details->at(ROString("reason")).GetValue()->GetWString(),
                  L"A value is null, which a tree cannot hold.");
    }
    // A null root leaves the tree with nothing.
    const std::string path = tmp.File("root.json", " null ");
    OmJson tree;
    ErrorSlot slot;
    EXPECT_FALSE(JSONHelpers::ReadFileIntoTree(path.c_str(), tree, slot.error));
    // The tree holds nothing, unlike FromRapidJson on a null root, which leaves a None value.
    EXPECT_TRUE(tree.IsNothing());
    EXPECT_NE(slot.error, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Printing a tree prints what RapidJSON's writers print for the tree's value

void ExpectPrintsAsRapidJsonWriters(const OmJson& tree)
{
    // Converts the tree to a RapidJSON document, prints it with a Writer and a PrettyWriter into
    // string buffers, and requires the tree printers to give the same bytes.
    rapidjson::Document value;
    ASSERT_TRUE(JSONHelpers::ToRapidJson(tree, value, value.GetAllocator()));
    rapidjson::StringBuffer compact;
    rapidjson::Writer<rapidjson::StringBuffer> writer(compact);
    value.Accept(writer);
    rapidjson::StringBuffer pretty;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> prettyWriter(pretty);
    value.Accept(prettyWriter);
    EXPECT_EQ(JSONHelpers::ToString(tree), std::string(compact.GetString(), compact.GetSize()));
    EXPECT_EQ(JSONHelpers::ToPrettyString(tree), std::string(pretty.GetString(), pretty.GetSize()));
}

TEST(JSONHelpersPrint, TreePrintsAsRapidJsonWritersPrintItsValue)
{
    std::vector<OmJson> trees;
    // Every scalar type, with values at the edges.
    const OmVariant scalars[] = {
        OmVariant(uint8_t(255)),
        OmVariant(uint16_t(65535)),
        OmVariant(uint32_t(4294967295u)),
        OmVariant(uint64_t(18446744073709551615ull)),
        OmVariant(int8_t(-128)),
        OmVariant(int16_t(-32768)),
        OmVariant(int32_t(-2147483647 - 1)),
        OmVariant(int64_t(-9223372036854775807ll - 1)),
        OmVariant(float(3.4028235e38f)),
        OmVariant(1.7976931348623157e308),
        OmVariant(4.9406564584124654e-324),
        OmVariant(2.2250738585072014e-308),
        OmVariant(-0.0),
        OmVariant(0.1),
        OmVariant(1e21),
        OmVariant(123456789012345680.0),
        OmVariant(true),
        OmVariant(std::string("narrow \"q\" \\ \x01 \x1f \x7f caf\xc3\xa9")),
        OmVariant(std::wstring(L"wide \"q\" \\ / \b\f\n\r\t \x01 \x1f \x7f \x00e9 \x65e5 \U0001D11E")),
        OmVariant(std::wstring(L"")),
        OmVariant(kGuid),
    };
    // all gathers every scalar into one array, so the printers are also checked on a mixed list.
    OmJson all;
    OmJson::Array& array = all.MakeArray();
    for (const OmVariant& v : scalars)
    {
        trees.push_back(Value(v));
        array.push_back(Value(v));
    }
    trees.push_back(all);
    // Empty containers, nesting, and keys with escapes and non-ASCII text.
    OmJson nested;
    OmJson::Map& map = nested.MakeMap();
    map[ROString("")].MakeMap();
    map[ROString("empty array")].MakeArray();
    // A key with quotes, a backslash, a tab, a control character and non-ASCII text holds the
    // whole array.
    map[ROString("quote \" backslash \\ tab \t \x01 caf\xc3\xa9 \xf0\x9d\x84\x9e")] = all;
    OmJson inner = nested;
    // Wraps the map 20 times, each level an array of the tree so far and the level's index, so
    // 'deep' lies more than 20 levels down.
    for (int i = 0; i < 20; ++i)
    {
        OmJson outer;
        outer.MakeArray().push_back(inner);
        outer.GetArray()->push_back(Value(OmVariant(int32_t(i))));
        inner = outer;
    }
    map[ROString("deep")] = inner;
    trees.push_back(nested);
    // An empty node, which both routes print as null.
    trees.push_back(OmJson());
    for (const OmJson& tree : trees)
    {
        // The trace keeps only the first 80 characters of the printed tree.
        SCOPED_TRACE(JSONHelpers::ToString(tree).substr(0, 80));
        ExpectPrintsAsRapidJsonWriters(tree);
    }
}

} // namespace
