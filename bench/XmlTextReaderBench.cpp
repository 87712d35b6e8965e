// Walks a 100 MB document with XmlTextReaderLite and with a plain libxml2 text-reader loop, and
// prints how much slower the library's reader is. The ratio compares the best CPU times of the
// walking thread over several rounds in which the two walks alternate, which a busy machine
// disturbs far less than wall-clock time of walks run one after the other.

#include "XmlTextReaderLite.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/xmlreader.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <string>

namespace
{

// 100 MiB. The generator stops after the first track block that reaches it, so the text ends
// slightly longer.
constexpr size_t kDocumentBytes = 100u * 1024u * 1024u;

std::string g_path;
std::string g_text;
// Keyed by the strings WalkName builds; each key keeps the fastest time recorded by Record.
std::map<std::string, double> g_best; // seconds per walk

const std::string& DocumentText()
{
    if (g_text.empty())
    {
        // The 4096 bytes of slack cover the last track block and the closing tag past the target,
        // so the string does not grow again near the end.
        g_text.reserve(kDocumentBytes + 4096);
        g_text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- benchmark document -->\n<project "
                 "version=\"3\">\n";
        // Each block holds elements, attributes, an entity reference, a comment and a CDATA
        // section, so every walk meets all these node kinds.
        for (size_t i = 0; g_text.size() < kDocumentBytes; ++i)
        {
            const std::string n = std::to_string(i);
            g_text += "  <track id=\"" + n + "\" name=\"Track " + n + "\" gain=\"-3.5\">\n";
            g_text += "    <clip start=\"" + n + "00\" length=\"4800\" file=\"audio/take_" + n + ".wav\"/>\n";
            g_text += "    <note>Take &amp; comment number " + n + "</note>\n";
            g_text += "    <!-- clip " + n + " -->\n";
            g_text += "    <data><![CDATA[payload " + n + "]]></data>\n";
            g_text += "  </track>\n";
        }
        g_text += "</project>\n";
    }
    return g_text;
}

const std::string& DocumentPath()
{
    if (g_path.empty())
    {
        // mkstemp fills in the XXXXXX in place and creates the file. The descriptor is closed, and
        // the file is written again by name through ofstream. If mkstemp fails, g_path stays empty
        // and the next call tries again.
        char pattern[] = "/tmp/XmlTextReaderBench.XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd >= 0)
        {
            close(fd);
            std::ofstream(pattern, std::ios::binary) << DocumentText();
            g_path = pattern;
        }
    }
    return g_path;
}

double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void Record(const std::string& name, double seconds)
{
    // Only the minimum per name is kept, so a walk slowed by other load does not raise the
    // recorded time.
    auto found = g_best.find(name);
    if (found == g_best.end() || seconds < found->second)
        g_best[name] = seconds;
}

// What a walk looks at on every node.
enum class Touch
{
    Type,         // the node type
    NameAndValue, // the node type, the local name and the value
};

size_t RawWalk(xmlTextReaderPtr reader, Touch touch)
{
    size_t sum = 0;
    while (xmlTextReaderRead(reader) == 1)
    {
        const int type = xmlTextReaderNodeType(reader);
        // Significant whitespace nodes are skipped before counting, so they add nothing to the
        // sum.
        if (type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE)
            continue;
        // The sum depends on every node read, and Walk returns it, so the result of each walk is
        // used.
        sum += static_cast<size_t>(type);
        if (touch == Touch::NameAndValue)
        {
            const xmlChar* name = xmlTextReaderConstLocalName(reader);
            const xmlChar* value = xmlTextReaderConstValue(reader);
            // The name or value may be null, for example the value of an element; null counts as
            // 0.
            sum += name ? std::strlen(reinterpret_cast<const char*>(name)) : 0;
            sum += value ? std::strlen(reinterpret_cast<const char*>(value)) : 0;
        }
    }
    return sum;
}

size_t LiteWalk(XmlTextReaderLite& reader, Touch touch)
{
    size_t sum = 0;
    while (reader.Read())
    {
        sum += static_cast<size_t>(reader.GetNodeType());
        if (touch == Touch::NameAndValue)
            sum += reader.GetName().size() + reader.GetValue().size();
    }
    return sum;
}

std::string WalkName(bool lite, bool file, Touch touch)
{
    // For example, lite with file and Touch::NameAndValue gives "lite/file/name+value", the key
    // PrintRatio builds from "lite" and its suffix.
    return std::string(lite ? "lite" : "raw") + (file ? "/file" : "/memory") +
           (touch == Touch::Type ? "/type" : "/name+value");
}

// One walk over the whole document; records its CPU time.
size_t Walk(bool lite, bool file, Touch touch)
{
    const std::string& text = DocumentText();
    const std::string& path = DocumentPath();
    size_t sum = 0;
    // The timed span includes creating the reader and, on both sides, releasing it, since Record
    // runs after the lite reader's scope ends and after xmlFreeTextReader.
    const double start = ThreadSeconds();
    if (lite)
    {
        // The memory reader copies the text, as it must to outlive the caller's string; that
        // copy is part of what is measured.
        XmlTextReaderLite reader(file ? path.c_str() : text.c_str(),
                                 file ? XmlTextReaderLite::File : XmlTextReaderLite::Memory);
        sum += LiteWalk(reader, touch);
    }
    else
    {
        // XML_PARSE_NONET forbids network access while parsing. The memory reader takes the length
        // as int, which 100 MiB fits.
        xmlTextReaderPtr reader = file ? xmlReaderForFile(path.c_str(), nullptr, XML_PARSE_NONET)
                                       : xmlReaderForMemory(text.data(), static_cast<int>(text.size()), "",
                                                            nullptr, XML_PARSE_NONET);
        sum += RawWalk(reader, touch);
        xmlFreeTextReader(reader);
    }
    Record(WalkName(lite, file, touch), ThreadSeconds() - start);
    return sum;
}

template <bool kLite, bool kFile, Touch kTouch>
void BM_Walk(benchmark::State& state)
{
    // Building the text and writing the file here keeps that work out of the single timed
    // iteration.
    DocumentPath();
    for (auto _ : state)
        benchmark::DoNotOptimize(Walk(kLite, kFile, kTouch));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(DocumentText().size()));
}

