// test-peers: libxml2
#include "XmlTextWriterLite.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace
{

using OM::XmlElementType::Object;

// Copies exactly Size() bytes out of the writer's in-memory buffer, so the result can be compared
// byte for byte and passed to libxml2.
std::string Contents(const XmlTextWriterLite2& w)
{
    return std::string(w.Buffer().Data(), w.Buffer().Size());
}

// Parses the document with libxml2 (no network, no entity loading) and returns it, or null when
// it is not well-formed.
xmlDocPtr ParseWithLibxml(const std::string& text)
{
    // The size is cast to int as xmlReadMemory requires. XML_PARSE_HUGE lets the very large
    // outputs below parse. NOERROR and NOWARNING keep the expected-failure cases from printing
    // diagnostics, since only a null result is checked.
    return xmlReadMemory(text.data(), int(text.size()), "mem.xml", nullptr,
                         XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
}

// xmlNodeGetContent joins all descendant text and CDATA, so a value split across several CDATA
// sections comes back as one string. A null result maps to "" so that an empty value compares
// equal.
std::string NodeText(xmlNodePtr node)
{
    xmlChar* c = xmlNodeGetContent(node);
    std::string s = c ? reinterpret_cast<const char*>(c) : "";
    xmlFree(c);
    return s;
}

// An absent attribute yields "<missing>" rather than "", so a dropped attribute cannot pass for
// the empty value tested in ValuesSurviveLibxml.
std::string Attr(xmlNodePtr node, const char* name)
{
    xmlChar* c = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    std::string s = c ? reinterpret_cast<const char*>(c) : "<missing>";
    xmlFree(c);
    return s;
}

// Skips the whitespace text nodes that the writer's newline-and-tab indentation leaves between
// elements. Returns null when no element follows.
xmlNodePtr FirstElement(xmlNodePtr n)
{
    while (n != nullptr && n->type != XML_ELEMENT_NODE)
        n = n->next;
    return n;
}

// One byte-exact scenario. wellFormedDocument states whether libxml2 is expected to accept the
// output.
struct LayoutCase
{
    const char* name;
    std::function<void(OM::IXmlTextWriter&)> write;
    std::string expected;
    bool wellFormedDocument;
};

// The prefix WriteStartDocument is expected to emit, including its trailing newline.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

// Each case drives a fresh memory writer through the interface only, then checks both the exact
// bytes and libxml2's verdict. The expected strings pin down these layout rules: empty elements
// self-close, text stays on the tag's line, and nested tags get one tab per depth.
TEST(XmlTextWriterLite2, ByteExactLayouts)
{
    const LayoutCase cases[] = {
        {"reference document",
         [](OM::IXmlTextWriter& w)
         {
             w.WriteStartDocument();
             w.WriteStartElement("Root", Object);
             w.WriteAttributeString("a", "1");
             w.WriteStartElement("Child", Object);
             w.WriteEndElement();
             w.WriteStartElement("Text", Object);
             w.WriteString("hello & bye");
             w.WriteEndElement();
             w.WriteEndElement();
             w.WriteEndDocument();
         },
         kDecl + "<Root a=\"1\">\n\t<Child/>\n\t<Text>hello &amp; bye</Text>\n</Root>\n", true},
        {"empty element",
         [](OM::IXmlTextWriter& w)
         {
             w.WriteStartElement("Name", Object);
             w.WriteEndElement();
         },
         "<Name/>\n", true},
        {"empty element with attribute",
         [](OM::IXmlTextWriter& w)
         {
             w.WriteStartElement("Name", Object);
             w.WriteAttributeString("a", "1");
             w.WriteEndElement();
         },
         "<Name a=\"1\"/>\n", true},
        {"text on one line",
         [](OM::IXmlTextWriter& w)
         {
             w.WriteStartElement("Name", Object);
             w.WriteString("text");
             w.WriteEndElement();
         },
         "<Name>text</Name>\n", true},
        {"quote escaped only in attributes",
         [](OM::IXmlTextWriter& w)
         {
             w.WriteStartElement("N", Object);
             w.WriteAttributeString("q", "say \"hi\" & <go>");
             w.WriteString("say \"hi\" & <go>");
             w.WriteEndElement();
         },
         "<N q=\"say &quot;hi&quot; &amp; &lt;go&gt;\">say \"hi\" &amp; &lt;go&gt;</N>\n", true},
        {"entities are escaped again",
         [](OM::IXmlTextWriter& w)
         {
             w.WriteStartElement("N", Object);
             w.WriteString("&lt; it's\ta\nb");
             w.WriteEndElement();
         },
         "<N>&amp;lt; it's\ta\nb</N>\n", true},
        {"raw and cdata are not escaped",
         [](OM::IXmlTextWriter& w)
         {
             w.WriteStartElement("N", Object);
             w.WriteRaw("<b>x</b>");
             w.WriteCData("a < b & c");
             w.WriteEndElement();
         },
         "<N><b>x</b><![CDATA[a < b & c]]></N>\n", true},
        {"cdata end marker is split",
         [](OM::IXmlTextWriter& w)
         {
             w.WriteStartElement("N", Object);
             // Each "]]>" is cut between its brackets and its '>'. For "x]]>", "x]]" is written,
             // then "]]><![CDATA[" closes the section and opens another, then ">" follows. "]]]>"
             // is cut the same way after its last pair of brackets. The trailing "]]" simply
             // precedes the final "]]>".
             w.WriteCData("x]]>y]]]>z]]");
             w.WriteEndElement();
         },
         "<N><![CDATA[x]]]]><![CDATA[>y]]]]]><![CDATA[>z]]]]></N>\n", true},
        {"nesting and indentation",
         [](OM::IXmlTextWriter& w)
         {
             w.WriteStartElement("a", Object);
             w.WriteStartElement("b", Object);
             w.WriteStartElement("c", Object);
             w.WriteString("t");
             w.WriteEndElement();
             w.WriteStartElement("d", Object);
             w.WriteEndElement();
             w.WriteEndElement();
             w.WriteEndElement();
         },
         "<a>\n\t<b>\n\t\t<c>t</c>\n\t\t<d/>\n\t</b>\n</a>\n", true},
        {"unbalanced end elements write nothing",
         [](OM::IXmlTextWriter& w)
         {
             // With no element open, WriteEndElement writes nothing. The second trailing call
             // after "a" closes is likewise a no-op.
             w.WriteEndElement();
             w.WriteStartElement("a", Object);
             w.WriteEndElement();
             w.WriteEndElement();
         },
         "<a/>\n", true},
        {"open elements are left open",
         [](OM::IXmlTextWriter& w)
         {
             // A start tag stays unterminated ("<b" with no '>') until a later call decides
             // between "/>" and ">". Nothing closes open elements automatically, so libxml2
             // rejects this output.
             w.WriteStartDocument();
             w.WriteStartElement("a", Object);
             w.WriteStartElement("b", Object);
         },
         kDecl + "<a>\n\t<b", false},
        {"utf-8 passes through",
         [](OM::IXmlTextWriter& w)
         {
             // Multi-byte sequences in names, attribute values and text are copied unchanged, with
             // no escaping or re-encoding.
             w.WriteStartElement("\xC3\xA9t\xC3\xA9", Object);
             w.WriteAttributeString("n", "\xE2\x82\xAC");
             w.WriteString("\xF0\x9F\x8E\xB5");
             w.WriteEndElement();
         },
         "<\xC3\xA9t\xC3\xA9 n=\"\xE2\x82\xAC\">\xF0\x9F\x8E\xB5</\xC3\xA9t\xC3\xA9>\n", true},
    };
    for (const LayoutCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Heap-allocated and released through the interface's Destroy rather than delete. The two
        // state getters are checked against the values a new memory writer reports before any
        // write.
        XmlTextWriterLite2* w = new XmlTextWriterLite2();
        ASSERT_TRUE(w->IsReady());
        EXPECT_EQ(w->GetReadyState(), 0);
        EXPECT_EQ(w->GetWriteState(), 5);
        c.write(*w);
        std::string text = Contents(*w);
        EXPECT_EQ(text, c.expected);
        xmlDocPtr doc = ParseWithLibxml(text);
        EXPECT_EQ(doc != nullptr, c.wellFormedDocument);
        xmlFreeDoc(doc);
        static_cast<OM::IXmlTextWriter*>(w)->Destroy();
    }
}

// Every value goes through an attribute, a text node and a CDATA section, then is read back
// through libxml2 and must come out identical. This covers re-escaped entities, quotes, multi-byte
// text, the CDATA terminator and the empty string.
TEST(XmlTextWriterLite2, ValuesSurviveLibxml)
{
    const std::string values[] = {
        "plain", "a & b", "&lt;", "<tag attr=\"v\">", "it's \"quoted\"", "\xE2\x82\xAC uro", "x]]>y", "",
    };
    for (const std::string& v : values)
    {
        SCOPED_TRACE(v);
        XmlTextWriterLite2 w;
        w.WriteStartDocument();
        w.WriteStartElement("r", Object);
        w.WriteAttributeString("v", v);
        w.WriteStartElement("t", Object);
        w.WriteString(v);
        w.WriteEndElement();
        w.WriteStartElement("c", Object);
        w.WriteCData(v);
        w.WriteEndElement();
        w.WriteEndElement();
        xmlDocPtr doc = ParseWithLibxml(Contents(w));
        ASSERT_NE(doc, nullptr);
        xmlNodePtr root = xmlDocGetRootElement(doc);
        EXPECT_EQ(Attr(root, "v"), v);
        // root->children starts with an indentation text node, and t->next is whitespace as well,
        // so FirstElement is needed to reach the elements.
        xmlNodePtr t = FirstElement(root->children);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(NodeText(t), v);
        xmlNodePtr c = FirstElement(t->next);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(NodeText(c), v);
        xmlFreeDoc(doc);
    }
}

// EscapeXMLCharacters rewrites the CString in place. The attribute flag adds &quot;, while '<',
// '>' and '&' are escaped in both modes. The apostrophe is never escaped, and existing entities
// such as "&lt;" get their '&' escaped again.
TEST(XmlTextWriterLite2, EscapeXMLCharactersInPlace)
{
    struct Case
    {
        const char* in;
        bool attribute;
        const char* out;
    };
    const Case cases[] = {
        {"plain 'text'", false, "plain 'text'"},
        {"a & b", false, "a &amp; b"},
        {"&lt;", false, "&amp;lt;"},
        {"\"<>\"", false, "\"&lt;&gt;\""},
        {"\"<>\"", true, "&quot;&lt;&gt;&quot;"},
        {"&&", true, "&amp;&amp;"},
        {"", true, ""},
    };
    for (const Case& c : cases)
    {
        CString s = c.in;
        XmlTextWriterLite2::EscapeXMLCharacters(s, c.attribute);
        EXPECT_EQ(s, c.out) << c.in;
    }
}

TEST(XmlTextWriterLite2, LongNamesAndLongTextGrowTheBuffer)
{
    // Names longer than a signed byte and longer than the buffer headroom, text longer than the
    // whole initial buffer: all written whole.
    for (size_t nameLength : {size_t(127), size_t(128), size_t(300), size_t(20000), size_t(300000)})
    {
        SCOPED_TRACE(nameLength);
        // Lengths 127 and 128 sit on either side of the signed-byte limit. The larger ones exceed
        // the buffer headroom, and the 600000-byte text exceeds the whole initial buffer.
        std::string name(nameLength, 'n');
        std::string text(600000, 't');
        // A single '&' deep inside the text checks that escaping still happens far past the buffer
        // start. It expands from one byte to five.
        text[1000] = '&';
        XmlTextWriterLite2 w;
        w.WriteStartElement(name.c_str(), Object);
        w.WriteAttributeString(name.c_str(), "v");
        // The same name goes through the CString overload, exercising both name paths at every
        // length.
        w.WriteStartElement(CString(name), Object);
        w.WriteString(text);
        w.WriteEndElement();
        w.WriteEndElement();
        // Builds the escaped text by replacing the byte at index 1000 with "&amp;".
        std::string escaped = text.substr(0, 1000) + "&amp;" + text.substr(1001);
        std::string expected = "<" + name + " " + name + "=\"v\">\n\t<" + name + ">" + escaped + "</" + name +
                               ">\n</" + name + ">\n";
        ASSERT_EQ(Contents(w), expected);
        xmlDocPtr doc = ParseWithLibxml(Contents(w));
        EXPECT_NE(doc, nullptr);
        xmlFreeDoc(doc);
    }
}

TEST(XmlTextWriterLite2, DeepNestingIndentsEveryLevel)
{
    // Depth 5000 forces the indentation to grow well past any short fixed string of tabs.
    const int depth = 5000;
    XmlTextWriterLite2 w;
    for (int i = 0; i < depth; ++i)
        w.WriteStartElement("e", Object);
    for (int i = 0; i < depth; ++i)
        w.WriteEndElement();
    // Level i opens with i tabs, and the innermost element self-closes at depth-1 tabs. Closing
    // tags then run back from depth-2 to 0. For depth 3 this gives
    // "<e>\n\t<e>\n\t\t<e/>\n\t</e>\n</e>\n".
    std::string expected;
    for (int i = 0; i < depth - 1; ++i)
        expected += std::string(size_t(i), '\t') + "<e>\n";
    expected += std::string(size_t(depth - 1), '\t') + "<e/>\n";
    for (int i = depth - 2; i >= 0; --i)
        expected += std::string(size_t(i), '\t') + "</e>\n";
    EXPECT_EQ(Contents(w), expected);
}

// Append copies another writer's bytes verbatim. The fragment keeps its own zero-based
// indentation, and only the separator written before it depends on the target's state.
TEST(XmlTextWriterLite2, AppendFragments)
{
    XmlTextWriterLite2 fragment;
    fragment.WriteStartElement("f", Object);
    fragment.WriteStartElement("g", Object);
    fragment.WriteEndElement();
    fragment.WriteEndElement();
    const std::string fragmentText = "<f>\n\t<g/>\n</f>\n";
    ASSERT_EQ(Contents(fragment), fragmentText);

    struct Case
    {
        const char* name;
        std::function<void(XmlTextWriterLite2&)> before;
        // Number of WriteEndElement calls needed to close what "before" opened once the fragment
        // is in.
        int endsAfter;
        std::string expected;
    };
    // Inside an open start tag, Append first writes ">" and then a tab, with no newline. After a
    // closed child, it writes a newline plus tabs for the current depth. At the top, nothing
    // precedes the fragment. Later closing tags still get their own depth's indentation.
    const Case cases[] = {
        {"inside an open start tag", [](XmlTextWriterLite2& w) { w.WriteStartElement("r", Object); }, 1,
         "<r>\t<f>\n\t<g/>\n</f>\n</r>\n"},
        {"after a closed child",
         [](XmlTextWriterLite2& w)
         {
             w.WriteStartElement("r", Object);
             w.WriteStartElement("s", Object);
             w.WriteStartElement("c", Object);
             w.WriteEndElement();
         },
         2, "<r>\n\t<s>\n\t\t<c/>\n\t\t<f>\n\t<g/>\n</f>\n\t</s>\n</r>\n"},
        {"at the top", [](XmlTextWriterLite2&) {}, 0, "<f>\n\t<g/>\n</f>\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        XmlTextWriterLite2 w;
        c.before(w);
        EXPECT_TRUE(w.Append(&fragment));
        for (int i = 0; i < c.endsAfter; ++i)
            w.WriteEndElement();
        xmlDocPtr doc = ParseWithLibxml(Contents(w));
        EXPECT_NE(doc, nullptr);
        xmlFreeDoc(doc);
        EXPECT_EQ(Contents(w), c.expected);
        // The fragment is unchanged by being appended.
        EXPECT_EQ(Contents(fragment), fragmentText);
    }

    XmlTextWriterLite2 self;
    self.WriteStartElement("x", Object);
    self.WriteEndElement();
    // Self-append copies the five bytes "<x/>\n" once, doubling the content rather than repeating
    // it endlessly. A null source returns false.
    EXPECT_TRUE(self.Append(&self));
    EXPECT_EQ(Contents(self), "<x/>\n<x/>\n");
    EXPECT_FALSE(self.Append(nullptr));
}

} // namespace

#include "TempTree.h"
#include "voPath.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

class XmlTextWriterFileTest : public ::testing::Test
{
protected:
    // Reads in binary mode so the bytes compare exactly with no newline translation.
    static std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    TempTree m_tree;
    // Initialised from m_tree, so it must stay declared after m_tree: members are constructed in
    // declaration order.
    const std::string m_dir = m_tree.Root();
};

TEST_F(XmlTextWriterFileTest, LargeDocumentReachesTheFileWithItsHash)
{
    // None of the intermediate directories exist yet, so IsReady being true shows the writer
    // creates them.
    std::string path = m_dir + "/new/sub/dir/doc.xml";
    OM::FNVHash<OM::Hash32> hash;
    XmlTextWriterLite2 memory;
    {
        XmlTextWriterLite2* w = new XmlTextWriterLite2(vo::Path(path.c_str()));
        ASSERT_TRUE(w->IsReady());
        // The hash is attached before any write so it sees every byte that reaches the file. It is
        // later checked against an FNV hash computed over the file itself.
        w->SetHash(&hash);
        // The same calls go to a memory writer, whose buffer is the expected file content.
        for (OM::IXmlTextWriter* t :
             {static_cast<OM::IXmlTextWriter*>(w), static_cast<OM::IXmlTextWriter*>(&memory)})
        {
            t->WriteStartDocument();
            t->WriteStartElement("Root", Object);
            for (int i = 0; i < 20000; ++i)
            {
                t->WriteStartElement("Item", Object);
                t->WriteAttributeString("n", CString(std::to_string(i)));
                t->WriteString("value & more " + std::to_string(i * 31));
                t->WriteEndElement();
            }
            t->WriteEndElement();
        }
        // Destroy ends the file writer, so its output must be complete on disk before it is read
        // back below.
        w->Destroy();
    }
    std::string expected = Contents(memory);
    // 20000 items keep the document above 786432 bytes, so the comparison covers a large output.
    ASSERT_GT(expected.size(), size_t(3) * 262144);
    std::string onDisk = ReadFile(path);
    EXPECT_EQ(onDisk.size(), expected.size());
    // Compared as a bool so a failure does not print two strings of almost a megabyte.
    EXPECT_TRUE(onDisk == expected);
    OM::FNVHash<OM::Hash32> check;
    check.Update(onDisk.data(), onDisk.size());
    EXPECT_EQ(hash.Value(), check.Value());
    xmlDocPtr doc = ParseWithLibxml(onDisk);
    EXPECT_NE(doc, nullptr);
    xmlFreeDoc(doc);
}

TEST_F(XmlTextWriterFileTest, OpeningFailuresAndModes)
{
    // A path whose parent is a file cannot be opened: the writer is not ready and writes nothing.
    std::string blocker = m_dir + "/blocker";
    std::ofstream(blocker) << "x";
    XmlTextWriterLite2 bad(vo::Path((blocker + "/doc.xml").c_str()));
    EXPECT_FALSE(bad.IsReady());
    // A file writer whose path cannot be opened reports this ready state. The writes that follow
    // must be harmless no-ops, and Append refuses.
    EXPECT_EQ(bad.GetReadyState(), 3);
    bad.WriteStartDocument();
    bad.WriteStartElement("a", Object);
    bad.WriteString("t");
    bad.WriteEndElement();
    XmlTextWriterLite2 fragment;
    EXPECT_FALSE(bad.Append(&fragment));

    // An empty path is memory mode.
    XmlTextWriterLite2 empty{vo::Path("")};
    EXPECT_TRUE(empty.IsReady());

    // A memory writer switched to a file keeps what it buffered; a second file is refused.
    std::string path = m_dir + "/switched.xml";
    {
        // The buffered "<a" carries over into the file. After the switch, WriteEndElement
        // completes it as "<a/>\n", written by the time w goes out of scope. The refused second
        // path must not create a file, which the stat check confirms.
        XmlTextWriterLite2 w;
        w.WriteStartElement("a", Object);
        EXPECT_TRUE(w.SetFilePath(vo::Path(path.c_str())));
        EXPECT_FALSE(w.SetFilePath(vo::Path((m_dir + "/other.xml").c_str())));
        w.WriteEndElement();
    }
    EXPECT_EQ(ReadFile(path), "<a/>\n");
    struct stat st;
    EXPECT_NE(stat((m_dir + "/other.xml").c_str(), &st), 0);
}

TEST_F(XmlTextWriterFileTest, OpenElementsStayOpenAndFragmentsKeepTheirIndentation)
{
    std::string path = m_dir + "/doc.xml";
    XmlTextWriterLite2 fragment;
    fragment.WriteStartElement("f", Object);
    fragment.WriteStartElement("g", Object);
    fragment.WriteEndElement();
    fragment.WriteEndElement();
    {
        // Destroying the writer with "a" and "b" still open leaves them unclosed in the file. The
        // fragment, appended after the closed child "c", gets "\n\t\t" before it and keeps its own
        // zero-based indentation.
        XmlTextWriterLite2 w{vo::Path(path.c_str())};
        w.WriteStartElement("a", Object);
        w.WriteStartElement("b", Object);
        w.WriteStartElement("c", Object);
        w.WriteEndElement();
        EXPECT_TRUE(w.Append(&fragment));
    }
    EXPECT_EQ(ReadFile(path), "<a>\n\t<b>\n\t\t<c/>\n\t\t<f>\n\t<g/>\n</f>\n");
}

TEST_F(XmlTextWriterFileTest, HugeFragmentAppendedToAFile)
{
    // A memory fragment larger than the file writer's buffer arrives whole and in order.
    XmlTextWriterLite2 fragment;
    // 700000 bytes of text make the fragment larger than the file writer's buffer.
    std::string big(700000, 'z');
    fragment.WriteStartElement("big", Object);
    fragment.WriteString(big);
    fragment.WriteEndElement();
    std::string path = m_dir + "/doc.xml";
    OM::FNVHash<OM::Hash32> hash;
    {
        XmlTextWriterLite2 w{vo::Path(path.c_str())};
        w.SetHash(&hash);
        w.WriteStartElement("r", Object);
        EXPECT_TRUE(w.Append(&fragment));
        EXPECT_TRUE(w.Append(&fragment));
        w.WriteEndElement();
    }
    std::string frag = Contents(fragment);
    // Each Append inside the open "r" is preceded by one tab. The first also closes the start tag
    // with ">", and the second follows the fragment's own final newline. "</r>" sits at depth 0,
    // so it has no indentation.
    std::string expected = "<r>\t" + frag + "\t" + frag + "</r>\n";
    std::string onDisk = ReadFile(path);
    EXPECT_TRUE(onDisk == expected);
    OM::FNVHash<OM::Hash32> check;
    check.Update(onDisk.data(), onDisk.size());
    EXPECT_EQ(hash.Value(), check.Value());
}

} // namespace
