// The JSON tree against two libraries that build the same shape of tree (a node per value,
// objects as maps, strings owned by their nodes): nlohmann::json and JsonCpp. Two generated
// documents: a session-like one (objects, arrays of numbers, strings with escapes and non-ASCII
// text) and one of many small objects whose member names come from a long vocabulary. Timed:
// read + print + release (ours read straight into the tree, and through a RapidJSON document
// with FromRapidJson), and print alone. Memory: the peak resident size of a fresh process
// that reads the document into its tree and keeps it.

#include "BenchRatioReporter.h"
#include "JSONHelpers.h"

#include <benchmark/benchmark.h>

#if defined(OMBASE_HAVE_NLOHMANN_JSON)
#include <nlohmann/json.hpp>
#endif
#if defined(OMBASE_HAVE_JSONCPP)
#include <json/json.h>
#endif

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace
{

// A small deterministic generator, so that every run reads the same documents.
class Random
{
public:
    // Any fixed seed gives the same sequence on every run. The two document builders use seeds 1
    // and 2, so they draw separate streams.
    explicit Random(uint64_t seed) : m_state(seed) {}
    uint32_t Next()
    {
        // One 64-bit linear congruential step. Unsigned arithmetic wraps the state modulo 2^64.
        m_state = m_state * 6364136223846793005ull + 1442695040888963407ull;
        // Returns bits 33 to 63 of the new state, so results lie in 0 to 2^31-1.
        return uint32_t(m_state >> 33);
    }
    // n must be nonzero. For example, Below(2) yields 0 or 1.
    uint32_t Below(uint32_t n) { return Next() % n; }

private:
    uint64_t m_state;
};

// Text with JSON escapes and non-ASCII characters (written raw and as \u escapes).
void AppendText(std::string& s, Random& r, int words)
{
    // Some entries hold raw multi-byte UTF-8 bytes and others hold backslash escapes, so every
    // parser must both copy raw bytes and unescape. Each entry is already valid JSON string
    // content, so it is appended without further escaping.
    static const char* const kWords[] = {
        "take",         "vocal",      "Gr\303\274\303\237e",      "\\\"lead\\\"", "caf\\u00e9",
        "line\\nbreak", "tab\\there", "\xe6\x97\xa5\xe6\x9c\xac", "path\\\\to",   "\xf0\x9f\x8e\xb5",
        "slash\\/",     "mix"};
    for (int i = 0; i < words; ++i)
    {
        // One space between words, none before the first.
        if (i)
            s += ' ';
        s += kWords[r.Below(sizeof(kWords) / sizeof(kWords[0]))];
    }
}

// A session: tracks of clips with arrays of numbers (envelopes, markers), names and notes.
std::string MakeSessionDocument(size_t bytes)
{
    Random r(1);
    std::string s;
    // The loop stops only after a whole track, so the text ends past bytes. The slack in the
    // reservation absorbs part of that overshoot.
    s.reserve(bytes + 4096);
    s += "{\"format\":\"session\",\"version\":3,\"tracks\":[";
    char buf[256];
    // The size is checked only between tracks, so the document always holds whole tracks. Its
    // final size is the first track boundary at or past bytes.
    for (int t = 0; s.size() < bytes; ++t)
    {
        // A comma precedes every track but the first, which keeps the array valid.
        if (t)
            s += ',';
        std::snprintf(buf, sizeof(buf), "{\"id\":%d,\"name\":\"", t);
        s += buf;
        AppendText(s, r, 3);
        s += "\",\"muted\":";
        s += r.Below(2) ? "true" : "false";
        s += ",\"clips\":[";
        // Each track has exactly 20 clips.
        for (int c = 0; c < 20; ++c)
        {
            if (c)
                s += ',';
            // Start is below 100,000,000 and length below 1,000,000. Gain is Below(100000)/997, so
            // it lies between 0 and about 100.3. The guid puts two 8-digit hex words around fixed
            // middle groups.
            std::snprintf(
                buf, sizeof(buf),
                "{\"start\":%u,\"length\":%u,\"gain\":%.6g,\"guid\":\"{%08X-89AB-CDEF-0123-4567%08X}\","
                "\"note\":\"",
                r.Next() % 100000000u, r.Below(1000000), r.Below(100000) / 997.0, r.Next(), r.Next());
            s += buf;
            AppendText(s, r, 4);
            s += "\",\"envelope\":[";
            for (int e = 0; e < 24; ++e)
            {
                // Example: Below(200000) returning 12345 gives (12345-100000)/1000 = -87.655,
                // which %.5g prints as -87.655. Values span -100 to 99.999.
                std::snprintf(buf, sizeof(buf), e ? ",%.5g" : "%.5g",
                              (int(r.Below(200000)) - 100000) / 1000.0);
                s += buf;
            }
            s += "],\"markers\":[";
            for (int m = 0; m < 8; ++m)
            {
                // Markers are full 31-bit values from Next, printed unsigned.
                std::snprintf(buf, sizeof(buf), m ? ",%u" : "%u", r.Next());
                s += buf;
            }
            s += "]}";
        }
        // Closes this track's clip array and the track object.
        s += "]}";
    }
    // Closes the tracks array and the root object.
    s += "]}";
    return s;
}

// Many small objects whose member names come from a vocabulary of a few thousand long names.
std::string MakeVocabularyDocument(size_t bytes)
{
    Random r(2);
    std::vector<std::string> names;
    for (int i = 0; i < 4000; ++i)
    {
        std::string name = "com.example.parameter.";
        static const char* const kParts[] = {"gain",   "pan",       "send",    "threshold", "release",
                                             "attack", "frequency", "quality", "mix",       "width"};
        // Example: i = 13 gives "com.example.parameter.threshold.13". The trailing number keeps
        // all 4000 names distinct even though the parts repeat every 10.
        name += kParts[i % 10];
        name += '.';
        name += std::to_string(i);
        names.push_back(name);
    }
    std::string s;
    s.reserve(bytes + 4096);
    s += "[";
    char buf[64];
    // As with tracks, the size is checked only between objects, so the array ends on a whole
    // object.
    for (int o = 0; s.size() < bytes; ++o)
    {
        s += o ? ",{" : "{";
        // Each object gets 2 to 6 members. Names are drawn independently, so one object can repeat
        // a member name, and each library then handles the duplicate key its own way.
        const int members = 2 + int(r.Below(5));
        for (int m = 0; m < members; ++m)
        {
            if (m)
                s += ',';
            s += '"';
            s += names[r.Below(uint32_t(names.size()))];
            s += "\":";
            // Four equally likely value kinds: an integer from -10000 to 9999, a number
            // Below(100000)/77 printed with %.4g (0 to about 1298.7), a boolean, or a string from
            // "v0" to "v999".
            switch (r.Below(4))
            {
            case 0:
                std::snprintf(buf, sizeof(buf), "%d", int(r.Below(20000)) - 10000);
                break;
            case 1:
                std::snprintf(buf, sizeof(buf), "%.4g", r.Below(100000) / 77.0);
                break;
            case 2:
                std::snprintf(buf, sizeof(buf), "%s", r.Below(2) ? "true" : "false");
                break;
            default:
                std::snprintf(buf, sizeof(buf), "\"v%u\"", r.Below(1000));
                break;
            }
            s += buf;
        }
        s += '}';
    }
    s += "]";
    return s;
}

// A written document. label points to a string literal and appears in benchmark names. size is the
// byte count, used for throughput and the memory report.
struct Document
{
    const char* label;
    std::string path;
    size_t size = 0;
};

// Filled by WriteDocuments. A document's position (session 0, vocabulary 1) is the doc argument
// bound to each benchmark, so it must be filled before RegisterBenchmarks runs.
std::vector<Document>& Documents()
{
    static std::vector<Document> documents;
    return documents;
}

void WriteDocuments()
{
    const char* dir = std::getenv("TMPDIR");
    // The process id in the name keeps concurrent runs from overwriting each other's files. An
    // unset or empty TMPDIR falls back to /tmp.
    const std::string base =
        std::string(dir && *dir ? dir : "/tmp") + "/json-peers-bench-" + std::to_string(getpid());
    auto write = [&](const char* label, std::string text)
    {
        Document d;
        d.label = label;
        // For example, "/tmp/json-peers-bench-4242-session.json".
        d.path = base + "-" + label + ".json";
        d.size = text.size();
        std::FILE* f = std::fopen(d.path.c_str(), "wb");
        if (f == nullptr)
        {
            std::perror(d.path.c_str());
            // No benchmark can run without its file, so a failure to create one stops the program.
            std::exit(1);
        }
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        Documents().push_back(d);
    };
    // 32u << 20 is 32 MiB and 20u << 20 is 20 MiB. Each is a minimum, since generation stops at
    // the next boundary.
    write("session", MakeSessionDocument(32u << 20));
    write("vocabulary", MakeVocabularyDocument(20u << 20));
}

// ---------------------------------------------------------------------------------------------
// The three libraries, each reading a file into its tree.

// Straight from the file into the tree.
bool ReadOurs(const std::string& path, OmJson& tree)
{
    // Only the success flag is used. Deleting a null pointer does nothing, so the delete works
    // whether or not the read produced an error object.
    OmError* error = nullptr;
    const bool ok = JSONHelpers::ReadFileIntoTree(path.c_str(), tree, error);
    delete error;
    return ok;
}

// Through a RapidJSON document, released once the tree is made.
bool ReadOursViaDocument(const std::string& path, OmJson& tree)
{
    // The document lives until return, so peak memory on this path includes the document and the
    // tree at the same time.
    rapidjson::Document document;
    OmError* error = nullptr;
    if (!JSONHelpers::ReadFile(path.c_str(), document, error))
    {
        delete error;
        return false;
    }
    return JSONHelpers::FromRapidJson(document, tree);
}

#if defined(OMBASE_HAVE_NLOHMANN_JSON)
nlohmann::json ReadNlohmann(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    // A file that cannot be opened yields a null json, which MemoryChild counts as a failure.
    if (f == nullptr)
        return nlohmann::json();
    nlohmann::json json = nlohmann::json::parse(f);
    std::fclose(f);
    return json;
}
#endif

#if defined(OMBASE_HAVE_JSONCPP)
bool ReadJsonCpp(const std::string& path, Json::Value& root)
{
    std::ifstream in(path, std::ios::binary);
    Json::CharReaderBuilder builder;
    std::string errors;
    // Parse messages are collected in errors and discarded; only the success flag is returned.
    return Json::parseFromStream(builder, in, &root, &errors);
}

std::string WriteJsonCpp(const Json::Value& root)
{
    Json::StreamWriterBuilder builder;
    // An empty indentation string makes JsonCpp write compact single-line output.
    builder["indentation"] = "";
    return Json::writeString(builder, root);
}
#endif

// ---------------------------------------------------------------------------------------------
// Timed: read + print + release, and print alone.

void ReadPrintOurs(benchmark::State& state, size_t doc)
{
    const Document& d = Documents()[doc];
    for (auto _ : state)
    {
        // The tree is built inside the loop, so its destruction at the end of each iteration is
        // timed too. That is the "release" in the benchmark name.
        OmJson tree;
        ReadOurs(d.path, tree);
        // Only the length is consumed. DoNotOptimize keeps the printed string from being
        // discarded.
        benchmark::DoNotOptimize(JSONHelpers::ToString(tree).size());
    }
    // Throughput counts the input file size per iteration in every benchmark, print-only ones
    // included, so MB/s figures compare across libraries on the same document.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.size));
}

void ReadPrintOursViaDocument(benchmark::State& state, size_t doc)
{
    const Document& d = Documents()[doc];
    for (auto _ : state)
    {
        OmJson tree;
        ReadOursViaDocument(d.path, tree);
        benchmark::DoNotOptimize(JSONHelpers::ToString(tree).size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.size));
}

void PrintOurs(benchmark::State& state, size_t doc)
{
    const Document& d = Documents()[doc];
    // Read once before the loop, so only printing is timed.
    OmJson tree;
    ReadOurs(d.path, tree);
    for (auto _ : state)
        benchmark::DoNotOptimize(JSONHelpers::ToString(tree).size());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.size));
}

