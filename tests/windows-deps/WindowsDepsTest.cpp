// Uses each cross-built Windows dependency the way the library does, to show that the prefix
// of scripts/build-windows-deps.sh links into a working Windows program: libxml2 with its
// built-in encodings, Boost.Filesystem on wide paths, kissfft's real FFT, RapidJSON, GoogleTest
// and gMock themselves, and the posix thread model of the compilers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <kiss_fftr.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace fs = boost::filesystem;

namespace
{

// --- libxml2 ------------------------------------------------------------------------------

struct DocFree
{
    // Deleter for DocPtr. std::unique_ptr calls it only for a non-null pointer, and xmlFreeDoc
    // releases the whole tree with the document.
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

// Collects libxml2's errors instead of letting them print.
struct XmlErrors
{
    // Error codes in the order libxml2 reported them. An empty vector after a parse means no error
    // reached the handler.
    std::vector<int> codes;
    // Static, so it fits the C callback signature. The registration hands back the object pointer
    // as the first argument.
    static void Handler(void* self, xmlError* error)
    {
        static_cast<XmlErrors*>(self)->codes.push_back(error->code);
    }
    // Registers this object as the structured error handler. Declare it before the parse it should
    // observe, and don't copy or move it while registered, because the handler keeps this address.
    XmlErrors() { xmlSetStructuredErrorFunc(this, &XmlErrors::Handler); }
    // Clears the registration so that a later parse never writes into a destroyed object.
    ~XmlErrors() { xmlSetStructuredErrorFunc(nullptr, nullptr); }
};

// A null encoding lets the BOM or the XML declaration choose the decoding. XML_PARSE_NONET forbids
// fetching anything over the network. On any fatal error the result is an empty pointer, since no
// recovery flag is passed.
DocPtr Parse(const std::string& bytes)
{
    // The length is narrowed to int, as xmlReadMemory takes it.
    return DocPtr(
        xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), "memory.xml", nullptr, XML_PARSE_NONET));
}

std::string Text(xmlNode* node)
{
    // The content joins the text of all descendants and is allocated by libxml2, so it is freed
    // once it has been copied.
    xmlChar* content = xmlNodeGetContent(node);
    // A null result becomes an empty string.
    std::string text = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return text;
}

// Same pattern as Text for one attribute. A missing attribute and an empty value both give "".
std::string Prop(xmlNode* node, const char* name)
{
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    std::string text = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return text;
}

// Lists only element children, so whitespace text, comments and CDATA nodes between elements are
// passed over.
std::vector<std::string> ElementNames(xmlNode* parent)
{
    std::vector<std::string> names;
    for (xmlNode* child = parent->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE)
            names.push_back(reinterpret_cast<const char*>(child->name));
    return names;
}

TEST(Libxml2, ParsesElementsAttributesAndEntities)
{
    // Declared first so the handler is in place before the parse runs.
    XmlErrors errors;
    DocPtr doc = Parse("<?xml version=\"1.0\"?>\n"
                       "<project version=\"2\"><track name=\"a &amp; b\"/><track name=\"&#x20AC;\"/>"
                       "<note><![CDATA[<raw>]]></note></project>");
    ASSERT_TRUE(doc);
    xmlNode* root = xmlDocGetRootElement(doc.get());
    EXPECT_STREQ(reinterpret_cast<const char*>(root->name), "project");
    EXPECT_EQ(Prop(root, "version"), "2");
    // Three elements and no text nodes, because the document has no whitespace between its
    // elements.
    EXPECT_THAT(ElementNames(root), testing::ElementsAre("track", "track", "note"));
    xmlNode* first = xmlFirstElementChild(root);
    // The entity &amp; has been replaced, so the stored value is the plain ampersand.
    EXPECT_EQ(Prop(first, "name"), "a & b");
    // The character reference &#x20AC; arrives as its three UTF-8 bytes, because libxml2 keeps all
    // text in UTF-8.
    EXPECT_EQ(Prop(xmlNextElementSibling(first), "name"), "\xE2\x82\xAC");
    // CDATA content comes back verbatim, not parsed as markup.
    EXPECT_EQ(Text(xmlLastElementChild(root)), "<raw>");
    // A well-formed document must report nothing to the handler.
    EXPECT_TRUE(errors.codes.empty());
}

