// MIDI files written by mido (python3-mido): the event list's channel events come in mido's
// merged order with the same tick times (the same times in seconds where the tempo changes).

#include "OmMidiFile.h"
#include "PeerCheck.h"
#include "TempTree.h"
#include "voPath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// A fixed interpreter path: MidoAvailable and SetUp both run this one binary through the shell.
const char* const kPython = "/usr/bin/python3";

// Writes the test files with mido and, next to each, mido's view of it: every channel message
// of the merged tracks as "status data1 data2 length absolute-tick seconds".
const char* const kScript = R"PY(
import random, sys
import mido
from mido import Message, MetaMessage, MidiFile, MidiTrack

out = sys.argv[1]

def save(name, mid):
    mid.save(f"{out}/{name}.mid")
    back = MidiFile(f"{out}/{name}.mid")
    merged = mido.merge_tracks(back.tracks)
    seconds = 0.0
    timed = []
    for msg in back:  # plays the merged track with its tempo changes, times in seconds
        seconds += msg.time
        timed.append(seconds)
    tick = 0
    with open(f"{out}/{name}.txt", "w") as f:
        for msg, sec in zip(merged, timed):
            tick += msg.time
            if msg.is_meta or msg.type in ("sysex",):
                continue
            b = msg.bytes()
            f.write(f"{b[0]} {b[1]} {b[2] if len(b) > 2 else 0} {len(b)} {tick} {sec:.9f}\n")

# Format 0: running status, velocity-0 note-ons, system exclusive between notes, every kind
# of channel message, and the sustain pedal down with two notes still on at the end.
mid = MidiFile(type=0, ticks_per_beat=96)
t = MidiTrack(); mid.tracks.append(t)
t += [Message("program_change", program=5, time=0),
      Message("note_on", note=60, velocity=90, time=0),
      Message("note_on", note=62, velocity=91, time=0),
      Message("note_on", note=60, velocity=0, time=24),
      Message("sysex", data=[0x7E, 0x01, 0x02], time=5),
      Message("note_on", note=62, velocity=0, time=7),
      Message("note_off", note=61, velocity=10, time=0),
      Message("control_change", control=7, value=100, time=3),
      Message("pitchwheel", pitch=-200, time=1),
      Message("aftertouch", value=33, time=1),
      Message("polytouch", note=60, value=44, time=1),
      Message("control_change", control=64, value=127, time=2),
      Message("note_on", note=60, velocity=80, time=10),
      Message("note_on", note=64, velocity=80, time=0),
      MetaMessage("end_of_track", time=20)]
save("format0", mid)

# Format 1: a tempo track and two instrument tracks with events at equal ticks.
mid = MidiFile(type=1, ticks_per_beat=480)
tempo = MidiTrack(); a = MidiTrack(); b = MidiTrack()
mid.tracks += [tempo, a, b]
tempo += [MetaMessage("set_tempo", tempo=500000, time=0), MetaMessage("time_signature", time=0)]
for i in range(8):
    a += [Message("note_on", channel=1, note=40 + i, velocity=70, time=0 if i == 0 else 240),
          Message("note_off", channel=1, note=40 + i, velocity=0, time=240)]
    b += [Message("note_on", channel=9, note=36, velocity=100, time=480 if i else 0),
          Message("note_on", channel=9, note=36, velocity=0, time=0)]
b += [Message("sysex", data=[1, 2, 3], time=0), Message("control_change", channel=9, control=10, value=5, time=0)]
save("format1", mid)

# Tempo changes after time has passed: compared in seconds.
mid = MidiFile(type=1, ticks_per_beat=96)
tempo = MidiTrack(); a = MidiTrack()
mid.tracks += [tempo, a]
tempo += [MetaMessage("set_tempo", tempo=400000, time=0),
          MetaMessage("set_tempo", tempo=250000, time=192),
          MetaMessage("set_tempo", tempo=1000000, time=96),
          MetaMessage("set_tempo", tempo=600000, time=50)]
for i in range(40):
    a += [Message("note_on", note=50 + i % 20, velocity=64, time=7),
          Message("note_off", note=50 + i % 20, velocity=64, time=5)]
save("tempo", mid)

