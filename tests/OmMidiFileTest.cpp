// The MIDI file reader: header and event validation, the converted stream byte by byte
// (running status, tempo, sustain-offs, note-offs, End of Track), the event list and the file
// operations.

#include "MidiTestUtil.h"
#include "NotRegularFiles.h"
#include "OmMidiFile.h"
#include "OmMidiParseAt.h"
#include "TempTree.h"
#include "voPath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace miditest;

namespace
{
// Result of one conversion: whether it succeeded, the converted bytes, and the info the parser
// reports afterwards.
struct Converted
{
    bool ok = false;
    // Set only when the conversion succeeded, so a failed conversion leaves it empty.
    std::string stream; // header included
    // GetMidiInfo is called whether or not the conversion succeeded, so this holds whatever the
    // parser reports in either case.
    OmMidiInfo info;
};

// Converts an image with the parser alone, into a buffer of the size the library's callers use.
Converted ConvertImage(std::string image)
{
    Converted c;
    OmMidiParseAt p;
    p.SetBuffer(reinterpret_cast<unsigned char*>(&image[0]), unsigned(image.size()));
    // Room for twice the source plus 1024 bytes. Convert takes the capacity in `size` and, on
    // success, replaces it with the number of bytes it wrote.
    std::vector<unsigned char> out(image.size() * 2 + 1024);
    unsigned size = unsigned(out.size());
    c.ok = p.Convert(out.data(), size);
    if (c.ok)
        c.stream.assign(reinterpret_cast<char*>(out.data()), size);
    // Called after Convert on purpose, so the tests see the event count and duration of the
    // conversion just made.
    p.GetMidiInfo(c.info);
    return c;
}

std::string HeaderOf(uint32_t division, const std::string& tempoLE)
{
    // A converted stream opens with six bytes: the division as two big-endian bytes, then four
    // tempo bytes copied in the order given.
    return BE(division, 2) + tempoLE;
}
// The tempo bytes that the stream tests pair with an m_Tempo of 120.0 (k120) and 60.0 (k60).
const std::string k120 = Bytes({0x00, 0x00, 0xF0, 0x42});
const std::string k60 = Bytes({0x00, 0x00, 0x70, 0x42});

std::string Hex(const std::string& s)
{
    // Two upper-case hex digits and a space per byte, e.g. 0xAB becomes "AB ". Comparing these
    // strings instead of raw bytes makes a gtest failure show where the streams differ.
    static const char* digits = "0123456789ABCDEF";
    std::string h;
    for (unsigned char c : s)
    {
        h += digits[c >> 4];
        h += digits[c & 15];
        h += ' ';
    }
    return h;
}

// A MIDI file written into a temporary tree and opened. Members are built in declaration order, so
// `tree` must come before `path`, whose initializer writes the file into it. They are destroyed in
// reverse order, so `file` goes before the tree.
struct OpenedMidi
{
    TempTree tree;
    std::string path;
    OmMidiFile file;
    explicit OpenedMidi(const std::string& bytes) : path(tree.File("t.mid", bytes))
    {
        // EXPECT rather than ASSERT, because a constructor cannot return early. Callers then go on
        // to test whatever Open left behind.
        EXPECT_EQ(file.Open(vo::Path(path.c_str())), OmResultSuccess);
    }
};
} // namespace

// ---------------------------------------------------------------------------------------------
// Validation

TEST(OmMidiFile, FilesThatAreNotAcceptedGiveTheirCodes)
{
    // One valid track: a note-on at tick 0 and its note-off 16 ticks later. The cases below each
    // break one rule around it.
    const std::string note = Bytes({0x00, 0x90, 60, 100, 0x10, 0x80, 60, 0});
    // Each case pairs a source with the code GetLastError must give. Every case here expects 2,
    // except division 0, which expects 4.
    const struct
    {
        const char* name;
        std::string bytes;
        uint32_t lastError;
    } cases[] = {
        {"empty file", "", 2},
        {"shorter than a header", Header(0, 1, 96).substr(0, 13), 2},
        {"not MThd", "MThx" + Header(0, 1, 96).substr(4) + Chunk(note), 2},
        {"header length 7", Header(0, 1, 96, 7) + Chunk(note), 2},
        {"format 0 declaring two tracks", Smf(0, 96, {note, note}), 2},
        {"format 2", Smf(2, 96, {note}), 2},
        {"no tracks", Header(1, 0, 96), 2},
        {"one byte after the last track", Smf(0, 96, {note}) + "x", 2},
        {"SMPTE division", Smf(0, 0xE728, {note}), 2},
        {"division 0", Smf(0, 0, {note}), 4},
        {"track longer than the file", Header(0, 1, 96) + "MTrk" + BE(100, 4) + note, 2},
        {"track header cut short", Header(1, 2, 96) + Chunk(note) + "MTr", 2},
        {"unlisted chunk leaves bytes after the last track", Smf(0, 96, {note}) + Chunk("abcd", "XFIH"), 2},
        {"delta whose fourth byte has bit 7 set",
         Smf(0, 96, {Bytes({0x81, 0x80, 0x80, 0x80, 0x00, 0x90, 60, 1})}), 2},
        {"controller byte 0x80", Smf(0, 96, {Bytes({0x00, 0xB0, 0x80, 0x00})}), 2},
        {"data byte right after a meta event",
         Smf(0, 96, {Bytes({0x00, 0x90, 60, 1, 0x00, 0xFF, 0x01, 0x01, 'a', 0x00, 61, 1})}), 2},
        {"data byte after a system exclusive event",
         Smf(0, 96, {Bytes({0x00, 0x90, 60, 1, 0x00, 0xF0, 0x01, 0xF7, 0x00, 61, 1})}), 2},
        {"data byte at the start of a track", Smf(0, 96, {Bytes({0x00, 60, 1})}), 2},
        {"event runs past its track", Smf(0, 96, {Bytes({0x00, 0x90, 60})}), 2},
        {"meta event longer than its track", Smf(0, 96, {Bytes({0x00, 0xFF, 0x01, 0x05, 'a'})}), 2},
        {"status 0xF1", Smf(0, 96, {Bytes({0x00, 0xF1, 0x00})}), 2},
        {"status 0xF8", Smf(0, 96, {Bytes({0x00, 0xF8})}), 2},
        {"track ends after a delta", Smf(0, 96, {note + Bytes({0x00})}), 2},
        {"bad event in the second track", Smf(1, 96, {note, Bytes({0x00, 0xF4})}), 2},
    };
    // Every refused file must fail the same way: Validate reports invalid content, IsValidateOk is
    // false, and neither the info nor the event list can be had.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        OpenedMidi m(c.bytes);
        EXPECT_EQ(m.file.Validate(), OmResultInvalidContent);
        EXPECT_EQ(m.file.GetLastError(), c.lastError);
        EXPECT_FALSE(m.file.IsValidateOk());
        OmMidiInfo info;
        EXPECT_FALSE(m.file.GetMidiInfo(info));
        std::vector<OmMidiFile::OmMidiFileEvent> events;
        EXPECT_EQ(m.file.GetEvents(events), OmResultFailure);
    }
}

