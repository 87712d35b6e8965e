// StringHelp conversions against the C library doing the same work: UTF-8 to and from wide text
// against iconv, integer and floating-point parsing against strtoul and strtod.
#include "StringHelp.h"

#include <benchmark/benchmark.h>
#include <iconv.h>

#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
// Mixed text: ASCII words with accented letters, CJK and an emoji, about 64 KiB.
const std::string& Utf8Text()
{
    // Built once on first call and kept for the process. The piece is appended whole until the
    // text reaches at least 65536 bytes, so no multibyte sequence is ever split at the end.
    static const std::string text = []
    {
        const std::string piece =
            "Footsteps_01 caf\xC3\xA9 na\xC3\xAFve \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E "
            "\xF0\x9F\x8E\xB5 stereo 48k ";
        std::string t;
        while (t.size() < 65536)
            t += piece;
        return t;
    }();
    return text;
}

const std::wstring& WideText()
{
    // Made from the UTF-8 text by the converter under test, so both directions work over the same
    // characters.
    static const std::wstring text = StringHelp::UTF8ToWide(Utf8Text());
    return text;
}

const std::vector<CString>& Numbers()
{
    static const std::vector<CString> numbers = []
    {
        std::vector<CString> v;
        // A fixed seed and a linear congruential step produce the same 1000 numbers on every run.
        uint32_t x = 12345;
        for (int i = 0; i < 1000; ++i)
        {
            x = x * 1103515245u + 12345u;
            // Shifting right by i % 24 varies the length. At i = 0 the full 32-bit value may have
            // ten digits; at i = 23 at most 9 bits remain, so the value is at most 511.
            v.push_back(StringHelp::UInt32ToString(x >> (i % 24)));
        }
        return v;
    }();
    return numbers;
}

const std::vector<CString>& Reals()
{
    static const std::vector<CString> reals = []
    {
        std::vector<CString> v;
        double x = 0.37;
        for (int i = 0; i < 1000; ++i)
        {
            // For positive x, x * 3.7 minus its integer part lies in [0, 1), and 0.001 * i stays
            // below 1, so x stays in [0, 2) and the formatted values stay below 2000. For i = 0,
            // 0.37 * 3.7 = 1.369 gives 0.369, and about 369 is formatted.
            x = x * 3.7 - double(int(x * 3.7)) + 0.001 * i;
            v.push_back(StringHelp::DoubleToString(x * 1000.0));
        }
        return v;
    }();
    return reals;
}

