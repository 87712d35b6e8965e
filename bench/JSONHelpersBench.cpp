// The JSON document helpers against RapidJSON on a 50 MB document: reading into a tree versus
// RapidJSON's own parse, printing the tree versus RapidJSON's writer, the throughput of hashing
// a tree, and the cost of interning a key that already exists from two threads.

#include "BenchRatioReporter.h"
#include "JSONHelpers.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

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

void BM_Print_Ours_ToString(benchmark::State& state)
{
    Fixture& f = Data();
    for (auto _ : state)
        benchmark::DoNotOptimize(JSONHelpers::ToString(f.tree).size());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.printed));
}
BENCHMARK(BM_Print_Ours_ToString)->Unit(benchmark::kMillisecond)->Iterations(3);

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
    reporter.PrintRatio("BM_Print_Ours_ToString/iterations:3", "BM_Print_RapidJson_Writer/iterations:3", 1.5);
    std::printf("interned keys: %zu\n", ROStringInternal::strings.Count());
    return 0;
}
