// test-peers: libxml2
#include "NotRegularFiles.h"
#include "PeerCheck.h"
#include "TempTree.h"
#include "XmlGlobals.h"
#include "XmlValidation.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>

namespace
{

const char kSchema[] = R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="project">
    <xs:complexType>
      <xs:sequence>
        <xs:element name="name" type="xs:string"/>
        <xs:element name="rate" type="xs:positiveInteger"/>
        <xs:element name="track" minOccurs="0" maxOccurs="unbounded">
          <xs:complexType>
            <xs:attribute name="id" type="xs:int" use="required"/>
            <xs:attribute name="gain" type="xs:double"/>
          </xs:complexType>
        </xs:element>
      </xs:sequence>
      <xs:attribute name="version" type="xs:string" use="required"/>
    </xs:complexType>
  </xs:element>
</xs:schema>
)";

struct DocCase
{
    const char* what;
    const char* xml;
    int code; // 0: valid
    int line; // the line of the last validity error (code 7)
};

const DocCase kDocCases[] = {
    {"valid, no tracks", "<project version=\"1\"><name>n</name><rate>48000</rate></project>", 0, 0},
    {"valid with tracks",
     "<project version=\"2\">\n  <name>n</name>\n  <rate>44100</rate>\n  <track id=\"1\" gain=\"-3.5\"/>\n"
     "  <track id=\"2\"/>\n</project>\n",
     0, 0},
    {"missing attribute", "<project><name>n</name><rate>1</rate></project>", 7, 1},
    {"wrong element order", "<project version=\"1\">\n<rate>1</rate>\n<name>n</name>\n</project>", 7, 2},
    {"bad number", "<project version=\"1\">\n<name>n</name>\n<rate>-5</rate>\n</project>", 7, 3},
    {"bad attribute type",
     "<project version=\"1\"><name>n</name><rate>1</rate>\n\n<track id=\"x\"/></project>", 7, 3},
    {"unknown element", "<project version=\"1\"><name>n</name><rate>1</rate><extra/></project>", 7, 1},
    {"wrong root", "<other/>", 7, 1},
    {"not well-formed", "<project version=\"1\"><name>n</rate></project>", 5, 0},
    {"truncated", "<project version=\"1\"><name>", 5, 0},
    {"empty file", "", 5, 0},
};

