/*
 * Exercises OmWavFileWriter by writing files into a temporary tree and then checking either their
 * raw bytes or what OmWavFileReader reads back. The helpers in the anonymous namespace build the
 * two format records the writer accepts, walk the chunk list of a written image and build markers.
 * A writer is driven as setters (format, markers, loop, metadata, large-file opt-in), Open,
 * WriteChunks with a flag mask, sample blocks, then Close, and the setters may come before or
 * after Open. Several tests break that order on purpose to check refusals. On POSIX two tests run
 * the writer in a child process to cut a recording short or cap the file size; Windows builds skip
 * them.
 */
#include "ChildRun.h"
#include "CutRecording.h"
#include "OmWavFileReader.h"
#include "OmWavFileWriter.h"
#include "WavTestUtil.h"
#include "voPath.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
// Without the multimedia headers, whose wave format records the library defines itself.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "voWineProxy.h"

#include <chrono>
#include <thread>
#endif

using namespace wavtest;

namespace
{
// Fills a system extensible record for interleaved samples, integer PCM or IEEE float. The record
// is zeroed first, so every field not set here is zero. Block align is channels times bytes per
// sample: 2 channels of 16 bits give 4, which at 44100 Hz gives 176400 bytes per second.
WAVEFORMATEXTENSIBLE MakeExtensible(uint16_t channels, uint32_t rate, uint16_t bits, bool isFloat)
{
    WAVEFORMATEXTENSIBLE w;
    std::memset(&w, 0, sizeof w);
    // 0xFFFE is the extensible format tag. The writer may still store a plainer record depending
    // on byte order and speakers, as FormatRecordLayout checks.
    w.Format.wFormatTag = 0xFFFE;
    w.Format.nChannels = channels;
    w.Format.nSamplesPerSec = rate;
    w.Format.nBlockAlign = uint16_t(channels * bits / 8);
    w.Format.nAvgBytesPerSec = rate * w.Format.nBlockAlign;
    w.Format.wBitsPerSample = bits;
    // 22 extension bytes follow the base record: valid bits, channel mask and subformat.
    w.Format.cbSize = 22;
    w.Samples.wValidBitsPerSample = bits;
    w.dwChannelMask = OM::GetDefaultChannelMask(channels);
    w.SubFormat = isFloat ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
    return w;
}

// Builds the library's compact record with cbSize 6, whose channel configuration value
// OmChannelConfig packs from the default mask. These tests use it only for integer widths. Stored
// little-endian, its fmt chunk is 24 bytes: the 18-byte base plus 6.
WaveFormatExtensible MakeCompact(uint16_t channels, uint32_t rate, uint16_t bits)
{
    WaveFormatExtensible f;
    f.wFormatTag = 0xFFFE;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.nBlockAlign = uint16_t(channels * bits / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    f.wBitsPerSample = bits;
    f.cbSize = 6;
    f.wValidBitsPerSample = bits;
    f.dwChannelConfig = OmChannelConfig(channels, 1, OM::GetDefaultChannelMask(channels)).GetValue();
    return f;
}

// Chunks of a written image: identifier and payload offset, in file order.
struct ChunkInfo
{
    // Four-character chunk identifier as stored, e.g. "fmt " with its trailing space.
    std::string id;
    // Payload size from the chunk header, read in the image's byte order; it excludes the 8-byte
    // header and any pad byte.
    uint32_t size;
    // Offset of the payload in the image: the header offset plus 8.
    size_t payload;
};

// Walks the chunks of a whole file image from offset 12, past the RIFF/RIFX id, the total size and
// the form type. Each step reads an 8-byte header and jumps over the payload, plus one pad byte
// when the size is odd: a 9-byte chunk at 36 has its payload at 44 and the next header at 54. The
// walk stops when fewer than 8 bytes remain, and `big` selects big-endian sizes for RIFX images.
std::vector<ChunkInfo> ListChunks(const Bytes& b, bool big)
{
    std::vector<ChunkInfo> out;
    size_t p = 12;
    while (p + 8 <= b.size())
    {
        ChunkInfo c{std::string(b.begin() + p, b.begin() + p + 4), Get32(b, p + 4, big), p + 8};
        out.push_back(c);
        p = c.payload + c.size + (c.size & 1);
    }
    return out;
}

// Joins chunk identifiers, each followed by a bar, so format then data gives "fmt |data|" and an
// empty list gives an empty string.
std::string Ids(const std::vector<ChunkInfo>& chunks)
{
    std::string s;
    for (auto& c : chunks)
        s += c.id + "|";
    return s;
}

// Builds a writer marker at frame `pos`. A null label leaves size 0 and a null pointer. Otherwise
// the size defaults to the string length plus its NUL (5 for "abcd"), and a nonzero labelSize
// overrides it, so a label can be stored without its NUL.
OM_WAVE_MARKER Marker(uint32_t id, uint32_t pos, const char* label, uint32_t labelSize = 0)
{
    OM_WAVE_MARKER m{id, pos, 0, nullptr};
    if (label)
    {
        m.dwLabelSize = labelSize ? labelSize : uint32_t(std::strlen(label) + 1);
        // The field is non-const, so it points straight into the caller's text.
        // MarkersAreDeepCopiesAndCloseClearsThem checks that later changes to that text do not
        // reach the file.
        m.pLabel = const_cast<char*>(label);
    }
    return m;
}
} // namespace

// Writes three stereo 16-bit frames in two blocks to a big-endian file, under folders that do not
// exist yet, then checks every byte of the result.
TEST(OmWavFileWriter, BigEndianStereoLayout)
{
    TempTree dir;
    const std::string path = dir("sub/dir/be.wav"); // the parent folders are created
    OmWavFileWriter w;
    // The second argument asks for big-endian (RIFX) output.
    ASSERT_TRUE(w.Open(vo::Path(path.c_str()), true));
    w.SetFormat(MakeExtensible(2, 44100, 16, false));
    // Flag mask 0 writes only the format chunk and the data chunk header; the samples follow them.
    ASSERT_TRUE(w.WriteChunks(0));
    int16_t block1[] = {0x0102, -2, 0x7FFF, -32768};
    int16_t block2[] = {0x1122, 0x3344};
    // Counts are frames, not samples: 2 frames of 2 channels use all four values of block1, and
    // block2 is a single frame.
    ASSERT_TRUE(w.WriteInt16AsPCMData(2, block1));
    ASSERT_TRUE(w.WriteInt16AsPCMData(1, block2));
    ASSERT_TRUE(w.Close());

    const Bytes b = ReadFile(path);
    // A stereo PCM record with the default speakers is written as the plain 16-byte record.
    ASSERT_EQ(b.size(), 12u + 8 + 16 + 8 + 12);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFX");
    // The RIFF size counts everything after the first 8 bytes: 56 - 8 = 48 here.
    EXPECT_EQ(Get32(b, 4, true), b.size() - 8);
    auto chunks = ListChunks(b, true);
    // Sizes are read big-endian here; reading them little-endian would misplace every chunk after
    // the first.
    ASSERT_EQ(Ids(chunks), "fmt |data|");
    const uint8_t fmt[] = {0, 1, 0, 2, 0, 0, 0xAC, 0x44, 0, 2, 0xB1, 0x10, 0, 4, 0, 16};
    EXPECT_EQ(chunks[0].size, 16u);
    EXPECT_EQ(0, std::memcmp(b.data() + chunks[0].payload, fmt, 16));
    EXPECT_EQ(chunks[1].size, 12u);
    // Each sample is stored most significant byte first, in frame order across both blocks, with
    // no gap where the second block begins.
    const uint8_t expected[] = {0x01, 0x02, 0xFF, 0xFE, 0x7F, 0xFF, 0x80, 0x00, 0x11, 0x22, 0x33, 0x44};
    EXPECT_EQ(0, std::memcmp(b.data() + chunks[1].payload, expected, 12));
}

// How the format record is stored, by byte order and content.
TEST(OmWavFileWriter, FormatRecordLayout)
{
    TempTree dir;
    // Mask 0x33 is not the default for four channels, and this alone makes a big-endian file keep
    // the extensible record.
    WAVEFORMATEXTENSIBLE quad = MakeExtensible(4, 48000, 24, false);
    quad.dwChannelMask = 0x33; // not the default for four channels
    // Mono 32-bit float; a big-endian file stores it as an 18-byte plain float record (16 bytes
    // plus cbSize).
    WAVEFORMATEXTENSIBLE floatMono = MakeExtensible(1, 48000, 32, true);
    struct Case
    {
        const char* name;
        WAVEFORMATEXTENSIBLE format;
        bool big;
        uint32_t expectedSize;
        Bytes expectedStart; // first bytes of the payload
    } cases[] = {
        {"little-endian keeps the extensible record",
         MakeExtensible(2, 48000, 16, false),
         false,
         40,
         {0xFE, 0xFF, 2, 0}},
        {"big-endian default layout: plain PCM", MakeExtensible(2, 48000, 16, false), true, 16, {0, 1, 0, 2}},
        {"big-endian float: plain float", floatMono, true, 18, {0, 3, 0, 1}},
        {"big-endian other speakers: extensible", quad, true, 40, {0xFF, 0xFE, 0, 4}},
    };
    // Each case rewrites the same path with a fresh writer and then reads the result back.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = dir("f.wav");
        OmWavFileWriter w;
        ASSERT_TRUE(w.Open(vo::Path(path.c_str()), c.big));
        w.SetFormat(c.format);
        ASSERT_TRUE(w.WriteChunks(0));
        ASSERT_TRUE(w.Close());
        const Bytes b = ReadFile(path);
        auto chunks = ListChunks(b, c.big);
        ASSERT_EQ(chunks[0].id, "fmt ");
        EXPECT_EQ(chunks[0].size, c.expectedSize);
        // The first four payload bytes are the format tag and the channel count in the file's byte
        // order, which shows which record was chosen.
        EXPECT_EQ(Bytes(b.begin() + chunks[0].payload, b.begin() + chunks[0].payload + 4), c.expectedStart);
        // Only the big-endian extensible case has a stored subformat whose byte order needs
        // checking.
        if (c.expectedSize == 40 && c.big)
        {
            // The subformat's integer fields are big-endian too.
            const uint8_t sub[] = {0, 0, 0, 1, 0, 0, 0, 0x10, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
            // The subformat starts 24 bytes into the extensible payload: 16 bytes of base fields,
            // 2 of cbSize, 2 of valid bits and 4 of channel mask.
            EXPECT_EQ(0, std::memcmp(b.data() + chunks[0].payload + 24, sub, 16));
        }
        // Our reader gets the same layout back either way.
        OmWavFileReader r;
        ASSERT_TRUE(r.Open(vo::Path(path.c_str())));
        ASSERT_TRUE(r.ReadChunks(0x3));
        EXPECT_EQ(r.GetFormat().nChannels, c.format.Format.nChannels);
        EXPECT_EQ(r.GetFormat().wBitsPerSample, c.format.Format.wBitsPerSample);
        // For the quad case the reader is expected to report 0x603 rather than the 0x33 that was
        // set. Every other case must return the mask it was written with.
        EXPECT_EQ(OmChannelConfig(r.GetFormat().dwChannelConfig).GetChannelMask(),
                  c.format.dwChannelMask == 0x33 ? 0x603u : c.format.dwChannelMask);
        // The float flag must survive even when a big-endian file stores the plain float record,
        // which has no subformat.
        EXPECT_EQ(r.IsFloat(), c.format.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
    }
}

// Maps writer flag masks and marker lists to the chunks written. In these cases 0x4 adds "smpl",
// and 0x8 adds "cue " only when markers exist. 0x10 adds "LIST" only when some marker has a label,
// and 0x20 adds "irmd". Format and data are present in every case, always in the order fmt, irmd,
// smpl, cue, LIST, data.
TEST(OmWavFileWriter, ChunkSelection)
{
    TempTree dir;
    struct Case
    {
        const char* name;
        uint32_t flags;
        std::vector<OM_WAVE_MARKER> markers;
        const char* expectedIds;
    };
    std::vector<Case> cases = {
        {"0x1C without markers", 0x1C, {}, "fmt |smpl|data|"},
        {"markers without labels", 0x18, {Marker(1, 10, nullptr), Marker(2, 20, nullptr)}, "fmt |cue |data|"},
        {"markers with a label", 0x18, {Marker(1, 10, "a"), Marker(2, 20, nullptr)}, "fmt |cue |LIST|data|"},
        {"labels without the cue bit", 0x10, {Marker(1, 10, "a")}, "fmt |LIST|data|"},
        {"everything", 0x3F, {Marker(1, 10, "a")}, "fmt |irmd|smpl|cue |LIST|data|"},
        {"nothing optional", 0x0, {Marker(1, 10, "a")}, "fmt |data|"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = dir("c.wav");
        OmWavFileWriter w;
        ASSERT_TRUE(w.Open(vo::Path(path.c_str()), false));
        w.SetFormat(MakeExtensible(1, 48000, 16, false));
        // Markers are set on every case, so mask 0 shows that the flags, not the markers, decide
        // what is written.
        w.SetMarkers(c.markers);
        ASSERT_TRUE(w.WriteChunks(c.flags));
        ASSERT_TRUE(w.Close());
        EXPECT_EQ(Ids(ListChunks(ReadFile(path), false)), c.expectedIds);
    }
}

// Checks the payload of each optional chunk in both byte orders, using three markers of which the
// middle one has no label.
TEST(OmWavFileWriter, PayloadsOfCueLabelSamplerAndMetadata)
{
    TempTree dir;
    for (bool big : {false, true})
    {
        SCOPED_TRACE(big ? "RIFX" : "RIFF");
        const std::string path = dir("p.wav");
        OmWavFileWriter w;
        ASSERT_TRUE(w.Open(vo::Path(path.c_str()), big));
        w.SetFormat(MakeExtensible(1, 44100, 24, false));
        // These loop points should come back as words 11 and 12 of the sampler payload.
        w.SetLoopPoints(100, 199);
        OmWAVStructs::IRMETADATA md{0x11223344, 0x55667788};
        w.SetIRMetaData(md);
        // Marker 5 passes labelSize 2, so "xy" is stored without its NUL.
        w.SetMarkers({Marker(3, 7, "abcd"), Marker(4, 9, nullptr), Marker(5, 11, "xy", 2)});
        // 0x3C asks for the metadata, sampler, cue and label chunks.
        ASSERT_TRUE(w.WriteChunks(0x3C));
        ASSERT_TRUE(w.Close());
        const Bytes b = ReadFile(path);
        auto chunks = ListChunks(b, big);
        ASSERT_EQ(Ids(chunks), "fmt |irmd|smpl|cue |LIST|data|");

        const ChunkInfo& irmd = chunks[1];
        // Two metadata words of 4 bytes, each in the file's byte order.
        EXPECT_EQ(irmd.size, 8u);
        EXPECT_EQ(Get32(b, irmd.payload, big), 0x11223344u);
        EXPECT_EQ(Get32(b, irmd.payload + 4, big), 0x55667788u);

        const ChunkInfo& smpl = chunks[2];
        // 60 bytes make fifteen 32-bit words, compared one at a time so that a failure names the
        // word.
        ASSERT_EQ(smpl.size, 60u);
        const uint32_t sampler[15] = {0, 0, 22676, 0, 0, 0, 0, 1, 0, 0, 0, 100, 199, 0, 0};
        for (int i = 0; i < 15; ++i)
            EXPECT_EQ(Get32(b, smpl.payload + 4 * i, big), sampler[i]) << "smpl word " << i;

        const ChunkInfo& cue = chunks[3];
        // A 4-byte point count, then one 24-byte point per marker, labelled or not: 4 + 3 × 24 =
        // 76.
        ASSERT_EQ(cue.size, 4u + 3 * 24);
        EXPECT_EQ(Get32(b, cue.payload, big), 3u);
        EXPECT_EQ(Get32(b, cue.payload + 4, big), 3u);
        // First point: id 3 at offset 4, frame position 7 at offset 8, then the "data" chunk id it
        // refers to.
        EXPECT_EQ(Get32(b, cue.payload + 8, big), 7u);
        EXPECT_EQ(std::string(b.begin() + cue.payload + 12, b.begin() + cue.payload + 16), "data");
        // The second point starts 24 bytes after the first; its position sits 4 bytes into it, at
        // offset 32.
        EXPECT_EQ(Get32(b, cue.payload + 4 + 24 + 4, big), 9u);

        // "abcd" with its NUL is 5 bytes: labl size 9 and a pad byte; "xy" without NUL is 2.
        const ChunkInfo& list = chunks[4];
        // "adtl" plus one labl per labelled marker. For "abcd" that is 8 header + 4 id + 5 text +
        // 1 pad = 18, and for "xy" 8 + 4 + 2 = 14, so 36 in all; marker 4 gets no labl.
        EXPECT_EQ(list.size, 4u + (12 + 5 + 1) + (12 + 2));
        size_t p = list.payload;
        EXPECT_EQ(std::string(b.begin() + p, b.begin() + p + 4), "adtl");
        p += 4;
        EXPECT_EQ(std::string(b.begin() + p, b.begin() + p + 4), "labl");
        // A labl size counts the cue id and the text, but not the header or the pad: 4 + 5 = 9.
        EXPECT_EQ(Get32(b, p + 4, big), 9u);
        // The labl refers to its marker by cue id, 3 here.
        EXPECT_EQ(Get32(b, p + 8, big), 3u);
        // The sixth byte compared is the pad byte after the odd-sized labl.
        EXPECT_EQ(0, std::memcmp(b.data() + p + 12, "abcd\0\0", 6));
        // Skips the first labl: an 8-byte header, a 9-byte payload and 1 pad byte.
        p += 18;
        EXPECT_EQ(std::string(b.begin() + p, b.begin() + p + 4), "labl");
        // 4 + 2 = 6 is even, so no pad follows this labl.
        EXPECT_EQ(Get32(b, p + 4, big), 6u);
        EXPECT_EQ(Get32(b, p + 8, big), 5u);
        EXPECT_EQ(0, std::memcmp(b.data() + p + 12, "xy", 2));
    }
}

// Writes three stereo frames of float input at 16, 24 and 32 bits in both byte orders, and
// compares the data payload byte for byte. The inputs include values beyond ±1, and zero.
TEST(OmWavFileWriter, FloatSamplesInEveryWidthAndByteOrder)
{
    TempTree dir;
    // Six values fill three stereo frames.
    const float in[] = {1.0f, -1.0f, 2.0f, -2.0f, 0.5f, 0.0f};
    struct Case
    {
        uint16_t bits;
        bool big;
        Bytes expected;
    } cases[] = {
        {16, false, {0xFF, 0x7F, 0x01, 0x80, 0xFF, 0x7F, 0x00, 0x80, 0xFF, 0x3F, 0x00, 0x00}},
        {16, true, {0x7F, 0xFF, 0x80, 0x01, 0x7F, 0xFF, 0x80, 0x00, 0x3F, 0xFF, 0x00, 0x00}},
        {24,
         false,
         {0xFF, 0xFF, 0x7F, 0x01, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0x3F, 0, 0, 0}},
        {24,
         true,
         {0x7F, 0xFF, 0xFF, 0x80, 0x00, 0x01, 0x7F, 0xFF, 0xFF, 0x80, 0x00, 0x00, 0x3F, 0xFF, 0xFF, 0, 0, 0}},
        {32, false, {0, 0, 0x80, 0x3F, 0, 0, 0x80, 0xBF, 0, 0, 0, 0x40,
                     0, 0, 0,    0xC0, 0, 0, 0,    0x3F, 0, 0, 0, 0}},
        {32, true, {0x3F, 0x80, 0, 0, 0xBF, 0x80, 0, 0, 0x40, 0, 0, 0,
                    0xC0, 0,    0, 0, 0x3F, 0,    0, 0, 0,    0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.bits << (c.big ? " RIFX" : " RIFF"));
        const std::string path = dir("f.wav");
        OmWavFileWriter w;
        ASSERT_TRUE(w.Open(vo::Path(path.c_str()), c.big));
        // Only the 32-bit case uses the float subformat; 16 and 24 bits are integer PCM.
        w.SetFormat(MakeExtensible(2, 48000, c.bits, c.bits == 32));
        ASSERT_TRUE(w.WriteChunks(0));
        ASSERT_TRUE(w.WriteReal32AsPCMData(3, const_cast<float*>(in)));
        // GetDataSize counts payload bytes: 3 frames × 2 channels × bits/8, that is 12, 18 or 24.
        EXPECT_EQ(w.GetDataSize(), c.expected.size());
        ASSERT_TRUE(w.Close());
        const Bytes b = ReadFile(path);
        auto chunks = ListChunks(b, c.big);
        ASSERT_EQ(chunks.back().id, "data");
        EXPECT_EQ(chunks.back().size, c.expected.size());
        // The file must end exactly where the data payload ends; nothing may follow it.
        ASSERT_EQ(b.size(), chunks.back().payload + c.expected.size());
        EXPECT_EQ(Bytes(b.begin() + chunks.back().payload, b.end()), c.expected);
    }
}

// Covers writes the writer must reject, and what each one leaves behind.
TEST(OmWavFileWriter, RefusedWrites)
{
    TempTree dir;
    const std::string path = dir("r.wav");
    int16_t s16[4] = {1, 2, 3, 4};
    float f[4] = {0, 0, 0, 0};
    {
        // 16-bit integers into a 24-bit format: refused, nothing written.
        OmWavFileWriter w;
        ASSERT_TRUE(w.Open(vo::Path(path.c_str()), false));
        w.SetFormat(MakeExtensible(1, 48000, 24, false));
        ASSERT_TRUE(w.WriteChunks(0));
        // The int16 path is refused for a 24-bit format, and the data size stays 0.
        EXPECT_FALSE(w.WriteInt16AsPCMData(4, s16));
        EXPECT_EQ(w.GetDataSize(), 0u);
        ASSERT_TRUE(w.Close());
        const Bytes b = ReadFile(path);
        // 12-byte file header, 48-byte fmt chunk (an 8-byte header plus the 40-byte extensible
        // record), and an 8-byte data header with no samples.
        EXPECT_EQ(b.size(), 12u + 48 + 8);
        // The data size field, in the last four bytes, stays 0.
        EXPECT_EQ(Get32(b, b.size() - 4, false), 0u);
    }
    {
        // No format: nothing to write.
        OmWavFileWriter w;
        ASSERT_TRUE(w.Open(vo::Path(path.c_str()), false));
        // With no SetFormat there is no record to write, and both sample paths refuse as well.
        EXPECT_FALSE(w.WriteChunks(0));
        EXPECT_FALSE(w.WriteReal32AsPCMData(1, f));
        EXPECT_FALSE(w.WriteInt16AsPCMData(1, s16));
        // Close still succeeds on a file that only has its header.
        ASSERT_TRUE(w.Close());
    }
    {
        // 8-bit and 64-bit widths have no float conversion.
        for (uint16_t bits : {8, 64})
        {
            OmWavFileWriter w;
            ASSERT_TRUE(w.Open(vo::Path(path.c_str()), false));
            w.SetFormat(MakeExtensible(1, 48000, bits, false));
            ASSERT_TRUE(w.WriteChunks(0));
            EXPECT_FALSE(w.WriteReal32AsPCMData(2, f)) << bits;
            EXPECT_EQ(w.GetDataSize(), 0u);
        }
    }
    {
        // A frame larger than channels x sample width would read past the caller's samples.
        OmWavFileWriter w;
        ASSERT_TRUE(w.Open(vo::Path(path.c_str()), false));
        WAVEFORMATEXTENSIBLE fmt = MakeExtensible(2, 48000, 16, false);
        // Block align 5 differs from 2 channels × 2 bytes = 4, so both sample paths must refuse
        // rather than step through the input by the larger frame.
        fmt.Format.nBlockAlign = 5;
        w.SetFormat(fmt);
        ASSERT_TRUE(w.WriteChunks(0));
        EXPECT_FALSE(w.WriteInt16AsPCMData(2, s16));
        EXPECT_FALSE(w.WriteReal32AsPCMData(2, f));
    }
    OmWavFileWriter w;
    // An empty path fails to open. WriteChunks then has no file, and Close reports success because
    // nothing is open.
    EXPECT_FALSE(w.Open(vo::Path(""), false));
    EXPECT_FALSE(w.WriteChunks(0));
    EXPECT_TRUE(w.Close());
}

// Samples written without WriteChunks land right after the 12-byte header. Close still fixes the
// RIFF size, but there is no data header to patch.
TEST(OmWavFileWriter, CloseWithoutChunksPatchesOnlyTheRiffSize)
{
    TempTree dir;
    const std::string path = dir("n.wav");
    OmWavFileWriter w;
    ASSERT_TRUE(w.Open(vo::Path(path.c_str()), false));
    w.SetFormat(MakeExtensible(1, 48000, 16, false));
    int16_t s[3] = {1, 2, 3};
    ASSERT_TRUE(w.WriteInt16AsPCMData(3, s)); // lands right after the file header
    ASSERT_TRUE(w.Close());
    const Bytes b = ReadFile(path);
    // 12 header bytes + 3 samples × 2 bytes = 18.
    ASSERT_EQ(b.size(), 18u);
    // 18 - 8 = 10.
    EXPECT_EQ(Get32(b, 4, false), 10u);
    // The first sample is little-endian, so its low byte, 1, sits at offset 12.
    EXPECT_EQ(b[12], 1);
}

// 3333 mono 24-bit frames make an odd payload of 9999 bytes. The file must end with no pad byte,
// and both size fields must count every byte.
TEST(OmWavFileWriter, OddPayloadHasNoPadAndTheRiffSizeCountsEveryByte)
{
    TempTree dir;
    const std::string path = dir("odd.wav");
    OmWavFileWriter w;
    ASSERT_TRUE(w.Open(vo::Path(path.c_str()), false));
    w.SetFormat(MakeExtensible(1, 48000, 24, false));
    ASSERT_TRUE(w.WriteChunks(0));
    // Enough frames that bytes are still in the stream's buffer when Close measures the file.
    std::vector<float> f(3333, 0.25f);
    ASSERT_TRUE(w.WriteReal32AsPCMData(unsigned(f.size()), f.data()));
    ASSERT_TRUE(w.Close());
    const Bytes b = ReadFile(path);
    // 12 + 48 + 8 + 9999 = 10067 bytes.
    ASSERT_EQ(b.size(), 12u + 48 + 8 + 3 * 3333);
    // The RIFF size is 10067 - 8 = 10059.
    EXPECT_EQ(Get32(b, 4, false), b.size() - 8);
    // The data size sits 4 bytes into the data header, at 12 + 48 + 4 = 64.
    EXPECT_EQ(Get32(b, 12 + 48 + 4, false), 3u * 3333);
}

// Everything the writer stores comes back through the reader, in both byte orders, for
// both format records.
TEST(OmWavFileWriter, RoundTripThroughTheReader)
{
    TempTree dir;
    struct Case
    {
        uint16_t bits;
        bool isFloat;
        bool compact;
    } formats[] = {
        {16, false, false}, {24, false, false}, {32, true, false}, {16, false, true}, {24, false, true}};
    // 5 formats × 3 channel counts × 2 byte orders give 30 files, each written to the same path.
    for (const Case& c : formats)
    {
        for (uint16_t channels : {1, 2, 6})
        {
            for (bool big : {false, true})
            {
                SCOPED_TRACE(testing::Message() << c.bits << " ch=" << channels << (big ? " RIFX" : " RIFF")
                                                << (c.compact ? " compact" : ""));
                const std::string path = dir("rt.wav");
                const uint32_t frames = 301;
                // Interleaved input: frames × channels values, e.g. 1806 for six channels.
                std::vector<float> in(size_t(frames) * channels);
                for (size_t i = 0; i < in.size(); ++i)
                    in[i] = float(std::sin(double(i) * 0.37)) * 0.9f;
                OmWavFileWriter w;
                ASSERT_TRUE(w.Open(vo::Path(path.c_str()), big));
                if (c.compact)
                    w.SetFormat(MakeCompact(channels, 96000, c.bits));
                else
                    w.SetFormat(MakeExtensible(channels, 96000, c.bits, c.isFloat));
                // Loop, metadata with an all-ones word, and markers at the first and last frame
                // with an unlabelled one between them.
                w.SetLoopPoints(10, 250);
                w.SetIRMetaData(OmWAVStructs::IRMETADATA{7, 0xFFFFFFFF});
                w.SetMarkers({Marker(1, 0, "start"), Marker(2, 100, nullptr), Marker(3, 300, "end!")});
                // 0x3F writes every optional chunk.
                ASSERT_TRUE(w.WriteChunks(0x3F));
                // Two blocks of uneven size.
                ASSERT_TRUE(w.WriteReal32AsPCMData(100, in.data()));
                // The second block has 201 frames and starts 100 frames in, at 100 × channels
                // values.
                ASSERT_TRUE(w.WriteReal32AsPCMData(frames - 100, in.data() + 100 * channels));
                ASSERT_TRUE(w.Close());

                OmWavFileReader r;
                ASSERT_TRUE(r.Open(vo::Path(path.c_str())));
                ASSERT_TRUE(r.ReadChunks(0x3F));
                // The reader reports big-endian files as byte swapped.
                EXPECT_EQ(r.IsByteSwapped(), big);
                EXPECT_EQ(r.GetNumFrames(), frames);
                EXPECT_EQ(r.GetFormat().nChannels, channels);
                EXPECT_EQ(r.GetFormat().nSamplesPerSec, 96000u);
                EXPECT_EQ(r.GetLoopStartFrame(), 10u);
                EXPECT_EQ(r.GetLoopEndFrame(), 250u);
                EXPECT_EQ(r.GetIRMetaData().dwWord1, 7u);
                EXPECT_EQ(r.GetIRMetaData().dwWord2, 0xFFFFFFFFu);
                ASSERT_EQ(r.GetNumMarkers(), 3u);
                EXPECT_EQ(r.GetMarkers()[1].dwPosition, 100u);
                EXPECT_STREQ(r.GetMarkers()[0].pLabel, "start");
                // The unlabelled marker comes back with a null label.
                EXPECT_EQ(r.GetMarkers()[1].pLabel, nullptr);
                EXPECT_STREQ(r.GetMarkers()[2].pLabel, "end!");
                EXPECT_EQ(r.GetMarkers()[2].dwPosition, 300u);

                r.SeekToAudioFrame(0);
                std::vector<float> out(in.size());
                ASSERT_EQ(r.ReadPCMDataAsFloat32(frames, out.data()), frames);
                // The expectation models integer writing as float × 32767 (or 8388607) truncated
                // toward zero, and reading as integer ÷ 32768 (or 8388608). 32-bit float comes
                // back unchanged.
                const float scale = c.bits == 16 ? 32767.0f : 8388607.0f;
                const float div = c.bits == 16 ? 32768.0f : 8388608.0f;
                for (size_t i = 0; i < in.size(); ++i)
                {
                    // Integer widths: the truncated product, read back over the power of two.
                    const float expected = c.bits == 32 ? in[i] : float(int32_t(in[i] * scale)) / div;
                    ASSERT_EQ(out[i], expected) << i;
                }
            }
        }
    }
}

// Markers are copied on SetMarkers, and Close drops markers and loop but keeps the format for the
// next Open.
TEST(OmWavFileWriter, MarkersAreDeepCopiesAndCloseClearsThem)
{
    TempTree dir;
    char label[] = "temp";
    OmWavFileWriter w;
    ASSERT_TRUE(w.Open(vo::Path(dir("a.wav").c_str()), false));
    w.SetFormat(MakeExtensible(1, 48000, 16, false));
    w.SetMarkers({Marker(1, 5, label)});
    std::strcpy(label, "gone"); // the writer holds its own copy
    w.SetLoopPoints(1, 2);
    // 0x1C writes the sampler, cue and label chunks, so the marker, its label and the loop all
    // reach a.wav.
    ASSERT_TRUE(w.WriteChunks(0x1C));
    ASSERT_TRUE(w.Close());

    // The second file keeps the format but not the markers or the loop.
    ASSERT_TRUE(w.Open(vo::Path(dir("b.wav").c_str()), false));
    ASSERT_TRUE(w.WriteChunks(0x1C));
    ASSERT_TRUE(w.Close());

    OmWavFileReader r;
    ASSERT_TRUE(r.Open(vo::Path(dir("a.wav").c_str())));
    ASSERT_TRUE(r.ReadChunks(0x1F));
    ASSERT_EQ(r.GetNumMarkers(), 1u);
    EXPECT_STREQ(r.GetMarkers()[0].pLabel, "temp");
    EXPECT_EQ(r.GetLoopEndFrame(), 2u);

    OmWavFileReader r2;
    ASSERT_TRUE(r2.Open(vo::Path(dir("b.wav").c_str())));
    ASSERT_TRUE(r2.ReadChunks(0x3));
    // Close cleared the markers, so b.wav has no cue points.
    EXPECT_EQ(r2.GetNumMarkers(), 0u);
    // With no loop stored, the reader reports an end frame of 0.
    EXPECT_EQ(r2.GetLoopEndFrame(), 0u);
    EXPECT_EQ(r2.GetFormat().nChannels, 1);
}

// When both record kinds are set, the extensible one is written and also decides the sample
// layout.
TEST(OmWavFileWriter, ExtensibleRecordWinsOverTheCompactOne)
{
    TempTree dir;
    struct Case
    {
        const char* name;
        bool extensible;
        bool compact;
        uint32_t expectedFmtSize;
        uint16_t expectedChannels;
    } cases[] = {
        {"both", true, true, 40, 2},
        {"extensible only", true, false, 40, 2},
        {"compact only", false, true, 24, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = dir("both.wav");
        OmWavFileWriter w;
        ASSERT_TRUE(w.Open(vo::Path(path.c_str()), false));
        // The compact record is always set first here, so the "both" case shows that a later
        // extensible record replaces it.
        if (c.compact)
            w.SetFormat(MakeCompact(1, 8000, 24));
        if (c.extensible)
            w.SetFormat(MakeExtensible(2, 48000, 16, false));
        ASSERT_TRUE(w.WriteChunks(0));
        // The sample layout follows the record in use: stereo 16-bit or mono 24-bit.
        float f[2] = {0.5f, -0.5f};
        ASSERT_TRUE(w.WriteReal32AsPCMData(1, f));
        // 2 × 2 bytes for stereo 16-bit, 1 × 3 bytes for mono 24-bit.
        EXPECT_EQ(w.GetDataSize(), c.expectedChannels == 2 ? 4u : 3u);
        ASSERT_TRUE(w.Close());
        const Bytes b = ReadFile(path);
        auto chunks = ListChunks(b, false);
        // 40 for the extensible record, 24 for the compact one.
        EXPECT_EQ(chunks[0].size, c.expectedFmtSize);
        OmWavFileReader r;
        ASSERT_TRUE(r.Open(vo::Path(path.c_str())));
        ASSERT_TRUE(r.ReadChunks(0x3));
        EXPECT_EQ(r.GetNumChannels(), c.expectedChannels);
        EXPECT_EQ(r.GetNumFrames(), 1u);
    }
}

// A nonzero label size with a null label pointer still yields a cue point, but no label chunk.
TEST(OmWavFileWriter, MarkerWithASizeButNoLabelIsWrittenWithoutLabel)
{
    TempTree dir;
    const std::string path = dir("m.wav");
    OmWavFileWriter w;
    ASSERT_TRUE(w.Open(vo::Path(path.c_str()), false));
    w.SetFormat(MakeExtensible(1, 48000, 16, false));
    w.SetMarkers({OM_WAVE_MARKER{4, 2, 9, nullptr}});
    ASSERT_TRUE(w.WriteChunks(0x18));
    ASSERT_TRUE(w.Close());
    EXPECT_EQ(Ids(ListChunks(ReadFile(path), false)), "fmt |cue |data|");
}

// A Close whose size patching fails still closes the file and releases the markers and the
// loop, so that the writer can be used again and a second Close has nothing left to do.
#if defined(_WIN32)
// Under Wine: sets the size of a file in `dir` with the host's truncate, and waits until the host
// has done it (the command processor starts host programs without waiting for them).
bool GrowFromTheHost(const TempTree& dir, const std::string& name, const std::string& size)
{
    // The host path of the temporary tree; the host command runs inside it, so `name` is relative.
    CString folder;
    if (!vo::WineProxy::m_Instance.ConvertPathWindowsToUnix(dir.Root(), folder, 1))
        return false;
    // The touch runs only if truncate succeeded, so the marker file signals that the resize is
    // done.
    if (!vo::WineProxy::m_Instance.RunMacOSShell(
            CString("truncate -s " + size + " '" + name + "' && touch '" + name + ".grown'"), folder))
        return false;
    // Polls up to 400 × 25 ms, about 10 s, for the marker file.
    for (int i = 0; i < 400 && !TempTree::Exists(dir(name + ".grown")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    // False when the marker never appeared, e.g. because truncate failed.
    return TempTree::Exists(dir(name + ".grown"));
}
#endif

TEST(OmWavFileWriter, FailedCloseStillReleasesEverything)
{
    TempTree dir;
    const std::string big = dir("big.wav");
    OmWavFileWriter w;
    // Format, markers and loop are set before Open; later the test checks that the failed Close
    // dropped the markers and the loop.
    w.SetFormat(MakeExtensible(1, 48000, 16, false));
    w.SetMarkers({Marker(1, 5, "kept?")});
    w.SetLoopPoints(3, 4);
    ASSERT_TRUE(w.Open(vo::Path(big.c_str()), false));
    // 0x1C puts the loop and the marker into the header that Close will try to patch.
    ASSERT_TRUE(w.WriteChunks(0x1C));
#if defined(_WIN32)
    // Nobody else may write to or resize a file the writer holds on Windows.
    if (vo::WineProxy::m_Instance.GetOSType() == vo::WineProxy::OSTypeWine)
    {
        // Wine checks no byte-range lock on a write, but the host's own tools pass by Windows'
        // sharing rules: the file grows (sparsely) past what its 32-bit sizes can state, from
        // the host, and the patching fails.
        ASSERT_TRUE(GrowFromTheHost(dir, "big.wav", "5G"));
        // The file now exceeds what a 32-bit RIFF size can state, so Close must report failure.
        EXPECT_FALSE(w.Close());
    }
    else
    {
        // Another handle locks the header: the writer's patching meets a lock violation.
        HANDLE other = ::CreateFileW(TempTree::FsPath(big).wstring().c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(other, INVALID_HANDLE_VALUE);
        // The zeroed OVERLAPPED gives offset 0, so the lock covers the first 64 bytes, where the
        // RIFF header lies.
        OVERLAPPED region = {};
        ASSERT_TRUE(
            ::LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 64, 0, &region));
        EXPECT_FALSE(w.Close());
        ::UnlockFileEx(other, 0, 64, 0, &region);
        ::CloseHandle(other);
    }
#else
    // The file grows (sparsely) past what its 32-bit sizes can state: the patching fails.
    boost::filesystem::resize_file(big, 5ull << 30);
    // 5 << 30 bytes is 5 GiB, past any 32-bit size, so Close must report failure.
    EXPECT_FALSE(w.Close());
#endif
    // The failed Close already closed the file, so a second Close has nothing to do and returns
    // true.
    EXPECT_TRUE(w.Close()) << "nothing is left open";
    // Removes the 5 GiB sparse file from the temporary tree.
    boost::filesystem::remove(TempTree::FsPath(big));

    // The same writer opens a new file; the format is still set, so WriteChunks succeeds.
    ASSERT_TRUE(w.Open(vo::Path(dir("after.wav").c_str()), false));
    ASSERT_TRUE(w.WriteChunks(0x1C));
    ASSERT_TRUE(w.Close());
    OmWavFileReader r;
    ASSERT_TRUE(r.Open(vo::Path(dir("after.wav").c_str())));
    ASSERT_TRUE(r.ReadChunks(0x1F));
    // Markers and loop set before the failed Close are gone.
    EXPECT_EQ(r.GetNumMarkers(), 0u);
    EXPECT_EQ(r.GetLoopStartFrame(), 0u);
    EXPECT_EQ(r.GetLoopEndFrame(), 0u);
}

// While the writer holds its file, others may read it but not open it for writing: on Windows
// through the sharing mode, on POSIX through the write lock.
TEST(OmWavFileWriter, OthersMayReadTheFileBeingWritten)
{
    TempTree dir;
    const std::string path = dir("shared.wav");
    OmWavFileWriter w;
    w.SetFormat(MakeExtensible(1, 48000, 16, false));
    ASSERT_TRUE(w.Open(vo::Path(path.c_str()), false));
    ASSERT_TRUE(w.WriteChunks(0));
    {
        vo::File reader;
        // A read-only open beside the writer must succeed.
        ASSERT_EQ(reader.Open(vo::Path(path.c_str()), OmOpenRead, 0), OmResultSuccess);
#if defined(_WIN32)
        // Every write is a system call on Windows: the reader sees the header already.
        char id[4] = {};
        uint32_t done = 0;
        EXPECT_TRUE(reader.Read(id, 4, done));
        // `done` holds the bytes actually read, so a short read makes the compare fail.
        EXPECT_EQ(std::string(id, done), "RIFF");
#endif
        vo::File other;
        // Both write modes are refused while the writer holds the file.
        EXPECT_EQ(other.Open(vo::Path(path.c_str()), OmOpenReadWrite, 0), OmResultFailure);
        EXPECT_EQ(other.Open(vo::Path(path.c_str()), OmOpenWrite, 0), OmResultFailure);
    }
    EXPECT_TRUE(w.Close());
    vo::File after;
    // After Close the file is free for read-write access.
    EXPECT_EQ(after.Open(vo::Path(path.c_str()), OmOpenReadWrite, 0), OmResultSuccess);
}

// Open refuses a path it cannot create a file at before it creates any folder.
TEST(OmWavFileWriter, RefusedOpenCreatesNoFolder)
{
    TempTree dir;
    OmWavFileWriter w;
    EXPECT_FALSE(w.Open(vo::Path(""), false));
    // A path ending in a separator names a folder, not a file, so Open refuses it and must not
    // create "new" on the way.
    EXPECT_FALSE(w.Open(vo::Path((dir("new/folder") + "/").c_str()), false));
    EXPECT_FALSE(TempTree::Exists(dir("new"))) << "a refused path leaves the disk as it was";
    // Close after refused opens has nothing to close and reports success.
    EXPECT_TRUE(w.Close());

    // A good path still gets its missing folders.
    ASSERT_TRUE(w.Open(vo::Path(dir("made/here.wav").c_str()), false));
    EXPECT_TRUE(w.Close());
    EXPECT_TRUE(TempTree::Exists(dir("made/here.wav")));
}

#if defined(_WIN32)
TEST(OmWavFileWriter, ARecordingCutShortKeepsEveryBlockThatReachedTheFile)
{
    GTEST_SKIP() << "the recording is cut short by killing a forked child, which POSIX builds do";
}
TEST(OmWavFileWriter, AFullDiskFailsTheRecording)
{
    GTEST_SKIP() << "the disk is made full by a file-size limit in a forked child, which POSIX builds do";
}
#else
// A recorder killed in the middle of a recording leaves a file whose header covers every block
// of samples that reached the file; the reader gets every whole frame of them back.
TEST(OmWavFileWriter, ARecordingCutShortKeepsEveryBlockThatReachedTheFile)
{
    using namespace cutrecording;
    TempTree dir;
    // Sample width and whether the samples are float; only 32 bits is float.
    const Format formats[] = {{16, false}, {24, false}, {32, true}};
    for (const Format& f : formats)
    {
        for (bool big : {false, true})
        {
            SCOPED_TRACE(testing::Message() << f.bits << (big ? " RIFX" : " RIFF"));
            const std::string path = dir("cut.wav");
            // Records into `path` in another process and kills it partway; the test stops if that
            // setup fails.
            ASSERT_TRUE(RecordAndKill(path, big, f));
            const Bytes b = ReadFile(path);
            // FindChunk gives the offset of the data payload, or 0 when there is no data chunk.
            const size_t payload = FindChunk(b, "data", big);
            ASSERT_NE(payload, 0u);
            // Bytes per frame: kChannels times bytes per sample.
            const size_t align = size_t(kChannels) * f.bits / 8;
            // Everything after the data header counts, including any trailing partial frame.
            const size_t onDisk = b.size() - payload;
            // The writer still held its last samples; the blocks before them reached the file.
            ASSERT_GT(onDisk / align, 0u);
            // Fewer than kFrames whole frames reached the file, because the last samples never
            // left the writer.
            ASSERT_LT(onDisk / align, kFrames);
            EXPECT_EQ(Get32(b, 4, big), b.size() - 8) << "RIFF size";
            // The data size field sits 4 bytes before the payload.
            EXPECT_EQ(Get32(b, payload - 4, big), onDisk) << "data size";

            OmWavFileReader r;
            ASSERT_TRUE(r.Open(vo::Path(path.c_str())));
            ASSERT_TRUE(r.ReadChunks(0x3));
            // The frame count is whole frames only: onDisk / align, rounded down.
            ASSERT_EQ(r.GetNumFrames(), onDisk / align);
            std::vector<float> all(size_t(r.GetNumFrames()) * kChannels);
            r.SeekToAudioFrame(0);
            ASSERT_EQ(r.ReadPCMDataAsFloat32(r.GetNumFrames(), all.data()), r.GetNumFrames());
            for (size_t i = 0; i < all.size(); ++i)
                ASSERT_EQ(all[i], Stored(i, f)) << "sample " << i;
        }
    }
}

// With the disk full at any point of a recording (a file-size limit in a child process), some
// call of the writer reports the failure, Close included; a limit the recording fits in gives
// the very file written without one.
TEST(OmWavFileWriter, AFullDiskFailsTheRecording)
{
    TempTree dir;
    // 100000 stereo frames, written in 100 blocks of 1000 frames.
    std::vector<float> samples(2 * 100000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(std::sin(double(i) * 0.01));
    // Returns true only when Open, WriteChunks, every block and Close all succeed. The loop stops
    // at the first failing block, but Close is evaluated first and so always runs.
    auto record = [&samples](const std::string& path)
    {
        OmWavFileWriter w;
        w.SetFormat(MakeExtensible(2, 48000, 16, false));
        w.SetMarkers({Marker(1, 5, "cue")});
        bool ok = w.Open(vo::Path(path.c_str()), false) && w.WriteChunks(0x1C);
        for (size_t frame = 0; ok && frame < samples.size() / 2; frame += 1000)
            ok = w.WriteReal32AsPCMData(1000, samples.data() + 2 * frame);
        return w.Close() && ok;
    };
    const std::string reference = dir("reference.wav");
    // The reference file is written without any limit.
    ASSERT_TRUE(record(reference));
    const Bytes expected = ReadFile(reference);
    const uint64_t size = expected.size();
    // Offset of the data payload in the reference image.
    const uint64_t data = FindChunk(expected, "data", false);
    ASSERT_NE(data, 0u);
    // Limits before and at the file header, around the data payload, at a 256 KiB mark, and around
    // and beyond the full size.
    const uint64_t limits[] = {
        0,        11,       12,   data - 1, data,    data + 1, data + 4000, 256u << 10, data + (256u << 10),
        size / 2, size - 1, size, size + 1, 2 * size};
    for (uint64_t limit : limits)
    {
        SCOPED_TRACE(testing::Message() << "limit " << limit << " of " << size);
        const std::string path = dir("full.wav");
        // Removes the file left by the previous limit, so each check sees only its own run.
        boost::filesystem::remove(TempTree::FsPath(path));
        // Runs `record` in a child process under the limit; a result of -1 fails the test.
        const int result = childrun::WithFileSizeLimit(limit, [&] { return record(path); });
        ASSERT_NE(result, -1);
        if (limit < size)
        {
            // Below the full size the test expects 1 from the child, and at or above it 0.
            EXPECT_EQ(result, 1) << "every call succeeded on a full disk";
            // Whatever reached the file, its header claims no more than it holds.
            const Bytes b = ReadFile(path);
            // An image shorter than 8 bytes has no RIFF size field to check.
            if (b.size() >= 8)
            {
                // Le32 reads little-endian, matching the little-endian recording.
                EXPECT_LE(Le32(b, 4), b.size() - 8);
            }
            continue;
        }
        EXPECT_EQ(result, 0);
        // With room for the whole file, the limit must change no byte.
        EXPECT_TRUE(ReadFile(path) == expected) << "the file differs from the one written without a limit";
    }
}
#endif

// With the large-file opt-in, a file that stays below 4 GiB is the file written without it plus
// a 28-byte "JUNK" chunk right after the file header (room for "ds64"), and reads back the same.
TEST(OmWavFileWriter, LargeFileOptInBelowTheLimitOnlyAddsTheReservedChunk)
{
    TempTree dir;
    const uint32_t frames = 333;
    std::vector<float> in(size_t(frames) * 2);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = float(std::sin(double(i) * 0.21)) * 0.8f;
    // For each width, writes the same content with and without the opt-in and compares the two
    // images.
    for (uint16_t bits : {16, 24, 32})
    {
        SCOPED_TRACE(bits);
        Bytes images[2];
        for (bool large : {false, true})
        {
            const std::string path = dir(large ? "large.wav" : "plain.wav");
            OmWavFileWriter w;
            // The opt-in is set before Open.
            w.SetLargeFile(large);
            ASSERT_TRUE(w.Open(vo::Path(path.c_str()), false));
            w.SetFormat(MakeExtensible(2, 48000, bits, bits == 32));
            w.SetLoopPoints(3, 300);
            w.SetMarkers({Marker(1, 5, "five"), Marker(2, 332, nullptr)});
            ASSERT_TRUE(w.WriteChunks(0x3F));
            ASSERT_TRUE(w.WriteReal32AsPCMData(frames, in.data()));
            // Below 4 GiB the writer does not switch to the 64-bit form.
            EXPECT_FALSE(w.IsLargeFile());
            // 333 frames × 2 channels × bits/8: 1332, 1998 or 2664 bytes.
            EXPECT_EQ(w.GetDataSize64(), uint64_t(frames) * 2 * bits / 8);
            ASSERT_TRUE(w.Close());
            // `large` indexes the array: images[0] is the plain file, images[1] the one with the
            // opt-in.
            images[large] = ReadFile(path);

            OmWavFileReader r;
            ASSERT_TRUE(r.Open(vo::Path(path.c_str())));
            ASSERT_TRUE(r.ReadChunks(0x3F));
            EXPECT_FALSE(r.IsLargeFile());
            EXPECT_EQ(r.GetNumFrames(), frames);
            ASSERT_EQ(r.GetNumMarkers(), 2u);
            EXPECT_STREQ(r.GetMarkers()[0].pLabel, "five");
            EXPECT_EQ(r.GetMarkers()[1].dwPosition, 332u);
            EXPECT_EQ(r.GetLoopEndFrame(), 300u);
        }
        const Bytes& plain = images[0];
        const Bytes& large = images[1];
        // The reserved chunk adds an 8-byte header and a 28-byte payload: 36 bytes.
        ASSERT_EQ(large.size(), plain.size() + 36);
        EXPECT_EQ(FourCCAt(large, 0), "RIFF");
        EXPECT_EQ(Le32(large, 4), Le32(plain, 4) + 36);
        EXPECT_EQ(FourCCAt(large, 12), "JUNK");
        EXPECT_EQ(Le32(large, 16), 28u);
        // The reserved payload is all zeros.
        EXPECT_EQ(Bytes(large.begin() + 20, large.begin() + 48), Bytes(28, 0));
        // From offset 48 on, the large image equals the plain one from offset 12, so every other
        // chunk is unchanged.
        EXPECT_EQ(Bytes(large.begin() + 48, large.end()), Bytes(plain.begin() + 12, plain.end()));
    }
}

// The 64-bit form is little-endian only: the opt-in with a big-endian file is refused before any
// chunk is written. Samples written before the chunks leave no room for "ds64": the file is then
// written as without the opt-in.
TEST(OmWavFileWriter, LargeFileOptInRefusals)
{
    TempTree dir;
    const std::string path = dir("x.wav");
    OmWavFileWriter w;
    w.SetLargeFile(true);
    // The opt-in is reported as allowed before Open, before the byte order is known.
    EXPECT_TRUE(w.IsLargeFileAllowed());
    // A big-endian file with the opt-in.
    ASSERT_TRUE(w.Open(vo::Path(path.c_str()), true));
    w.SetFormat(MakeExtensible(1, 8000, 16, false));
    // Refused before any chunk is written, so the file keeps only its 12-byte header.
    EXPECT_FALSE(w.WriteChunks(0x1));
    ASSERT_TRUE(w.Close());
    EXPECT_EQ(ReadFile(path).size(), 12u);

    int16_t early[4] = {1, 2, 3, 4};
    Bytes images[2];
    for (bool large : {false, true})
    {
        OmWavFileWriter v;
        v.SetLargeFile(large);
        ASSERT_TRUE(v.Open(vo::Path(path.c_str()), false));
        v.SetFormat(MakeExtensible(1, 8000, 16, false));
        // Samples written before WriteChunks take the place right after the header where the
        // reserved chunk would go.
        ASSERT_TRUE(v.WriteInt16AsPCMData(4, early));
        ASSERT_TRUE(v.WriteChunks(0x1));
        ASSERT_TRUE(v.WriteInt16AsPCMData(4, early));
        ASSERT_TRUE(v.Close());
        images[large] = ReadFile(path);
    }
    // With samples first, the opt-in changes no byte of the file.
    EXPECT_EQ(images[1], images[0]);
}