# A larger random file: four tracks, many equal ticks, long runs of one status.
rng = random.Random(1234)
mid = MidiFile(type=1, ticks_per_beat=192)
for tr in range(4):
    t = MidiTrack(); mid.tracks.append(t)
    on = []
    for i in range(400):
        dt = rng.choice([0, 0, 0, 1, 2, 5, 30, 200, 5000])
        ch = rng.choice([tr, tr, 15 - tr])
        r = rng.random()
        if r < 0.45:
            n = rng.randrange(128); on.append((ch, n))
            t.append(Message("note_on", channel=ch, note=n, velocity=rng.randrange(1, 128), time=dt))
        elif r < 0.75 and on:
            ch, n = on.pop(rng.randrange(len(on)))
            if rng.random() < 0.5:
                t.append(Message("note_on", channel=ch, note=n, velocity=0, time=dt))
            else:
                t.append(Message("note_off", channel=ch, note=n, velocity=rng.randrange(128), time=dt))
        elif r < 0.85:
            t.append(Message("control_change", channel=ch, control=rng.choice([1, 7, 10, 11, 91]),
                             value=rng.randrange(128), time=dt))
        elif r < 0.9:
            t.append(Message("sysex", data=[rng.randrange(128) for _ in range(rng.randrange(1, 9))], time=dt))
        elif r < 0.95:
            t.append(Message("pitchwheel", channel=ch, pitch=rng.randrange(-8192, 8192), time=dt))
        else:
            t.append(MetaMessage("text", text="x" * rng.randrange(4), time=dt))
save("random", mid)
)PY";

// One line of mido's view: status byte, two data bytes (the second is 0 for 2-byte messages), the
// message length, the absolute tick and the time in seconds.
struct MidoEvent
{
    int status, d1, d2, length;
    uint64_t tick;
    double seconds;
};

// Reads whitespace-separated records until a field fails to parse. A missing file therefore yields
// an empty list, which Compare rejects.
std::vector<MidoEvent> ReadMidoView(const std::string& path)
{
    std::vector<MidoEvent> events;
    std::ifstream in(path);
    MidoEvent e;
    while (in >> e.status >> e.d1 >> e.d2 >> e.length >> e.tick >> e.seconds)
        events.push_back(e);
    return events;
}

// A parsed event with its absolute tick, the running sum of the deltas from GetEvents.
struct OurEvent
{
    OmMidiEventEx event;
    uint64_t tick;
};

bool MidoAvailable()
{
    // The shell discards the output; exit status 0 means the import worked.
    const std::string cmd = std::string(kPython) + " -c 'import mido' > /dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

class OmMidiFileMido : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without python3-mido the test is reported through OMBASE_PEER_MISSING and no files are
        // generated.
        if (!MidoAvailable())
            OMBASE_PEER_MISSING("python3-mido is not installed for /usr/bin/python3");
        std::ofstream(m_tree("make.py")) << kScript;
        // The script writes its .mid and .txt files into the temp tree's root, which Load and
        // Compare then read by name.
        const std::string cmd = std::string(kPython) + " " + m_tree("make.py") + " " + m_tree.Root();
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }

    // Our channel events with their absolute converted ticks, and the summary.
    void Load(const std::string& name, std::vector<OurEvent>& channel, OmMidiInfo& info)
    {
        OmMidiFile file;
        ASSERT_EQ(file.Open(vo::Path(m_tree(name + ".mid").c_str())), OmResultSuccess);
        ASSERT_EQ(file.Validate(), OmResultSuccess) << file.GetLastError();
        ASSERT_TRUE(file.GetMidiInfo(info));
        std::vector<OmMidiFile::OmMidiFileEvent> events;
        ASSERT_EQ(file.GetEvents(events), OmResultSuccess);
        uint64_t tick = 0;
        // Deltas are summed in stream order, so each kept event carries the absolute tick even
        // when filtered events lie in between.
        for (const auto& e : events)
        {
            tick += e.m_Time;
            // Only channel message types from 0x80 to 0xE0 are kept; system exclusive and meta
            // events are left out, as they are in mido's file.
            if (e.m_Event.m_Type >= 0x80 && e.m_Event.m_Type <= 0xE0)
                channel.push_back({e.m_Event, tick});
        }
    }

    // Compares the channel events in order. Ticks are compared exactly, or in seconds when
    // the tempo changes after time has passed (each merge step may round by half a tick).
    void Compare(const std::string& name, bool bySeconds, std::vector<OurEvent>& ours, const OmMidiInfo& info)
    {
        const std::vector<MidoEvent> mido = ReadMidoView(m_tree(name + ".txt"));
        ASSERT_FALSE(mido.empty());
        // The loaded list may be longer than mido's, because the events appended at the end are
        // checked separately below.
        ASSERT_GE(ours.size(), mido.size());
        // Seconds per tick at the file's initial tempo in beats per minute. For example, 150 BPM
        // and 96 ticks per beat give 60 / 14400, about 4.17 ms. The tempo file can match mido's
        // seconds only if the loaded ticks already account for the later tempo changes.
        const double secondsPerTick = 60.0 / (info.m_Tempo * info.m_Division);
        for (size_t i = 0; i < mido.size(); ++i)
        {
            SCOPED_TRACE(name + " event " + std::to_string(i));
            const MidoEvent& m = mido[i];
            const OmMidiEventEx& e = ours[i].event;
            // A note-on of velocity 0 is listed as a note-off.
            int type = m.status & 0xF0;
            if (type == 0x90 && m.d2 == 0)
                type = 0x80;
            EXPECT_EQ(e.m_Type, type);
            EXPECT_EQ(e.m_Channel, m.status & 0x0F);
            EXPECT_EQ(e.m_Data1, m.d1);
            // Program change and channel aftertouch are 2-byte messages, and mido writes 0 for
            // their missing byte, so the second data byte is compared only for 3-byte messages.
            if (m.length == 3)
            {
                EXPECT_EQ(e.m_Data2, m.d2);
            }
            if (bySeconds)
                EXPECT_NEAR(double(ours[i].tick) * secondsPerTick, m.seconds,
                            (0.5 * double(i + 2)) * secondsPerTick);
            else
                EXPECT_EQ(ours[i].tick, m.tick);
        }
        // What follows mido's events are the closing sustain-offs and note-offs, at the end of
        // the stream (after any End of Track).
        for (size_t i = mido.size(); i < ours.size(); ++i)
        {
            const OmMidiEventEx& e = ours[i].event;
            // Accepted closing events are a sustain-pedal release (controller 64, value 0) or a
            // note-off with velocity 0.
            EXPECT_TRUE((e.m_Type == 0xB0 && e.m_Data1 == 64 && e.m_Data2 == 0) ||
                        (e.m_Type == 0x80 && e.m_Data2 == 0))
                << name << " closing event " << i;
            EXPECT_EQ(ours[i].tick, info.m_Duration);
        }
        // The number of appended events is kept for the tests that check them one by one.
        m_closing = ours.size() - mido.size();
    }

    TempTree m_tree;
    size_t m_closing = 0;
};
} // namespace

