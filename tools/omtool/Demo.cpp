/*
 * Builds the demo files: a 6-second stereo 16-bit WAV and a two-track MIDI file, both the same on
 * every run. The WAV is an interleaved int16 buffer holding a faded exponential sweep over the
 * first 3 s, then decaying noise clicks at DemoClickTimes. It is written through OmWavFileWriter
 * with two markers and a loop, to a temporary path committed on success. The MIDI file is
 * assembled as bytes by small helpers that append big-endian integers, variable-length deltas and
 * events, and then wrap tracks in chunks.
 */
#include "Demo.h"

#include "Svg.h"
#include "ToolSupport.h"

#include "OmAudioFileReader.h"
#include "OmWavFileWriter.h"
#include "voFile.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace omtool
{
namespace
{
constexpr uint32_t kRate = 48000;
constexpr double kSweepSeconds = 3.0;
constexpr double kTotalSeconds = 6.0;
// C++17 has no standard pi, and the C library names one only as an extension.
constexpr double kPi = 3.14159265358979323846;
} // namespace

std::vector<double> DemoClickTimes()
{
    return {3.25, 3.75, 4.25, 4.75, 5.25, 5.75};
}

void WriteDemoWav(const std::string& path)
{
    // 6 s at 48000 Hz is 288000 frames, interleaved as left and right.
    const uint32_t frames = uint32_t(kTotalSeconds * kRate);
    std::vector<int16_t> samples(size_t(frames) * 2, 0);
    // An exponential sweep from 50 Hz to 16 kHz at half scale, faded in and out over 10 ms.
    const double f0 = 50, f1 = 16000, sweepFrames = kSweepSeconds * kRate;
    const double k = std::log(f1 / f0);
    for (uint32_t i = 0; i < uint32_t(sweepFrames); ++i)
    {
        const double t = i / double(kRate);
        // The phase is the integral of f0 times exp(k t / T). Since exp(k) equals f1 / f0, the
        // frequency reaches 16 kHz when t reaches 3 s.
        const double phase = 2 * kPi * f0 * kSweepSeconds / k * (std::exp(k * t / kSweepSeconds) - 1);
        // Ramps over 480 frames (10 ms) from whichever end of the sweep is nearer.
        const double fade = std::min(1.0, std::min(i, uint32_t(sweepFrames) - i) / (0.01 * kRate));
        const int16_t v = int16_t(std::lround(0.5 * fade * std::sin(phase) * 32767));
        samples[2 * i] = v;
        samples[2 * i + 1] = v;
    }
    // Clicks: noise bursts decaying over about 30 ms, from a fixed generator so that every demo
    // file is the same.
    uint32_t seed = 12345;
    for (double at : DemoClickTimes())
    {
        const uint32_t start = uint32_t(at * kRate);
        // Each burst lasts up to 7200 frames (0.15 s) and stops at the end of the file. The clicks
        // start after the sweep ends, so they overwrite silence.
        for (uint32_t i = 0; i < uint32_t(0.15 * kRate) && start + i < frames; ++i)
        {
            // A linear congruential step; the fixed seed makes every demo file identical.
            seed = seed * 1664525u + 1013904223u;
            // The top 24 bits, 0 to 2^24-1, are centred and scaled into [-1, 1).
            const double noise = (int32_t(seed >> 8) - (1 << 23)) / double(1 << 23);
            // Decays with a time constant of 1440 frames (30 ms).
            const double v = 0.8 * noise * std::exp(-double(i) / (0.03 * kRate));
            samples[2 * (start + i)] = int16_t(std::lround(v * 32767));
            samples[2 * (start + i) + 1] = int16_t(std::lround(v * 32767));
        }
    }

    OutputFile out(path, {});
    OmWavFileWriter writer;
    if (!writer.Open(vo::Path(out.TempPath().c_str()), false))
        throw Failure(path, "cannot write: " + ErrnoText());
    // 16-bit stereo PCM: 2 channels times 2 bytes gives a block size of 4, and the channel mask
    // selects front left and front right.
    WAVEFORMATEXTENSIBLE format = {};
    format.Format.wFormatTag = 1;
    format.Format.nChannels = 2;
    format.Format.nSamplesPerSec = kRate;
    format.Format.wBitsPerSample = 16;
    format.Format.nBlockAlign = 4;
    format.Format.nAvgBytesPerSec = kRate * 4;
    format.Samples.wValidBitsPerSample = 16;
    format.dwChannelMask = 0x3;
    format.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    writer.SetFormat(format);
    char sweep[] = "Sweep";
    char clicks[] = "Clicks";
    // The second marker sits at frame 144000, where the sweep ends. Because sizeof is applied to
    // the arrays, each length includes the terminating null.
    std::vector<OM_WAVE_MARKER> markers = {
        {1, 0, uint32_t(sizeof sweep), sweep},
        {2, uint32_t(kSweepSeconds * kRate), uint32_t(sizeof clicks), clicks},
    };
    writer.SetMarkers(markers);
    const std::vector<double> clickTimes = DemoClickTimes();
    // Loops from frame 156000 (3.25 s) to 275999, the frame just before 5.75 s.
    writer.SetLoopPoints(unsigned(clickTimes.front() * kRate), unsigned(clickTimes.back() * kRate) - 1);
    bool ok = writer.WriteChunks(OmWavChunkSmpl | OmWavChunkCue | OmWavChunkList) &&
              writer.WriteInt16AsPCMData(frames, samples.data());
    // Close is attempted even when writing failed.
    ok = writer.Close() && ok;
    if (!ok)
        throw Failure(path, "cannot write: " + ErrnoText());
    out.Commit();
}

namespace
{
void Put32(std::string& s, uint32_t v)
{
    // Appends the four bytes most significant first, as MIDI requires.
    for (int shift = 24; shift >= 0; shift -= 8)
        s += char((v >> shift) & 0xFF);
}
void Put16(std::string& s, uint32_t v)
{
    s += char((v >> 8) & 0xFF);
    s += char(v & 0xFF);
}
// Writes the MIDI variable-length form: 7 bits per byte, most significant group first, with the
// high bit set on every byte but the last. For example, 480 becomes 0x83 0x60.
void PutVarLen(std::string& s, uint32_t v)
{
    char bytes[5];
    int n = 0;
    bytes[n++] = char(v & 0x7F);
    while (v >>= 7)
        bytes[n++] = char((v & 0x7F) | 0x80);
    while (n > 0)
        s += bytes[--n];
}
void Event(std::string& track, uint32_t delta, std::initializer_list<int> bytes)
{
    PutVarLen(track, delta);
    for (int b : bytes)
        track += char(b);
}
// id must point to at least four characters.
std::string Chunk(const char* id, const std::string& body)
{
    std::string s(id, 4);
    Put32(s, uint32_t(body.size()));
    return s + body;
}
} // namespace

void WriteDemoMidi(const std::string& path)
{
    std::string tempo;
    Event(tempo, 0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}); // 500000 us per quarter: 120 bpm
    Event(tempo, 0, {0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08});
    // 1920 ticks is four quarter notes at the 480 ticks per quarter set in the header.
    Event(tempo, 1920, {0xFF, 0x51, 0x03, 0x05, 0x16, 0x15}); // 333333 us: 180 bpm from bar 2
    Event(tempo, 0, {0xFF, 0x2F, 0x00});

    std::string notes;
    Event(notes, 0, {0xC0, 0});       // piano
    Event(notes, 0, {0xB0, 64, 127}); // sustain on
    const int arpeggio[] = {60, 64, 67, 72, 67, 64, 60, 55};
    // Each note sounds for 240 ticks (an eighth note), and a control change follows 240 ticks
    // later. The eight notes take 3840 ticks.
    for (int note : arpeggio)
    {
        Event(notes, 0, {0x90, note, 96});
        Event(notes, 240, {0x80, note, 0});
        // The next note-on has a delta of 0, so it starts right at this control change.
        Event(notes, 240, {0xB0, 1, 0}); // a control change between notes
    }
    Event(notes, 0, {0xB0, 64, 0}); // sustain off
    Event(notes, 0, {0xFF, 0x2F, 0x00});

    std::string header;
    Put16(header, 1);   // format 1
    Put16(header, 2);   // two tracks
    Put16(header, 480); // ticks per quarter note
    // A format 1 header followed by the tempo track and then the note track. Each chunk carries
    // its body's length.
    const std::string file = Chunk("MThd", header) + Chunk("MTrk", tempo) + Chunk("MTrk", notes);
    WriteTextOutput(path, file, {});
}
} // namespace omtool
