// test-peers: libxml2
// ctest-labels: tsan
#include "XmlGlobals.h"
#include "XmlTextReaderLite.h"
#include "XmlValidation.h"
#include "TempTree.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

const char kIntSchema[] = "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
                          "<xs:element name=\"a\" type=\"xs:int\"/></xs:schema>";

// Another library of the process that installed its own libxml2 error handler.
struct ForeignHandler
{
    int calls = 0;
#if LIBXML_VERSION >= 21200
    static void Handle(void* ctx, const xmlError*)
#else
    static void Handle(void* ctx, xmlErrorPtr)
#endif
    {
        ++static_cast<ForeignHandler*>(ctx)->calls;
    }
    ForeignHandler()
    {
        xmlSetStructuredErrorFunc(this, Handle);
    }
    ~ForeignHandler()
    {
        xmlSetStructuredErrorFunc(nullptr, nullptr);
    }
};

size_t ReadAll(const std::string& text)
{
    XmlTextReaderLite reader(text.c_str(), XmlTextReaderLite::Memory);
    size_t nodes = 0;
    while (reader.Read())
        ++nodes;
    return nodes;
}

TEST(XmlGlobals, SharesLibxml2WithOtherLibraries)
{
    TempTree dir;
    const std::string schema = dir.File("s.xsd", kIntSchema);
    const std::string broken = dir.File("broken.xsd", "<xs:schema");
    const std::string invalid = dir.File("invalid.xml", "<a>\nseven</a>");
    const std::string malformed = dir.File("malformed.xml", "<a>");

    ForeignHandler foreign;

    // Our errors are ours: the other library's handler hears nothing of them, and our record
    // and results hold them.
    ReadAll("<a>\n<b></a>");
    XmlGlobals::ErrorRecord last = XmlGlobals::Instance().GetLastError();
    EXPECT_TRUE(last.set);
    EXPECT_EQ(last.line, 2);

    ValidationErrorInfo info;
    EXPECT_FALSE(ValidateXmlFile(invalid, schema, info));
    EXPECT_EQ(info.code, 7);
    EXPECT_EQ(info.line, 1); // the line of the element that failed
    EXPECT_NE(info.message.find("seven"), std::string::npos) << info.message;

    ValidationErrorInfo bad;
    EXPECT_FALSE(ValidateXmlFile(invalid, broken, bad));
    EXPECT_EQ(bad.code, 1);
    EXPECT_FALSE(bad.message.empty());

    ValidationErrorInfo unreadable;
    EXPECT_FALSE(ValidateXmlFile(malformed, schema, unreadable));
    EXPECT_EQ(unreadable.code, 5);
    EXPECT_EQ(foreign.calls, 0);

    // The other library's errors still reach its own handler, and leave our record alone.
    last = XmlGlobals::Instance().GetLastError();
    xmlDocPtr doc = xmlReadMemory("<x>", 3, "", nullptr, 0);
    EXPECT_EQ(doc, nullptr);
    EXPECT_GT(foreign.calls, 0);
    EXPECT_EQ(XmlGlobals::Instance().GetLastError().message, last.message);

    // libxml2 stays usable for everybody after all of this.
    doc = xmlReadMemory("<x/>", 4, "", nullptr, 0);
    EXPECT_NE(doc, nullptr);
    xmlFreeDoc(doc);
}

TEST(XmlGlobals, ReadersAndValidationsOnSeveralThreads)
{
    TempTree dir;
    const std::string shared = dir.File("shared.xsd", kIntSchema);
    const std::string good = dir.File("good.xml", "<a>5</a>");
    const std::string bad = dir.File("bad.xml", "<a>five</a>");
    std::atomic<int> wrong{0};

    auto work = [&](int id)
    {
        // Each thread also brings a schema of its own, so that the cache grows while in use.
        const std::string own = dir.File("own" + std::to_string(id) + ".xsd", kIntSchema);
        for (int i = 0; i < 40; ++i)
        {
            if (ReadAll("<r><a>" + std::to_string(i) + "</a><b/></r>") != 6)
                ++wrong;
            ReadAll("<r><a>" + std::to_string(i) + "</b></r>");
            ValidationErrorInfo ok;
            ValidationErrorInfo fails;
            if (!ValidateXmlFile(good, i % 2 ? shared : own, ok) || ok.code != 0)
                ++wrong;
            if (ValidateXmlFile(bad, i % 2 ? own : shared, fails) || fails.code != 7 ||
                fails.message.find("five") == std::string::npos)
                ++wrong;
        }
    };
    std::vector<std::thread> threads;
    for (int id = 0; id < 4; ++id)
        threads.emplace_back(work, id);
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