// Files that Validate accepts with last error 0. A non-MTrk chunk is accepted when the header
// counts it among the tracks, unlike the extra chunk after the last track in the test above. The
// four-byte delta FF FF FF 7F, 28 bits all set, is the largest one accepted.
TEST(OmMidiFile, AcceptedFiles)
{
    const std::string note = Bytes({0x00, 0x90, 60, 100, 0x10, 0x80, 60, 0});
    const struct
    {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"format 0", Smf(0, 96, {note})},
        {"format 1 with three tracks", Smf(1, 96, {note, note, note})},
        {"no End of Track needed", Smf(0, 96, {Bytes({0x00, 0xC0, 0x05})})},
        {"running status",
         Smf(0, 96, {Bytes({0x00, 0x90, 60, 100, 0x10, 61, 100, 0x10, 60, 0, 0x00, 61, 0})})},
        {"system exclusive, escape and meta events",
         Smf(0, 96,
             {Bytes({0x00, 0xF0, 0x02, 0x7E, 0xF7, 0x00, 0xF7, 0x01, 0x01, 0x00, 0xFF, 0x03, 0x01, 'x'})})},
        {"chunk with another id counted among the tracks",
         Header(1, 2, 96) + Chunk("zz", "XFIH") + Chunk(note)},
        {"empty track chunk", Header(1, 2, 96) + Chunk("") + Chunk(note)},
        {"largest delta", Smf(0, 96, {Bytes({0xFF, 0xFF, 0xFF, 0x7F, 0x90, 60, 1})})},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        OpenedMidi m(c.bytes);
        EXPECT_EQ(m.file.Validate(), OmResultSuccess);
        EXPECT_EQ(m.file.GetLastError(), 0u);
        EXPECT_TRUE(m.file.IsValidateOk());
    }
}

// Without an opened file, Validate fails with last error 1. A failed Open leaves the same state,
// and Read then reports the file as not found.
TEST(OmMidiFile, ValidateWithoutAnOpenFile)
{
    OmMidiFile file;
    EXPECT_EQ(file.Validate(), OmResultInvalidContent);
    EXPECT_EQ(file.GetLastError(), 1u);
    TempTree tree;
    EXPECT_EQ(file.Open(vo::Path(tree("missing.mid").c_str())), OmResultFileNotFound);
    EXPECT_EQ(file.Validate(), OmResultInvalidContent);
    EXPECT_EQ(file.GetLastError(), 1u);
    EXPECT_EQ(file.Read(), OmResultFileNotFound);
}

// A FIFO or a device is refused at once, as a missing file is.
TEST(OmMidiFile, ItemsThatAreNoRegularFilesAreRefused)
{
    // Unavailable returns a reason when such items cannot be made on this system, and the test is
    // skipped with that reason.
    if (const char* reason = NotRegularFiles::Unavailable())
        GTEST_SKIP() << reason;
    TempTree tree;
    for (const NotRegularFiles::Item& item : NotRegularFiles::Make(tree, ".mid"))
    {
        SCOPED_TRACE(item.what);
        OmMidiFile file;
        // The Open call runs inside NotRegularFiles::Promptly under a description, and its result
        // must be file-not-found.
        EXPECT_EQ(NotRegularFiles::Promptly("OmMidiFile::Open of " + item.what,
                                            [&] { return file.Open(vo::Path(item.path.c_str())); }),
                  OmResultFileNotFound);
        // A refused Open leaves the object as if never opened: Validate fails with last error 1.
        EXPECT_EQ(file.Validate(), OmResultInvalidContent);
        EXPECT_EQ(file.GetLastError(), 1u);
    }
}

TEST(OmMidiFile, FileThatValidatesButDoesNotFitItsConversionBuffer)
{
    // Two tracks alternate notes one tick apart, so the converted stream cannot use running status;
    // after a tempo change from 60000000 to about 3.6 beats per minute every one-tick delta
    // becomes a four-byte quantity. The converted stream outgrows twice the source.
    std::string a = Bytes({0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x01, 0x02, 0x90, 60, 1,
                           0x00, 0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF, 0x02, 0x90, 61, 1});
    // Track b starts one tick after track a, and both step by two ticks, so their events alternate
    // at odd and even ticks. Their statuses differ (0x90 and 0x91), so each merged event must
    // repeat its status.
    std::string b = Bytes({0x01, 0x91, 60, 1});
    for (int i = 0; i < 2000; ++i)
    {
        a += Bytes({0x02, 61, 1});
        b += Bytes({0x02, 61, 1});
    }
    // 2000 running-status events per track: three source bytes each, but many more once converted.
    OpenedMidi m(Smf(1, 96, {a, b}));
    EXPECT_EQ(m.file.Validate(), OmResultInvalidContent);
    // Unlike the refused files above, the last error stays 0, while Validate still reports invalid
    // content.
    EXPECT_EQ(m.file.GetLastError(), 0u);
}

// ---------------------------------------------------------------------------------------------
// The converted stream

