// XmlTextWriterLite2 against libxml2's xmlTextWriter, writing the same 100 MB document (tab
// indentation, one element per line) to memory and to a file. Prints our time over theirs.

#include "BenchRatioReporter.h"
#include "XmlTextWriterLite.h"

#include <benchmark/benchmark.h>
#include <libxml/xmlwriter.h>

#include <cstdio>
#include <map>
#include <utility>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

using OM::XmlElementType::Object;

// Decimal 100 MB, used only to size the document through GroupsFor100MB.
constexpr size_t kTargetBytes = 100u * 1000u * 1000u;

// 1000 ids and 1000 texts, read at the same index k for each item.
struct Document
{
    std::vector<CString> ids;
    std::vector<CString> texts;
};

const Document& TheDocument()
{
    static Document doc = []
    {
        Document d;
        for (int i = 0; i < 1000; ++i)
        {
            // The ids are multiples of 7919, for example i = 3 gives 23757.
            d.ids.push_back(CString(std::to_string(i * 7919)));
            d.texts.push_back(
                CString("Take " + std::to_string(i) + " of the session, with \"quotes\" & <brackets>"));
        }
        return d;
    }();
    return doc;
}

// The document: a root, groups of ten items, each item with two attributes and a text child.
template <typename Emit>
void WriteDocument(Emit& e, size_t groups)
{
    const Document& d = TheDocument();
    e.StartDocument();
    e.Start("Session");
    e.Attr("version", d.ids[1]);
    for (size_t g = 0; g < groups; ++g)
    {
        e.Start("Group");
        // Indices wrap modulo 1000, so group 1234 uses ids[234].
        e.Attr("id", d.ids[g % d.ids.size()]);
        for (size_t i = 0; i < 10; ++i)
        {
            // For item 5 of group 150, k = 1505 % 1000 = 505.
            size_t k = (g * 10 + i) % d.ids.size();
            e.Start("Item");
            e.Attr("id", d.ids[k]);
            e.Attr("label", d.texts[k]);
            e.Start("Note");
            e.Text(d.texts[k]);
            e.End();
            e.Start("Empty");
            e.End();
            e.End();
        }
        e.End();
    }
    e.End();
    e.EndDocument();
}

struct OurEmitter
{
    // Holds the writer by reference, so the writer must outlive the emitter.
    XmlTextWriterLite2& w;
    void StartDocument() { w.WriteStartDocument(); }
    void EndDocument() { w.WriteEndDocument(); }
    void Start(const char* name) { w.WriteStartElement(name, Object); }
    void Attr(const char* name, const CString& v) { w.WriteAttributeString(name, v); }
    void Text(const CString& t) { w.WriteString(t); }
    void End() { w.WriteEndElement(); }
};

struct LibxmlEmitter
{
    xmlTextWriterPtr w;
    // Only reinterprets the char pointer as xmlChar; no conversion takes place.
    static const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
    // Declares version 1.0 and encoding utf-8; the null standalone argument writes no standalone
    // attribute.
    void StartDocument() { xmlTextWriterStartDocument(w, "1.0", "utf-8", nullptr); }
    void EndDocument() { xmlTextWriterEndDocument(w); }
    void Start(const char* name) { xmlTextWriterStartElement(w, X(name)); }
    void Attr(const char* name, const CString& v) { xmlTextWriterWriteAttribute(w, X(name), X(v.c_str())); }
    void Text(const CString& t) { xmlTextWriterWriteString(w, X(t.c_str())); }
    void End() { xmlTextWriterEndElement(w); }
};

size_t GroupsFor100MB()
{
    // Computed once: writes 100 groups and divides the size by 100 to get bytes per group, header
    // included and rounded down, then divides the target by that. For example, 150000 bytes give
    // 1500 per group and 66666 groups.
    static size_t groups = []
    {
        XmlTextWriterLite2 w;
        OurEmitter e{w};
        WriteDocument(e, 100);
        size_t per = w.Buffer().Size() / 100;
        return kTargetBytes / per;
    }();
    return groups;
}

std::string TempName(const char* tag)
{
    // The process id in the name keeps concurrent runs from writing the same file.
    return "/tmp/ombase-bench-" + std::to_string(getpid()) + "-" + tag + ".xml";
}

void BM_Xml_Ours_Memory(benchmark::State& state)
{
    size_t groups = GroupsFor100MB();
    size_t bytes = 0;
    for (auto _ : state)
    {
        XmlTextWriterLite2 w;
        OurEmitter e{w};
        WriteDocument(e, groups);
        // The byte count comes from the last iteration; every iteration writes the same document.
        bytes = w.Buffer().Size();
        benchmark::DoNotOptimize(w.Buffer().Data());
    }
    state.SetBytesProcessed(std::int64_t(bytes) * state.iterations());
}

void BM_Xml_Libxml2_Memory(benchmark::State& state)
{
    size_t groups = GroupsFor100MB();
    size_t bytes = 0;
    for (auto _ : state)
    {
        xmlBufferPtr buf = xmlBufferCreate();
        xmlTextWriterPtr w = xmlNewTextWriterMemory(buf, 0);
        // Indentation is turned on with a tab string to produce the tab-indented layout.
        xmlTextWriterSetIndent(w, 1);
        xmlTextWriterSetIndentString(w, reinterpret_cast<const xmlChar*>("\t"));
        LibxmlEmitter e{w};
        WriteDocument(e, groups);
        // The writer is freed before the buffer length is read, and the buffer is freed last.
        xmlFreeTextWriter(w);
        bytes = size_t(xmlBufferLength(buf));
        xmlBufferFree(buf);
    }
    state.SetBytesProcessed(std::int64_t(bytes) * state.iterations());
}

void BM_Xml_Ours_File(benchmark::State& state)
{
    size_t groups = GroupsFor100MB();
    std::string path = TempName("ours");
    for (auto _ : state)
    {
        // Each iteration opens the same path again, so it overwrites the previous output.
        XmlTextWriterLite2 w{vo::Path(path.c_str())};
        OurEmitter e{w};
        WriteDocument(e, groups);
    }
    // The file is removed once after all iterations. The file benchmarks set no byte count.
    std::remove(path.c_str());
}

void BM_Xml_Libxml2_File(benchmark::State& state)
{
    size_t groups = GroupsFor100MB();
    std::string path = TempName("libxml2");
    for (auto _ : state)
    {
        xmlTextWriterPtr w = xmlNewTextWriterFilename(path.c_str(), 0);
        xmlTextWriterSetIndent(w, 1);
        xmlTextWriterSetIndentString(w, reinterpret_cast<const xmlChar*>("\t"));
        LibxmlEmitter e{w};
        WriteDocument(e, groups);
        xmlFreeTextWriter(w);
    }
    std::remove(path.c_str());
}

// Iterations(3) appends "/iterations:3" to each run name, and main must repeat that name exactly.
BENCHMARK(BM_Xml_Ours_Memory)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Xml_Libxml2_Memory)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Xml_Ours_File)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Xml_Libxml2_File)->Unit(benchmark::kMillisecond)->Iterations(3);

// Keeps the real time per iteration of every run, to print the ratios at the end.

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names must match the registered runs; the reporter collected their times during
    // RunSpecifiedBenchmarks above.
    reporter.PrintRatio("BM_Xml_Ours_Memory/iterations:3", "BM_Xml_Libxml2_Memory/iterations:3", 0.5);
    reporter.PrintRatio("BM_Xml_Ours_File/iterations:3", "BM_Xml_Libxml2_File/iterations:3", 0.5);
    benchmark::Shutdown();
    return 0;
}