// Eight registrations cover every combination of reader, source and touch, each run once over the
// whole document.
BENCHMARK_TEMPLATE(BM_Walk, false, true, Touch::Type)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->MeasureProcessCPUTime();
BENCHMARK_TEMPLATE(BM_Walk, true, true, Touch::Type)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->MeasureProcessCPUTime();
BENCHMARK_TEMPLATE(BM_Walk, false, true, Touch::NameAndValue)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->MeasureProcessCPUTime();
BENCHMARK_TEMPLATE(BM_Walk, true, true, Touch::NameAndValue)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->MeasureProcessCPUTime();
BENCHMARK_TEMPLATE(BM_Walk, false, false, Touch::Type)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->MeasureProcessCPUTime();
BENCHMARK_TEMPLATE(BM_Walk, true, false, Touch::Type)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->MeasureProcessCPUTime();
BENCHMARK_TEMPLATE(BM_Walk, false, false, Touch::NameAndValue)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->MeasureProcessCPUTime();
BENCHMARK_TEMPLATE(BM_Walk, true, false, Touch::NameAndValue)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->MeasureProcessCPUTime();

void PrintRatio(const char* what, const std::string& suffix)
{
    const auto lite = g_best.find("lite" + suffix);
    const auto raw = g_best.find("raw" + suffix);
    // No line is printed when either side never ran or the raw time is not positive, which avoids
    // a division by zero.
    if (lite == g_best.end() || raw == g_best.end() || raw->second <= 0)
        return;
    std::printf(
        "ratio XmlTextReaderLite / xmlTextReaderRead loop, %-28s %.3f  (%.1f ms vs %.1f ms, target <= 1.2)\n",
        what, lite->second / raw->second, lite->second * 1e3, raw->second * 1e3);
}

} // namespace

int main(int argc, char** argv)
{
    // Runs before any reader is created, including the readers inside the benchmarks.
    xmlInitParser();
    benchmark::Initialize(&argc, argv);
    // Unknown command-line flags end the program with status 1 before anything is timed.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Alternating rounds for the ratios.
    g_best.clear();
    // The benchmark times were cleared above, so the ratios come only from these rounds: 5 rounds
    // × 2 sources × 2 touches, raw then lite, 40 walks in all.
    constexpr int kRounds = 5;
    for (int round = 0; round < kRounds; ++round)
    {
        for (bool file : {true, false})
        {
            for (Touch touch : {Touch::Type, Touch::NameAndValue})
            {
                Walk(false, file, touch);
                Walk(true, file, touch);
            }
        }
    }
    // How much of the memory walk is the reader's private copy of the text.
    double copySeconds = 1e9;
    // A memory reader is built and destroyed without reading, which times its set-up and copy. The
    // best of five is kept, and the start value 1e9 makes the first round always replace it.
    for (int round = 0; round < kRounds; ++round)
    {
        const double start = ThreadSeconds();
        {
            XmlTextReaderLite reader(DocumentText().c_str(), XmlTextReaderLite::Memory);
            // IsEOF is read so that the reader counts as used.
            benchmark::DoNotOptimize(reader.IsEOF());
        }
        copySeconds = std::min(copySeconds, ThreadSeconds() - start);
    }
    std::printf("document: %.1f MB; memory reader set-up with its copy of the text: %.1f ms\n",
                static_cast<double>(DocumentText().size()) / (1024.0 * 1024.0), copySeconds * 1e3);
    PrintRatio("file, node types:", "/file/type");
    PrintRatio("file, names and values:", "/file/name+value");
    PrintRatio("memory, node types:", "/memory/type");
    PrintRatio("memory, names and values:", "/memory/name+value");
    // The temporary file is removed only if it was created.
    if (!g_path.empty())
        std::remove(g_path.c_str());
    return 0;
}