class Iconv
{
public:
    Iconv(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Iconv() { iconv_close(m_cd); }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    // The count of written bytes is how far outLeft dropped from out.size(), so at most out.size()
    // bytes are written.
    size_t Convert(const void* in, size_t inBytes, std::vector<char>& out)
    {
        char* inPtr = const_cast<char*>(static_cast<const char*>(in));
        char* outPtr = out.data();
        size_t outLeft = out.size();
        // Calling iconv with null buffers resets the descriptor's shift state, so each conversion
        // starts fresh although the descriptor is reused across calls.
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        iconv(m_cd, &inPtr, &inBytes, &outPtr, &outLeft);
        return out.size() - outLeft;
    }

private:
    iconv_t m_cd;
};

void Utf8ToWideOurs()
{
    benchmark::DoNotOptimize(StringHelp::UTF8ToWide(Utf8Text()));
}

void Utf8ToWideIconv()
{
    // Static, so iconv_open runs once and is not counted in the timed iterations.
    static Iconv cd("WCHAR_T", "UTF-8");
    // Each UTF-8 byte yields at most one wide character, so one wchar_t per input byte leaves room
    // for the whole output.
    std::vector<char> out(Utf8Text().size() * sizeof(wchar_t));
    benchmark::DoNotOptimize(cd.Convert(Utf8Text().data(), Utf8Text().size(), out));
    // Copying into a std::wstring adds an allocation and copy to the iconv side, as a string
    // result costs the other side.
    std::wstring w(reinterpret_cast<const wchar_t*>(out.data()), out.size() / sizeof(wchar_t));
    benchmark::DoNotOptimize(w);
}

void WideToUtf8Ours()
{
    benchmark::DoNotOptimize(StringHelp::WideToUTF8(WideText()));
}

void WideToUtf8Iconv()
{
    static Iconv cd("UTF-8", "WCHAR_T");
    // A wide character encodes to at most four UTF-8 bytes, so four bytes per input character is
    // enough.
    std::vector<char> out(WideText().size() * 4);
    size_t n = cd.Convert(WideText().data(), WideText().size() * sizeof(wchar_t), out);
    std::string s(out.data(), n);
    benchmark::DoNotOptimize(s);
}

void ParseUIntOurs()
{
    for (const CString& s : Numbers())
    {
        uint32_t v;
        benchmark::DoNotOptimize(StringHelp::StringToUInt32(s, v));
        benchmark::DoNotOptimize(v);
    }
}

void ParseUIntStrtoul()
{
    for (const CString& s : Numbers())
    {
        char* end;
        benchmark::DoNotOptimize(std::strtoul(s.c_str(), &end, 10));
        benchmark::DoNotOptimize(end);
    }
}

void ParseDoubleOurs()
{
    for (const CString& s : Reals())
    {
        double v;
        benchmark::DoNotOptimize(StringHelp::StringToDouble(s, v));
        benchmark::DoNotOptimize(v);
    }
}

void ParseDoubleStrtod()
{
    for (const CString& s : Reals())
    {
        char* end;
        benchmark::DoNotOptimize(std::strtod(s.c_str(), &end));
        benchmark::DoNotOptimize(end);
    }
}

void BM_UTF8ToWide(benchmark::State& state)
{
    for (auto _ : state)
        Utf8ToWideOurs();
    // Throughput is counted in UTF-8 input bytes per iteration.
    state.SetBytesProcessed(state.iterations() * int64_t(Utf8Text().size()));
}
BENCHMARK(BM_UTF8ToWide);

void BM_UTF8ToWide_iconv(benchmark::State& state)
{
    for (auto _ : state)
        Utf8ToWideIconv();
    state.SetBytesProcessed(state.iterations() * int64_t(Utf8Text().size()));
}
BENCHMARK(BM_UTF8ToWide_iconv);

void BM_WideToUTF8(benchmark::State& state)
{
    for (auto _ : state)
        WideToUtf8Ours();
    // The wide-to-UTF-8 benchmarks also count the UTF-8 length, so all four conversion benchmarks
    // report bytes per second over the same figure.
    state.SetBytesProcessed(state.iterations() * int64_t(Utf8Text().size()));
}
BENCHMARK(BM_WideToUTF8);

void BM_WideToUTF8_iconv(benchmark::State& state)
{
    for (auto _ : state)
        WideToUtf8Iconv();
    state.SetBytesProcessed(state.iterations() * int64_t(Utf8Text().size()));
}
BENCHMARK(BM_WideToUTF8_iconv);

void BM_StringToUInt32(benchmark::State& state)
{
    for (auto _ : state)
        ParseUIntOurs();
    // One item is one parsed string, so each iteration adds 1000 items.
    state.SetItemsProcessed(state.iterations() * int64_t(Numbers().size()));
}
BENCHMARK(BM_StringToUInt32);

void BM_strtoul(benchmark::State& state)
{
    for (auto _ : state)
        ParseUIntStrtoul();
    state.SetItemsProcessed(state.iterations() * int64_t(Numbers().size()));
}
BENCHMARK(BM_strtoul);

void BM_StringToDouble(benchmark::State& state)
{
    for (auto _ : state)
        ParseDoubleOurs();
    state.SetItemsProcessed(state.iterations() * int64_t(Reals().size()));
}
BENCHMARK(BM_StringToDouble);

void BM_strtod(benchmark::State& state)
{
    for (auto _ : state)
        ParseDoubleStrtod();
    state.SetItemsProcessed(state.iterations() * int64_t(Reals().size()));
}
BENCHMARK(BM_strtod);

// CPU time of the calling thread, so that other work on a busy machine does not count.
double ThreadSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

template <typename F>
double SecondsFor(F&& f, int rounds)
{
    // Both readings are thread CPU time, so the difference excludes time the thread spent
    // descheduled.
    const double start = ThreadSeconds();
    for (int i = 0; i < rounds; ++i)
        f();
    return ThreadSeconds() - start;
}

// Runs both sides in turns, so that they share the machine's conditions.
void PrintRatio(const char* name, void (*ours)(), void (*theirs)(), int rounds)
{
    double a = 0, b = 0;
    // Five rounds each run ours and then theirs, and the times are summed. A printed value above 1
    // means the StringHelp side used more CPU time.
    for (int r = 0; r < 5; ++r)
    {
        a += SecondsFor(ours, rounds);
        b += SecondsFor(theirs, rounds);
    }
    std::printf("RATIO %s: %.3f\n", name, a / b);
}
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Google Benchmark runs first. The checks and ratios below are computed afterwards and do not
    // use its timings.
    benchmark::RunSpecifiedBenchmarks();

    // Both sides must agree before their speeds are compared.
    {
        // Converts the wide text, itself made by UTF8ToWide, back with iconv. If the result
        // differs from the original bytes, the two disagree on some character.
        Iconv cd("UTF-8", "WCHAR_T");
        std::vector<char> out(WideText().size() * 4);
        size_t n = cd.Convert(WideText().data(), WideText().size() * sizeof(wchar_t), out);
        if (std::string(out.data(), n) != Utf8Text())
            std::printf("MISMATCH: iconv and UTF8ToWide disagree\n");
    }
    for (const CString& s : Numbers())
    {
        uint32_t v = 0;
        // The string must parse, and the value must equal what strtoul gives in base 10. The ||
        // short-circuits, so v is compared only after a successful parse.
        if (!StringHelp::StringToUInt32(s, v) || v != std::strtoul(s.c_str(), nullptr, 10))
            std::printf("MISMATCH: %s\n", s.c_str());
    }
    PrintRatio("UTF8ToWide/iconv", Utf8ToWideOurs, Utf8ToWideIconv, 50);
    PrintRatio("WideToUTF8/iconv", WideToUtf8Ours, WideToUtf8Iconv, 50);
    // Rounds count calls per side in each alternation: 200 × 5 = 1000 calls of ParseUIntOurs, a
    // million parsed strings in all.
    PrintRatio("StringToUInt32/strtoul", ParseUIntOurs, ParseUIntStrtoul, 200);
    PrintRatio("StringToDouble/strtod", ParseDoubleOurs, ParseDoubleStrtod, 100);
    benchmark::Shutdown();
    return 0;
}