TEST(OmMidiParseAt, ConvertedStreams)
{
    // Each case gives the source, the exact converted stream, and the tempo, event count and
    // duration GetMidiInfo must report.
    const struct
    {
        const char* name;
        std::string source;
        std::string expected;
        double tempo;
        uint32_t events;
        uint64_t duration;
    } cases[] = {
        {"running status kept within a track",
         Smf(0, 96, {Bytes({0x00, 0x90, 60, 100, 0x10, 61, 100, 0x10, 0x80, 60, 0, 0x00, 61, 0})}),
         HeaderOf(96, k120) + Bytes({0x00, 0x90, 60, 100, 0x10, 61, 100, 0x10, 0x80, 60, 0, 0x00, 61, 0}),
         120.0, 4, 0x20},
        {"running status of the source restored where tracks interleave",
         Smf(1, 96, {Bytes({0x00, 0x90, 60, 100, 0x10, 61, 100}), Bytes({0x08, 0x91, 70, 100})}),
         HeaderOf(96, k120) + Bytes({0x00, 0x90, 60, 100,  0x08, 0x91, 70, 100,  0x08, 0x90, 61, 100,
                                     0x00, 0x80, 60, 0x00, 0x00, 0x81, 70, 0x00, 0x00, 0x80, 61, 0x00}),
         120.0, 6, 0x10},
        {"set tempo 500000 at tick 0",
         Smf(0, 96, {Bytes({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x05, 0xC0, 0x01, 0x03, 0xC0, 0x02})}),
         HeaderOf(96, k120) + Bytes({0x05, 0xC0, 0x01, 0x03, 0x02}), 120.0, 2, 8},
        {"set tempo 1000000 at tick 0",
         Smf(0, 480, {Bytes({0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0x05, 0xC0, 0x01})}),
         HeaderOf(480, k60) + Bytes({0x05, 0xC0, 0x01}), 60.0, 1, 5},
        {"set tempo 250000 after written time halves later deltas",
         Smf(0, 96,
             {Bytes({0x00, 0xC0, 0x01, 0x04, 0xC0, 0x05, 0x00, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90, 0x03, 0xC0,
                     0x02, 0x04, 0xC0, 0x03})}),
         HeaderOf(96, k120) + Bytes({0x00, 0xC0, 0x01, 0x04, 0x05, 0x02, 0x02, 0x02, 0x03}), 120.0, 4, 8},
        {"a tempo set after unwritten time but before written time still sets the header",
         Smf(0, 96, {Bytes({0x00, 0xC0, 0x01, 0x04, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90, 0x03, 0xC0, 0x02})}),
         HeaderOf(96, Bytes({0x00, 0x00, 0x70, 0x43})) + Bytes({0x00, 0xC0, 0x01, 0x07, 0x02}), 240.0, 2, 7},
        {"a tempo of 0 is ignored",
         Smf(0, 96, {Bytes({0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x00, 0x05, 0xC0, 0x01,
                            0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x00, 0x04, 0xC0, 0x02})}),
         HeaderOf(96, k120) + Bytes({0x05, 0xC0, 0x01, 0x04, 0x02}), 120.0, 2, 9},
        {"sustain down and two notes still on at the end",
         Smf(0, 96, {Bytes({0x00, 0x90, 62, 90, 0x00, 0xB0, 64, 127, 0x02, 0x90, 64, 90})}),
         HeaderOf(96, k120) + Bytes({0x00, 0x90, 62,   90,   0x00, 0xB0, 64, 127,  0x02, 0x90, 64,  90,
                                     0x00, 0xB0, 0x40, 0x00, 0x00, 0x80, 62, 0x00, 0x00, 64,   0x00}),
         120.0, 6, 2},
        {"sustain released: no sustain-off", Smf(0, 96, {Bytes({0x00, 0xB3, 64, 64, 0x01, 0xB3, 64, 63})}),
         HeaderOf(96, k120) + Bytes({0x00, 0xB3, 64, 64, 0x01, 64, 63}), 120.0, 2, 1},
        {"note-offs carry their status when the channel changes",
         Smf(0, 96, {Bytes({0x00, 0x92, 50, 1, 0x00, 0x95, 51, 1, 0x00, 0x92, 52, 1, 0x01, 0xC0, 0x00})}),
         HeaderOf(96, k120) +
             Bytes({0x00, 0x92, 50,   1,  0x00, 0x95, 51,   1,  0x00, 0x92, 52,   1,  0x01, 0xC0,
                    0x00, 0x00, 0x82, 50, 0x00, 0x00, 0x85, 51, 0x00, 0x00, 0x82, 52, 0x00}),
         120.0, 7, 1},
        {"velocity-0 note-on and note-off end notes; all notes off clears a channel",
         Smf(0, 96, {Bytes({0x00, 0x90, 60,   1,  0x00, 0x90, 61,   1,  0x00, 0x91, 62,   1,   0x00, 0x91, 63,
                            1,    0x01, 0x90, 60, 0,    0x00, 0x80, 61, 5,    0x00, 0xB1, 123, 0})}),
         HeaderOf(96, k120) + Bytes({0x00, 0x90, 60, 1, 0x00, 61,   1,  0x00, 0x91, 62,   1,   0x00, 63, 1,
                                     0x01, 0x90, 60, 0, 0x00, 0x80, 61, 5,    0x00, 0xB1, 123, 0}),
         120.0, 7, 1},
        {"a note started twice needs two note-offs",
         Smf(0, 96, {Bytes({0x00, 0x90, 60, 1, 0x01, 0x90, 60, 1})}),
         HeaderOf(96, k120) + Bytes({0x00, 0x90, 60, 1, 0x01, 60, 1, 0x00, 0x80, 60, 0x00, 0x00, 60, 0x00}),
         120.0, 4, 1},
        {"all events at tick 0 close with an End of Track at delta 1",
         Smf(0, 96, {Bytes({0x00, 0xC0, 0x01, 0x00, 0xC1, 0x02})}),
         HeaderOf(96, k120) + Bytes({0x00, 0xC0, 0x01, 0x00, 0xC1, 0x02, 0x01, 0xFF, 0x2F, 0x00}), 120.0, 2,
         1},
        {"a file without channel events", Smf(0, 96, {Bytes({0x10, 0xFF, 0x01, 0x01, 'a'})}),
         HeaderOf(96, k120) + Bytes({0x01, 0xFF, 0x2F, 0x00}), 120.0, 0, 1},
        {"system exclusive events are dropped, their time kept",
         Smf(0, 96,
             {Bytes({0x00, 0x90, 60, 1, 0x03, 0xF0, 0x02, 0x01, 0xF7, 0x04, 0xF7, 0x01, 0x02, 0x05, 0x80, 60,
                     0})}),
         HeaderOf(96, k120) + Bytes({0x00, 0x90, 60, 1, 0x0C, 0x80, 60, 0}), 120.0, 2, 12},
        {"running status survives a dropped meta event in the stream only",
         Smf(0, 96, {Bytes({0x00, 0x90, 60, 1, 0x01, 0xFF, 0x01, 0x00, 0x01, 0x90, 60, 0})}),
         HeaderOf(96, k120) + Bytes({0x00, 0x90, 60, 1, 0x02, 60, 0}), 120.0, 2, 2},
        {"both End of Track events of two tracks are written",
         Smf(1, 96,
             {Bytes({0x00, 0xC0, 0x01, 0x02, 0xFF, 0x2F, 0x00}),
              Bytes({0x01, 0xC1, 0x02, 0x03, 0xFF, 0x2F, 0x00})}),
         HeaderOf(96, k120) +
             Bytes({0x00, 0xC0, 0x01, 0x01, 0xC1, 0x02, 0x01, 0xFF, 0x2F, 0x00, 0x02, 0xFF, 0x2F, 0x00}),
         120.0, 4, 4},
        {"End of Track with a payload is copied whole",
         Smf(0, 96, {Bytes({0x00, 0xC0, 0x01, 0x01, 0xFF, 0x2F, 0x02, 0xAA, 0xBB})}),
         HeaderOf(96, k120) + Bytes({0x00, 0xC0, 0x01, 0x01, 0xFF, 0x2F, 0x02, 0xAA, 0xBB}), 120.0, 2, 1},
        {"equal ticks: a track's events at that tick before the next track's",
         Smf(1, 96,
             {Bytes({0x05, 0xC0, 0x01, 0x00, 0xC0, 0x02}), Bytes({0x05, 0xC1, 0x03, 0x00, 0xC1, 0x04})}),
         HeaderOf(96, k120) + Bytes({0x05, 0xC0, 0x01, 0x00, 0x02, 0x00, 0xC1, 0x03, 0x00, 0x04}), 120.0, 4,
         5},
        {"inactive chunks give no events",
         Header(1, 3, 96) + Chunk("") + Chunk(Bytes({0x00, 0xC0, 0x01}), "XFIH") +
             Chunk(Bytes({0x03, 0xC2, 0x05})),
         HeaderOf(96, k120) + Bytes({0x03, 0xC2, 0x05}), 120.0, 1, 3},
        {"a data byte of 0x80 or more keeps its status byte, so the stream reads back",
         Smf(0, 96, {Bytes({0x00, 0x90, 0xC8, 0x40, 0x00, 0x90, 0xC8, 0x00, 0x01, 0x90, 0x3C, 0x40})}),
         HeaderOf(96, k120) + Bytes({0x00, 0x90, 0xC8, 0x40, 0x00, 0x90, 0xC8, 0x00, 0x01, 0x3C, 0x40, 0x00,
                                     0x80, 0x3C, 0x00}),
         120.0, 4, 1},
        {"closing note-offs of notes of 0x80 or more keep their status byte",
         Smf(0, 96, {Bytes({0x00, 0x91, 0xC8, 0x40, 0x01, 0x91, 0xC9, 0x40})}),
         HeaderOf(96, k120) + Bytes({0x00, 0x91, 0xC8, 0x40, 0x01, 0x91, 0xC9, 0x40, 0x00, 0x81, 0xC8, 0x00,
                                     0x00, 0x81, 0xC9, 0x00}),
         120.0, 4, 1},
        {"long delta written as a four-byte quantity",
         Smf(0, 96, {Bytes({0x00, 0xC0, 0x01, 0x81, 0x80, 0x80, 0x00, 0xC0, 0x02})}),
         HeaderOf(96, k120) + Bytes({0x00, 0xC0, 0x01, 0x81, 0x80, 0x80, 0x00, 0x02}), 120.0, 2, 0x200000},
    };
    // Worked example, "set tempo 250000": after the tempo change the source deltas 3 and 4 are
    // both written as 2. With the delta 4 before the change, the duration is 0+4+2+2 = 8 and the
    // header keeps k120.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Converted got = ConvertImage(c.source);
        ASSERT_TRUE(got.ok);
        // In "long delta", 0x200000 ticks stay the four bytes 81 80 80 00, and that value is also
        // the expected duration.
        EXPECT_EQ(Hex(got.stream), Hex(c.expected));
        EXPECT_TRUE(got.info.m_bValid);
        EXPECT_EQ(got.info.m_Tempo, c.tempo);
        EXPECT_EQ(got.info.m_EventCount, c.events);
        EXPECT_EQ(got.info.m_Duration, c.duration);
    }
}

