// OmBase64 against OpenSSL's EVP_EncodeBlock and EVP_DecodeBlock on 16 MiB of random bytes.
// Prints our time over theirs for each direction.

#include "BenchRatioReporter.h"
#include "OmBase64.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <utility>
#include <random>
#include <string>
#include <vector>

#ifdef OMBASE_HAVE_OPENSSL
#include <openssl/evp.h>
#endif

namespace
{

// 16 MiB, i.e. 16,777,216 input bytes.
constexpr size_t kBytes = 16u << 20;

const std::vector<unsigned char>& Data()
{
    // The fixed seed gives the same bytes on every run. Each draw is cut to its low 8 bits.
    static std::vector<unsigned char> data = []
    {
        std::vector<unsigned char> d(kBytes);
        std::mt19937 rng(42);
        for (auto& b : d)
            b = static_cast<unsigned char>(rng());
        return d;
    }();
    return data;
}

// Built with our encoder and used as the input for both decoders, so both decode identical text.
const std::vector<char>& Text()
{
    static std::vector<char> text = []
    {
        std::vector<char> t;
        OmBase64::Encode(Data().data(), Data().size(), t);
        return t;
    }();
    return text;
}

void BM_Base64Encode_Ours(benchmark::State& state)
{
    // Declared outside the loop, so the same vector is reused across iterations.
    std::vector<char> out;
    for (auto _ : state)
    {
        OmBase64::Encode(Data().data(), Data().size(), out);
        benchmark::DoNotOptimize(out.data());
    }
    // Both directions count the raw byte size, so encode and decode MB/s refer to the same 16 MiB.
    state.SetBytesProcessed(std::int64_t(kBytes) * state.iterations());
}

void BM_Base64Decode_Ours(benchmark::State& state)
{
    std::vector<unsigned char> out;
    for (auto _ : state)
    {
        OmBase64::Decode(Text().data(), Text().size(), out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(std::int64_t(kBytes) * state.iterations());
}

BENCHMARK(BM_Base64Encode_Ours)->Unit(benchmark::kMillisecond)->MinTime(1.0);
#ifdef OMBASE_HAVE_OPENSSL
void BM_Base64Encode_OpenSSL(benchmark::State& state)
{
    // EVP_EncodeBlock writes a terminating NUL after the text, hence the one extra byte beyond the
    // encoded length.
    std::vector<unsigned char> out(Text().size() + 1);
    for (auto _ : state)
    {
        int n = EVP_EncodeBlock(out.data(), Data().data(), int(Data().size()));
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(std::int64_t(kBytes) * state.iterations());
}

void BM_Base64Decode_OpenSSL(benchmark::State& state)
{
    // EVP_DecodeBlock writes 3 bytes per 4 characters, padding included. If the text is padded,
    // 22,369,624 characters give 16,777,218 bytes, within the 3 spare.
    std::vector<unsigned char> out(Data().size() + 3);
    for (auto _ : state)
    {
        int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(Text().data()),
                                int(Text().size()));
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(std::int64_t(kBytes) * state.iterations());
}
BENCHMARK(BM_Base64Encode_OpenSSL)->Unit(benchmark::kMillisecond)->MinTime(1.0);
#endif
BENCHMARK(BM_Base64Decode_Ours)->Unit(benchmark::kMillisecond)->MinTime(1.0);
#ifdef OMBASE_HAVE_OPENSSL
BENCHMARK(BM_Base64Decode_OpenSSL)->Unit(benchmark::kMillisecond)->MinTime(1.0);
#endif

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // MinTime(1.0) makes Google Benchmark append "/min_time:1.000" to the names, so the lookups
    // must include it.
    reporter.PrintRatio("BM_Base64Encode_Ours/min_time:1.000", "BM_Base64Encode_OpenSSL/min_time:1.000", 1.0);
    reporter.PrintRatio("BM_Base64Decode_Ours/min_time:1.000", "BM_Base64Decode_OpenSSL/min_time:1.000", 1.0);
    benchmark::Shutdown();
    return 0;
}