#if defined(OMBASE_HAVE_NLOHMANN_JSON)
void ReadPrintNlohmann(benchmark::State& state, size_t doc)
{
    const Document& d = Documents()[doc];
    for (auto _ : state)
    {
        // The returned json is destroyed at the end of each iteration, so its release is timed as
        // well.
        nlohmann::json json = ReadNlohmann(d.path);
        benchmark::DoNotOptimize(json.dump().size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.size));
}

void PrintNlohmann(benchmark::State& state, size_t doc)
{
    const Document& d = Documents()[doc];
    const nlohmann::json json = ReadNlohmann(d.path);
    for (auto _ : state)
        benchmark::DoNotOptimize(json.dump().size());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.size));
}
#endif

#if defined(OMBASE_HAVE_JSONCPP)
void ReadPrintJsonCpp(benchmark::State& state, size_t doc)
{
    const Document& d = Documents()[doc];
    for (auto _ : state)
    {
        Json::Value root;
        ReadJsonCpp(d.path, root);
        benchmark::DoNotOptimize(WriteJsonCpp(root).size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.size));
}

void PrintJsonCpp(benchmark::State& state, size_t doc)
{
    const Document& d = Documents()[doc];
    Json::Value root;
    ReadJsonCpp(d.path, root);
    for (auto _ : state)
        benchmark::DoNotOptimize(WriteJsonCpp(root).size());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.size));
}
#endif