// Every converted stream reads back whole through the event cursor: as many events as the
// conversion wrote. A fuzzer found a source whose stream did not (a note byte of 0x80 or more
// written in running status).
TEST(OmMidiParseAt, EveryConvertedEventReadsBack)
{
    // OMBASE_FIXTURES_DIR comes from the build. The ASSERT below stops the test if the fixture
    // could not be read, rather than testing an empty source.
    const std::string fixture =
        TempTree::Read(std::string(OMBASE_FIXTURES_DIR) + "/midi/fuzz-status-kept-for-high-data-byte.mid");
    ASSERT_FALSE(fixture.empty());
    const std::string sources[] = {
        fixture,
        Smf(0, 96, {Bytes({0x00, 0x90, 0xC8, 0x40, 0x00, 0x90, 0xC8, 0x00, 0x01, 0x90, 0x3C, 0x40})}),
        Smf(1, 96, {Bytes({0x00, 0x92, 0x90, 0x40}), Bytes({0x01, 0x92, 0x91, 0x40})}),
    };
    // Each source is taken by value because SetBuffer receives a non-const pointer into the
    // string's bytes.
    for (std::string source : sources)
    {
        OmMidiParseAt p;
        p.SetBuffer(reinterpret_cast<unsigned char*>(&source[0]), unsigned(source.size()));
        OmMidiInfo info;
        ASSERT_TRUE(p.GetMidiInfo(info));
        // No Convert call comes before the cursor is reset. GetMidiInfo has already run on this
        // source, and ResetNextEvent must succeed after it.
        ASSERT_TRUE(p.ResetNextEvent());
        OmMidiEventEx e;
        unsigned time = 0;
        uint32_t count = 0;
        uint64_t ticks = 0;
        // GetNextEvent returns false at the end of the stream. `time` is each event's delta, so
        // summing the deltas must give the reported duration.
        while (p.GetNextEvent(e, time))
        {
            ++count;
            ticks += time;
        }
        EXPECT_EQ(count, info.m_EventCount);
        EXPECT_EQ(ticks, info.m_Duration);
    }
}

