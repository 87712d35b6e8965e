/*
 * Tests for JSONTextWriter. Each test drives the writer through the IXmlTextWriter calls: document
 * start and end, elements typed Object, Array or ArrayOfObjects, attributes, text, CDATA and raw
 * text. The output goes into the writer's memory buffer or into a file. Tests compare the exact
 * bytes with the expected layout and then parse them with RapidJSON to check validity and that
 * values survive escaping. Other tests cover the static escape helper, appending one writer's
 * bytes to another, very long names and values, and a file-backed writer that feeds a hash or
 * fails to open.
 */
#include "JSONTextWriter.h"

#include <gtest/gtest.h>
// RapidJSON 1.1 offsets a null pointer when its parse stack is first used; the pointer-overflow
// check is switched off for its code only, so that the sanitizer runs see our faults.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((no_sanitize("pointer-overflow"))), apply_to = function)
#endif
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#if defined(__clang__)
#pragma clang attribute pop
#endif

#include <functional>
#include <string>

namespace
{

using OM::XmlElementType::Array;
using OM::XmlElementType::ArrayOfObjects;
using OM::XmlElementType::Object;

std::string Contents(const JSONTextWriter& w)
{
    // Copies exactly Size() bytes from the buffer, so the check neither needs nor depends on a
    // terminating zero.
    return std::string(w.Buffer().Data(), w.Buffer().Size());
}

bool ParsesWithRapidJson(const std::string& text, rapidjson::Document& doc)
{
    // The explicit length lets RapidJSON parse the buffer copy without a terminator; doc keeps the
    // result for lookups or for the error message and offset.
    doc.Parse(text.data(), text.size());
    return !doc.HasParseError();
}

// One table row: a trace label, the calls to replay through the interface, the exact bytes
// expected, and whether RapidJSON should accept them.
struct LayoutCase
{
    const char* name;
    std::function<void(OM::IXmlTextWriter&)> write;
    std::string expected;
    // Only false when the layout is expected to be invalid JSON, as in the raw-text row.
    bool validJson;
};

TEST(JSONTextWriter, ByteExactLayouts)
{
    const LayoutCase cases[] = {
        {"object with attribute and array",
         [](OM::IXmlTextWriter& w)
         {
             w.WriteStartDocument();
             // Each level indents by one space. Children of an Array lose their names ("item") and
             // become bare strings, so the expected output shows "red" and "blue" directly inside
             // b's brackets.
             w.WriteStartElement("a", Object);
             w.WriteAttributeString("x", "1");
             w.WriteStartElement("b", Array);
             w.WriteStartElement("item", Object);
             w.WriteString("red");
             w.WriteEndElement();
             w.WriteStartElement("item", Object);
             w.WriteString("blue");
             w.WriteEndElement();
             w.WriteEndElement();
             w.WriteEndElement();
             w.WriteEndDocument();
         },
         "{\n \"a\": {\n  \"x\": \"1\",\n  \"b\": [\n   \"red\",\n   \"blue\"\n  ]\n }\n}", true},
        {"array of objects",
         [](OM::IXmlTextWriter& w)
         {
             w.WriteStartDocument();
             // Under ArrayOfObjects each child keeps its name by being wrapped in its own
             // one-member object: {"obj": "v"}.
             w.WriteStartElement("list", ArrayOfObjects);
             w.WriteStartElement("obj", Object);
             w.WriteString("v");
             w.WriteEndElement();
             w.WriteStartElement("obj", Object);
             w.WriteString("v");
             w.WriteEndElement();
             w.WriteEndElement();
             w.WriteEndDocument();
         },
         "{\n \"list\": [\n  {\n   \"obj\": \"v\"\n  },\n  {\n   \"obj\": \"v\"\n  }\n ]\n}", true},
        {"empty document",
         [](OM::IXmlTextWriter& w)
         {
             w.WriteStartDocument();
             // With nothing written, the document still gets a newline, one indent space and a
             // newline: "{\n \n}".
             w.WriteEndDocument();
         },
         "{\n \n}", true},
        {"empty elements by type",
         [](OM::IXmlTextWriter& w)
         {
             w.WriteStartDocument();
             // Elements closed with no content print by type: Object as {}, Array and
             // ArrayOfObjects as [].
             w.WriteStartElement("o", Object);
             w.WriteEndElement();
             w.WriteStartElement("a", Array);
             w.WriteEndElement();
             w.WriteStartElement("l", ArrayOfObjects);
             w.WriteEndElement();
             w.WriteEndDocument();
         },
         "{\n \"o\": {},\n \"a\": [],\n \"l\": []\n}", true},
        {"text after a child becomes #text",
         [](OM::IXmlTextWriter& w)
         {
             w.WriteStartDocument();
             w.WriteStartElement("e", Object);
             w.WriteAttributeString("k", "v");
             // Because the element already holds the attribute k, the text cannot be its whole
             // value and goes under the key "#text".
             w.WriteString("body");
             w.WriteEndElement();
             w.WriteEndDocument();
         },
         "{\n \"e\": {\n  \"k\": \"v\",\n  \"#text\": \"body\"\n }\n}", true},
        {"escapes in values and names",
         [](OM::IXmlTextWriter& w)
         {
             w.WriteStartDocument();
             // Quote, backslash, newline, tab, CR, backspace and form feed are escaped. Control
             // byte 1, the slash and the UTF-8 bytes pass through unchanged. The literal
             // backslash-n pair becomes backslash-backslash-n.
             w.WriteAttributeString("s", "q\"b\\n\nt\tr\rb\bf\f\x01/\xC3\xA9");
             // Names go through the same escaping as values.
             w.WriteAttributeString("na\"me\\", "v");
             w.WriteEndDocument();
         },
         "{\n \"s\": \"q\\\"b\\\\n\\nt\\tr\\rb\\bf\\f\x01/\xC3\xA9\",\n \"na\\\"me\\\\\": \"v\"\n}", true},
        {"cdata is a string",
         [](OM::IXmlTextWriter& w)
         {
             w.WriteStartDocument();
             w.WriteStartElement("c", Object);
             // CDATA on an element with nothing else becomes a plain JSON string, with no escaping
             // needed for angle brackets.
             w.WriteCData("<x>");
             w.WriteEndElement();
             w.WriteEndDocument();
         },
         "{\n \"c\": \"<x>\"\n}", true},
        {"raw is written as it is",
         [](OM::IXmlTextWriter& w)
         {
             w.WriteStartDocument();
             w.WriteStartElement("n", Object);
             // Raw text is copied without quotes, and the element still gets {} on closing, giving
             // "42{}". The row therefore expects invalid JSON.
             w.WriteRaw("42");
             w.WriteEndElement();
             w.WriteEndDocument();
         },
         "{\n \"n\": 42{}\n}", false},
        {"unbalanced end elements write nothing",
         [](OM::IXmlTextWriter& w)
         {
             w.WriteStartDocument();
             // An end with no open element, here and after a closes, adds no bytes and no
             // separator.
             w.WriteEndElement();
             w.WriteStartElement("a", Array);
             w.WriteEndElement();
             w.WriteEndElement();
             w.WriteEndDocument();
         },
         "{\n \"a\": []\n}", true},
        {"nested arrays of arrays",
         [](OM::IXmlTextWriter& w)
         {
             w.WriteStartDocument();
             w.WriteStartElement("m", Array);
             // Rows 0 and 1 write the cells "1","2" and "3","4"; nested Arrays give bare arrays
             // inside the outer array.
             for (int r = 0; r < 2; ++r)
             {
                 w.WriteStartElement("row", Array);
                 w.WriteStartElement("c", Object);
                 w.WriteString(r == 0 ? "1" : "3");
                 w.WriteEndElement();
                 w.WriteStartElement("c", Object);
                 w.WriteString(r == 0 ? "2" : "4");
                 w.WriteEndElement();
                 w.WriteEndElement();
             }
             w.WriteEndElement();
             w.WriteEndDocument();
         },
         "{\n \"m\": [\n  [\n   \"1\",\n   \"2\"\n  ],\n  [\n   \"3\",\n   \"4\"\n  ]\n ]\n}", true},
    };
    for (const LayoutCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Created on the heap and released through the interface's Destroy, so that path is
        // exercised too.
        JSONTextWriter* w = new JSONTextWriter();
        ASSERT_TRUE(w->IsReady());
        // A fresh memory writer is expected to report ready state 0 and write state 5 before
        // anything is written.
        EXPECT_EQ(w->GetReadyState(), 0);
        EXPECT_EQ(w->GetWriteState(), 5);
        c.write(*w);
        std::string text = Contents(*w);
        EXPECT_EQ(text, c.expected);
        rapidjson::Document doc;
        // The control character 1 is written unescaped, which strict parsers refuse; it is
        // masked before the check.
        std::string checked = text;
        for (char& ch : checked)
            if (ch == '\x01')
                ch = '?';
        bool valid = ParsesWithRapidJson(checked, doc);
        EXPECT_EQ(valid, c.validJson);
        static_cast<OM::IXmlTextWriter*>(w)->Destroy();
    }
}

TEST(JSONTextWriter, ValuesSurviveRapidJson)
{
    // Seven values, including the empty string and "#text" used as data, to show that a value
    // equal to the special key is not treated as one.
    const std::string values[] = {
        "plain", "quote \" backslash \\ slash /", "lines\n\r\ttabs",
        "\b\f",  "\xE2\x82\xAC\xF0\x9F\x8E\xB5",  "",
        "#text",
    };
    JSONTextWriter w;
    w.WriteStartDocument();
    w.WriteStartElement("attrs", Object);
    for (size_t i = 0; i < std::size(values); ++i)
        w.WriteAttributeString(CString("k") + std::to_string(i), values[i]);
    w.WriteEndElement();
    w.WriteStartElement("items", Array);
    for (const std::string& v : values)
    {
        // The name "ignored" must not show up: inside an Array only the string is written.
        w.WriteStartElement("ignored", Object);
        w.WriteString(v);
        w.WriteEndElement();
    }
    w.WriteEndElement();
    w.WriteStartElement("wrapped", ArrayOfObjects);
    for (const std::string& v : values)
    {
        w.WriteStartElement("one", Object);
        w.WriteString(v);
        w.WriteEndElement();
    }
    w.WriteEndElement();
    w.WriteEndDocument();

    rapidjson::Document doc;
    ASSERT_TRUE(ParsesWithRapidJson(Contents(w), doc))
        << rapidjson::GetParseError_En(doc.GetParseError()) << " at " << doc.GetErrorOffset() << "\n"
        << Contents(w);
    const auto& attrs = doc["attrs"];
    const auto& items = doc["items"];
    const auto& wrapped = doc["wrapped"];
    ASSERT_TRUE(items.IsArray());
    // Seven elements each are expected; each is compared to values[i] in order below.
    ASSERT_EQ(items.Size(), std::size(values));
    ASSERT_EQ(wrapped.Size(), std::size(values));
    for (size_t i = 0; i < std::size(values); ++i)
    {
        SCOPED_TRACE(i);
        std::string key = "k" + std::to_string(i);
        const auto& a = attrs[key.c_str()];
        EXPECT_EQ(std::string(a.GetString(), a.GetStringLength()), values[i]);
        EXPECT_EQ(std::string(items[rapidjson::SizeType(i)].GetString(),
                              items[rapidjson::SizeType(i)].GetStringLength()),
                  values[i]);
        const auto& one = wrapped[rapidjson::SizeType(i)];
        ASSERT_TRUE(one.IsObject());
        // Exactly one member per wrapper object, named after the child element.
        EXPECT_EQ(one.MemberCount(), 1u);
        EXPECT_EQ(std::string(one["one"].GetString(), one["one"].GetStringLength()), values[i]);
    }
}

TEST(JSONTextWriter, EscapeJSONCharactersInPlace)
{
    struct Case
    {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"plain / text \x01", "plain / text \x01"},
        {"\"\\\n", "\\\"\\\\\\n"},
        {"\\n", "\\\\n"},
        {"\b\f\n\r\t", "\\b\\f\\n\\r\\t"},
        {"", ""},
    };
    for (const Case& c : cases)
    {
        // EscapeJSONCharacters is static and rewrites the CString in place. The empty input stays
        // empty.
        CString s = c.in;
        JSONTextWriter::EscapeJSONCharacters(s);
        EXPECT_EQ(s, c.out) << c.in;
    }
}

