// test-peers: libxml2
#if defined(_WIN32)
// Winsock comes before anything that might bring in <windows.h>.
#include <winsock2.h>
#include <ws2tcpip.h>
#endif

#include "NotRegularFiles.h"
#include "TempTree.h"
#include "XmlGlobals.h"
#include "XmlTextReaderLite.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xmlreader.h>

#if !defined(_WIN32)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Readers are released through their own Destroy method rather than delete, so ReaderPtr pairs
// unique_ptr with this deleter.
struct ReaderDeleter
{
    void operator()(OM::IXmlTextReader* reader) const { reader->Destroy(); }
};
using ReaderPtr = std::unique_ptr<OM::IXmlTextReader, ReaderDeleter>;

// The text goes through CString, which is wide text on Windows. The caller owns the new reader and
// normally hands it straight to a ReaderPtr.
XmlTextReaderLite* FromText(const std::string& text)
{
    return new XmlTextReaderLite(CString(text), XmlTextReaderLite::Memory);
}

// One node as both readers see it.
struct Node
{
    // Numeric libxml2 reader node type, e.g. 1 element, 3 text, 4 CDATA, 7 processing instruction,
    // 8 comment, 15 end element; name is the local name, value the node's text, empty true only
    // for a self-closing element.
    int type;
    std::string name;
    std::string value;
    bool empty;
    // Field-by-field equality lets EXPECT_EQ compare whole vectors of nodes, and the operator<<
    // below lets gtest print the nodes that differ.
    bool operator==(const Node& o) const
    {
        return type == o.type && name == o.name && value == o.value && empty == o.empty;
    }
};

// Prints a node as {type 'name' 'value'}, adding " empty" for a self-closing element, for gtest
// failure messages.
std::ostream& operator<<(std::ostream& os, const Node& n)
{
    return os << "{" << n.type << " '" << n.name << "' '" << n.value << "'" << (n.empty ? " empty" : "")
              << "}";
}

// libxml2 returns null where a node has no name or value (an element's value, for instance), so
// both walks turn that into an empty string and compare alike.
std::string Str(const xmlChar* s)
{
    return s ? reinterpret_cast<const char*>(s) : "";
}

// The plain libxml2 loop, without options, dropping the significant white space our reader skips.
std::vector<Node> WalkWithLibxml(const std::string& text, bool* failed)
{
    std::vector<Node> nodes;
    // Empty base URL, no forced encoding and options 0: the plain parser settings the reader under
    // test is measured against.
    xmlTextReaderPtr reader = xmlReaderForMemory(text.data(), static_cast<int>(text.size()), "", nullptr, 0);
    // Starts at -1 so a reader that could not be created counts as failed; xmlTextReaderRead gives
    // 1 per node, 0 at a clean end and -1 on an error.
    int rc = -1;
    while (reader && (rc = xmlTextReaderRead(reader)) == 1)
    {
        const int type = xmlTextReaderNodeType(reader);
        if (type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE)
            continue;
        // The local name drops any prefix, so "p:b" is compared as "b";
        // xmlTextReaderIsEmptyElement can return -1 on error, so only a positive result counts as
        // empty.
        nodes.push_back({type, Str(xmlTextReaderConstLocalName(reader)), Str(xmlTextReaderConstValue(reader)),
                         xmlTextReaderIsEmptyElement(reader) > 0});
    }
    *failed = rc != 0;
    if (reader)
        xmlFreeTextReader(reader);
    return nodes;
}

// The reader's text as UTF-8, which the wide text of a Windows build is converted to.
std::string Utf8(const CString& text)
{
#if defined(_WIN32)
    // Names and values are converted to UTF-8 so they compare with the UTF-8 strings libxml2 hands
    // back.
    return StringHelp::WideToUTF8(text.data(), text.size());
#else
    return text;
#endif
}

// Records every node Read stops on, in the same Node shape as WalkWithLibxml, so the two vectors
// line up node by node.
std::vector<Node> WalkWithReader(OM::IXmlTextReader& reader)
{
    std::vector<Node> nodes;
    while (reader.Read())
        nodes.push_back(
            {reader.GetNodeType(), Utf8(reader.GetName()), Utf8(reader.GetValue()), reader.IsEmptyElement()});
    return nodes;
}

// what labels the case in SCOPED_TRACE; xml is the text handed to every reader.
struct PeerCase
{
    const char* what;
    const char* xml;
};

// Besides well-formed constructs, the malformed cases at the end demand agreement on every node
// read before the error stops both readers.
const PeerCase kPeerCases[] = {
    {"elements and text", "<a><b>text</b><c/></a>"},
    {"xml declaration and attributes", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a x=\"1\" y='2'>v</a>"},
    {"comments", "<!-- head --><a><!--inner--><b/></a><!-- tail -->"},
    {"processing instructions", "<?pi data?><a><?target some data ?></a>"},
    {"cdata", "<a><![CDATA[<not> & markup]]>after</a>"},
    {"predefined and character entities", "<a>&lt;&amp;&gt;&quot;&apos;&#65;&#x263A;</a>"},
    {"internal entity reference", "<!DOCTYPE a [<!ENTITY e \"expanded\">]><a>before &e; after</a>"},
    {"namespaces", "<p:a xmlns:p=\"urn:p\" xmlns=\"urn:d\"><p:b p:attr=\"1\"/><c>t</c></p:a>"},
    {"empty elements both forms", "<a><b/><c></c><d /></a>"},
    {"white space between elements", "<a>\n  <b>x</b>\n  <c/>\n</a>"},
    {"significant white space", "<a xml:space=\"preserve\">\n  <b> </b>\n</a>"},
    {"utf-8 text", "<a n=\"\xC3\xA9\">\xE2\x82\xAC \xF0\x9F\x8E\xB5</a>"},
    {"doctype only internal subset", "<!DOCTYPE a [<!ELEMENT a (#PCDATA)>]><a>x</a>"},
    {"deep nesting", "<a><b><c><d><e>deep</e></d></c></b></a>"},
    {"mismatched end tag", "<a><b></a>"},
    {"unterminated document", "<a><b>text"},
    {"undefined entity", "<a>&nope;</a>"},
    {"two roots", "<a/><b/>"},
    {"empty text", ""},
};