// ---------------------------------------------------------------------------------------------
// Merge order and sounding notes on many tracks and many notes

namespace
{
// One source event: the ticks after the previous event of its track and its bytes, status
// first.
struct SourceEvent
{
    // Ticks since the previous event of the same track, not an absolute tick.
    uint32_t delta;
    std::string bytes;
};
using SourceTrack = std::vector<SourceEvent>;

// Big-endian variable-length quantity, seven bits per byte, bit 7 set on every byte but the last.
// For 0x200000 the loop prepends 0x80, 0x80, 0x81 before the final 0x00, giving 81 80 80 00.
std::string Vlq(uint32_t v)
{
    std::string s(1, char(v & 0x7F));
    while (v >>= 7)
        s.insert(s.begin(), char(0x80 | (v & 0x7F)));
    return s;
}

// A track's data, with running status wherever a channel event repeats the previous status.
std::string TrackData(const SourceTrack& track)
{
    std::string d;
    // The status byte in force. It is reset to 0 by any event whose status is 0xF0 or above, so a
    // channel event after a meta or system exclusive event writes its status again, which Validate
    // requires.
    char held = 0;
    for (const SourceEvent& e : track)
    {
        const bool channel = uint8_t(e.bytes[0]) < 0xF0;
        // Running status: a channel event whose status equals the held one drops its first byte.
        d += Vlq(e.delta) + (channel && e.bytes[0] == held ? e.bytes.substr(1) : e.bytes);
        held = channel ? e.bytes[0] : 0;
    }
    return d;
}

// A format 1 file with one MTrk chunk per track, at the given division.
std::string FormatOne(uint32_t division, const std::vector<SourceTrack>& tracks)
{
    std::string s = Header(1, uint32_t(tracks.size()), division);
    for (const SourceTrack& t : tracks)
        s += Chunk(TrackData(t));
    return s;
}

// The converted stream as plainly as it can be stated, for sources without tempo changes,
// system or meta events other than End of Track, or sustain pedal: every event in the order of
// its absolute tick, at equal ticks in the order of its track in the file, then its place in
// the track; running status across the whole stream; then a note-off for each note still on,
// oldest first.
std::string ReferenceStream(uint32_t division, const std::vector<SourceTrack>& tracks)
{
    // The expected stream is built by its own plain method instead of the parser's, so the two can
    // be compared on random input.
    struct Timed
    {
        uint64_t tick;
        std::string bytes;
    };
    std::vector<Timed> all;
    for (const SourceTrack& t : tracks)
    {
        uint64_t tick = 0;
        for (const SourceEvent& e : t)
            all.push_back({tick += e.delta, e.bytes});
    }
    // stable_sort keeps the insertion order at equal ticks, which is track order, then order
    // within the track.
    std::stable_sort(all.begin(), all.end(), [](const Timed& a, const Timed& b) { return a.tick < b.tick; });

    std::string out = HeaderOf(division, k120);
    // A vector searched from the front, so a note-off removes the oldest matching note first. A
    // note started twice is held twice and needs two note-offs.
    std::vector<std::pair<int, int>> sounding; // (note, channel), oldest first
    uint64_t now = 0;
    char held = 0;
    for (const Timed& e : all)
    {
        const bool channel = uint8_t(e.bytes[0]) < 0xF0;
        // The delta is measured from the previous merged event, not from the same track, and
        // running status runs across tracks.
        out += Vlq(uint32_t(e.tick - now)) + (channel && e.bytes[0] == held ? e.bytes.substr(1) : e.bytes);
        held = channel ? e.bytes[0] : 0;
        now = e.tick;
        const int kind = uint8_t(e.bytes[0]) & 0xF0, ch = e.bytes[0] & 0x0F;
        // A note-on with velocity 0 falls to the next branch and ends a note, just as a note-off
        // does.
        if (kind == 0x90 && e.bytes[2] != 0)
            sounding.push_back({e.bytes[1], ch});
        else if (kind == 0x80 || kind == 0x90)
        {
            auto it = std::find(sounding.begin(), sounding.end(), std::make_pair(int(e.bytes[1]), ch));
            if (it != sounding.end())
                sounding.erase(it);
        }
        else if (kind == 0xB0 && (e.bytes[1] == 123 || e.bytes[1] == 120))
            sounding.erase(std::remove_if(sounding.begin(), sounding.end(),
                                          [ch](const std::pair<int, int>& n) { return n.second == ch; }),
                           sounding.end());
    }
    // Starts at -1, so the first closing note-off always carries its 0x80 status even when the
    // held status already matches. Later ones repeat the status only when the channel changes, as
    // in "a note started twice" (80 3C 00, then 3C 00).
    int previous = -1;
    for (const auto& n : sounding)
    {
        out += Bytes({0x00});
        if (n.second != previous)
            out += char(0x80 | n.second);
        out += Bytes({n.first, 0x00});
        previous = n.second;
    }
    return out;
}

// A linear congruential step returning the upper 16 bits of the new state. The fixed seeds in the
// tests make each run produce the same tracks.
uint32_t NextRandom(uint32_t& x)
{
    x = x * 1103515245u + 12345u;
    return x >> 16;
}

std::string Event(int status, int d1)
{
    return Bytes({status, d1});
}
std::string Event(int status, int d1, int d2)
{
    return Bytes({status, d1, d2});
}

// The parser's own Validate is checked first, so a mismatch below cannot come from a generated
// source that is invalid. The size is compared before the hex, so a length difference is reported
// plainly.
void ExpectConvertsAsTheReference(const std::vector<SourceTrack>& tracks)
{
    std::string image = FormatOne(96, tracks);
    OmMidiParseAt p;
    p.SetBuffer(reinterpret_cast<unsigned char*>(&image[0]), unsigned(image.size()));
    ASSERT_EQ(p.Validate(), OmMidiParseAt::ValidateOk);
    const Converted got = ConvertImage(image);
    ASSERT_TRUE(got.ok);
    const std::string expected = ReferenceStream(96, tracks);
    ASSERT_EQ(got.stream.size(), expected.size());
    EXPECT_EQ(Hex(got.stream), Hex(expected));
}
} // namespace