TEST(JSONTextWriter, AppendFragments)
{
    JSONTextWriter fragment;
    fragment.WriteStartElement("f", Object);
    fragment.WriteString("1");
    fragment.WriteEndElement();
    // Without WriteStartDocument a writer emits just the name-value pair, with no braces, indent
    // or newline, which makes it usable as a fragment.
    ASSERT_EQ(Contents(fragment), "\"f\": \"1\"");

    JSONTextWriter w;
    w.WriteStartDocument();
    EXPECT_TRUE(w.Append(&fragment));
    // Appending the same fragment twice keeps both copies, duplicate key and all. The target
    // writer still adds the comma, newline and indent between entries, as the expected text shows.
    EXPECT_TRUE(w.Append(&fragment));
    w.WriteAttributeString("g", "2");
    w.WriteEndDocument();
    EXPECT_EQ(Contents(w), "{\n \"f\": \"1\",\n \"f\": \"1\",\n \"g\": \"2\"\n}");

    // An XML fragment can be appended too: Append copies bytes, whatever the writer.
    XmlTextWriterLite2 xml;
    xml.WriteRaw("\"x\": 0");
    JSONTextWriter j;
    j.WriteStartDocument();
    EXPECT_TRUE(j.Append(&xml));
    j.WriteEndDocument();
    EXPECT_EQ(Contents(j), "{\n \"x\": 0\n}");
    // Appending nothing fails and returns false.
    EXPECT_FALSE(j.Append(nullptr));
}