// Example: Name("Print", "Ours", 1) gives "Print/vocabulary/Ours".
std::string Name(const char* what, const char* library, size_t doc)
{
    return std::string(what) + "/" + Documents()[doc].label + "/" + library;
}

// Each iteration reads tens of MB, so the count is fixed rather than chosen by Google Benchmark.
// This also changes the reported names.
constexpr int kIterations = 3;

std::string Reported(const std::string& name)
{
    // Google Benchmark appends "/iterations:N" to the names of benchmarks with a fixed iteration
    // count. This rebuilds that name so PrintRatio can find the run, e.g.
    // "Print/vocabulary/Ours/iterations:3".
    return name + "/iterations:" + std::to_string(kIterations);
}

void RegisterBenchmarks()
{
    for (size_t doc = 0; doc < Documents().size(); ++doc)
    {
        // The lambda runs only within this iteration and sees its doc. doc goes to
        // RegisterBenchmark as an extra argument, which each call of fn receives.
        auto add = [&](const char* what, const char* library, void (*fn)(benchmark::State&, size_t))
        {
            benchmark::RegisterBenchmark(Name(what, library, doc).c_str(), fn, doc)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(kIterations);
        };
        add("ReadPrintRelease", "Ours", ReadPrintOurs);
        add("ReadPrintRelease", "OursViaDocument", ReadPrintOursViaDocument);
        add("Print", "Ours", PrintOurs);
#if defined(OMBASE_HAVE_NLOHMANN_JSON)
        add("ReadPrintRelease", "nlohmann", ReadPrintNlohmann);
        add("Print", "nlohmann", PrintNlohmann);
#endif
#if defined(OMBASE_HAVE_JSONCPP)
        add("ReadPrintRelease", "JsonCpp", ReadPrintJsonCpp);
        add("Print", "JsonCpp", PrintJsonCpp);
#endif
    }
}