// Many tracks, most of them one event long, at ticks that often coincide: the events come in
// time order and, at equal ticks, in the order of the tracks in the file.
TEST(OmMidiParseAt, ManyTracksMergeInTimeAndFileOrder)
{
    uint32_t x = 7;
    // Three of the eight deltas are 0, so many events share a tick; the large deltas spread the
    // rest apart.
    const uint32_t deltas[] = {0, 0, 0, 1, 2, 3, 200, 5000};
    std::vector<SourceTrack> tracks(300);
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        // Every third track gets one to four events; all others get one.
        const int events = i % 3 == 0 ? 1 + int(NextRandom(x) % 4) : 1;
        for (int k = 0; k < events; ++k)
        {
            const uint32_t r = NextRandom(x);
            const int channel = int(r % 3);
            // Channels 0 to 2, with program change, controller 7 or pitch bend chosen by the same
            // random value. Masking with 0x7F keeps every data byte below 0x80.
            std::string bytes = r % 4 == 0   ? Event(0xC0 | channel, int(i & 0x7F))
                                : r % 4 == 1 ? Event(0xB0 | channel, 7, int(k))
                                             : Event(0xE0 | channel, int(i & 0x7F), int(r & 0x7F));
            tracks[i].push_back({deltas[NextRandom(x) % 8], bytes});
        }
        // Every fifth track ends with an End of Track one tick after its last event. This is the
        // only non-channel event the reference accepts.
        if (i % 5 == 0)
            tracks[i].push_back({1, Bytes({0xFF, 0x2F, 0x00})});
    }
    ExpectConvertsAsTheReference(tracks);
}

// Many notes still on while more note-offs arrive, most of them for notes that are not on:
// each note-off ends the oldest sounding note of its note and channel, all-notes-off ends a
// channel's notes, and the notes left end the stream oldest first.
TEST(OmMidiParseAt, ManyUnmatchedNoteOffsEndTheRightNotes)
{
    // `ons` holds 300 notes on channels 0 to 2 with note numbers 40 to 44. Only every fourth
    // advances the tick, so many notes start together.
    uint32_t x = 11;
    SourceTrack ons, offs;
    for (int i = 0; i < 300; ++i)
        ons.push_back({i % 4 == 0 ? 1u : 0u, Event(0x90 | (i % 3), 40 + (i * 7) % 5, 64)});
    for (int i = 0; i < 300; ++i)
    {
        // r from 0 to 7 gives a note-off for notes 90 to 97, which are never on. 8 and 9 give a
        // note-off with velocity 5, 10 a velocity-0 note-on, and 11 a new note-on that stays
        // sounding.
        const uint32_t r = NextRandom(x) % 12;
        const int channel = int(NextRandom(x) % 3);
        std::string bytes = r < 8    ? Event(0x80 | channel, 90 + int(r), 0) // not sounding
                            : r < 10 ? Event(0x80 | channel, 40 + int(NextRandom(x) % 5), 5)
                            : r < 11 ? Event(0x90 | channel, 40 + int(NextRandom(x) % 5), 0)
                                     : Event(0x90 | channel, 40 + int(NextRandom(x) % 5), 9);
        offs.push_back({i % 2 == 0 ? 1u : 0u, bytes});
        // Mid-stream, controller 123 clears channel 2 and later controller 120 clears channel 0.
        // The reference treats both controllers alike.
        if (i == 150)
            offs.push_back({0, Event(0xB2, 123, 0)});
        if (i == 250)
            offs.push_back({1, Event(0xB0, 120, 0)});
    }
    // Each shape in one track, and the two shapes side by side in two tracks.
    SourceTrack both = ons;
    // In one track every note-off comes after all the note-ons. In two tracks the offs interleave
    // in time with the ons.
    both.insert(both.end(), offs.begin(), offs.end());
    ExpectConvertsAsTheReference({both});
    ExpectConvertsAsTheReference({ons, offs});
}

TEST(OmMidiParseAt, ConvertIntoCallersBufferKeepsItsOwnCopy)
{
    std::string image = Smf(0, 96, {Bytes({0x00, 0x90, 60, 1, 0x10, 0x80, 60, 0})});
    OmMidiParseAt p;
    p.SetBuffer(reinterpret_cast<unsigned char*>(&image[0]), unsigned(image.size()));
    // Convert writes into a caller buffer that is then overwritten and freed. The cursor and a
    // later Convert must still give the first stream, so the parser holds its own copy.
    auto first = std::make_unique<unsigned char[]>(1024);
    unsigned size1 = 1024;
    ASSERT_TRUE(p.Convert(first.get(), size1));
    const std::string stream1(reinterpret_cast<char*>(first.get()), size1);
    std::memset(first.get(), 0xEE, 1024);
    first.reset(); // the caller frees its buffer; the cursor must not need it

    ASSERT_TRUE(p.ResetNextEvent());
    OmMidiEventEx e;
    unsigned time = 0;
    ASSERT_TRUE(p.GetNextEvent(e, time));
    EXPECT_EQ(e.m_Type, 0x90);
    EXPECT_EQ(e.m_Data1, 60);

    std::vector<unsigned char> second(1024);
    unsigned size2 = 1024;
    ASSERT_TRUE(p.Convert(second.data(), size2));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(second.data()), size2), stream1);
    // A held stream is not copied into a buffer that is too small for it.
    unsigned tiny = size2 - 1;
    // One byte short of the held stream's size makes Convert fail.
    EXPECT_FALSE(p.Convert(second.data(), tiny));
}

