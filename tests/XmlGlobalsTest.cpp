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

#include <fcntl.h>
#if defined(_WIN32)
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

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
    EXPECT_NE(info.message.find(CString("seven")), std::string::npos) << info.message;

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

// Collects everything written to file descriptor 2 (standard error) while alive, whoever writes
// it: stdio, iostreams or a plain write.
class StderrCapture
{
public:
    StderrCapture()
    {
        std::fflush(stderr);
        const std::string name = m_dir("stderr.txt");
#if defined(_WIN32)
        m_fd = _wopen(TempTree::FsPath(name).wstring().c_str(), _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY,
                      _S_IREAD | _S_IWRITE);
        if (m_fd >= 0)
        {
            m_saved = _dup(2);
            _dup2(m_fd, 2);
        }
#else
        m_fd = open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        if (m_fd >= 0)
        {
            m_saved = dup(2);
            dup2(m_fd, 2);
        }
#endif
    }
    ~StderrCapture()
    {
        Stop();
    }

    // Puts standard error back and returns what was written to it.
    std::string Stop()
    {
        if (m_saved >= 0)
        {
            std::fflush(stderr);
            char buffer[4096];
#if defined(_WIN32)
            _dup2(m_saved, 2);
            _close(m_saved);
            _lseek(m_fd, 0, SEEK_SET);
            int got;
            while ((got = _read(m_fd, buffer, sizeof buffer)) > 0)
                m_text.append(buffer, static_cast<size_t>(got));
#else
            dup2(m_saved, 2);
            close(m_saved);
            lseek(m_fd, 0, SEEK_SET);
            ssize_t got;
            while ((got = read(m_fd, buffer, sizeof buffer)) > 0)
                m_text.append(buffer, static_cast<size_t>(got));
#endif
            m_saved = -1;
        }
        if (m_fd >= 0)
        {
#if defined(_WIN32)
            _close(m_fd);
#else
            close(m_fd);
#endif
            m_fd = -1;
        }
        return m_text;
    }

private:
    TempTree m_dir;
    int m_fd = -1;
    int m_saved = -1;
    std::string m_text;
};

// Documents whose declared encoding does not match their bytes. libxml2 reports these through its
// generic error channel ("encoding error : input conversion failed", "I/O error : encoder error"),
// which prints on standard error unless someone catches it.
const char* const kBrokenEncodings[] = {
    "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a>\x81\xff\x81\xff</a>",
    "<?xml version=\"1.0\" encoding=\"EUC-JP\"?><a>\x8e\x20\xff\xff</a>",
    "<?xml version=\"1.0\" encoding=\"ISO-2022-JP\"?><a>\x1b$B\xff\xff</a>",
    "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>text</a>",
    "<?xml version=\"1.0\" encoding=\"no-such-encoding\"?><a>x</a>",
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xc3\x28\xff</a>",
    "<?xml version=\"1.0\" encoding=\"GB18030\"?><a>\x81\x30\xff</a>",
};

TEST(XmlGlobals, BrokenEncodingsPrintNothing)
{
    TempTree dir;
    const std::string schema = dir.File("s.xsd", kIntSchema);
    const std::string brokenSchema = dir.File("broken-encoding.xsd", kBrokenEncodings[0]);
    std::vector<std::string> files;
    for (size_t i = 0; i < sizeof kBrokenEncodings / sizeof kBrokenEncodings[0]; ++i)
        files.push_back(dir.File("doc" + std::to_string(i) + ".xml", kBrokenEncodings[i]));

    const xmlGenericErrorFunc genericBefore = xmlGenericError;
    const xmlStructuredErrorFunc structuredBefore = xmlStructuredError;

    StderrCapture capture;
    // A thread other than the first has libxml2 handlers of its own, which start as the printing
    // defaults.
    std::thread other(
        []
        {
            for (const char* text : kBrokenEncodings)
                ReadAll(text);
        });
    other.join();
    size_t failedDocuments = 0;
    for (size_t i = 0; i < files.size(); ++i)
    {
        ReadAll(kBrokenEncodings[i]);
        XmlTextReaderLite fromFile(files[i].c_str(), XmlTextReaderLite::File);
        while (fromFile.Read())
        {
        }
        ValidationErrorInfo info;
        if (!ValidateXmlFile(files[i], schema, info))
            ++failedDocuments;
    }
    ValidationErrorInfo schemaInfo;
    const bool schemaValidated = ValidateXmlFile(files[0], brokenSchema, schemaInfo);
    const std::string printed = capture.Stop();

    EXPECT_EQ(printed, "");
    EXPECT_EQ(failedDocuments, files.size());
    EXPECT_FALSE(schemaValidated);
    EXPECT_NE(schemaInfo.code, 0);
    // The thread's own handlers are back in place.
    EXPECT_EQ(xmlGenericError, genericBefore);
    EXPECT_EQ(xmlStructuredError, structuredBefore);

    // The errors went to the library's own record instead.
    ReadAll(kBrokenEncodings[0]);
    const XmlGlobals::ErrorRecord last = XmlGlobals::Instance().GetLastError();
    EXPECT_TRUE(last.set);
    EXPECT_FALSE(last.message.empty());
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
                fails.message.find(CString("five")) == std::string::npos)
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

// Another library's entity loader, which counts what it is asked to load and loads nothing.
std::atomic<int> s_foreignLoads{0};
xmlParserInputPtr ForeignLoader(const char*, const char*, xmlParserCtxtPtr)
{
    ++s_foreignLoads;
    return nullptr;
}

TEST(XmlGlobals, SchemaIncludesLeaveOtherLibrariesTheirEntityLoader)
{
    TempTree dir;
    dir.File("part.xsd", "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:simpleType name=\"t\">"
                         "<xs:restriction base=\"xs:int\"/></xs:simpleType></xs:schema>");
    const std::string good = dir.File("good.xml", "<a>5</a>");
    const xmlExternalEntityLoader before = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(ForeignLoader);
    s_foreignLoads = 0;

    // The other library parses documents with external DTDs on its own thread, each of which asks
    // its loader once, while our schemas with includes are compiled here.
    std::atomic<bool> stop{false};
    std::atomic<int> foreignParses{0};
    std::thread foreign(
        [&]
        {
            const char text[] = "<!DOCTYPE a SYSTEM \"a.dtd\"><a/>";
            while (!stop || foreignParses == 0)
            {
                xmlDocPtr doc = xmlReadMemory(text, sizeof text - 1, "", nullptr,
                                              XML_PARSE_DTDLOAD | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
                xmlFreeDoc(doc);
                ++foreignParses;
            }
        });
    int valid = 0;
    for (int i = 0; i < 20; ++i)
    {
        const std::string schema =
            dir.File("main" + std::to_string(i) + ".xsd",
                     "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:include schemaLocation="
                     "\"part.xsd\"/><xs:element name=\"a\" type=\"t\"/></xs:schema>");
        ValidationErrorInfo info;
        if (ValidateXmlFile(good, schema, info))
            ++valid;
    }
    stop = true;
    foreign.join();

    // Our includes were read by our own loader, the other library's loads all went to its loader,
    // and its loader is the one installed afterwards.
    EXPECT_EQ(valid, 20);
    EXPECT_EQ(s_foreignLoads.load(), foreignParses.load());
    EXPECT_EQ(xmlGetExternalEntityLoader(), &ForeignLoader);
    xmlSetExternalEntityLoader(before);
}

} // namespace