// ---------------------------------------------------------------------------------------------
// Memory: a fresh process (this program started again with --memory-child) reads one document
// into one library's tree and keeps it; its peak resident size comes from wait4.

constexpr const char* kMemoryChildFlag = "--memory-child";

// Runs in the child process: library selects the reader and path the document. Returns 0 only when
// the read succeeded; an unknown library name falls through to 1.
int MemoryChild(const char* library, const char* path)
{
    const std::string p = path;
    bool ok = false;
    if (std::strcmp(library, "Ours") == 0)
    {
        // Only one branch runs in a given child, so at most one of these statics ever holds data.
        static OmJson tree; // kept until the process ends
        ok = ReadOurs(p, tree) && !tree.IsNothing();
    }
    else if (std::strcmp(library, "OursViaDocument") == 0)
    {
        static OmJson tree;
        ok = ReadOursViaDocument(p, tree) && !tree.IsNothing();
    }
#if defined(OMBASE_HAVE_NLOHMANN_JSON)
    else if (std::strcmp(library, "nlohmann") == 0)
    {
        static nlohmann::json json;
        json = ReadNlohmann(p);
        ok = !json.is_null();
    }
#endif
#if defined(OMBASE_HAVE_JSONCPP)
    else if (std::strcmp(library, "JsonCpp") == 0)
    {
        static Json::Value root;
        ok = ReadJsonCpp(p, root);
    }
#endif
    return ok ? 0 : 1;
}

// The peak resident size of the child in kB, or -1.
long MeasureChild(const char* self, const char* library, const std::string& path)
{
    // Fork followed by exec gives the child a fresh address space, so the parent's documents and
    // heap do not count toward the child's peak.
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0)
    {
        // The arguments match what main checks for: argc of 4, the flag, the library, then the
        // path.
        execl(self, self, kMemoryChildFlag, library, path.c_str(), static_cast<char*>(nullptr));
        // If exec fails, the exit code 127 is nonzero, so the parent reports -1.
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    // Any abnormal end or nonzero exit reports -1 instead of a size.
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    // On Linux, ru_maxrss is in kilobytes.
    return usage.ru_maxrss;
}