// Convert first checks the capacity against the span of the active tracks plus the two division
// bytes, then checks room for each event as it is written. A failure at either step leaves
// StateConverted clear.
TEST(OmMidiParseAt, CapacityIsCheckedAgainstTheActiveTracksSpan)
{
    // The first and the last chunk are inactive; the span is the middle track's data (4 bytes).
    std::string image = Header(1, 3, 96) + Chunk("") + Chunk(Bytes({0x00, 0xC0, 0x01, 0x00})) + Chunk("");
    image = Header(1, 3, 96) + Chunk("") + Chunk(Bytes({0x00, 0xC0, 0x01})) + Chunk("");
    OmMidiParseAt p;
    p.SetBuffer(reinterpret_cast<unsigned char*>(&image[0]), unsigned(image.size()));
    std::vector<unsigned char> out(64);
    unsigned size = 4; // span 3 + 2 = 5 needed
    EXPECT_FALSE(p.Convert(out.data(), size));
    size = 5; // passes the span check, then fails the room check for the event
    EXPECT_FALSE(p.Convert(out.data(), size));
    EXPECT_EQ(p.GetState() & OmMidiParseAt::StateConverted, 0);
    size = 64;
    // Thirteen bytes come out: the six-byte header, the program change, and an End of Track at
    // delta 1, appended because every event is at tick 0.
    ASSERT_TRUE(p.Convert(out.data(), size));
    EXPECT_EQ(Hex(std::string(reinterpret_cast<char*>(out.data()), size)),
              Hex(HeaderOf(96, k120) + Bytes({0x00, 0xC0, 0x01, 0x01, 0xFF, 0x2F, 0x00})));
}

