// The JSON document helpers against RapidJSON on a 50 MB document: reading into a tree versus
// RapidJSON's own parse, printing the tree versus RapidJSON's writer, the throughput of hashing
// a tree, and the cost of interning a key that already exists from two threads.

#include "BenchRatioReporter.h"
#include "JSONHelpers.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{

// Records of objects, arrays, integers of every width, doubles, booleans, GUID text and strings
// with escapes, about 50 MB in all.
std::string MakeDocument()
{
    std::string s;
    s.reserve(52u << 20);
    s += "{\"format\": \"bench\", \"records\": [\n";
    char buf[512];
    for (int i = 0; s.size() < (50u << 20); ++i)
    {
        if (i)
            s += ",\n";
        std::snprintf(
            buf, sizeof(buf),
            "{\"id\": %d, \"name\": \"Take %d \\\"lead\\\"\\tvox\\u00e9\\n\", \"gain\": %.6f,"
            " \"offset\": %lld, \"big\": %llu, \"enabled\": %s, \"guid\": "
            "\"{%08X-89AB-CDEF-0123-456789ABCDEF}\","
            " \"tags\": [\"a\\/b\", \"caf\\u00e9\", \"%d\"], \"pos\": {\"x\": %d, \"y\": %.3f, \"z\": -%d},"
            " \"path\": \"C:\\\\Users\\\\take%d.wav\"}",
            i, i, i * 0.001 - 3.5, -40000000000ll * (i % 7), 10000000000000000000ull + unsigned(i),
            i % 2 ? "true" : "false", unsigned(i), i % 100, i, i / 3.0, i % 1000, i);
        s += buf;
    }
    s += "\n]}\n";
    return s;
}

struct Fixture
{
    Fixture()
    {
        const char* dir = std::getenv("TMPDIR");
        path = std::string(dir && *dir ? dir : "/tmp") + "/jsonhelpers-bench-" + std::to_string(getpid()) +
               ".json";
        text = MakeDocument();
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        OmError* error = nullptr;
        JSONHelpers::ReadFile(path.c_str(), document, error);
        delete error;
        JSONHelpers::FromRapidJson(document, tree);
        printed = JSONHelpers::ToString(tree).size();
    }
    ~Fixture() { std::remove(path.c_str()); }

    std::string path;
    std::string text;
    rapidjson::Document document;
    OmJson tree;
    size_t printed = 0;
};

Fixture& Data()
{
    static Fixture f;
    return f;
}

std::string ReadWhole(const std::string& path)
{
    std::string out;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return out;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
        out.append(buf, n);
    std::fclose(f);
    return out;
}

void BM_Read_Ours_ReadFileFromRapidJson(benchmark::State& state)
{
    Fixture& f = Data();
    for (auto _ : state)
    {
        rapidjson::Document doc;
        OmError* error = nullptr;
        JSONHelpers::ReadFile(f.path.c_str(), doc, error);
        OmJson tree;
        benchmark::DoNotOptimize(JSONHelpers::FromRapidJson(doc, tree));
        delete error;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.text.size()));
}
BENCHMARK(BM_Read_Ours_ReadFileFromRapidJson)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Read_RapidJson_Parse(benchmark::State& state)
{
    Fixture& f = Data();
    for (auto _ : state)
    {
        const std::string text = ReadWhole(f.path);
        rapidjson::Document doc;
        doc.Parse(text.c_str(), text.size());
        benchmark::DoNotOptimize(doc.HasParseError());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.text.size()));
}
BENCHMARK(BM_Read_RapidJson_Parse)->Unit(benchmark::kMillisecond)->Iterations(3);

// The two halves of the read on their own: the file into a document, and the document into a
// tree (with the tree's release, which is most of the gap: every member, value and string of
// the tree is an allocation of its own).
void BM_Read_Ours_ReadFileOnly(benchmark::State& state)
{
    Fixture& f = Data();
    for (auto _ : state)
    {
        rapidjson::Document doc;
        OmError* error = nullptr;
        benchmark::DoNotOptimize(JSONHelpers::ReadFile(f.path.c_str(), doc, error));
        delete error;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.text.size()));
}
BENCHMARK(BM_Read_Ours_ReadFileOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Read_Ours_FromRapidJsonOnly(benchmark::State& state)
{
    Fixture& f = Data();
    for (auto _ : state)
    {
        OmJson tree;
        benchmark::DoNotOptimize(JSONHelpers::FromRapidJson(f.document, tree));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.text.size()));
}
BENCHMARK(BM_Read_Ours_FromRapidJsonOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

// The floor of any conversion into this tree: the same maps, arrays and members, with every
// scalar left without a payload and each key found in a small cache instead of the interning
// set. Only the containers' own allocations (one per map member, one per container) and their
// release remain.
class StructureOnly
{
public:
    void Build(const rapidjson::Value& value, OmJson& out)
    {
        if (value.IsObject())
        {
            OmJson::Map& map = out.MakeMap();
            for (auto it = value.MemberBegin(); it != value.MemberEnd(); ++it)
                Build(it->value, map[Key(it->name.GetString(), it->name.GetStringLength())]);
        }
        else if (value.IsArray())
        {
            OmJson::Array& array = out.MakeArray();
            array.reserve(value.Size());
            for (auto it = value.Begin(); it != value.End(); ++it)
            {
                array.emplace_back();
                Build(*it, array.back());
            }
        }
    }

private:
    ROString Key(const char* name, size_t length)
    {
        for (const auto& entry : m_keys)
            if (entry.first.size() == length && std::memcmp(entry.first.data(), name, length) == 0)
                return entry.second;
        m_keys.emplace_back(std::string(name, length), ROString(std::string(name, length)));
        return m_keys.back().second;
    }
    std::vector<std::pair<std::string, ROString>> m_keys;
};

void BM_Read_Floor_StructureOnly(benchmark::State& state)
{
    Fixture& f = Data();
    for (auto _ : state)
    {
        OmJson tree;
        StructureOnly().Build(f.document, tree);
        benchmark::DoNotOptimize(tree.GetKind());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.text.size()));
}
BENCHMARK(BM_Read_Floor_StructureOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Print_Ours_ToString(benchmark::State& state)
{
    Fixture& f = Data();
    for (auto _ : state)
        benchmark::DoNotOptimize(JSONHelpers::ToString(f.tree).size());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.printed));
}
BENCHMARK(BM_Print_Ours_ToString)->Unit(benchmark::kMillisecond)->Iterations(3);