long Median3(long a, long b, long c)
{
    // Example a=5, b=9, c=7: max(min(5,9), min(9,7)) = max(5,7) = 7. One failed run (-1) is
    // outvoted by two good ones; two failures yield -1.
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

void MeasureMemory(const char* self)
{
    // This order fixes the indexes used below: 0 is Ours, 1 is OursViaDocument, and from 2 come
    // the optional peers, nlohmann first, then JsonCpp.
    std::vector<const char*> libraries = {"Ours", "OursViaDocument"};
#if defined(OMBASE_HAVE_NLOHMANN_JSON)
    libraries.push_back("nlohmann");
#endif
#if defined(OMBASE_HAVE_JSONCPP)
    libraries.push_back("JsonCpp");
#endif
    for (const Document& d : Documents())
    {
        std::vector<long> peaks;
        for (const char* library : libraries)
        {
            // Three separate processes per library and document.
            long runs[3];
            for (long& run : runs)
                run = MeasureChild(self, library, d.path);
            peaks.push_back(Median3(runs[0], runs[1], runs[2]));
            // kB divided by 1024 gives MB, and the document size in bytes divided by 1048576 gives
            // MB.
            std::printf("peak memory %s (%.1f MB) %s: %.1f MB (median of 3 processes)\n", d.label,
                        d.size / 1048576.0, library, peaks.back() / 1024.0);
        }
        // Compares the via-document path only with the first peer present. The line is skipped
        // when either peak is not positive, that is, when it failed.
        if (libraries.size() > 2 && peaks[1] > 0 && peaks[2] > 0)
            std::printf("ratio peak memory %s OursViaDocument / %s: %.3f\n", d.label, libraries[2],
                        double(peaks[1]) / double(peaks[2]));
        // Ours is compared with each peer that is present and measured.
        for (size_t i = 2; i < libraries.size(); ++i)
            if (peaks[0] > 0 && peaks[i] > 0)
                std::printf("ratio peak memory %s Ours / %s: %.3f (target <= 1.00 against nlohmann)\n",
                            d.label, libraries[i], double(peaks[0]) / double(peaks[i]));
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Checked before anything else, so a child only reads its document and never writes files or
    // runs benchmarks.
    if (argc == 4 && std::strcmp(argv[1], kMemoryChildFlag) == 0)
        return MemoryChild(argv[2], argv[3]);
#if !defined(OMBASE_HAVE_NLOHMANN_JSON)
    std::printf("nlohmann::json is not installed (nlohmann-json3-dev): its columns are skipped\n");
#endif
#if !defined(OMBASE_HAVE_JSONCPP)
    std::printf("JsonCpp is not installed (libjsoncpp-dev): its columns are skipped\n");
#endif
    // Documents come first because both registration and the memory pass iterate over them.
    WriteDocuments();
    RegisterBenchmarks();
    InitializeInterleaved(argc, argv);
    // On Linux, /proc/self/exe names this program's binary, so each child runs the same build.
    MeasureMemory("/proc/self/exe");
    RatioReporter reporter;
    // Results pass through the reporter so that the PrintRatio calls below can compare runs by
    // name.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (size_t doc = 0; doc < Documents().size(); ++doc)
    {
        reporter.PrintRatio(Reported(Name("ReadPrintRelease", "OursViaDocument", doc)),
                            Reported(Name("ReadPrintRelease", "nlohmann", doc)), 1.0);
        for (const char* peer : {"nlohmann", "JsonCpp"})
        {
            // The bar is nlohmann's; JsonCpp is shown beside it.
            const double target = 1.0;
            reporter.PrintRatio(Reported(Name("ReadPrintRelease", "Ours", doc)),
                                Reported(Name("ReadPrintRelease", peer, doc)), target);
            reporter.PrintRatio(Reported(Name("Print", "Ours", doc)), Reported(Name("Print", peer, doc)),
                                target);
        }
    }
    // The files are removed only here, so they remain if the program exits earlier.
    for (const Document& d : Documents())
        std::remove(d.path.c_str());
    return 0;
}