TEST(OmMidiParseAt, NoSourceAndStateBits)
{
    // With no buffer set, everything fails, including Convert into a valid buffer and into a null
    // one.
    OmMidiParseAt p;
    EXPECT_EQ(p.Validate(), OmMidiParseAt::ValidateError);
    OmMidiInfo info;
    info.m_bValid = true;
    // GetMidiInfo resets m_bValid on failure, so a stale true is not left in the caller's struct.
    EXPECT_FALSE(p.GetMidiInfo(info));
    EXPECT_FALSE(info.m_bValid);
    EXPECT_FALSE(p.ResetNextEvent());
    OmMidiEventEx e;
    unsigned t;
    EXPECT_FALSE(p.GetNextEvent(e, t));
    unsigned char out[64];
    unsigned size = 64;
    EXPECT_FALSE(p.Convert(out, size));
    EXPECT_FALSE(p.Convert(nullptr, size));

    std::string bad = Smf(2, 96, {kEndOfTrack});
    p.SetBuffer(reinterpret_cast<unsigned char*>(&bad[0]), unsigned(bad.size()));
    // SetBuffer parses at once. A format 2 header is read but the file is not parsed further, so
    // only StateHeaderParsed is set.
    EXPECT_EQ(p.GetState(), OmMidiParseAt::StateHeaderParsed);
    EXPECT_EQ(p.Validate(), OmMidiParseAt::ValidateError);

    std::string good = Smf(0, 96, {kEndOfTrack});
    p.SetBuffer(reinterpret_cast<unsigned char*>(&good[0]), unsigned(good.size()));
    EXPECT_EQ(p.GetState(), OmMidiParseAt::StateHeaderParsed | OmMidiParseAt::StateParsed);
    EXPECT_EQ(p.GetFormat(), 0u);
    EXPECT_EQ(p.GetNumTracks(), 1u);
    EXPECT_EQ(p.GetDivision(), 96u);
    ASSERT_TRUE(p.GetMidiInfo(info));
    // GetMidiInfo raises the state to 7.
    EXPECT_EQ(p.GetState(), 7);
    // A null buffer clears every state bit and drops the converted data.
    p.SetBuffer(nullptr, 0);
    EXPECT_EQ(p.GetState(), 0);
    EXPECT_EQ(p.GetConvertedData(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// The event list

TEST(OmMidiFile, EventListGivesTypesChannelsDataAndDeltas)
{
    // Track 1 plays a note on channel 3 and ends it at tick 16 with a velocity-0 note-on, then
    // ends the track. Track 2 bends channel 5 at tick 8, then ends.
    OpenedMidi m(Smf(1, 96,
                     {Bytes({0x00, 0x93, 60, 100, 0x10, 0x93, 60, 0x00, 0x00, 0xFF, 0x2F, 0x00}),
                      Bytes({0x08, 0xE5, 0x00, 0x40, 0x00, 0xFF, 0x2F, 0x00})}));
    std::vector<OmMidiFile::OmMidiFileEvent> events;
    // GetEvents fails until Validate has succeeded.
    EXPECT_EQ(m.file.GetEvents(events), OmResultFailure); // not validated
    ASSERT_EQ(m.file.Validate(), OmResultSuccess);
    OmMidiInfo info;
    ASSERT_TRUE(m.file.GetMidiInfo(info));
    EXPECT_EQ(info.m_EventCount, 5u);
    EXPECT_EQ(info.m_Duration, 0x10u);
    EXPECT_EQ(info.m_Division, 96u);
    ASSERT_EQ(m.file.GetEvents(events), OmResultSuccess);
    // Merged order with each m_Time a delta from the previous event. Track 2's End of Track at
    // tick 8 comes between the bend and the note end at tick 16. The velocity-0 note-on is listed
    // as type 0x80, and End of Track as type 0xFF with channel 15 and data 0x2F.
    const struct
    {
        uint8_t type, channel, d1, d2;
        uint32_t time;
    } expected[] = {
        {0x90, 3, 60, 100, 0}, {0xE0, 5, 0x00, 0x40, 8}, {0xFF, 15, 0x2F, 0, 0},
        {0x80, 3, 60, 0, 8},   {0xFF, 15, 0x2F, 0, 0},
    };
    ASSERT_EQ(events.size(), std::size(expected));
    for (size_t i = 0; i < events.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].m_Event.m_Type, expected[i].type);
        EXPECT_EQ(events[i].m_Event.m_Channel, expected[i].channel);
        EXPECT_EQ(events[i].m_Event.m_Data1, expected[i].d1);
        EXPECT_EQ(events[i].m_Event.m_Data2, expected[i].d2);
        EXPECT_EQ(events[i].m_Time, expected[i].time);
    }
    // The list can be had again.
    std::vector<OmMidiFile::OmMidiFileEvent> again;
    ASSERT_EQ(m.file.GetEvents(again), OmResultSuccess);
    EXPECT_EQ(again.size(), events.size());
}

// ---------------------------------------------------------------------------------------------
// Writing the converted stream

TEST(OmMidiFile, ConvertWritesTheSameStreamWithOrWithoutValidateAndCreatesTheFolder)
{
    const std::string source =
        Smf(0, 96, {Bytes({0x00, 0x90, 60, 1, 0x10, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00})});
    const std::string expected =
        HeaderOf(96, k120) + Bytes({0x00, 0x90, 60, 1, 0x10, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00});

    OpenedMidi direct(source);
    // The folders "new/folder" do not exist yet; Convert must create them.
    const std::string out1 = direct.tree("new/folder/a.bin");
    ASSERT_EQ(direct.file.Convert(vo::Path(out1.c_str())), OmResultSuccess);
    EXPECT_EQ(Hex(TempTree::Read(out1)), Hex(expected));
    // A second conversion of the same source gives the same stream, not an empty one.
    const std::string out2 = direct.tree("b.bin");
    // Convert can run again on the same opened file and gives the same bytes.
    ASSERT_EQ(direct.file.Convert(vo::Path(out2.c_str())), OmResultSuccess);
    EXPECT_EQ(Hex(TempTree::Read(out2)), Hex(expected));
    // So does the event list after validation.
    ASSERT_EQ(direct.file.Validate(), OmResultSuccess);
    std::vector<OmMidiFile::OmMidiFileEvent> events;
    ASSERT_EQ(direct.file.GetEvents(events), OmResultSuccess);
    EXPECT_EQ(events.size(), 3u);

    OpenedMidi validated(source);
    ASSERT_EQ(validated.file.Validate(), OmResultSuccess);
    const std::string out3 = validated.tree("c.bin");
    ASSERT_EQ(validated.file.Convert(vo::Path(out3.c_str())), OmResultSuccess);
    EXPECT_EQ(Hex(TempTree::Read(out3)), Hex(expected));
}

// Writing into a disk that fills up: the converted stream is small enough to stay in the file's
// buffer until the close writes it, so only a checked close sees that it did not fit. The limit
// on the size of the files a process writes stands in for the full disk; it holds in a child
// process, which ignores the signal the limit raises and reports the result as its exit code.
TEST(OmMidiFile, ConvertReportsAStreamThatDidNotFitOnTheDisk)
{
#if defined(_WIN32)
    GTEST_SKIP() << "Windows has no limit on the size of the files a process writes";
#else
    // Twelve notes on and off. Their statuses alternate between 0x90 and 0x80, so each pair takes
    // eight bytes and the stream stays small enough to sit in the file's buffer until close.
    std::string track;
    for (int note = 60; note < 72; ++note)
        track += Bytes({0x00, 0x90, note, 100, 0x10, 0x80, note, 0});
    const std::string source = Smf(0, 96, {track + kEndOfTrack});
    OpenedMidi midi(source);
    // The first case has no limit and must succeed. Limits of 0 and 16 bytes must fail.
    struct
    {
        long limit; // -1: none
        int expected;
    } cases[] = {{-1, OmResultSuccess}, {0, OmResultFailure}, {16, OmResultFailure}};
    for (const auto& c : cases)
    {
        const std::string out = midi.tree("limit" + std::to_string(c.limit) + ".bin");
        // Flushing before fork keeps buffered output from being written by both processes.
        std::fflush(nullptr);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child ends with _exit, so the test framework's teardown runs only in the parent. The
        // exit status carries Convert's result, and 100 marks a failed setrlimit, which matches no
        // expected value.
        if (child == 0)
        {
            if (c.limit >= 0)
            {
                const struct rlimit limit = {rlim_t(c.limit), rlim_t(c.limit)};
                // With the signal ignored, a write past the limit fails instead of killing the
                // child, so the failure reaches Convert's result.
                std::signal(SIGXFSZ, SIG_IGN);
                if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                    ::_exit(100);
            }
            ::_exit(int(midi.file.Convert(vo::Path(out.c_str()))));
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << c.limit;
        EXPECT_EQ(WEXITSTATUS(status), c.expected) << "limit " << c.limit;
        const std::string written = TempTree::Read(out);
        // Unlimited, the file holds 106 bytes: header, notes and End of Track. Limited, it holds
        // exactly the limit, so a partial file is left and only the result reports the failure.
        EXPECT_EQ(written.size(), c.limit < 0 ? size_t(4 + 2 + 12 * 8 + 4) : size_t(c.limit)) << c.limit;
    }
#endif
}

TEST(OmMidiFile, ConvertFailures)
{
    // Status 0xF1 is refused, and the test then checks that no output file is created.
    OpenedMidi bad(Smf(0, 96, {Bytes({0x00, 0xF1})}));
    EXPECT_EQ(bad.file.Convert(vo::Path(bad.tree("x.bin").c_str())), OmResultFailure);
    EXPECT_FALSE(TempTree::Exists(bad.tree("x.bin")));

    OpenedMidi empty("");
    EXPECT_EQ(empty.file.Convert(vo::Path(empty.tree("y.bin").c_str())), OmResultFailure);

    OpenedMidi good(Smf(0, 96, {kEndOfTrack}));
    // The target is a folder: it cannot be written.
    EXPECT_EQ(good.file.Convert(vo::Path(good.tree.Dir("dir").c_str())), OmResultFailure);

    // Release drops the validation and the open file. Convert and Validate then fail until a new
    // Open.
    ASSERT_EQ(good.file.Validate(), OmResultSuccess);
    good.file.Release();
    EXPECT_FALSE(good.file.IsValidateOk());
    EXPECT_EQ(good.file.Convert(vo::Path(good.tree("z.bin").c_str())), OmResultFailure);
    EXPECT_EQ(good.file.Validate(), OmResultInvalidContent);
    // A new Open makes the file usable again.
    ASSERT_EQ(good.file.Open(vo::Path(good.path.c_str())), OmResultSuccess);
    EXPECT_EQ(good.file.Validate(), OmResultSuccess);
    good.file.Close();
    OmMidiInfo info;
    // Close keeps the results of the last validation, so GetMidiInfo still succeeds.
    EXPECT_TRUE(good.file.GetMidiInfo(info)); // results stay after Close
}