// The floor of printing a tree: visiting every node and reading every payload (a string's
// length and first character) without writing anything. The tree's nodes, values and strings
// are separate allocations spread over the heap, so this is mostly waiting for memory.
size_t Walk(const OmJson& json)
{
    size_t sum = size_t(json.GetKind());
    if (const OmJson::Map* map = json.GetMap())
    {
        for (const auto& entry : *map)
            sum += size_t(entry.first.c_str()[0]) + Walk(entry.second);
    }
    else if (const OmJson::Array* array = json.GetArray())
    {
        for (const OmJson& element : *array)
            sum += Walk(element);
    }
    else if (const OmVariant* v = json.GetValue())
    {
        sum += size_t(v->GetType());
        if (v->GetType() == OM::VorleAuthoringAPI::kOmVariantWString && !v->GetWString().empty())
            sum += v->GetWString().size() + size_t(v->GetWString()[0]);
        else if (v->GetType() == OM::VorleAuthoringAPI::kOmVariantGuid)
            sum += v->GetGuid().Data1;
    }
    return sum;
}

void BM_Print_Floor_WalkOnly(benchmark::State& state)
{
    Fixture& f = Data();
    for (auto _ : state)
        benchmark::DoNotOptimize(Walk(f.tree));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.printed));
}
BENCHMARK(BM_Print_Floor_WalkOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Print_RapidJson_Writer(benchmark::State& state)
{
    Fixture& f = Data();
    for (auto _ : state)
    {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        f.document.Accept(writer);
        benchmark::DoNotOptimize(buffer.GetSize());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.printed));
}
BENCHMARK(BM_Print_RapidJson_Writer)->Unit(benchmark::kMillisecond)->Iterations(3);

// MB/s of the printed size of the tree.
void BM_GenerateHash64(benchmark::State& state)
{
    Fixture& f = Data();
    for (auto _ : state)
    {
        OM::FNVHash<OM::Hash64> hash;
        JSONHelpers::GenerateHash(f.tree, hash);
        benchmark::DoNotOptimize(hash.Value());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.printed));
}
BENCHMARK(BM_GenerateHash64)->Unit(benchmark::kMillisecond)->Iterations(3);

// Interning a key that exists already: the lock and one ordered-set lookup, from two threads.
void BM_InternExistingKey(benchmark::State& state)
{
    static const ROString existing("an existing key of moderate length");
    for (auto _ : state)
        benchmark::DoNotOptimize(ROString("an existing key of moderate length").c_str());
    (void)existing;
}
BENCHMARK(BM_InternExistingKey)->Threads(1)->Threads(2)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("BM_Read_Ours_ReadFileFromRapidJson/iterations:3",
                        "BM_Read_RapidJson_Parse/iterations:3", 2.0);
    reporter.PrintRatio("BM_Read_Ours_ReadFileOnly/iterations:3", "BM_Read_RapidJson_Parse/iterations:3",
                        2.0);
    // What the tree's own containers cost before any value is converted, beside the read: the
    // read and this floor together are what no conversion into this tree can go below.
    reporter.PrintRatio("BM_Read_Floor_StructureOnly/iterations:3", "BM_Read_RapidJson_Parse/iterations:3",
                        2.0);
    reporter.PrintRatio("BM_Print_Ours_ToString/iterations:3", "BM_Print_RapidJson_Writer/iterations:3", 1.5);
    reporter.PrintRatio("BM_Print_Floor_WalkOnly/iterations:3", "BM_Print_RapidJson_Writer/iterations:3",
                        1.5);
    std::printf("interned keys: %zu\n", ROStringInternal::strings.Count());
    return 0;
}