TEST(XmlTextReaderLite, AgreesNodeByNodeWithLibxml2)
{
    // One folder for all cases; each case overwrites doc.xml in it before reading the file.
    TempTree dir;
    for (const PeerCase& c : kPeerCases)
    {
        SCOPED_TRACE(c.what);
        bool failed = false;
        // The libxml2 walk is the expected result for all three readers of this case.
        const std::vector<Node> expected = WalkWithLibxml(c.xml, &failed);

        ReaderPtr memory(FromText(c.xml));
        EXPECT_EQ(WalkWithReader(*memory), expected);
        // IsEOF must hold after the walk, including for the cases where reading stopped on an
        // error.
        EXPECT_TRUE(memory->IsEOF());

        // The same text read from a file gives the same nodes.
        const std::string path = dir.File("doc.xml", c.xml);
        // The same text read back from disk through the File source kind must give the same node
        // list.
        ReaderPtr file(new XmlTextReaderLite(CString(path), XmlTextReaderLite::File));
        EXPECT_EQ(WalkWithReader(*file), expected);

        // The UTF-8 constructor and any non-zero source kind read from memory too.
        ReaderPtr raw(new XmlTextReaderLite(c.xml, static_cast<XmlTextReaderLite::XmlSource>(7)));
        EXPECT_EQ(WalkWithReader(*raw), expected);
    }
}

TEST(XmlTextReaderLite, NeverStopsOnSignificantWhitespace)
{
    // The blank text inside the preserve element is significant white space, so Read stops only on
    // element a (1), the self-closing b (1) and the end of a (15); b gets no end node.
    ReaderPtr reader(FromText("<a xml:space=\"preserve\">\n <b/>\n</a>"));
    std::vector<int> types;
    while (reader->Read())
        types.push_back(reader->GetNodeType());
    EXPECT_EQ(types, (std::vector<int>{1, 1, 15}));
}