// Runs xmllint and returns its exit status and what it wrote to standard error. xmllint is a
// peer of the Linux stage: a Windows build never runs it.
int RunXmllint(const std::string& schema, const std::string& doc, std::string* errors)
{
#if defined(_WIN32)
    (void)schema;
    (void)doc;
    (void)errors;
    return -1;
#else
    const std::string command = "xmllint --noout --schema '" + schema + "' '" + doc + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    std::array<char, 4096> buffer{};
    size_t n = 0;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        errors->append(buffer.data(), n);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

bool HaveXmllint()
{
#if defined(_WIN32)
    return false;
#else
    return std::system("xmllint --version > /dev/null 2>&1") == 0;
#endif
}

TEST(XmlValidation, AgreesWithXmllint)
{
    const bool haveXmllint = HaveXmllint();
    TempTree dir;
    const std::string schema = dir.File("project.xsd", kSchema);
    int index = 0;
    for (const DocCase& c : kDocCases)
    {
        SCOPED_TRACE(c.what);
        const std::string doc = dir.File("doc" + std::to_string(index++) + ".xml", c.xml);
        ValidationErrorInfo info;
        const bool valid = ValidateXmlFile(doc, schema, info);
        EXPECT_EQ(valid, c.code == 0);
        EXPECT_EQ(info.code, c.code);
        if (c.code == 7)
        {
            EXPECT_EQ(info.line, c.line);
            EXPECT_FALSE(info.message.empty());
        }
        if (c.code == 5)
        {
            EXPECT_EQ(info.file, doc);
        }
        else
        {
            EXPECT_EQ(info.file, "");
        }
        if (!haveXmllint)
            continue;

        std::string errors;
        const int status = RunXmllint(schema, doc, &errors);
        // xmllint: 0 valid, 1 not readable or not well-formed, 3 not valid.
        EXPECT_EQ(status, c.code == 0 ? 0 : c.code == 5 ? 1 : 3) << errors;

        if (c.code == 7)
        {
            // Our report names the line of the last validity error xmllint reports.
            const std::regex lineOfError(":([0-9]+): element [^\n]*Schemas validity error : ([^\n]*)");
            int lastLine = -1;
            std::string lastMessage;
            for (std::sregex_iterator it(errors.begin(), errors.end(), lineOfError), end; it != end; ++it)
            {
                lastLine = std::stoi((*it)[1]);
                lastMessage = (*it)[2];
            }
            EXPECT_EQ(info.line, lastLine) << errors;
            EXPECT_EQ(info.message, lastMessage) << errors;
        }
    }
    // Our own results above were checked either way; only the comparison is missing.
    if (!haveXmllint)
        OMBASE_PEER_MISSING("xmllint is not installed");
}

struct SchemaCase
{
    const char* what;
    const char* schema; // nullptr: no file
    int code;
    int xmllintStatus;
};

TEST(XmlValidation, BadSchemasAgreeWithXmllint)
{
    const SchemaCase cases[] = {
        {"missing schema file", nullptr, 1, 5},
        {"schema not well-formed", "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">", 1, 5},
        {"not a schema", "<html/>", 3, 5},
        {"element without name",
         "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element/></xs:schema>", 3, 5},
        {"unknown type",
         "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element name=\"a\" type=\"nope\"/>"
         "</xs:schema>",
         3, 5},
    };
    const bool haveXmllint = HaveXmllint();
    TempTree dir;
    const std::string doc = dir.File("doc.xml", "<a>1</a>");
    int index = 0;
    for (const SchemaCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string path = dir.Root() + "/schema" + std::to_string(index++) + ".xsd";
        if (c.schema)
            dir.File(path.substr(dir.Root().size() + 1), c.schema);
        ValidationErrorInfo info;
        EXPECT_FALSE(ValidateXmlFile(doc, path, info));
        EXPECT_EQ(info.code, c.code);
        EXPECT_FALSE(info.message.empty());
        EXPECT_NE(info.message.back(), '\n');
        EXPECT_EQ(info.file, "");

        // A failed schema stays failed for the rest of the process, reported as code 3 with the
        // reason of the first failure.
        ValidationErrorInfo again;
        EXPECT_FALSE(ValidateXmlFile(doc, path, again));
        EXPECT_EQ(again.code, 3);
        EXPECT_EQ(again.message, info.message);

        if (haveXmllint)
        {
            std::string errors;
            EXPECT_EQ(RunXmllint(path, doc, &errors), c.xmllintStatus) << errors;
        }
    }
    // Our own results above were checked either way; only the comparison is missing.
    if (!haveXmllint)
        OMBASE_PEER_MISSING("xmllint is not installed");
}

TEST(XmlValidation, SchemaIsReadOnceAndFailuresAreRemembered)
{
    TempTree dir;
    const std::string schema = dir.File("s.xsd", "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
                                                 "<xs:element name=\"a\" type=\"xs:int\"/></xs:schema>");
    const std::string good = dir.File("good.xml", "<a>5</a>");
    const std::string bad = dir.File("bad.xml", "<a>five</a>");

    ValidationErrorInfo info;
    EXPECT_TRUE(ValidateXmlFile(good, schema, info));
    // Replacing the schema on disk changes nothing: the compiled schema stays in the cache.
    dir.File("s.xsd", "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
                      "<xs:element name=\"b\" type=\"xs:string\"/></xs:schema>");
    EXPECT_TRUE(ValidateXmlFile(good, schema, info));
    std::remove(schema.c_str());
    EXPECT_TRUE(ValidateXmlFile(good, schema, info));
    EXPECT_FALSE(ValidateXmlFile(bad, schema, info));
    EXPECT_EQ(info.code, 7);

    // The cache key is the exact path text: another spelling of the same file is read anew.
    const std::string broken =
        dir.File("broken.xsd", "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
                               "<xs:element name=\"a\" type=\"undefined\"/></xs:schema>");
    ValidationErrorInfo first;
    EXPECT_FALSE(ValidateXmlFile(good, broken, first));
    EXPECT_EQ(first.code, 3);
    // Repairing the file does not help while the library stays loaded.
    dir.File("broken.xsd", "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
                           "<xs:element name=\"a\" type=\"xs:int\"/></xs:schema>");
    ValidationErrorInfo second;
    EXPECT_FALSE(ValidateXmlFile(good, broken, second));
    EXPECT_EQ(second.code, 3);
    ValidationErrorInfo otherSpelling;
    EXPECT_TRUE(ValidateXmlFile(good, dir.Root() + "/./broken.xsd", otherSpelling));
}

TEST(XmlValidation, ResultRecordOnSuccessAndOnMissingFile)
{
    TempTree dir;
    const std::string schema = dir.File("s.xsd", "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
                                                 "<xs:element name=\"a\"/></xs:schema>");
    const std::string good = dir.File("good.xml", "<a/>");

    // Success leaves the record as the caller set it.
    ValidationErrorInfo info;
    info.code = 42;
    info.line = 9;
    info.message = "before";
    EXPECT_TRUE(ValidateXmlFile(good, schema, info));
    EXPECT_EQ(info.code, 42);
    EXPECT_EQ(info.line, 9);
    EXPECT_EQ(info.message, "before");

    // A missing document: code 5 and its path; the error position is not filled in.
    ValidationErrorInfo missing;
    missing.message = "before";
    const std::string path = dir.Root() + "/missing.xml";
    EXPECT_FALSE(ValidateXmlFile(path, schema, missing));
    EXPECT_EQ(missing.code, 5);
    EXPECT_EQ(missing.file, path);
    EXPECT_EQ(missing.message, "before");

    ValidationErrorInfo empty;
    EXPECT_FALSE(ValidateXmlFile("", schema, empty));
    EXPECT_EQ(empty.code, 5);
}

// A FIFO or a device is refused at once, as a missing file is: as the document, code 5 with its
// path; as the schema, code 1 with the reason given for a file that cannot be loaded.
TEST(XmlValidation, ItemsThatAreNoRegularFilesAreRefusedAsMissingFiles)
{
    if (const char* reason = NotRegularFiles::Unavailable())
        GTEST_SKIP() << reason;
    TempTree dir;
    const std::string schema = dir.File("s.xsd", "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
                                                 "<xs:element name=\"a\"/></xs:schema>");
    const std::string good = dir.File("good.xml", "<a/>");
    std::vector<NotRegularFiles::Item> items = NotRegularFiles::Make(dir, ".x");
    items.push_back({"a missing file", dir("missing.x")});
    for (const NotRegularFiles::Item& item : items)
    {
        SCOPED_TRACE(item.what);
        ValidationErrorInfo asDocument;
        EXPECT_FALSE(NotRegularFiles::Promptly("ValidateXmlFile of " + item.what, [&]
                                               { return ValidateXmlFile(item.path, schema, asDocument); }));
        EXPECT_EQ(asDocument.code, 5);
        EXPECT_EQ(asDocument.file, item.path);

        ValidationErrorInfo asSchema;
        EXPECT_FALSE(NotRegularFiles::Promptly("ValidateXmlFile with the schema " + item.what,
                                               [&] { return ValidateXmlFile(good, item.path, asSchema); }));
        EXPECT_EQ(asSchema.code, 1);
        EXPECT_EQ(asSchema.message, "failed to load external entity \"" + item.path + "\"");
    }
}

TEST(XmlValidation, ValidateXmlDocLeavesTheDocumentToTheCaller)
{
    TempTree dir;
    const std::string schema = dir.File("s.xsd", kSchema);
    const std::string text = "<project version=\"1\"><name>n</name><rate>0</rate></project>";
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "", nullptr, 0);
    ASSERT_NE(doc, nullptr);

    ValidationErrorInfo info;
    EXPECT_FALSE(ValidateXmlDoc(doc, schema, info));
    EXPECT_EQ(info.code, 7);
    EXPECT_EQ(info.line, 1);
    EXPECT_NE(info.message.find(CString("rate")), std::string::npos) << info.message;

    // The document is intact: fix it and validate again.
    xmlNodePtr rate = xmlDocGetRootElement(doc)->children->next;
    ASSERT_STREQ(reinterpret_cast<const char*>(rate->name), "rate");
    xmlNodeSetContent(rate, reinterpret_cast<const xmlChar*>("8000"));
    ValidationErrorInfo fixed;
    EXPECT_TRUE(ValidateXmlDoc(doc, schema, fixed));
    EXPECT_EQ(fixed.code, 0);
    xmlFreeDoc(doc);

    ValidationErrorInfo none;
    EXPECT_FALSE(ValidateXmlDoc(nullptr, schema, none));
    EXPECT_EQ(none.code, 7);
}

TEST(XmlValidation, ErrorLinesBeyondSixteenBits)
{
    TempTree dir;
    const std::string schema =
        dir.File("s.xsd", "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
                          "<xs:element name=\"r\"><xs:complexType><xs:sequence>"
                          "<xs:element name=\"a\" type=\"xs:int\" maxOccurs=\"unbounded\"/>"
                          "</xs:sequence></xs:complexType></xs:element></xs:schema>");
    std::string text = "<r>\n";
    for (int line = 2; line < 70000; ++line)
        text += "<a>1</a>\n";
    text += "<a>x</a>\n</r>\n";
    const std::string doc = dir.File("long.xml", text);
    ValidationErrorInfo info;
    EXPECT_FALSE(ValidateXmlFile(doc, schema, info));
    EXPECT_EQ(info.code, 7);
    EXPECT_EQ(info.line, 70000);
}

TEST(XmlValidation, DocumentsNeverLoadExternalEntities)
{
    TempTree dir;
    const std::string secret = dir.File("secret.txt", "TOP-SECRET");
    const std::string schema = dir.File("s.xsd", "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
                                                 "<xs:element name=\"a\" type=\"xs:int\"/></xs:schema>");
    // Were the entity substituted the element would hold text that is no integer.
    const std::string doc =
        dir.File("doc.xml", "<!DOCTYPE a [<!ENTITY x SYSTEM \"" + secret + "\">]><a>&x;</a>");
    const int substitute = xmlSubstituteEntitiesDefault(1);
    const int loadDtd = xmlLoadExtDtdDefaultValue;
    xmlLoadExtDtdDefaultValue = XML_DETECT_IDS;
    ValidationErrorInfo info;
    ValidateXmlFile(doc, schema, info);
    xmlSubstituteEntitiesDefault(substitute);
    xmlLoadExtDtdDefaultValue = loadDtd;
    EXPECT_EQ(info.message.find(CString("TOP-SECRET")), std::string::npos) << info.message;
    EXPECT_EQ(info.code, 7);
}

} // namespace