TEST(Libxml2, ReportsMalformedDocumentsThroughTheHandler)
{
    XmlErrors errors;
    // The close tag </a> meets the open <b>. Without recovery the parse fails as a whole and
    // yields no document.
    EXPECT_FALSE(Parse("<a><b></a>"));
    EXPECT_THAT(errors.codes, testing::Contains(XML_ERR_TAG_NAME_MISMATCH));
}

// The same document in the encodings libxml2 decodes by itself, without iconv.
std::string Utf16(const std::u16string& text, bool bigEndian)
{
    // Prepends the BOM U+FEFF, then writes each UTF-16 code unit as two bytes in the chosen order.
    // For example, 'A' (0x0041) becomes 41 00 little-endian or 00 41 big-endian.
    std::string bytes;
    for (char16_t c : u"\uFEFF" + text)
    {
        // High and low bytes of the code unit; the narrowing to char keeps the bit pattern.
        const char high = static_cast<char>(c >> 8), low = static_cast<char>(c & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

TEST(Libxml2, DecodesItsBuiltInEncodings)
{
    // The UTF-8 form that every case below must decode to.
    const std::string expected = "caf\xC3\xA9 \xE2\x82\xAC"; // "café €" in UTF-8
    // The declaration says UTF-16, and the BOM that Utf16 adds picks the byte order.
    const std::u16string document = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><t>caf\u00E9 \u20AC</t>";
    const struct
    {
        const char* name;
        std::string bytes;
        std::string text;
    } cases[] = {
        {"UTF-16LE with BOM", Utf16(document, false), expected},
        {"UTF-16BE with BOM", Utf16(document, true), expected},
        {"ISO-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><t>caf\xE9</t>", "caf\xC3\xA9"},
        {"ISO-8859-15", "<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?><t>\xA4</t>", "\xE2\x82\xAC"},
        {"UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><t>caf\xC3\xA9 \xE2\x82\xAC</t>", expected},
    };
    // Each case installs its own handler, so errors from one case never count against the next.
    for (const auto& c : cases)
    {
        // Labels any failure inside this iteration with the case name.
        SCOPED_TRACE(c.name);
        XmlErrors errors;
        DocPtr doc = Parse(c.bytes);
        ASSERT_TRUE(doc);
        // ISO-8859-1 byte E9 must become C3 A9, and ISO-8859-15 byte A4 the euro sign E2 82 AC.
        EXPECT_EQ(Text(xmlDocGetRootElement(doc.get())), c.text);
        EXPECT_TRUE(errors.codes.empty());
    }
}

// Without iconv, an encoding outside the built-in ones is refused with an error rather than read
// as something else.
TEST(Libxml2, RefusesEncodingsItCannotDecode)
{
    XmlErrors errors;
    // A declared encoding that libxml2 cannot decode stops the parse entirely: no document comes
    // back.
    EXPECT_FALSE(Parse("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><t>\x83\x65</t>"));
    EXPECT_THAT(errors.codes, testing::Contains(XML_ERR_UNSUPPORTED_ENCODING));
}

TEST(Libxml2, ParsesOnAnotherThread)
{
    // Written only by the worker and read only after join, which orders the two accesses.
    std::string name;
    std::thread worker(
        [&name]
        {
            // Runs the first libxml2 call on a thread other than the test's main thread.
            DocPtr doc = Parse("<worker/>");
            if (doc)
                name = reinterpret_cast<const char*>(xmlDocGetRootElement(doc.get())->name);
        });
    // Must come before the check, so the worker has finished writing name.
    worker.join();
    EXPECT_EQ(name, "worker");
}

// --- Boost.Filesystem ------------------------------------------------------------------------

// A folder with a name outside every ANSI code page, removed at the end.
class WideTree : public testing::Test
{
protected:
    void SetUp() override
    {
        // Error codes keep Boost from throwing, and the ASSERTs report the message instead.
        boost::system::error_code ec;
        const fs::path temp = fs::temp_directory_path(ec);
        ASSERT_FALSE(ec) << ec.message();
        // unique_path replaces each % with a random hexadecimal digit, so parallel runs get
        // distinct folders.
        m_root = temp / fs::unique_path(L"ombase-\u00E9\u6F22\u5B57\u0416-%%%%-%%%%", ec);
        ASSERT_FALSE(ec) << ec.message();
        // create_directory returns false if the path already exists, so a name collision also
        // fails SetUp.
        ASSERT_TRUE(fs::create_directory(m_root, ec)) << ec.message();
    }
    // Removes the whole tree. The error code is ignored so that a failed cleanup cannot throw out
    // of TearDown.
    void TearDown() override
    {
        boost::system::error_code ec;
        fs::remove_all(m_root, ec);
    }
    // The per-test folder, set by SetUp and removed by TearDown.
    fs::path m_root;
};

TEST_F(WideTree, CreatesListsAndRemovesFolders)
{
    // On Windows, Boost paths hold wchar_t, so wide names reach the system as UTF-16 without a
    // code page.
    static_assert(std::is_same<fs::path::value_type, wchar_t>::value, "Windows paths are wide");
    // U+1F3B5 lies outside the Basic Multilingual Plane, so this name needs a surrogate pair in
    // UTF-16.
    const std::vector<std::wstring> names = {L"\u00C5ngstr\u00F6m", L"\u97F3\u697D", L"plain",
                                             L"\U0001F3B5 note"};
    boost::system::error_code ec;
    // Each call makes two levels, the name and its "inner" folder.
    for (const std::wstring& name : names)
        ASSERT_TRUE(fs::create_directories(m_root / name / L"inner", ec)) << ec.message();

    std::vector<std::wstring> listed;
    // increment(ec) reports errors instead of throwing, and the loop stops on the first one.
    for (fs::directory_iterator it(m_root, ec), end; !ec && it != end; it.increment(ec))
    {
        EXPECT_TRUE(fs::is_directory(it->status()));
        listed.push_back(it->path().filename().wstring());
    }
    ASSERT_FALSE(ec) << ec.message();
    // Both lists are sorted, since directory order is not guaranteed.
    std::sort(listed.begin(), listed.end());
    std::vector<std::wstring> expected = names;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);

    // The Windows API sees the same names.
    WIN32_FIND_DATAW found;
    // Without a wildcard, FindFirstFileW finds the named entry itself.
    HANDLE find = FindFirstFileW((m_root / names[1]).c_str(), &found);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::wstring(found.cFileName), names[1]);
    FindClose(find);

    // remove_all counts every entry removed: the folder plus its "inner" gives 2.
    EXPECT_EQ(fs::remove_all(m_root / names[0], ec), 2u) << ec.message();
    EXPECT_FALSE(fs::exists(m_root / names[0], ec));
    EXPECT_TRUE(fs::exists(m_root / names[1] / L"inner", ec));
}

TEST_F(WideTree, FileOperationsReportErrorsByCode)
{
    const fs::path file = m_root / L"\u00FCber.txt";
    // _wfopen takes the wide path, so the name with the non-ASCII character reaches the system
    // intact.
    FILE* out = _wfopen(file.c_str(), L"wb");
    ASSERT_NE(out, nullptr);
    fputs("12345", out);
    fclose(out);

    boost::system::error_code ec;
    EXPECT_EQ(fs::file_size(file, ec), 5u) << ec.message();
    const fs::path renamed = m_root / L"\u00E0 renamed.txt";
    fs::rename(file, renamed, ec);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_TRUE(fs::is_regular_file(renamed, ec));

    // The old name is gone after the rename. The errc comparison matches the Windows error through
    // Boost's generic category.
    fs::file_size(file, ec);
    EXPECT_EQ(ec, boost::system::errc::no_such_file_or_directory) << ec.message();
    // A path below a regular file cannot be created, so create_directory must set ec.
    EXPECT_FALSE(fs::create_directory(renamed / L"below-a-file", ec));
    EXPECT_TRUE(ec);
}

TEST(BoostFilesystem, DecomposesWindowsPaths)
{
    const fs::path p(L"C:\\Projects\\Mix\\take.1.wav");
    EXPECT_EQ(p.root_name().wstring(), L"C:");
    EXPECT_EQ(p.parent_path().wstring(), L"C:\\Projects\\Mix");
    // Only the last dot starts the extension, so the stem keeps "take.1".
    EXPECT_EQ(p.stem().wstring(), L"take.1");
    EXPECT_EQ(p.extension().wstring(), L".wav");
    EXPECT_TRUE(p.is_absolute());
    // A root directory without a drive letter is not absolute on Windows.
    EXPECT_FALSE(fs::path(L"\\Projects").is_absolute());
    // operator/ joins with the preferred separator, a backslash on Windows.
    EXPECT_EQ((fs::path(L"a") / L"b").wstring(), L"a\\b");
}

// --- kissfft ------------------------------------------------------------------------------

static_assert(std::is_same<kiss_fft_scalar, float>::value, "the float build of kissfft");

struct FftrFree
{
    // Deleter for the config, which kiss_fftr_alloc allocates as a single block.
    void operator()(kiss_fftr_cfg cfg) const { kiss_fftr_free(cfg); }
};

// A forward real FFT, unscaled: N real samples give N/2 + 1 complex bins. If kissfft rejects the
// size (it needs an even N), the bins stay value-initialised zeros.
std::vector<kiss_fft_cpx> RealFft(const std::vector<float>& signal)
{
    // Passing null for memory and length makes kissfft allocate the config itself. The 0 selects
    // the forward transform.
    std::unique_ptr<kiss_fftr_state, FftrFree> cfg(
        kiss_fftr_alloc(static_cast<int>(signal.size()), 0, nullptr, nullptr));
    // For 16 samples: 16 / 2 + 1 = 9 bins, DC through Nyquist.
    std::vector<kiss_fft_cpx> bins(signal.size() / 2 + 1);
    if (cfg)
        kiss_fftr(cfg.get(), signal.data(), bins.data());
    return bins;
}

TEST(Kissfft, ImpulseAtTheStartHasAFlatSpectrum)
{
    std::vector<float> signal(16, 0.0f);
    signal[0] = 1.0f;
    const std::vector<kiss_fft_cpx> bins = RealFft(signal);
    // 16 / 2 + 1 = 9 bins.
    ASSERT_EQ(bins.size(), 9u);
    for (size_t k = 0; k < bins.size(); ++k)
    {
        EXPECT_NEAR(bins[k].r, 1.0f, 1e-6f) << "bin " << k;
        EXPECT_NEAR(bins[k].i, 0.0f, 1e-6f) << "bin " << k;
    }
}

TEST(Kissfft, DelayedImpulseTurnsItsPhase)
{
    // An impulse at sample 4 of 16: bin k is exp(-2 pi i k 4 / 16) = (-i)^k.
    std::vector<float> signal(16, 0.0f);
    signal[4] = 1.0f;
    // (-i)^k for k = 0..8 cycles 1, -i, -1, i, and repeats.
    const float expected[9][2] = {{1, 0}, {0, -1}, {-1, 0}, {0, 1}, {1, 0}, {0, -1}, {-1, 0}, {0, 1}, {1, 0}};
    const std::vector<kiss_fft_cpx> bins = RealFft(signal);
    ASSERT_EQ(bins.size(), 9u);
    for (size_t k = 0; k < bins.size(); ++k)
    {
        EXPECT_NEAR(bins[k].r, expected[k][0], 1e-6f) << "bin " << k;
        EXPECT_NEAR(bins[k].i, expected[k][1], 1e-6f) << "bin " << k;
    }
}

TEST(Kissfft, SineLandsInItsBin)
{
    // 3 cycles of a sine over 64 samples: all energy in bin 3, -N/2 on the imaginary axis.
    const double pi = 3.14159265358979323846;
    std::vector<float> signal(64);
    for (size_t n = 0; n < signal.size(); ++n)
        signal[n] = static_cast<float>(std::sin(2.0 * pi * 3.0 * static_cast<double>(n) / 64.0));
    const std::vector<kiss_fft_cpx> bins = RealFft(signal);
    for (size_t k = 0; k < bins.size(); ++k)
    {
        // Magnitude of the bin, used only for the bins that must be near zero.
        const float magnitude = std::hypot(bins[k].r, bins[k].i);
        if (k == 3)
        {
            // sin x = (e^{ix} - e^{-ix}) / 2i, so bin 3 holds N / 2i = -iN/2 = -32i for N = 64.
            EXPECT_NEAR(bins[k].i, -32.0f, 1e-3f);
            EXPECT_NEAR(bins[k].r, 0.0f, 1e-3f);
        }
        else
            EXPECT_LT(magnitude, 1e-3f) << "bin " << k;
    }
}

// --- RapidJSON --------------------------------------------------------------------------------

TEST(RapidJson, ParsesAndWritesDocuments)
{
    rapidjson::Document doc;
    doc.Parse(R"({"name":"Vorle","values":[1,2.5,-3],"nested":{"ok":true,"none":null},)"
              R"("text":"caf\u00e9 \ud83c\udfb5"})");
    ASSERT_FALSE(doc.HasParseError()) << rapidjson::GetParseError_En(doc.GetParseError());
    EXPECT_STREQ(doc["name"].GetString(), "Vorle");
    const auto& values = doc["values"];
    ASSERT_EQ(values.Size(), 3u);
    EXPECT_EQ(values[0].GetInt(), 1);
    // 2.5 is exact in binary, so an exact double comparison is sound.
    EXPECT_DOUBLE_EQ(values[1].GetDouble(), 2.5);
    EXPECT_EQ(values[2].GetInt(), -3);
    EXPECT_TRUE(doc["nested"]["ok"].GetBool());
    EXPECT_TRUE(doc["nested"]["none"].IsNull());
    EXPECT_EQ(std::string(doc["text"].GetString()), "caf\xC3\xA9 \xF0\x9F\x8E\xB5");

    rapidjson::StringBuffer out;
    rapidjson::Writer<rapidjson::StringBuffer> writer(out);
    // Writes only the "nested" object, compactly, with its members in the order parsed.
    doc["nested"].Accept(writer);
    EXPECT_STREQ(out.GetString(), R"({"ok":true,"none":null})");
}

TEST(RapidJson, ReportsWhereParsingFailed)
{
    rapidjson::Document doc;
    doc.Parse(R"({"a":1,"b" 2})");
    ASSERT_TRUE(doc.HasParseError());
    EXPECT_EQ(doc.GetParseError(), rapidjson::kParseErrorObjectMissColon);
    // The offset of the '2' in the input, counted from 0. RapidJSON skips the space after "b" and
    // fails where it expected the colon.
    EXPECT_EQ(doc.GetErrorOffset(), 11u);
}

// --- GoogleTest's mocks and the posix thread model ------------------------------------------

class Progress
{
public:
    virtual ~Progress() = default;
    virtual void SetPosition(int position) = 0;
};

class MockProgress : public Progress
{
public:
    // gMock overrides the pure virtual method and records each call against the expectations.
    MOCK_METHOD(void, SetPosition, (int position), (override));
};

TEST(Runtime, MocksAndThreadsWork)
{
    MockProgress progress;
    // While this object lives, the expectations set after it must be met in the order written.
    testing::InSequence order;
    EXPECT_CALL(progress, SetPosition(1));
    EXPECT_CALL(progress, SetPosition(2));

    // Each increment holds the mutex, so 4 threads times 1000 increments must give exactly 4000.
    std::mutex lock;
    int total = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 1000; ++i)
                {
                    std::lock_guard<std::mutex> hold(lock);
                    ++total;
                }
            });
    // Every thread must be joined before total is read, and before the vector destroys them.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(total, 4000);
    progress.SetPosition(1);
    // Both calls arrive in the expected order. The mock checks at destruction that each
    // expectation was met exactly once.
    progress.SetPosition(2);
}

} // namespace
