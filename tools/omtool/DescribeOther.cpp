// omtool's description of CAF and MIDI files, and the midi subcommand.

#include "Commands.h"
#include "Describe.h"
#include "FileKind.h"
#include "ToolSupport.h"

#include "OmCAFFileReader.h"
#include "OmMidiFile.h"
#include "voPath.h"

#include <cstdio>

namespace omtool
{
namespace
{
// Maps the CAF reader's last result to a message. Any result not listed gets the generic chunk
// message.
std::string CafReason(OMRESULT result)
{
    switch (result)
    {
    case OmResultInvalidContent:
        return "malformed: its ambisonic matrix does not fit its channels";
    case OmResultOutOfMemory:
        return "too large to read";
    case OmResultFileNotFound:
        return "cannot be read";
    default:
        return "malformed or truncated: no usable \"desc\" and \"data\" chunks";
    }
}

// Two specific error codes get their own messages; every other code gets the generic Standard MIDI
// File message.
std::string MidiReason(uint32_t lastError)
{
    switch (lastError)
    {
    case 1:
        return "cannot be read";
    case 4:
        return "malformed: the division is 0";
    default:
        return "malformed or truncated: its header, chunk layout or an event is not a Standard MIDI File's";
    }
}

// Format and track count from the 14-byte header, which the converted stream no longer shows.
bool ReadMidiHeader(const std::string& path, unsigned& format, unsigned& tracks)
{
    // The MIDI header is "MThd", a 4-byte length, then big-endian 16-bit format, track count and
    // division. For example, bytes 00 01 00 02 at offset 8 give format 1 with 2 tracks. On a short
    // read the zeroed buffer yields zeros, and the function returns false.
    FILE* f = OpenInputFile(path);
    if (!f)
        return false;
    unsigned char h[14] = {};
    const bool ok = std::fread(h, 1, sizeof h, f) == sizeof h;
    std::fclose(f);
    format = (h[8] << 8) | h[9];
    tracks = (h[10] << 8) | h[11];
    return ok;
}

// Keeps the opened file, its info and the raw header values together for the length of one call.
struct OpenedMidi
{
    OmMidiFile file;
    OmMidiInfo info;
    unsigned format = 0, tracks = 0;
};

// Open, Validate, GetMidiInfo and the raw header read run in that order. The first step that fails
// throws, so info is filled only for a file that validated.
void OpenMidi(const std::string& path, OpenedMidi& midi)
{
    if (midi.file.Open(vo::Path(path.c_str())) != OmResultSuccess)
        throw Failure(path, "cannot be opened");
    if (midi.file.Validate() != OmResultSuccess || !midi.file.GetMidiInfo(midi.info))
        throw Failure(path, MidiReason(midi.file.GetLastError()));
    if (!ReadMidiHeader(path, midi.format, midi.tracks))
        throw Failure(path, "truncated: the file ends inside its header");
}

// Ticks divided by division give quarter notes, and each quarter note lasts 60/tempo seconds. For
// example, 1920 ticks at division 480 and 120 bpm is 4 × 0.5 = 2 s. A zero division or a
// non-positive tempo gives 0, and one tempo is applied to the whole file.
double MidiSeconds(const OmMidiInfo& info)
{
    return info.m_Division && info.m_Tempo > 0
               ? double(info.m_Duration) / info.m_Division * 60.0 / info.m_Tempo
               : 0;
}
} // namespace

// Only the format and data chunks are requested, so a CAF report has no markers or loop.
Report DescribeCaf(const std::string& path)
{
    OmCAFFileReader reader;
    if (!reader.Open(path.c_str()))
        throw Failure(path, "cannot be opened");
    if (!reader.ReadChunks(OmWavChunkFmt | OmWavChunkData))
        throw Failure(path, CafReason(reader.GetLastResult()));
    const WaveFormatExtensible& format = reader.GetFormat();
    Report report;
    report.Add("file", SafeText(path));
    report.Add("format", "CAF (Core Audio Format)");
    // Whether samples are float comes from the parser's sample type, not from the format
    // structure.
    report.Add("encoding",
               EncodingName(format, reader.GetParser().GetSampleType() == OmCAFReader::SampleTypeFloat));
    report.Add("channels", ChannelsText(format.dwChannelConfig, format.nChannels));
    report.Add("sample rate", std::to_string(format.nSamplesPerSec) + " Hz");
    report.Add("frames", (unsigned long long)reader.GetNumFrames());
    report.Add("duration", FormatSeconds(reader.GetDuration()));
    report.Add("audio bytes", (unsigned long long)reader.GetDataSize());
    return report;
}

Report DescribeMidi(const std::string& path)
{
    OpenedMidi midi;
    OpenMidi(path, midi);
    Report report;
    report.Add("file", SafeText(path));
    report.Add("format", "Standard MIDI File, format " + std::to_string(midi.format));
    report.Add("tracks", (unsigned long long)midi.tracks);
    report.Add("division", std::to_string(midi.info.m_Division) + " ticks per quarter note");
    report.Add("tempo", Fixed(midi.info.m_Tempo, 2) + " bpm");
    report.Add("events", (unsigned long long)midi.info.m_EventCount);
    report.Add("duration",
               std::to_string(midi.info.m_Duration) + " ticks, " + FormatSeconds(MidiSeconds(midi.info)));
    return report;
}

// The kind is checked first so that a non-MIDI file gets this message rather than a parse failure.
int RunMidi(const std::string& path, bool events, const std::string& convert)
{
    if (DetectFileKind(path) != FileKind::Midi)
        throw Failure(path, "not a Standard MIDI File");
    std::fputs(DescribeMidi(path).ToText().c_str(), stdout);
    if (events)
    {
        OpenedMidi midi;
        // The MIDI file is opened again here, because DescribeMidi's instance ended with that
        // call.
        OpenMidi(path, midi);
        std::vector<OmMidiFile::OmMidiFileEvent> list;
        if (midi.file.GetEvents(list) != OmResultSuccess)
            throw Failure(path, "its events cannot be listed");
        std::printf("events (delta ticks, status, channel, data):\n");
        // Adding up the delta times gives each event's absolute tick. The sum is kept in 64 bits.
        uint64_t tick = 0;
        for (const auto& e : list)
        {
            tick += e.m_Time;
            std::printf("  %8llu  +%-6u %02X ch %-2u %3u %3u\n", (unsigned long long)tick, e.m_Time,
                        e.m_Event.m_Type, e.m_Event.m_Channel, e.m_Event.m_Data1, e.m_Event.m_Data2);
        }
    }
    if (!convert.empty())
    {
        OutputFile out(convert, {path});
        OmMidiFile midi;
        if (midi.Open(vo::Path(path.c_str())) != OmResultSuccess)
            throw Failure(path, "cannot be opened");
        // The stream is written to the temporary path, and Commit runs only after Convert
        // succeeds; a throw skips it.
        if (midi.Convert(vo::Path(out.TempPath().c_str())) != OmResultSuccess)
            throw Failure(convert, "cannot be converted or written");
        out.Commit();
        std::printf("converted stream: %s\n", convert.c_str());
    }
    return kExitOk;
}
} // namespace omtool
