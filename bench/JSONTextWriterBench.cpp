// JSONTextWriter against RapidJSON's PrettyWriter (one-space indentation), writing the same
// document of about 100 MB to memory. Prints our time over theirs.

#include "BenchRatioReporter.h"
#include "JSONTextWriter.h"

#include <benchmark/benchmark.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <cstdio>
#include <map>
#include <utility>
#include <string>
#include <vector>

namespace
{

using OM::XmlElementType::Array;
using OM::XmlElementType::ArrayOfObjects;
using OM::XmlElementType::Object;

// Decimal 100,000,000 bytes, not MiB. ItemsFor100MB derives the item count from it.
constexpr size_t kTargetBytes = 100u * 1000u * 1000u;

struct Strings
{
    std::vector<CString> ids;
    std::vector<CString> texts;
};

const Strings& TheStrings()
{
    // Built once on first use. ItemsFor100MB calls it before any timed loop, so building the
    // strings is never timed.
    static Strings s = []
    {
        Strings d;
        for (int i = 0; i < 1000; ++i)
        {
            // Ids are multiples of 7919, e.g. i = 3 gives "23757". Each text holds a quote, a tab
            // and a backslash, so every label and tag needs escaping.
            d.ids.push_back(CString(std::to_string(i * 7919)));
            d.texts.push_back(CString("Take " + std::to_string(i) + " of the \"session\"\twith a \\ path"));
        }
        return d;
    }();
    return s;
}

// {"takes": [ {"id": "...", "label": "...", "tags": ["a", "b"], "empty": {}}, ... ]}
void WriteOurs(JSONTextWriter& w, size_t items)
{
    const Strings& s = TheStrings();
    w.WriteStartDocument();
    w.WriteStartElement("takes", Array);
    for (size_t i = 0; i < items; ++i)
    {
        // Items cycle through the 1000 strings.
        size_t k = i % s.ids.size();
        w.WriteStartElement("take", Object);
        w.WriteAttributeString("id", s.ids[k]);
        w.WriteAttributeString("label", s.texts[k]);
        w.WriteStartElement("tags", Array);
        w.WriteStartElement("t", Object);
        w.WriteString(s.ids[k]);
        w.WriteEndElement();
        w.WriteStartElement("t", Object);
        w.WriteString(s.texts[k]);
        w.WriteEndElement();
        w.WriteEndElement();
        w.WriteStartElement("empty", Object);
        w.WriteEndElement();
        w.WriteEndElement();
    }
    w.WriteEndElement();
    w.WriteEndDocument();
}

// Templated on the writer type so the PrettyWriter calls are resolved at compile time. It emits
// the same shape as WriteOurs.
template <typename Writer>
void WriteTheirs(Writer& w, size_t items)
{
    const Strings& s = TheStrings();
    w.StartObject();
    w.Key("takes");
    w.StartArray();
    for (size_t i = 0; i < items; ++i)
    {
        size_t k = i % s.ids.size();
        w.StartObject();
        w.Key("id");
        // The length is passed explicitly, so RapidJSON does not scan for a terminator.
        w.String(s.ids[k].data(), rapidjson::SizeType(s.ids[k].size()));
        w.Key("label");
        w.String(s.texts[k].data(), rapidjson::SizeType(s.texts[k].size()));
        w.Key("tags");
        w.StartArray();
        w.String(s.ids[k].data(), rapidjson::SizeType(s.ids[k].size()));
        w.String(s.texts[k].data(), rapidjson::SizeType(s.texts[k].size()));
        w.EndArray();
        w.Key("empty");
        w.StartObject();
        w.EndObject();
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
}

size_t ItemsFor100MB()
{
    static size_t items = []
    {
        JSONTextWriter w;
        WriteOurs(w, 1000);
        // The per-item size comes from 1000 items with integer division. For example, 160,500
        // bytes give 160 per item and 100,000,000/160 = 625,000 items. RapidJSON gets the same
        // item count, so its output size can differ from ours.
        return kTargetBytes / (w.Buffer().Size() / 1000);
    }();
    return items;
}

void BM_Json_Ours_Memory(benchmark::State& state)
{
    size_t items = ItemsFor100MB();
    size_t bytes = 0;
    for (auto _ : state)
    {
        // The writer is created inside the loop, so buffer allocation and growth are timed.
        JSONTextWriter w;
        WriteOurs(w, items);
        bytes = w.Buffer().Size();
        benchmark::DoNotOptimize(w.Buffer().Data());
    }
    // bytes is this writer's own output size from the last iteration, so throughput reflects what
    // it actually produced.
    state.SetBytesProcessed(std::int64_t(bytes) * state.iterations());
}

void BM_Json_RapidJson_Memory(benchmark::State& state)
{
    size_t items = ItemsFor100MB();
    size_t bytes = 0;
    for (auto _ : state)
    {
        rapidjson::StringBuffer buffer;
        rapidjson::PrettyWriter<rapidjson::StringBuffer> w(buffer);
        // One space of indentation per nesting level.
        w.SetIndent(' ', 1);
        WriteTheirs(w, items);
        bytes = buffer.GetSize();
        benchmark::DoNotOptimize(buffer.GetString());
    }
    state.SetBytesProcessed(std::int64_t(bytes) * state.iterations());
}

BENCHMARK(BM_Json_Ours_Memory)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Json_RapidJson_Memory)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names carry "/iterations:3" because Google Benchmark appends it for fixed iteration
    // counts.
    reporter.PrintRatio("BM_Json_Ours_Memory/iterations:3", "BM_Json_RapidJson_Memory/iterations:3", 1.0);
    benchmark::Shutdown();
    return 0;
}