TEST(XmlTextReaderLite, EmptyOrMissingSourceBehavesAsEmptyDocument)
{
    TempTree dir;
    const std::string empty = dir.File("empty.xml", "");
    struct Case
    {
        const char* what;
        std::string source;
        XmlTextReaderLite::XmlSource kind;
        // Whether the reader got as far as a parser; only readers that never did are expected to
        // report node type -1.
        bool created;
    } cases[] = {
        {"missing file", dir.Root() + "/missing.xml", XmlTextReaderLite::File, false},
        {"empty path", "", XmlTextReaderLite::File, false},
        {"directory", dir.Root(), XmlTextReaderLite::File, true},
        {"empty file", empty, XmlTextReaderLite::File, true},
        {"empty text", "", XmlTextReaderLite::Memory, true},
        {"white space only", "  \n ", XmlTextReaderLite::Memory, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ReaderPtr reader(new XmlTextReaderLite(CString(c.source), c.kind));
        // IsEOF is already true before the first Read, for every kind of empty source.
        EXPECT_TRUE(reader->IsEOF());
        EXPECT_FALSE(reader->Read());
        // A second Read checks that a reader that ran out stays finished instead of starting over.
        EXPECT_FALSE(reader->Read());
        EXPECT_TRUE(reader->IsEOF());
        EXPECT_EQ(reader->GetName(), "");
        EXPECT_EQ(reader->GetValue(), "");
        if (!c.created)
        {
            EXPECT_EQ(reader->GetNodeType(), -1);
        }
        // Navigation on an empty reader is harmless.
        EXPECT_FALSE(reader->Skip());
        EXPECT_EQ(reader->ReadElementString("x"), "");
        EXPECT_EQ(reader->GetAttribute("x"), "");
        CString out = "untouched";
        // out must come back unchanged from every failed call; ReadOuterXml may answer 0 or -1
        // here, so only a result of at most 0 is required.
        EXPECT_FALSE(reader->ReadInnerXml(out));
        EXPECT_LE(reader->ReadOuterXml(out), 0);
        EXPECT_EQ(out, "untouched");
    }

    // A null text pointer gives a reader with no document at all: Read fails and both the node
    // type and MoveToContent report -1.
    XmlTextReaderLite nullText(static_cast<const char*>(nullptr), XmlTextReaderLite::Memory);
    EXPECT_FALSE(nullText.Read());
    EXPECT_EQ(nullText.GetNodeType(), -1);
    EXPECT_EQ(nullText.MoveToContent(), -1);
}

// A FIFO or a device is refused at once, as a missing file is: the reader is an empty document.
TEST(XmlTextReaderLite, ItemsThatAreNoRegularFilesBehaveAsMissingFiles)
{
    // Unavailable gives a reason when such items cannot be made on this system, and the test is
    // skipped with it.
    if (const char* reason = NotRegularFiles::Unavailable())
        GTEST_SKIP() << reason;
    TempTree dir;
    for (const NotRegularFiles::Item& item : NotRegularFiles::Make(dir, ".xml"))
    {
        SCOPED_TRACE(item.what);
        // Construction and the first Read both go through NotRegularFiles::Promptly, since opening
        // a FIFO for reading can block until a writer appears.
        ReaderPtr reader(NotRegularFiles::Promptly(
            "XmlTextReaderLite of " + item.what,
            [&] { return new XmlTextReaderLite(CString(item.path), XmlTextReaderLite::File); }));
        EXPECT_FALSE(NotRegularFiles::Promptly("XmlTextReaderLite::Read of " + item.what,
                                               [&] { return reader->Read(); }));
        EXPECT_TRUE(reader->IsEOF());
        EXPECT_EQ(reader->GetNodeType(), -1);
    }
}

TEST(XmlTextReaderLite, EndOfFileFlag)
{
    // IsEOF is true before the first Read, false while the reader stands on a node, and true again
    // once Read runs out; it then stays true.
    ReaderPtr reader(FromText("<a/>"));
    EXPECT_TRUE(reader->IsEOF());
    EXPECT_TRUE(reader->Read());
    EXPECT_FALSE(reader->IsEOF());
    EXPECT_FALSE(reader->Read());
    EXPECT_TRUE(reader->IsEOF());
    EXPECT_FALSE(reader->Read());
    EXPECT_TRUE(reader->IsEOF());
}

// Reads until the reader stands on the first node of the given type and name.
bool Seek(OM::IXmlTextReader& reader, int type, const char* name)
{
    // GetName is compared as the reader reports it; on false the reader has run to the end, so
    // callers assert on the result before testing that position.
    while (reader.Read())
    {
        if (reader.GetNodeType() == type && reader.GetName() == name)
            return true;
    }
    return false;
}

struct MoveCase
{
    const char* what;
    const char* xml;
    // With 0 no Read is done, so MoveToContent starts before the document's first node.
    int startType; // 0: before the first node
    const char* startName;
    int expectedType;
    const char* expectedName;
};

TEST(XmlTextReaderLite, MoveToContent)
{
    // Comments (8), processing instructions (7), the declaration, doctype and blank text are
    // passed over; elements (1), text (3), CDATA (4) and end elements (15) are content and stay
    // put.
    const MoveCase cases[] = {
        {"before the first node", "<?xml version=\"1.0\"?><!--c--><?pi x?><a/>", 0, "", 1, "a"},
        {"on a comment", "<a><!--c--><b/></a>", 8, "#comment", 1, "b"},
        {"on a processing instruction", "<a><?pi x?>text</a>", 7, "pi", 3, "#text"},
        {"on an element stays", "<a><b/></a>", 1, "b", 1, "b"},
        {"on text stays", "<a>t</a>", 3, "#text", 3, "#text"},
        {"on cdata stays", "<a><![CDATA[x]]></a>", 4, "#cdata-section", 4, "#cdata-section"},
        {"on an end element stays", "<a><b></b></a>", 15, "b", 15, "b"},
        {"comment before end element", "<a><b/><!--c--></a>", 8, "#comment", 15, "a"},
        {"white space skipped", "<a>\n  <!--c-->\n  <b/></a>", 8, "#comment", 1, "b"},
        {"doctype skipped", "<!DOCTYPE a><a/>", 0, "", 1, "a"},
    };
    for (const MoveCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        ReaderPtr reader(FromText(c.xml));
        if (c.startType != 0)
        {
            // Stops the case if the start node is missing, since the MoveToContent checks would
            // then test a reader already at the end.
            ASSERT_TRUE(Seek(*reader, c.startType, c.startName));
        }
        EXPECT_EQ(reader->MoveToContent(), c.expectedType);
        EXPECT_EQ(reader->GetNodeType(), c.expectedType);
        EXPECT_EQ(reader->GetName(), c.expectedName);
    }

    // Nothing but markup after the current node: the type it started from comes back.
    ReaderPtr tail(FromText("<a/><!--only a comment follows-->"));
    ASSERT_TRUE(Seek(*tail, 8, "#comment"));
    // The comment is the last node, so MoveToContent reads to the end, hands back the comment's
    // type 8 it started from, and IsEOF becomes true.
    EXPECT_EQ(tail->MoveToContent(), 8);
    EXPECT_TRUE(tail->IsEOF());
}

struct ElementStringCase
{
    const char* what;
    const char* xml;
    const char* expected;
    int afterType; // where the reader stands afterwards; -2: at the end
    const char* afterName;
};

TEST(XmlTextReaderLite, ReadElementString)
{
    // Text and CDATA are joined only when they are the whole content; a comment or child element
    // gives "" and leaves the reader on that node, as the comment and child cases show.
    const ElementStringCase cases[] = {
        {"plain text", "<r><a>x</a><n/></r>", "x", 1, "n"},
        {"text then end of document", "<a>x</a>", "x", -2, ""},
        {"empty element", "<r><a/><n/></r>", "", 1, "n"},
        {"start and end tag, no content", "<r><a></a><n/></r>", "", 1, "n"},
        {"text followed by a comment", "<r><a>x<!--c--></a></r>", "", 8, "#comment"},
        {"child elements", "<r><a><b>y</b></a></r>", "", 1, "b"},
        {"text then child element", "<r><a>x<b>y</b></a></r>", "", 1, "b"},
        {"text and cdata joined", "<r><a>x<![CDATA[<y>]]>z</a><n/></r>", "x<y>z", 1, "n"},
        {"entities resolved in text", "<r><a>&lt;&amp;&#65;</a><n/></r>", "<&A", 1, "n"},
        {"white space kept", "<r><a>  x  </a><n/></r>", "  x  ", 1, "n"},
        // libxml2 reports blank text as significant white space, which Read passes over.
        {"white space only", "<r><a>  </a><n/></r>", "", 1, "n"},
        {"not on an element: text", "<r>t</r>", "", 3, "#text"},
        {"multi-line text", "<r><a>one\ntwo</a><n/></r>", "one\ntwo", 1, "n"},
    };
    for (const ElementStringCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        ReaderPtr reader(FromText(c.xml));
        // Stand on the element named a (or on the text for the text case).
        if (std::string(c.what).rfind("not on", 0) == 0)
        {
            ASSERT_TRUE(Seek(*reader, 3, "#text"));
        }
        else if (std::string(c.xml).rfind("<r>", 0) == 0)
        {
            ASSERT_TRUE(Seek(*reader, 1, "a"));
        }
        // The name passed is not matched against the element: "ignored" still reads element a.
        EXPECT_EQ(reader->ReadElementString("ignored"), c.expected);
        if (c.afterType == -2)
        {
            EXPECT_TRUE(reader->IsEOF());
        }
        else
        {
            EXPECT_EQ(reader->GetNodeType(), c.afterType);
            EXPECT_EQ(reader->GetName(), c.afterName);
        }
    }
}

TEST(XmlTextReaderLite, ReadStringCollectsTheCurrentRunOfText)
{
    struct Case
    {
        const char* what;
        const char* xml;
        int startType;
        const char* startName;
        const char* expected;
        int afterType;
    } cases[] = {
        {"from the element", "<a>x<![CDATA[y]]>z</a>", 1, "a", "xyz", 15},
        {"from the text", "<a>x<!--c-->y</a>", 3, "#text", "x", 8},
        {"empty element appends nothing", "<a/>", 1, "a", "", 1},
        {"end tag right away", "<r><a></a></r>", 1, "a", "", 15},
        {"stops at a child element", "<a>x<b/>y</a>", 1, "a", "x", 1},
        {"not on text", "<a><!--c--></a>", 8, "#comment", "", 8},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Held as XmlTextReaderLite itself, so this reader is released with delete rather than
        // through Destroy.
        std::unique_ptr<XmlTextReaderLite> reader(FromText(c.xml));
        ASSERT_TRUE(Seek(*reader, c.startType, c.startName));
        // out starts as "pre:" to show that ReadString appends to what it is given instead of
        // replacing it.
        CString out = "pre:";
        reader->ReadString(out);
        EXPECT_EQ(out, std::string("pre:") + c.expected);
        // Collection stops at the first node that is not text or CDATA: in "x<!--c-->y" from the
        // text node it returns "x" and stands on the comment (8), and in "x<b/>y" it stops on
        // element b (1).
        EXPECT_EQ(reader->GetNodeType(), c.afterType);
    }
}

TEST(XmlTextReaderLite, Skip)
{
    struct Case
    {
        const char* what;
        const char* xml;
        int startType;
        const char* startName;
        bool expected;
        int afterType;
        const char* afterName;
    } cases[] = {
        {"element with children", "<r><a><b><a>t</a></b><c/></a><n/></r>", 1, "a", true, 1, "n"},
        {"empty element", "<r><a/><n/></r>", 1, "a", true, 1, "n"},
        {"element with text", "<r><a>t</a>tail</r>", 1, "a", true, 3, "#text"},
        {"text node", "<r>t<n/></r>", 3, "#text", true, 1, "n"},
        {"last element", "<r><a><b/></a></r>", 1, "a", true, 15, "r"},
        {"root element", "<r><a/></r>", 1, "r", false, 15, "r"},
        {"truncated inside", "<r><a><b>text", 1, "a", false, -99, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ReaderPtr reader(FromText(c.xml));
        ASSERT_TRUE(Seek(*reader, c.startType, c.startName));
        // Skipping the root r, or an element of a document cut off inside it, finds no following
        // node: Skip returns false and the reader is at the end.
        EXPECT_EQ(reader->Skip(), c.expected);
        // Success and end of input are tied: every case expects IsEOF to be the opposite of Skip's
        // result.
        EXPECT_EQ(reader->IsEOF(), !c.expected);
        if (c.expected)
        {
            EXPECT_EQ(reader->GetNodeType(), c.afterType);
            EXPECT_EQ(reader->GetName(), c.afterName);
        }
    }
}

TEST(XmlTextReaderLite, GetAttribute)
{
    // Element a carries a plain attribute, a prefixed one whose value holds entities, an empty
    // one, and one whose name and value are outside ASCII.
    ReaderPtr reader(FromText("<r xmlns:p=\"urn:p\"><a x=\"1\" p:y=\"&lt;2&gt;\" e=\"\" "
                              "\xC3\xA9t\xC3\xA9=\"\xE2\x82\xAC\">text</a></r>"));
    ASSERT_TRUE(Seek(*reader, 1, "a"));

    struct Case
    {
        const char* name;
        bool present;
        const char* value;
    } cases[] = {
        {"x", true, "1"},
        {"p:y", true, "<2>"},
        {"e", true, ""},
        {"missing", false, ""},
        {"y", false, ""},
        {"", false, ""},
        {"\xC3\xA9t\xC3\xA9", true, "\xE2\x82\xAC"}, // UTF-8 names and values, wide text on Windows
    };
    for (const auto& c : cases)
    {
        // Case "y" finds nothing because that attribute is written p:y and must be asked for by
        // that name; "e" and "missing" both give "" from the one-argument form, and only the
        // two-argument form's result tells them apart.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reader->GetAttribute(c.name), c.value);
        CString value = "untouched";
        EXPECT_EQ(reader->GetAttribute(c.name, value), c.present);
        EXPECT_EQ(value, c.present ? c.value : "untouched");
        // The reader stays on the element either way.
        EXPECT_EQ(reader->GetNodeType(), 1);
        EXPECT_EQ(reader->GetName(), "a");
    }
    // Reading the element's text afterwards shows that none of the lookups moved the reader for
    // good.
    EXPECT_EQ(reader->ReadElementString("a"), "text");

    // On a node that is no element there are no attributes.
    ReaderPtr text(FromText("<a x=\"1\">t</a>"));
    ASSERT_TRUE(Seek(*text, 3, "#text"));
    EXPECT_EQ(text->GetAttribute("x"), "");
    EXPECT_EQ(text->GetNodeType(), 3);
}

TEST(XmlTextReaderLite, LongAttributeNames)
{
    // A 300-character name; the same name with one more n must not match it as a prefix.
    const std::string name(300, 'n');
    ReaderPtr reader(FromText("<a " + name + "=\"long\" x=\"1\"/>"));
    ASSERT_TRUE(reader->Read());
    EXPECT_EQ(reader->GetAttribute(name), "long");
    EXPECT_EQ(reader->GetAttribute(name + "n"), "");
    EXPECT_EQ(reader->GetAttribute("x"), "1");
}

TEST(XmlTextReaderLite, ReadInnerAndOuterXml)
{
    // ReadInnerXml returns a's content without its own tags and leaves the reader on the next
    // sibling n; ReadOuterXml returns 1 with the tags included and moves on in the same way.
    ReaderPtr reader(FromText("<r><a k=\"v\"><b>t</b><c/></a><n/><m>x</m></r>"));
    ASSERT_TRUE(Seek(*reader, 1, "a"));
    CString inner;
    EXPECT_TRUE(reader->ReadInnerXml(inner));
    EXPECT_EQ(inner, "<b>t</b><c/>");
    EXPECT_EQ(reader->GetName(), "n");

    CString outer;
    EXPECT_EQ(reader->ReadOuterXml(outer), 1);
    EXPECT_EQ(outer, "<n/>");
    EXPECT_EQ(reader->GetName(), "m");
    EXPECT_EQ(reader->ReadOuterXml(outer), 1);
    EXPECT_EQ(outer, "<m>x</m>");
    // After m has been read the reader stands on the end element of r (15), where ReadOuterXml
    // gives 0.
    EXPECT_EQ(reader->GetNodeType(), 15);
    EXPECT_EQ(reader->ReadOuterXml(outer), 0);
}

TEST(XmlTextReaderLite, OuterXmlAfterAFailedMove)
{
    // libxml2 leaves the reader on the document node when moving on fails; the outer XML of that
    // position must not leak a copy of the document (found by fuzzing; leak checkers report it).
    ReaderPtr reader(FromText("<r><\xe1\x87("));
    CString out;
    // The broken text still lets ReadInnerXml report success; the following ReadOuterXml then
    // returns -1.
    EXPECT_TRUE(reader->ReadInnerXml(out));
    EXPECT_EQ(reader->ReadOuterXml(out), -1);
    // Repeated calls on that failed position must leave out as it was and may be made any number
    // of times; a leak checker judges what they leave behind.
    out = "untouched";
    reader->ReadOuterXml(out);
    EXPECT_EQ(out, "untouched");
    reader->ReadOuterXml(out);
}

TEST(XmlTextReaderLite, LineNumbersAndPositions)
{
    // The numbers are those of the parser, which may run ahead of the current node: they never
    // go back, stay within the document and reach its last line.
    std::string xml = "<r>\n";
    for (int i = 0; i < 5000; ++i)
        xml += "  <a>" + std::to_string(i) + "</a>\n";
    xml += "</r>";
    ReaderPtr reader(FromText(xml));
    int last = 0;
    int item = 0;
    while (reader->Read())
    {
        const int line = reader->GetLineNumber();
        ASSERT_GE(line, last);
        ASSERT_LE(line, 5002);
        EXPECT_GT(reader->GetLinePosition(), 0);
        if (reader->GetNodeType() == 1 && reader->GetName() == "a")
        {
            // Item i sits on line i + 2, and since the parser only runs ahead of the node, the
            // line reported there is at least that.
            ASSERT_GE(line, item + 2);
            ++item;
        }
        last = line;
    }
    EXPECT_EQ(last, 5002);
    EXPECT_LT(item + 2 - 5002, 1);
}

TEST(XmlTextReaderLite, MalformedInputEndsReadingAndRecordsTheError)
{
    struct Case
    {
        const char* what;
        std::string xml;
        int line;
    } cases[] = {
        {"mismatched tag", "<a>\n<b>\n</a>", 3}, {"bad character", "<a>\n\x01</a>", 2},
        {"truncated tag", "<a><b", 1},           {"attribute without value", "<a x></a>", 1},
        {"invalid utf-8", "<a>\xff\xfe</a>", 1}, {"nul byte", std::string("<a>x\0y</a>", 10), 1},
        {"text before root", "junk<a/>", 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The nul case is built with an explicit length of 10, so the NUL byte stays inside the
        // text instead of ending it.
        ReaderPtr reader(FromText(c.xml));
        int reads = 0;
        while (reader->Read())
            ++reads;
        // A malformed document must end the reading within a few nodes rather than keep producing
        // them.
        EXPECT_LT(reads, 10);
        EXPECT_TRUE(reader->IsEOF());
        // The error is read from the process-wide XmlGlobals record; its message must be non-empty
        // and carry no trailing newline.
        const XmlGlobals::ErrorRecord error = XmlGlobals::Instance().GetLastError();
        EXPECT_TRUE(error.set);
        EXPECT_FALSE(error.message.empty());
        EXPECT_NE(error.message.back(), '\n');
        EXPECT_EQ(error.line, c.line);
    }
}

// A listening socket on the loopback interface; tells whether anybody connected.
class Listener
{
public:
    Listener()
    {
#if defined(_WIN32)
        WSADATA data;
        // Winsock must be started before any socket call; m_started records whether WSACleanup is
        // owed.
        m_started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
        SOCKET s = m_started ? socket(AF_INET, SOCK_STREAM, IPPROTO_TCP) : INVALID_SOCKET;
        // The SOCKET is kept as intptr_t so both builds share -1 as the mark of no socket.
        m_fd = s == INVALID_SOCKET ? -1 : static_cast<intptr_t>(s);
        int len = sizeof(sockaddr_in);
#else
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        socklen_t len = sizeof(sockaddr_in);
#endif
        // The port is left 0, so bind lets the system pick a free loopback port, which getsockname
        // then reads back into addr.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A failure at any step leaves m_port at 0, which the test asserts against before using
        // it.
        if (m_fd >= 0 && bind(Socket(), reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
            listen(Socket(), 8) == 0 && getsockname(Socket(), reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        {
            m_port = ntohs(addr.sin_port);
        }
    }
    ~Listener()
    {
#if defined(_WIN32)
        if (m_fd >= 0)
            closesocket(Socket());
        if (m_started)
            WSACleanup();
#else
        if (m_fd >= 0)
            close(m_fd);
#endif
    }
    int Port() const
    {
        return m_port;
    }
    // Polls with a zero timeout: a connection waiting on a listening socket makes it readable, so
    // this reports a connect already made without accepting it.
    bool WasContacted() const
    {
#if defined(_WIN32)
        fd_set pending;
        FD_ZERO(&pending);
        FD_SET(Socket(), &pending);
        timeval now{0, 0};
        return select(0, &pending, nullptr, nullptr, &now) > 0;
#else
        pollfd p{m_fd, POLLIN, 0};
        return poll(&p, 1, 0) > 0;
#endif
    }

private:
#if defined(_WIN32)
    SOCKET Socket() const
    {
        return static_cast<SOCKET>(m_fd);
    }
    bool m_started = false;
    intptr_t m_fd = -1;
#else
    int Socket() const
    {
        return m_fd;
    }
    int m_fd = -1;
#endif
    int m_port = 0;
};

// Changes the process-wide parser defaults the way a careless library sharing libxml2 might, and
// puts them back afterwards.
class HostileDefaults
{
public:
    HostileDefaults()
    {
        // xmlSubstituteEntitiesDefault returns the previous setting, which the destructor
        // restores.
        m_substitute = xmlSubstituteEntitiesDefault(1);
        m_loadDtd = xmlLoadExtDtdDefaultValue;
        // Asks the parser by default to load external DTDs, detect IDs and fill in default
        // attributes.
        xmlLoadExtDtdDefaultValue = XML_DETECT_IDS | XML_COMPLETE_ATTRS;
        m_validate = xmlDoValidityCheckingDefaultValue;
        xmlDoValidityCheckingDefaultValue = 1;
    }
    // Restores all three process-wide settings so later tests see the defaults they started with.
    ~HostileDefaults()
    {
        xmlSubstituteEntitiesDefault(m_substitute);
        xmlLoadExtDtdDefaultValue = m_loadDtd;
        xmlDoValidityCheckingDefaultValue = m_validate;
    }

private:
    int m_substitute;
    int m_loadDtd;
    int m_validate;
};

#if defined(_WIN32)
// Tells whether libxml2 tried to open the watched files. Windows tells nobody that a file was
// opened, so this asks libxml2's input layer instead: a matcher registered in front of its own
// notes every name it is asked to open and leaves the opening to the others.
class OpenWatch
{
public:
    OpenWatch()
    {
        // Only one watch can be active at a time, since the static callbacks reach it through
        // s_current.
        s_current = this;
        // libxml2 tries input handlers from the most recently registered one, so Match sees every
        // name before the built-in handlers do.
        m_registered = xmlRegisterInputCallbacks(Match, Open, Read, Close) >= 0;
    }
    ~OpenWatch()
    {
        if (m_registered)
            xmlPopInputCallbacks();
        s_current = nullptr;
    }
    bool Add(const std::string& path)
    {
        // libxml2 may be given the name as a path or as a URI, in either separator.
        const size_t slash = path.find_last_of("/\\");
        // Only the last path component is kept, matched as a substring of whatever name libxml2 is
        // asked to open.
        m_names.push_back(slash == std::string::npos ? path : path.substr(slash + 1));
        return m_registered;
    }
    bool WasOpened() const { return m_opened; }

private:
    static int Match(const char* name)
    {
        if (s_current != nullptr && name != nullptr)
            for (const std::string& watched : s_current->m_names)
                if (std::string(name).find(watched) != std::string::npos)
                    s_current->m_opened = true;
        // Returning 0 declines the name, so Open, Read and Close below are never reached and the
        // real opening is left to the other handlers.
        return 0;
    }
    static void* Open(const char*) { return nullptr; }
    static int Read(void*, char*, int) { return -1; }
    static int Close(void*) { return -1; }

    static OpenWatch* s_current;
    std::vector<std::string> m_names;
    bool m_registered = false;
    bool m_opened = false;
};
OpenWatch* OpenWatch::s_current = nullptr;
#else
// Tells whether anybody opened the watched files.
class OpenWatch
{
public:
    // Non-blocking, so WasOpened's read returns at once with -1 when no event is queued instead of
    // waiting for one.
    OpenWatch() : m_fd(inotify_init1(IN_NONBLOCK)) {}
    ~OpenWatch()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    bool Add(const std::string& path)
    {
        // IN_OPEN reports any open of the path, by this process or another, from the moment the
        // watch is added.
        return m_fd >= 0 && inotify_add_watch(m_fd, path.c_str(), IN_OPEN) >= 0;
    }
    bool WasOpened() const
    {
        alignas(inotify_event) char buffer[4096];
        // Any queued event means a watched file was opened after Add.
        return read(m_fd, buffer, sizeof(buffer)) > 0;
    }

private:
    int m_fd;
};
#endif

// Every byte of every name and value the reader reports.
size_t TotalText(OM::IXmlTextReader& reader, std::string* all)
{
    size_t total = 0;
    while (reader.Read())
    {
        const CString value = reader.GetValue();
        total += value.size() + reader.GetName().size();
        // Collected text stops growing past 1 MiB (1u << 20) so a runaway document cannot fill
        // memory; counting goes on regardless.
        if (all && all->size() < (1u << 20))
            all->append(Utf8(value));
    }
    return total;
}

// Each lol level refers to the previous one ten times, so lol9 stands for 10^9 copies of "lol".
const char kBillionLaughs[] =
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE lolz [\n"
    " <!ENTITY lol \"lol\">\n"
    " <!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n"
    " <!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">\n"
    " <!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">\n"
    " <!ENTITY lol4 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">\n"
    " <!ENTITY lol5 \"&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;\">\n"
    " <!ENTITY lol6 \"&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;\">\n"
    " <!ENTITY lol7 \"&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;\">\n"
    " <!ENTITY lol8 \"&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;\">\n"
    " <!ENTITY lol9 \"&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;\">\n"
    "]>\n"
    "<lolz a=\"&lol9;\">&lol9;&lol9;</lolz>\n";

TEST(XmlTextReaderLite, EntitiesAreNeverExpandedWithoutBound)
{
    for (bool hostile : {false, true})
    {
        SCOPED_TRACE(hostile ? "with hostile parser defaults" : "with default parser defaults");
        // With the hostile defaults entity substitution, DTD loading and validation are switched
        // on process-wide; the reader must still report references without expanding them.
        std::unique_ptr<HostileDefaults> defaults(hostile ? new HostileDefaults : nullptr);
        ReaderPtr reader(FromText(kBillionLaughs));
        // Fully expanded the document holds three billion characters; the reader reports
        // entity references, not their expansion.
        EXPECT_LT(TotalText(*reader, nullptr), 100000u);

        ReaderPtr attr(FromText(kBillionLaughs));
        // If the reader never reaches lolz the attribute check is passed over.
        if (Seek(*attr, 1, "lolz"))
        {
            EXPECT_LT(attr->GetAttribute("a").size(), 100000u);
        }
    }
}

TEST(XmlTextReaderLite, ExternalEntitiesAreNeverLoaded)
{
    TempTree dir;
    const std::string secret = dir.File("secret.txt", "TOP-SECRET-CONTENT");
    const std::string secretDtd = dir.File("secret.dtd", "<!ENTITY leak \"TOP-SECRET-CONTENT\">");
    Listener listener;
    ASSERT_NE(listener.Port(), 0);
    OpenWatch opened;
    // Watches are added after the files are written, so dir.File's own writes do not count as
    // opens.
    ASSERT_TRUE(opened.Add(secret));
    ASSERT_TRUE(opened.Add(secretDtd));
    // Any attempt to fetch one of the HTTP entities or DTDs below would connect to the listener on
    // this port.
    const std::string url = "http://127.0.0.1:" + std::to_string(listener.Port());

    // External entities by file URL and plain path, an external DTD, a parameter entity, the same
    // three over HTTP, and an XInclude of the secret file.
    const std::string documents[] = {
        "<!DOCTYPE a [<!ENTITY x SYSTEM \"file://" + secret + "\">]><a>&x;</a>",
        "<!DOCTYPE a [<!ENTITY x SYSTEM \"" + secret + "\">]><a b=\"1\">&x;<c>&x;</c></a>",
        "<!DOCTYPE a SYSTEM \"" + secretDtd + "\"><a>&leak;</a>",
        "<!DOCTYPE a [<!ENTITY % p SYSTEM \"" + secretDtd + "\"> %p;]><a>&leak;</a>",
        "<!DOCTYPE a [<!ENTITY x SYSTEM \"" + url + "/entity\">]><a>&x;</a>",
        "<!DOCTYPE a SYSTEM \"" + url + "/doc.dtd\"><a/>",
        "<!DOCTYPE a [<!ENTITY % p SYSTEM \"" + url + "/p.dtd\"> %p;]><a/>",
        "<a xmlns:xi=\"http://www.w3.org/2001/XInclude\"><xi:include href=\"" + secret +
            "\" parse=\"text\"/></a>",
    };
    for (bool hostile : {false, true})
    {
        std::unique_ptr<HostileDefaults> defaults(hostile ? new HostileDefaults : nullptr);
        for (const std::string& doc : documents)
        {
            SCOPED_TRACE(doc + (hostile ? " (hostile defaults)" : ""));
            std::string text;
            ReaderPtr memory(FromText(doc));
            TotalText(*memory, &text);
            EXPECT_EQ(text.find("TOP-SECRET"), std::string::npos);

            text.clear();
            // Each document is written to doc.xml to be read again through the File source kind.
            const std::string path = dir.File("doc.xml", doc);
            ReaderPtr file(new XmlTextReaderLite(CString(path), XmlTextReaderLite::File));
            TotalText(*file, &text);
            EXPECT_EQ(text.find("TOP-SECRET"), std::string::npos);

            CString inner;
            ReaderPtr innerReader(FromText(doc));
            if (Seek(*innerReader, 1, "a"))
            {
                innerReader->ReadInnerXml(inner);
            }
            EXPECT_EQ(inner.find(CString("TOP-SECRET")), std::string::npos);
        }
    }
    // Checked once after every document and both settings have been read, since connections and
    // open events accumulate.
    EXPECT_FALSE(listener.WasContacted());
    EXPECT_FALSE(opened.WasOpened());
}

TEST(XmlTextReaderLite, MemoryReaderKeepsItsOwnCopy)
{
    // Small texts and texts large enough for the large-page copy.
    for (int items : {3, 500000})
    {
        SCOPED_TRACE(items);
        // The text is kept on the heap so reset frees its memory before any Read.
        std::unique_ptr<CString> text(new CString("<r>"));
        for (int i = 0; i < items; ++i)
            *text += "<item>" + std::to_string(i) + "</item>";
        *text += "</r>";
        ReaderPtr reader(new XmlTextReaderLite(*text, XmlTextReaderLite::Memory));
        // The caller's text is overwritten and released before anything is read.
        std::fill(text->begin(), text->end(), 'x');
        text.reset();
        // The first Read stands on r, the second on the first item.
        ASSERT_TRUE(reader->Read());
        ASSERT_TRUE(reader->Read());
        int seen = 0;
        // Each ReadElementString moves onto the next item, so the loop ends on the end element of
        // r (15).
        while (reader->GetNodeType() == 1)
        {
            ASSERT_EQ(reader->ReadElementString("item"), std::to_string(seen));
            ++seen;
        }
        EXPECT_EQ(seen, items);
        EXPECT_EQ(reader->GetNodeType(), 15);
        EXPECT_FALSE(reader->Read());
    }
}

TEST(XmlTextReaderLite, LargeDocumentFromFileAndMemoryAgree)
{
    std::string xml = "<root>";
    // The newline after each item is blank text, which Read passes over, so ReadElementString
    // lands straight on the next item.
    for (int i = 0; i < 20000; ++i)
        xml += "<item id=\"" + std::to_string(i) + "\">value " + std::to_string(i) + "</item>\n";
    xml += "</root>";
    TempTree dir;
    const std::string path = dir.File("big.xml", xml);
    ReaderPtr file(new XmlTextReaderLite(CString(path), XmlTextReaderLite::File));
    ReaderPtr memory(FromText(xml));
    ASSERT_TRUE(file->Read() && file->Read());
    ASSERT_TRUE(memory->Read() && memory->Read());
    int items = 0;
    // The file and memory readers are advanced in step, one item at a time, and must agree on
    // every name, attribute and text.
    while (file->GetNodeType() == 1 && file->GetName() == "item")
    {
        ASSERT_EQ(memory->GetName(), "item");
        const std::string n = std::to_string(items);
        ASSERT_EQ(file->GetAttribute("id"), n);
        ASSERT_EQ(memory->GetAttribute("id"), n);
        ASSERT_EQ(file->ReadElementString("item"), "value " + n);
        ASSERT_EQ(memory->ReadElementString("item"), "value " + n);
        ++items;
    }
    EXPECT_EQ(items, 20000);
    EXPECT_EQ(file->GetNodeType(), 15);
    EXPECT_EQ(memory->GetNodeType(), 15);
    EXPECT_FALSE(file->Read());
    EXPECT_FALSE(memory->Read());
}

} // namespace