TEST(JSONTextWriter, LongNamesAndValues)
{
    for (size_t length : {size_t(100), size_t(20000), size_t(700000)})
    {
        SCOPED_TRACE(length);
        std::string name(length, 'k');
        std::string value(length, 'v');
        // A quote at the midpoint, for example index 50 for length 100, forces an escape inside
        // each long value.
        value[length / 2] = '"';
        JSONTextWriter w;
        w.WriteStartDocument();
        w.WriteAttributeString(name, value);
        w.WriteEndDocument();
        rapidjson::Document doc;
        // RapidJSON must read back both the 700000-byte name and the value unchanged.
        ASSERT_TRUE(ParsesWithRapidJson(Contents(w), doc));
        const auto& v = doc[name.c_str()];
        EXPECT_EQ(std::string(v.GetString(), v.GetStringLength()), value);
    }
}

} // namespace

#include "TempTree.h"
#include "voPath.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace
{

TEST(JSONTextWriterFile, LargeDocumentParsesAndMatchesItsHash)
{
    TempTree tree;
    std::string path = tree("made/here/doc.json");
    OM::FNVHash<OM::Hash32> hash;
    const int count = 30000;
    {
        // The inner braces end the writer's lifetime before the file is read, so the read sees
        // everything it wrote.
        JSONTextWriter w{vo::Path(path.c_str())};
        ASSERT_TRUE(w.IsReady());
        // The hash is attached before the first write, so it should cover every byte that reaches
        // the file; the check below rehashes the file and compares.
        w.SetHash(&hash);
        w.WriteStartDocument();
        w.WriteStartElement("items", ArrayOfObjects);
        for (int i = 0; i < count; ++i)
        {
            w.WriteStartElement("item", Object);
            w.WriteAttributeString("n", CString(std::to_string(i)));
            // Each text value holds a newline and two quotes, so escaping runs on all 30000 items.
            w.WriteAttributeString("text", "line\n\"" + std::to_string(i) + "\"");
            w.WriteEndElement();
        }
        w.WriteEndElement();
        w.WriteEndDocument();
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string onDisk = ss.str();
    // The test requires more than 262144 bytes on disk, which 30000 items exceed.
    ASSERT_GT(onDisk.size(), size_t(262144));
    OM::FNVHash<OM::Hash32> check;
    check.Update(onDisk.data(), onDisk.size());
    EXPECT_EQ(hash.Value(), check.Value());

    rapidjson::Document doc;
    ASSERT_TRUE(ParsesWithRapidJson(onDisk, doc));
    const auto& items = doc["items"];
    ASSERT_EQ(items.Size(), rapidjson::SizeType(count));
    // Spot checks at the first, second, middle and last items rather than all 30000.
    for (int i : {0, 1, count / 2, count - 1})
    {
        const auto& item = items[rapidjson::SizeType(i)]["item"];
        EXPECT_EQ(std::string(item["n"].GetString()), std::to_string(i));
        EXPECT_EQ(std::string(item["text"].GetString()), "line\n\"" + std::to_string(i) + "\"");
    }

    // A path that cannot be opened leaves the writer not ready.
    JSONTextWriter bad{vo::Path((path + "/under-a-file.json").c_str())};
    // The path puts a file name under a regular file, so it cannot be opened. The writer then
    // reports not ready, with ready state 3.
    EXPECT_FALSE(bad.IsReady());
    EXPECT_EQ(bad.GetReadyState(), 3);
    // These calls on a writer that is not ready are only expected to return normally; no assertion
    // follows them.
    bad.WriteStartDocument();
    bad.WriteAttributeString("a", "b");
    bad.WriteEndDocument();
}

} // namespace
