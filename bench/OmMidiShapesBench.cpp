// MIDI: Validate and Convert of files whose shape is hard on a merge or on the sounding notes,
// each beside an ordinary file of the same size measured in the same run:
// - many tracks: 65535 tracks of one event each (786 KB);
// - unmatched note-offs: 120000 notes on, then 120000 note-offs of a note that is not on (720 KB);
// - ordinary: 16 tracks of notes, controllers and pitch bends with a tempo track, cut to the size
//   of the file beside it.
// The work should grow with the file, whatever its shape: the ratios hostile / ordinary are
// printed at the end (target <= 3).

#include "BenchRatioReporter.h"
#include "OmMidiParseAt.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
void PutBE(std::string& s, uint32_t v, int n)
{
    for (int i = n - 1; i >= 0; --i)
        s.push_back(char((v >> (8 * i)) & 0xFF));
}

std::string Header(uint32_t tracks)
{
    std::string s = "MThd";
    PutBE(s, 6, 4);
    PutBE(s, 1, 2);
    PutBE(s, tracks, 2);
    PutBE(s, 480, 2);
    return s;
}

void AddTrack(std::string& file, const std::string& data)
{
    file += "MTrk";
    PutBE(file, uint32_t(data.size()), 4);
    file += data;
}

// 65535 tracks, each one control change at a tick of its own or shared with many others.
std::string ManyTracks()
{
    std::string file = Header(65535);
    uint32_t x = 1;
    for (uint32_t t = 0; t < 65535; ++t)
    {
        x = x * 1103515245u + 12345u;
        const uint32_t r = x >> 16;
        AddTrack(file, {char(r % 100), char(0xB0 | (t & 15)), 0x07, char(r & 0x7F)});
    }
    return file;
}

// One track: 120000 note-ons of one note, then 120000 note-offs of another, in running status.
std::string UnmatchedNoteOffs()
{
    std::string d;
    for (int i = 0; i < 120000; ++i)
    {
        if (i == 0)
            d += {0x00, char(0x90), 60, 0x40};
        else
            d += {0x00, 60, 0x40};
    }
    for (int i = 0; i < 120000; ++i)
    {
        if (i == 0)
            d += {0x00, char(0x80), 61, 0x00};
        else
            d += {0x00, 61, 0x00};
    }
    std::string file = Header(1);
    AddTrack(file, d);
    return file;
}

// 16 tracks of notes (each ended by the next note event of its track), controllers and pitch
// bends, mostly in running status, and a tempo track; `size` bytes in all, give or take a few.
std::string Ordinary(size_t size)
{
    const int tracks = 16;
    std::string file = Header(tracks + 1);
    AddTrack(file, {0x00, char(0xFF), 0x51, 0x03, 0x07, char(0xA1), 0x20, 0x00, char(0xFF), 0x2F, 0x00});
    const size_t perTrack = (size - file.size()) / tracks - 8 - 4;
    uint32_t x = 1;
    for (int t = 0; t < tracks; ++t)
    {
        std::string d;
        uint8_t last = 0;
        int sounding = -1;
        while (d.size() + 5 <= perTrack)
        {
            x = x * 1103515245u + 12345u;
            const uint32_t r = x >> 16;
            d.push_back(char(r % 7 == 0 ? r % 100 : 0));
            const uint8_t kind = r % 10 < 7 ? 0x90 : r % 10 < 9 ? 0xB0 : 0xE0;
            const uint8_t status = uint8_t(kind | t);
            if (status != last)
                d.push_back(char(status));
            last = status;
            if (kind == 0x90)
            {
                const int note = sounding >= 0 ? sounding : int((r >> 3) & 0x7F);
                d.push_back(char(note));
                d.push_back(char(sounding >= 0 ? 0x00 : 0x40));
                sounding = sounding >= 0 ? -1 : note;
            }
            else
            {
                d.push_back(char(kind == 0xB0 ? (r >> 3) % 100 : (r >> 3) & 0x7F));
                d.push_back(char((r >> 5) & 0x7F));
            }
        }
        d += {0x00, char(0xFF), 0x2F, 0x00};
        AddTrack(file, d);
    }
    return file;
}

struct Shape
{
    const char* name;
    std::string image;
};
std::vector<Shape> g_shapes;

void BM_MidiValidateConvert(benchmark::State& state, size_t shape)
{
    std::string& image = g_shapes[shape].image;
    std::vector<unsigned char> out(image.size() * 2 + 1024);
    for (auto _ : state)
    {
        OmMidiParseAt p;
        p.SetBuffer(reinterpret_cast<unsigned char*>(&image[0]), unsigned(image.size()));
        unsigned size = unsigned(out.size());
        if (p.Validate() != OmMidiParseAt::ValidateOk || !p.Convert(out.data(), size))
            state.SkipWithError("cannot convert");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.size()));
}
} // namespace

int main(int argc, char** argv)
{
    InitializeInterleaved(argc, argv);

    std::string many = ManyTracks();
    std::string unmatched = UnmatchedNoteOffs();
    const size_t manySize = many.size(), unmatchedSize = unmatched.size();
    g_shapes.push_back({"many-tracks", std::move(many)});
    g_shapes.push_back({"ordinary-as-many-tracks", Ordinary(manySize)});
    g_shapes.push_back({"unmatched-note-offs", std::move(unmatched)});
    g_shapes.push_back({"ordinary-as-unmatched-note-offs", Ordinary(unmatchedSize)});
    for (size_t i = 0; i < g_shapes.size(); ++i)
    {
        std::printf("%s: %zu bytes\n", g_shapes[i].name, g_shapes[i].image.size());
        benchmark::RegisterBenchmark((std::string("BM_MidiValidateConvert/") + g_shapes[i].name).c_str(),
                                     BM_MidiValidateConvert, i)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
    }

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("BM_MidiValidateConvert/many-tracks/repeats:5_median",
                        "BM_MidiValidateConvert/ordinary-as-many-tracks/repeats:5_median", 3.0);
    reporter.PrintRatio("BM_MidiValidateConvert/unmatched-note-offs/repeats:5_median",
                        "BM_MidiValidateConvert/ordinary-as-unmatched-note-offs/repeats:5_median", 3.0);
    benchmark::Shutdown();
    return 0;
}