TEST_F(OmMidiFileMido, FormatZeroWithRunningStatusSysexAndSustainAtTheEnd)
{
    std::vector<OurEvent> ours;
    OmMidiInfo info;
    Load("format0", ours, info);
    Compare("format0", false, ours, info);
    EXPECT_EQ(info.m_Division, 96u);
    // The script writes no tempo event for format 0, so the expected 120 matches the 500000
    // microseconds per beat of the MIDI default.
    EXPECT_EQ(info.m_Tempo, 120.0);
    // Sustain of channel 0 released, then the two notes still on, oldest first.
    ASSERT_EQ(m_closing, 3u);
    const OurEvent* closing = &ours[ours.size() - 3];
    EXPECT_EQ(closing[0].event.m_Type, 0xB0);
    EXPECT_EQ(closing[1].event.m_Type, 0x80);
    EXPECT_EQ(closing[1].event.m_Data1, 60);
    EXPECT_EQ(closing[2].event.m_Type, 0x80);
    EXPECT_EQ(closing[2].event.m_Data1, 64);
    // The End of Track 20 ticks after the last note is written, so the closing events follow it.
    EXPECT_EQ(info.m_Duration, ours[ours.size() - 4].tick + 20);
}

TEST_F(OmMidiFileMido, FormatOneWithEqualTicksAcrossTracks)
{
    std::vector<OurEvent> ours;
    OmMidiInfo info;
    Load("format1", ours, info);
    Compare("format1", false, ours, info);
    EXPECT_EQ(info.m_Division, 480u);
    EXPECT_EQ(info.m_Tempo, 120.0);
    // Every note in the format 1 file is ended inside its track, so nothing is appended.
    EXPECT_EQ(m_closing, 0u);
}

TEST_F(OmMidiFileMido, TempoChangesKeepTheTimesInSeconds)
{
    std::vector<OurEvent> ours;
    OmMidiInfo info;
    Load("tempo", ours, info);
    EXPECT_EQ(info.m_Tempo, 150.0); // 400000 microseconds per beat at tick 0
    Compare("tempo", true, ours, info);
}

TEST_F(OmMidiFileMido, RandomFileWithManyTracks)
{
    std::vector<OurEvent> ours;
    OmMidiInfo info;
    Load("random", ours, info);
    // The random file has no tempo events, so ticks are compared exactly, even across the many
    // equal ticks in its four merged tracks.
    Compare("random", false, ours, info);
}
