// test-peers: sndfile
#include "OmWavFile.h"

#include "ChildRun.h"
#include "NotRegularFiles.h"
#include "PeerCheck.h"
#include "WavChunkTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>

#ifdef OMBASE_HAVE_SNDFILE
#include <sndfile.h>
#endif

using namespace wavtest;

namespace
{
// Gives a repeatable byte pattern so that copied audio can be compared byte for byte. The `i >> 8`
// term stops the pattern from repeating every 256 bytes, because 13 * 256 is 0 mod 256. For
// example, with seed 1, byte 0 is 1, byte 1 is 14, and byte 256 is uint8(1 + 3328 + 1) = 2 rather
// than 1.
Bytes Samples(size_t n, uint8_t seed = 1)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(seed + i * 13 + (i >> 8));
    return b;
}

// The tests brace-initialise this aggregate by position, as {swap, extensible, junk, markers,
// convert}, so the field order is part of its use. For example, {swap, false, true, true} means a
// plain format chunk, a junk chunk and markers, with no conversion.
struct RewriteOptions
{
    // When true, the output is RIFX (big-endian). The round-trip test checks the first four bytes
    // against this flag.
    bool swap = false;
    // Chooses WriteFormatChunk when true and WriteFormatChunkNotExtensible when false.
    bool extensible = true;
    // When true, a junk chunk goes just before the audio. The round-trip test relies on it to put
    // the audio at a multiple of 16.
    bool junk = true;
    // Covers the cue, list and smpl chunks together; all three are written or none are.
    bool markers = true;
    // Audio through WriteDataChunkConverted (samples in the output's byte order) rather than
    // WriteDataChunk (bytes as the source holds them).
    bool convert = false;
};

// Writes the chunks of `wav` into the file at `path` in the usual order: header, format,
// markers, labels, loop, padding, audio; then fixes the RIFF size and closes the file, whose
// last buffered bytes go out then.
bool RewriteTo(OmWavFile& wav, const vo::Path& path, const RewriteOptions& o)
{
    // OmOpenOverwrite replaces any earlier file at the path, so a path can be rewritten on every
    // loop pass.
    vo::File f;
    if (f.Open(path, OmOpenOverwrite, 0) != OmResultSuccess)
        return false;
    // Each step joins `ok` with &&, so after the first failure the later chunk writes are skipped.
    // The file is still closed at the end.
    bool ok = wav.WriteRiffChunk(f, o.swap);
    ok =
        ok && (o.extensible ? wav.WriteFormatChunk(f, o.swap) : wav.WriteFormatChunkNotExtensible(f, o.swap));
    if (o.markers)
        ok = ok && wav.WriteCueChunk(f, o.swap) && wav.WriteListChunk(f, o.swap) &&
             wav.WriteSmplChunk(f, o.swap);
    if (o.junk)
        ok = ok && wav.WriteJunkChunk(f, o.swap);
    ok = ok && (o.convert ? wav.WriteDataChunkConverted(f, o.swap) : wav.WriteDataChunk(f, o.swap));
    // Runs last so that the RIFF size covers every chunk written before it. Callers check that it
    // equals the file length minus 8.
    ok = ok && wav.UpdateRiffChunkSize(f, o.swap);
    // Close is called even when `ok` is already false, and its result is checked too. The
    // full-disk test counts on a failure in the final buffered bytes showing up here.
    return f.Close() == OmResultSuccess && ok;
}

// A shorthand for RewriteTo into a temporary file.
bool Rewrite(OmWavFile& wav, const TempFile& out, const RewriteOptions& o)
{
    return RewriteTo(wav, out.Path(), o);
}

// A file with every chunk kind the container knows, and some it does not.
Bytes RichFile(bool big, size_t dataBytes = 101)
{
    // The ByteWriter built with `big` writes every integer in the chosen byte order. The chunks
    // come as format, INFO list, cue, adtl list, smpl, two unknown chunks and a junk chunk, with
    // the audio last. The default 101 audio bytes is odd, so the file ends with a pad byte.
    ByteWriter w(big);
    w.Chunk("fmt ", PcmFmt(big, 1, 8000, 8));
    ByteWriter info(big);
    info.FourCC("INFO").Chunk("INAM", Bytes{'n', 'a', 'm', 'e', 0});
    w.Chunk("LIST", info.Get());
    ByteWriter cue(big);
    // The cue count, followed by two records of six 32-bit fields each: id, position, chunk code,
    // chunk start, block start and sample offset.
    cue.U32(2);
    cue.U32(1).U32(10).FourCC("data").U32(0).U32(0).U32(10);
    cue.U32(2).U32(50).FourCC("data").U32(0).U32(0).U32(50);
    w.Chunk("cue ", cue.Get());
    ByteWriter adtl(big);
    adtl.FourCC("adtl");
    // The sub-chunk size is 4 bytes for the cue id plus the text with its terminator: 4 + 6 = 10.
    adtl.FourCC("labl").U32(4 + 6).U32(1).Text("Intro\0", 6);
    // A note with an odd size of 7, followed by its pad byte. The content check still expects
    // exactly two labels, so this note must not be counted as one.
    adtl.FourCC("note").U32(4 + 3).U32(2).Text("nt\0", 3).U8(0);
    // The odd size of 9 needs a pad byte, just like the note above.
    adtl.FourCC("labl").U32(4 + 5).U32(2).Text("Outr\0", 5).U8(0);
    w.Chunk("LIST", adtl.Get());
    ByteWriter smpl(big);
    // The smpl header: seven 32-bit fields, then a loop count of 2 and 4 bytes of sampler data.
    // Those 4 bytes are the last word written on the third line.
    smpl.U32(0).U32(0).U32(125000).U32(60).U32(0).U32(0).U32(0).U32(2).U32(4);
    // The first loop runs from 20 to 80. The content check expects GetLoopPosition to report this
    // loop, not the second one.
    smpl.U32(0).U32(0).U32(20).U32(80).U32(0).U32(0);
    smpl.U32(1).U32(0).U32(5).U32(9).U32(0).U32(0).U32(0xDEADBEEF);
    w.Chunk("smpl", smpl.Get());
    // An unknown chunk with an odd size. The opener must skip it and its pad byte to reach the
    // chunks behind it.
    w.Chunk("odd ", Bytes{1, 2, 3});
    w.Chunk("JUNK", Bytes(6));
    w.Chunk("irmd", ByteWriter(big).U32(7).U32(8).Get());
    w.Chunk("data", Samples(dataBytes));
    return RiffFile(w);
}

// Checks that the opener read the cues, the labels, the first loop and the format of RichFile,
// whatever the byte order. `what` names the case in any failure message.
void ExpectRichContent(OmWavFile& wav, const std::string& what)
{
    std::vector<WAV_CUE> cues;
    wav.GetCueChunk().GetCuesVector(cues);
    ASSERT_EQ(cues.size(), 2u) << what;
    EXPECT_EQ(cues[0].dwPosition, 10u) << what;
    // dwName holds the cue id written as the first field of each cue record.
    EXPECT_EQ(cues[1].dwName, 2u) << what;
    EXPECT_EQ(cues[1].dwPosition, 50u) << what;
    const auto& labels = wav.GetListChunk().GetLabels();
    ASSERT_EQ(labels.size(), 2u) << what;
    EXPECT_STREQ(labels[0].text, "Intro") << what;
    EXPECT_EQ(labels[1].cueId, 2u) << what;
    EXPECT_STREQ(labels[1].text, "Outr") << what;
    uint32_t s = 0, e = 0;
    EXPECT_TRUE(wav.GetSmplChunk().GetLoopPosition(s, e)) << what;
    EXPECT_EQ(s, 20u) << what;
    EXPECT_EQ(e, 80u) << what;
    WaveFormatExtensible f{};
    ASSERT_TRUE(wav.GetFormat(&f)) << what;
    EXPECT_EQ(f.nChannels, 1) << what;
    EXPECT_EQ(f.nSamplesPerSec, 8000u) << what;
    EXPECT_EQ(f.wBitsPerSample, 8) << what;
}

TEST(OmWavFile, OpensEveryChunkOfARichFileInBothOrders)
{
    for (bool big : {false, true})
    {
        TempFile t(RichFile(big));
        OmWavFile wav;
        ASSERT_TRUE(wav.Open(t.Path(), false));
        ExpectRichContent(wav, big ? "RIFX" : "RIFF");
        EXPECT_EQ(wav.GetDataChunk().GetChunkSize(), 101u);
        // The audio is the last chunk. The header size is therefore the file length minus the 101
        // audio bytes and the 1 pad byte.
        EXPECT_EQ(wav.GetFileHeaderSize(), t.Read().size() - 101 - 1);
        // The audio is 8-bit mono, so there is 1 byte per frame: 101 frames at 8000 Hz.
        EXPECT_DOUBLE_EQ(wav.GetFileDuration(), 101.0 / 8000.0);
        EXPECT_TRUE(wav.GetJunkChunk().IsValid());
    }
}

TEST(OmWavFile, CanonicalFileAndMissingChunks)
{
    ByteWriter canonical;
    canonical.Chunk("fmt ", PcmFmt(false, 2, 44100, 16)).Chunk("data", Samples(44100 * 4));
    TempFile t(RiffFile(canonical));
    OmWavFile wav;
    ASSERT_TRUE(wav.Open(t.Path(), false));
    // 44 = 12 for the RIFF header + 24 for the format chunk + 8 for the data chunk header.
    EXPECT_EQ(wav.GetFileHeaderSize(), 44u);
    // 44100 * 4 bytes of 16-bit stereo at 4 bytes per frame gives 44100 frames, which is 1 second
    // at 44100 Hz.
    EXPECT_DOUBLE_EQ(wav.GetFileDuration(), 1.0);
    EXPECT_FALSE(wav.GetCueChunk().IsValid());
    EXPECT_FALSE(wav.GetListChunk().IsValid());
    EXPECT_FALSE(wav.GetSmplChunk().IsValid());
    // The file is closed when `f` leaves the inner scope, before `out` is read back.
    TempFile out;
    {
        vo::File f;
        ASSERT_EQ(f.Open(out.Path(), OmOpenOverwrite, 0), OmResultSuccess);
        // Writing an absent chunk reports success and adds no bytes. The empty-file check below
        // confirms this.
        EXPECT_TRUE(wav.WriteCueChunk(f, false));
        EXPECT_TRUE(wav.WriteListChunk(f, false));
        EXPECT_TRUE(wav.WriteSmplChunk(f, false));
    }
    EXPECT_TRUE(out.Read().empty()) << "absent chunks write nothing";

    ByteWriter noData;
    noData.Chunk("fmt ", PcmFmt(false, 2, 44100, 16)).Chunk("cue ", ByteWriter().U32(0).Get());
    TempFile n(RiffFile(noData));
    // A file with no data chunk fails a full open. When the second argument is true, the same file
    // opens.
    EXPECT_FALSE(wav.Open(n.Path(), false));
    EXPECT_TRUE(wav.Open(n.Path(), true));
    // With no audio, both the duration and the header size come out as 0.
    EXPECT_EQ(wav.GetFileDuration(), 0.0);
    EXPECT_EQ(wav.GetFileHeaderSize(), 0u);
    EXPECT_FALSE(wav.GetDataChunk().IsValid());
    TempFile out2;
    {
        vo::File f;
        ASSERT_EQ(f.Open(out2.Path(), OmOpenOverwrite, 0), OmResultSuccess);
        // Writing the audio fails when no data chunk was found.
        EXPECT_FALSE(wav.WriteDataChunk(f, false));
    }

    // A failed open also drops the format of the file opened before it.
    EXPECT_FALSE(wav.Open(vo::Path("/nonexistent/dir/file.wav"), false));
    EXPECT_FALSE(wav.GetFmtChunk().IsValid());
    // A RIFF header whose size of 4 covers only the WAVE code.
    TempFile notWav(Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'});
    EXPECT_FALSE(wav.Open(notWav.Path(), true)) << "no format chunk";
}

TEST(OmWavFile, DurationNeverDividesByZero)
{
    struct Case
    {
        const char* what;
        Bytes fmt;
        double duration;
    };
    // Each duration is data bytes / block align / sample rate. A zero divisor yields 0. In the
    // normal case, 100 bytes of 16-bit mono is 50 frames, which at 100 Hz is 0.5 seconds.
    const Case cases[] = {
        {"zero bits and block align", PcmFmt(false, 1, 8000, 0, 1, 0), 0.0},
        {"zero sample rate", PcmFmt(false, 1, 0, 16), 0.0},
        {"normal", PcmFmt(false, 1, 100, 16), 0.5},
    };
    for (const Case& c : cases)
    {
        ByteWriter w;
        w.Chunk("fmt ", c.fmt).Chunk("data", Samples(100));
        TempFile t(RiffFile(w));
        OmWavFile wav;
        ASSERT_TRUE(wav.Open(t.Path(), false)) << c.what;
        EXPECT_EQ(wav.GetFileDuration(), c.duration) << c.what;
    }
    ByteWriter w;
    w.Chunk("fmt ", PcmFmt(false, 1, 100, 16)).Chunk("data", Samples(100));
    TempFile t(RiffFile(w));
    OmWavFile wav;
    ASSERT_TRUE(wav.Open(t.Path(), false));
    // The format read after opening is changed and set back with a zero block align. The duration
    // must still guard the division after SetFormat, not only at open time.
    WaveFormatExtensible f{};
    ASSERT_TRUE(wav.GetFormat(&f));
    f.nBlockAlign = 0;
    wav.SetFormat(&f);
    EXPECT_EQ(wav.GetFileDuration(), 0.0);
}

TEST(OmWavFile, ReopeningForgetsTheFirstFile)
{
    TempFile rich(RichFile(false));
    ByteWriter plain;
    plain.Chunk("fmt ", PcmFmt(false, 2, 44100, 16)).Chunk("data", Samples(8));
    TempFile t(RiffFile(plain));
    OmWavFile wav;
    ASSERT_TRUE(wav.Open(rich.Path(), false));
    // A second Open on the same object must clear every chunk left from the rich file.
    ASSERT_TRUE(wav.Open(t.Path(), false));
    std::vector<WAV_CUE> cues;
    wav.GetCueChunk().GetCuesVector(cues);
    EXPECT_TRUE(cues.empty());
    EXPECT_TRUE(wav.GetListChunk().GetLabels().empty());
    EXPECT_FALSE(wav.GetCueChunk().IsValid());
    EXPECT_FALSE(wav.GetListChunk().IsValid());
    EXPECT_FALSE(wav.GetSmplChunk().IsValid());
    // AddCue takes a position and returns the new cue's id. Getting 1 shows that the ids 1 and 2
    // of the first file are gone.
    EXPECT_EQ(wav.GetCueChunk().AddCue(3), 1u);
    // Close clears the chunks too, the format included.
    wav.Close();
    EXPECT_FALSE(wav.GetCueChunk().IsValid());
    EXPECT_FALSE(wav.GetFmtChunk().IsValid());
}

// A FIFO or a device is refused at once, as a file that cannot be opened.
TEST(OmWavFile, ItemsThatAreNoRegularFilesAreRefused)
{
    // Unavailable returns a reason when FIFOs or devices cannot be made here, and null otherwise.
    if (const char* reason = NotRegularFiles::Unavailable())
        GTEST_SKIP() << reason;
    TempTree dir;
    for (const NotRegularFiles::Item& item : NotRegularFiles::Make(dir, ".wav"))
    {
        SCOPED_TRACE(item.what);
        OmWavFile wav;
        // Both open modes are run through NotRegularFiles::Promptly for each item, and each must
        // report failure.
        for (bool formatOnly : {true, false})
            EXPECT_FALSE(
                NotRegularFiles::Promptly("OmWavFile::Open of " + item.what,
                                          [&] { return wav.Open(vo::Path(item.path.c_str()), formatOnly); }));
        EXPECT_FALSE(wav.GetFmtChunk().IsValid());
    }
}

TEST(OmWavFile, RewriteRoundTripsEveryChunkInEveryOrder)
{
    // Eight cases: each source byte order, to each output order, with each kind of format chunk.
    for (bool big : {false, true})
        for (bool swap : {false, true})
            for (bool extensible : {false, true})
            {
                const std::string what = std::string(big ? "RIFX" : "RIFF") +
                                         (swap ? " to RIFX" : " to RIFF") +
                                         (extensible ? " compact fmt" : " plain fmt");
                TempFile src(RichFile(big));
                OmWavFile wav;
                ASSERT_TRUE(wav.Open(src.Path(), false)) << what;
                // The new cue at position 70 takes the next id, 3. The label added next is tied to
                // that id.
                wav.GetCueChunk().AddCue(70);
                wav.GetListChunk().AddLabel(3, "Added");
                wav.SortCueChunk();
                TempFile out;
                // The brace list sets swap and extensible, and turns on the junk and marker
                // chunks. Conversion stays off.
                ASSERT_TRUE(Rewrite(wav, out, {swap, extensible, true})) << what;
                const Bytes b = out.Read();
                EXPECT_EQ(FourCCAt(b, 0), swap ? "RIFX" : "RIFF") << what;
                EXPECT_EQ(swap ? Be32(b, 4) : Le32(b, 4), b.size() - 8) << what;
                // FindChunk returns the offset of the chunk's payload, or 0 when the chunk is not
                // found.
                const size_t data = FindChunk(b, "data", swap);
                ASSERT_NE(data, 0u) << what;
                EXPECT_EQ(data % 16, 0u) << "audio aligned by the junk chunk: " << what;
                EXPECT_EQ(Bytes(b.begin() + data, b.begin() + data + 101), Samples(101))
                    << "8-bit audio: " << what;
                // The data chunk is the last one written, so the file ends with exactly 1 pad byte
                // after the 101 odd-length audio bytes.
                EXPECT_EQ(b.size(), data + 102) << "pad byte after odd audio: " << what;

                OmWavFile again;
                ASSERT_TRUE(again.Open(out.Path(), false)) << what;
                EXPECT_EQ(again.GetRiffChunk().GetChunkID(), swap ? OmWavFourCC::RIFX : OmWavFourCC::RIFF);
                std::vector<WAV_CUE> cues;
                again.GetCueChunk().GetCuesVector(cues);
                ASSERT_EQ(cues.size(), 3u) << what;
                // The added cue comes back as the third record, with the id and position assigned
                // above.
                EXPECT_EQ(cues[2].dwName, 3u) << what;
                EXPECT_EQ(cues[2].dwPosition, 70u) << what;
                ASSERT_EQ(again.GetListChunk().GetLabels().size(), 3u) << what;
                EXPECT_STREQ(again.GetListChunk().GetLabels()[2].text, "Added") << what;
                uint32_t s = 0, e = 0;
                EXPECT_TRUE(again.GetSmplChunk().GetLoopPosition(s, e)) << what;
                EXPECT_EQ(s, 20u) << what;
                EXPECT_EQ(e, 80u) << what;
                EXPECT_EQ(again.GetDataChunk().GetChunkSize(), 101u) << what;
                WaveFormatExtensible f1{}, f2{};
                // The format of the source and of the rewritten file must agree in rate and
                // channel layout.
                wav.GetFormat(&f1);
                again.GetFormat(&f2);
                EXPECT_EQ(f2.nSamplesPerSec, f1.nSamplesPerSec) << what;
                EXPECT_EQ(f2.dwChannelConfig, f1.dwChannelConfig) << what;
            }
}

TEST(OmWavFile, AudioBytesAreCopiedAsTheyAreUnlessConverted)
{
    // Two frames of stereo at each width; the converted payload is written out by hand.
    struct Case
    {
        uint16_t bits;
        Bytes payload;
        // The bytes of each 16-, 24- or 32-bit sample are reversed, while 8-bit samples stay as
        // they are.
        Bytes swapped; // every sample's bytes reversed
    };
    const Case cases[] = {
        {8, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {16, {1, 2, 3, 4, 5, 6, 7, 8}, {2, 1, 4, 3, 6, 5, 8, 7}},
        {24, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}},
        {32,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
         {4, 3, 2, 1, 8, 7, 6, 5, 12, 11, 10, 9, 16, 15, 14, 13}},
    };
    for (const Case& c : cases)
        for (bool big : {false, true})
            for (bool swap : {false, true})
                for (bool convert : {false, true})
                {
                    const std::string what = std::to_string(c.bits) + "-bit " + (big ? "RIFX" : "RIFF") +
                                             (swap ? " to RIFX" : " to RIFF") + (convert ? " converted" : "");
                    ByteWriter w(big);
                    // Two channels at each width give the two frames named in the comment above.
                    w.Chunk("fmt ", PcmFmt(big, 2, 8000, c.bits)).Chunk("data", c.payload);
                    TempFile src(RiffFile(w));
                    OmWavFile wav;
                    ASSERT_TRUE(wav.Open(src.Path(), false)) << what;
                    TempFile out;
                    RewriteOptions o;
                    o.swap = swap;
                    o.extensible = false;
                    // With no junk chunk and no markers, only the header, format and data chunks
                    // are written.
                    o.junk = false;
                    o.convert = convert;
                    ASSERT_TRUE(Rewrite(wav, out, o)) << what;
                    const Bytes b = out.Read();
                    const size_t data = FindChunk(b, "data", swap);
                    ASSERT_NE(data, 0u) << what;
                    // The data size field is read in the output's byte order, 4 bytes before the
                    // payload.
                    EXPECT_EQ(swap ? Be32(b, data - 4) : Le32(b, data - 4), c.payload.size()) << what;
                    // Without conversion the payload is the source's, byte for byte, whatever
                    // the output order; converted, it follows the output's order.
                    const Bytes& expected = convert && big != swap ? c.swapped : c.payload;
                    EXPECT_EQ(Bytes(b.begin() + data, b.begin() + data + c.payload.size()), expected) << what;
                }
}

// Every truncation of the rich file and every hostile size in its headers must
// open (or fail) cleanly and write whatever was found.
void OpenAndWriteEverything(const Bytes& content, const std::string& what)
{
    TempFile t(content);
    OmWavFile wav;
    const bool opened = wav.Open(t.Path(), false);
    TempFile out;
    RewriteOptions o;
    // Taking the byte order from the parity of the input's length spreads the inputs over both
    // output orders.
    o.swap = (content.size() & 1) != 0;
    // Its result is ignored: a failed write is acceptable for a broken input.
    Rewrite(wav, out, o);
    if (opened)
    {
        // A hostile size must not make the rewrite write much more than the input held.
        EXPECT_LE(out.Read().size(), content.size() + 4096) << what;
    }
    wav.GetDataChunk();
    wav.GetFileDuration();
    // The same input is then opened a second time with the second argument true.
    wav.Open(t.Path(), true);
}

TEST(OmWavFile, EveryTruncationOfARichFileIsHandled)
{
    for (bool big : {false, true})
    {
        const Bytes full = RichFile(big);
        // Every prefix length, from the empty file up to the whole file.
        for (size_t n = 0; n <= full.size(); ++n)
            OpenAndWriteEverything(Bytes(full.begin(), full.begin() + n),
                                   "truncated to " + std::to_string(n));
    }
}

TEST(OmWavFile, HostileSizeFieldsAreHandled)
{
    // The values sit near 0, near the sign bit and near the top of the 32-bit range, where adding
    // a header or a pad byte wraps. For example, 0xFFFFFFF8 + 8 and 0xFFFFFFF7 + 1 + 8 both give 0
    // in 32 bits.
    const uint32_t sizes[] = {0, 1, 3, 4, 7, 23, 0x7FFFFFFF, 0x80000000, 0xFFFFFFF7, 0xFFFFFFF8, 0xFFFFFFFF};
    for (bool big : {false, true})
    {
        const Bytes full = RichFile(big);
        // Every 32-bit word that follows a four-character code is a size or a
        // count somewhere in the file: the RIFF size, chunk sizes, the cue count,
        // the sub-chunk sizes of the lists and the sampler's loop count.
        std::vector<size_t> fields;
        // Any four bytes shaped like a code (a letter, two letters or digits, then a letter, a
        // digit or a space) mark the next word as a field. Matches inside text payloads only add
        // more inputs to mutate.
        for (size_t p = 0; p + 8 <= full.size(); ++p)
        {
            const char* id = reinterpret_cast<const char*>(&full[p]);
            if (std::isalpha(uint8_t(id[0])) && std::isalnum(uint8_t(id[1])) &&
                std::isalnum(uint8_t(id[2])) && (std::isalnum(uint8_t(id[3])) || id[3] == ' '))
                fields.push_back(p + 4);
        }
        // The cue count is the first word of the cue payload.
        const size_t cueCount = FindChunk(full, "cue ", big);
        // The smpl loop count follows seven 32-bit header fields, so it sits 7 * 4 = 28 bytes into
        // the payload.
        const size_t loopCount = FindChunk(full, "smpl", big) + 28;
        fields.push_back(cueCount);
        fields.push_back(loopCount);
        // Guards against a scan that finds too few fields, which would quietly test very little.
        ASSERT_GT(fields.size(), 12u);
        for (size_t at : fields)
            for (uint32_t v : sizes)
            {
                Bytes b = full;
                for (int i = 0; i < 4; ++i)
                    b[at + i] = uint8_t(big ? v >> (24 - 8 * i) : v >> (8 * i));
                OpenAndWriteEverything(b, "value " + std::to_string(v) + " at " + std::to_string(at));
            }
    }
}

// Inputs that once broke the container stay here.
TEST(OmWavFile, KeptFuzzFindingsAreHandled)
{
    const char* files[] = {
        "fuzz-zero-sample-width.wav", // block align below the channel count: no sample width
    };
    for (const char* name : files)
    {
        // A copy, so that nothing done to it can change the kept input.
        const Bytes content = ReadFile(std::string(OMBASE_FIXTURES_DIR) + "/wav-chunks/" + name);
        ASSERT_FALSE(content.empty()) << name;
        TempFile copy(content);
        OmWavFile wav;
        // The input's block align is below its channel count, as the table comment says. It must
        // still open, and both rewrites must succeed.
        ASSERT_TRUE(wav.Open(copy.Path(), false)) << name;
        for (bool swap : {false, true})
        {
            TempFile out;
            // Plain format chunk, junk and markers, in each output order.
            EXPECT_TRUE(Rewrite(wav, out, {swap, false, true, true})) << name;
        }
    }
}

TEST(OmWavFile, ShortAudioIsCopiedAndItsSizeCorrected)
{
    ByteWriter w;
    w.Chunk("fmt ", PcmFmt(false, 1, 8000, 16));
    // The size field claims 100000 bytes, but only 1000 follow.
    w.FourCC("data").U32(100000).Raw(Samples(1000));
    TempFile t(RiffFile(w));
    OmWavFile wav;
    ASSERT_TRUE(wav.Open(t.Path(), false));
    TempFile out;
    ASSERT_TRUE(Rewrite(wav, out, {}));
    OmWavFile again;
    ASSERT_TRUE(again.Open(out.Path(), false));
    // The rewritten size field holds the 1000 bytes actually copied, not the 100000 claimed.
    EXPECT_EQ(again.GetDataChunk().GetChunkSize(), 1000u);
    // The RIFF size is read again from the new file and must equal its length minus 8.
    EXPECT_EQ(Le32(out.Read(), 4), out.Read().size() - 8);
}

#if defined(_WIN32)
TEST(OmWavFile, AFullDiskFailsTheRewrite)
{
    GTEST_SKIP() << "the disk is made full by a file-size limit in a forked child, which POSIX builds do";
}
#else
// With the disk full at any point of a rewrite (a file-size limit in a child process), some
// write, the RIFF size update or the close reports the failure; a limit the file fits in gives
// the very file written without one. The container writes into the caller's file in place.
TEST(OmWavFile, AFullDiskFailsTheRewrite)
{
    // An odd audio size of 300001 bytes, which makes the output large enough for the fractional
    // limits to fall inside the audio.
    TempFile source(RichFile(false, 300001));
    TempTree dir;
    for (bool swap : {false, true})
    {
        RewriteOptions o;
        o.swap = swap;
        auto rewrite = [&](const std::string& path)
        {
            OmWavFile wav;
            // The lambda opens the source itself, so each child process starts from a fresh
            // object.
            return wav.Open(source.Path(), false) && RewriteTo(wav, vo::Path(path.c_str()), o);
        };
        const std::string reference = dir("reference.wav");
        // The reference file is written with no size limit. Every run under a limit is compared
        // with it.
        ASSERT_TRUE(rewrite(reference));
        const Bytes expected = ReadFile(reference);
        const uint64_t size = expected.size();
        // The limits cover nothing at all, both sides of the 12-byte RIFF header, a few points
        // inside the file, and one byte below, at and above the reference length.
        const uint64_t limits[] = {0, 11, 12, 100, 4096, size / 3, size / 2, size - 1, size, size + 1};
        for (uint64_t limit : limits)
        {
            SCOPED_TRACE(testing::Message()
                         << (swap ? "RIFX" : "RIFF") << " limit " << limit << " of " << size);
            const std::string path = dir("full.wav");
            // The rewrite runs in a child process under the given file-size limit. The checks
            // below take 0 as a successful rewrite, 1 as a reported failure, and -1 as a child
            // that could not be run.
            const int result = childrun::WithFileSizeLimit(limit, [&] { return rewrite(path); });
            ASSERT_NE(result, -1);
            if (limit < size)
            {
                EXPECT_EQ(result, 1) << "every call succeeded on a full disk";
                continue;
            }
            EXPECT_EQ(result, 0);
            // At or above the file's length, the limit must not change a single byte.
            EXPECT_TRUE(ReadFile(path) == expected)
                << "the file differs from the one written without a limit";
        }
    }
}
#endif

#ifdef OMBASE_HAVE_SNDFILE
// Describes a source file for libsndfile to write: its format flags, channel count and frame
// count.
struct SndSource
{
    int format;
    int channels;
    sf_count_t frames;
    bool markers; // libsndfile cannot read back the markers it writes into RIFX files
};

// Writes a file with libsndfile: a ramp of samples, three cue points and a loop.
bool WriteWithSndfile(const std::string& path, const SndSource& s)
{
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = s.channels;
    info.format = s.format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (f == nullptr)
        return false;
    SF_CUES cues{};
    cues.cue_count = 3;
    // The cues sit at the first frame, at frame 17 and at the last frame. Each cue's sample offset
    // equals its position.
    const int32_t positions[] = {0, 17, int32_t(s.frames - 1)};
    for (int i = 0; i < 3; ++i)
    {
        cues.cue_points[i].indx = i + 1;
        cues.cue_points[i].position = positions[i];
        cues.cue_points[i].fcc_chunk = OmWavFourCC::DATA;
        cues.cue_points[i].sample_offset = positions[i];
    }
    // The cues and the loop are attached only when `markers` is set.
    if (s.markers)
        sf_command(f, SFC_SET_CUE, &cues, sizeof(cues));
    SF_INSTRUMENT inst{};
    inst.basenote = 60;
    inst.velocity_hi = 127;
    inst.key_hi = 127;
    inst.loop_count = 1;
    inst.loops[0].mode = SF_LOOP_FORWARD;
    inst.loops[0].start = 5;
    inst.loops[0].end = 40;
    if (s.markers)
        sf_command(f, SFC_SET_INSTRUMENT, &inst, sizeof(inst));
    std::vector<int> data(size_t(s.frames * s.channels));
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = int(uint32_t(i * 2654435761u & 0xFFFF0000u) - 0x40000000u);
    sf_writef_int(f, data.data(), s.frames);
    sf_close(f);
    return true;
}

// Resets `info` and returns interleaved samples for every frame. On an open failure it returns an
// empty vector.
std::vector<int> ReadWithSndfile(const std::string& path, SF_INFO& info)
{
    info = SF_INFO{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr)
        return {};
    std::vector<int> data(size_t(info.frames * info.channels));
    sf_readf_int(f, data.data(), info.frames);
    sf_close(f);
    return data;
}

TEST(OmWavFileInterop, FilesFromLibsndfileRewriteToFilesLibsndfileReads)
{
    // Checked once. A missing sox is reported after all the other checks have run.
    const bool sox = SoxAvailable();
    // The two big-endian sources are written without markers, as the field comment on SndSource
    // explains.
    const SndSource sources[] = {
        {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 1000, true},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 777, true},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 333, true},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_32, 2, 500, true},
        {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 257, true},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG, 2, 999, false},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_24 | SF_ENDIAN_BIG, 1, 301, false},
    };
    for (const SndSource& s : sources)
    {
        TempFile src;
        ASSERT_TRUE(WriteWithSndfile(src.Name(), s));
        SF_INFO srcInfo;
        const std::vector<int> expected = ReadWithSndfile(src.Name(), srcInfo);
        ASSERT_EQ(srcInfo.frames, s.frames);
        // Chooses the byte order in which the source's chunk headers are searched and its size
        // field is read.
        const bool srcBig = (s.format & SF_FORMAT_ENDMASK) == SF_ENDIAN_BIG;
        const Bytes srcBytes = src.Read();
        const size_t srcData = FindChunk(srcBytes, "data", srcBig);
        ASSERT_NE(srcData, 0u);
        // The source's audio payload, sized by its own data size field. It is the reference for
        // the byte-for-byte copy checks.
        const Bytes srcPayload(srcBytes.begin() + srcData,
                               srcBytes.begin() + srcData +
                                   (srcBig ? Be32(srcBytes, srcData - 4) : Le32(srcBytes, srcData - 4)));

        OmWavFile wav;
        ASSERT_TRUE(wav.Open(src.Path(), false));
        std::vector<WAV_CUE> cues;
        wav.GetCueChunk().GetCuesVector(cues);
        uint32_t loopStart = 0, loopEnd = 0;
        const bool hasLoop = wav.GetSmplChunk().GetLoopPosition(loopStart, loopEnd);
        if (s.markers)
        {
            // libsndfile stores markers and loops little-endian even in RIFX files;
            // they are compared from the little-endian sources only.
            ASSERT_EQ(cues.size(), 3u);
            EXPECT_EQ(cues[1].dwPosition, 17u);
            EXPECT_EQ(cues[2].dwPosition, uint32_t(s.frames - 1));
            ASSERT_TRUE(hasLoop);
            EXPECT_EQ(loopStart, 5u);
        }

        for (bool swap : {false, true})
            for (bool extensible : {false, true})
            {
                const std::string what = std::to_string(s.format) + (swap ? " RIFX" : " RIFF") +
                                         (extensible ? " compact" : " plain");
                TempFile out;
                // Junk and markers are included, and no conversion is done.
                ASSERT_TRUE(Rewrite(wav, out, {swap, extensible, true, true})) << what;
                {
                    // The plain copy keeps the source's audio bytes whatever the output order.
                    const Bytes b = out.Read();
                    const size_t at = FindChunk(b, "data", swap);
                    ASSERT_NE(at, 0u) << what;
                    ASSERT_LE(at + srcPayload.size(), b.size()) << what;
                    // A rewrite without conversion keeps the source's audio bytes, whatever the
                    // output order.
                    EXPECT_TRUE(std::equal(srcPayload.begin(), srcPayload.end(), b.begin() + at)) << what;
                }
                if (swap && !cues.empty())
                {
                    const Bytes b = out.Read();
                    const size_t at = FindChunk(b, "cue ", true);
                    ASSERT_NE(at, 0u) << what;
                    EXPECT_EQ(Be32(b, at), cues.size()) << what;
                    // 4 + 24 + 4 skips the count, the first 24-byte cue record and the second
                    // record's id, which lands on the second cue's position.
                    EXPECT_EQ(Be32(b, at + 4 + 24 + 4), cues[1].dwPosition) << what;
                    const size_t smpl = FindChunk(b, "smpl", true);
                    ASSERT_NE(smpl, 0u) << what;
                    // 36 skips the nine 32-bit smpl header fields and 8 skips the loop's id and
                    // type, which leaves the first loop's start.
                    EXPECT_EQ(Be32(b, smpl + 36 + 8), loopStart) << what;
                }

                OmWavFile again;
                ASSERT_TRUE(again.Open(out.Path(), false)) << what;
                std::vector<WAV_CUE> cuesAgain;
                again.GetCueChunk().GetCuesVector(cuesAgain);
                ASSERT_EQ(cuesAgain.size(), cues.size()) << what;
                if (!cues.empty())
                {
                    // Every field of every cue record must survive the rewrite unchanged.
                    EXPECT_EQ(std::memcmp(cues.data(), cuesAgain.data(), cues.size() * sizeof(WAV_CUE)), 0)
                        << what;
                }
                uint32_t s2 = 0, e2 = 0;
                EXPECT_EQ(again.GetSmplChunk().GetLoopPosition(s2, e2), hasLoop) << what;
                EXPECT_EQ(s2, loopStart) << what;
                EXPECT_EQ(e2, loopEnd) << what;
                if (extensible)
                    continue; // the compact 24-byte format record is the library's own

                // libsndfile takes the marker payloads of a RIFX file as
                // little-endian and then loses the file's byte order; its samples
                // are compared on a RIFX rewrite without markers.
                TempFile plain;
                // For RIFX output the markers are left out, and the audio is converted so that
                // libsndfile reads the source's sample values.
                ASSERT_TRUE(Rewrite(wav, plain, {swap, extensible, true, !swap, true})) << what;
                SF_INFO info;
                const std::vector<int> got = ReadWithSndfile(plain.Name(), info);
                ASSERT_EQ(info.frames, s.frames) << what;
                EXPECT_EQ(info.channels, s.channels) << what;
                // libsndfile must see the output's byte order: big-endian for RIFX, and 0 (the
                // default) for RIFF.
                EXPECT_EQ(info.format & SF_FORMAT_ENDMASK, swap ? SF_ENDIAN_BIG : 0) << what;
                EXPECT_EQ(got, expected) << what;

                // Only a little-endian source rewritten to RIFF is checked here. This reads `out`,
                // the rewrite with markers, not `plain`.
                if (!swap && !srcBig)
                {
                    SNDFILE* f = sf_open(out.Name().c_str(), SFM_READ, &info);
                    ASSERT_NE(f, nullptr);
                    SF_CUES readCues{};
                    ASSERT_EQ(sf_command(f, SFC_GET_CUE, &readCues, sizeof(readCues)), SF_TRUE) << what;
                    ASSERT_EQ(readCues.cue_count, 3u) << what;
                    for (int i = 0; i < 3; ++i)
                    {
                        EXPECT_EQ(uint32_t(readCues.cue_points[i].indx), cues[i].dwName) << what;
                        EXPECT_EQ(uint32_t(readCues.cue_points[i].position), cues[i].dwPosition) << what;
                        EXPECT_EQ(uint32_t(readCues.cue_points[i].sample_offset), cues[i].dwSampleOffset)
                            << what;
                    }
                    SF_INSTRUMENT inst{};
                    ASSERT_EQ(sf_command(f, SFC_GET_INSTRUMENT, &inst, sizeof(inst)), SF_TRUE) << what;
                    ASSERT_EQ(inst.loop_count, 1) << what;
                    EXPECT_EQ(inst.loops[0].start, loopStart) << what;
                    // libsndfile reports the end one past the stored last frame.
                    EXPECT_EQ(inst.loops[0].end, loopEnd + 1) << what;
                    sf_close(f);
                }

                if (sox)
                {
                    const std::string cmd = "sox --i '" + out.Name() + "' >/dev/null 2>&1";
                    EXPECT_EQ(std::system(cmd.c_str()), 0) << "sox accepts " << what;
                }
            }
    }
    // The peer is reported as missing only after every other check has run.
    if (!sox)
        OMBASE_PEER_MISSING("sox is not installed");
}

TEST(OmWavFileInterop, CallerConvertingThePlainCopyGetsTheSourceSamples)
{
    // The documented way to a big-endian file: the container copies the audio bytes as they are,
    // the caller converts them with WavByteSwapHelpers::ConvertData. Each sample is swapped
    // exactly once, so libsndfile reads the source's samples back.
    const SndSource sources[] = {
        {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 1000, false},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_32, 1, 333, false},
        {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 257, false},
    };
    for (const SndSource& s : sources)
    {
        const std::string what = std::to_string(s.format);
        TempFile src;
        ASSERT_TRUE(WriteWithSndfile(src.Name(), s)) << what;
        SF_INFO srcInfo;
        const std::vector<int> expected = ReadWithSndfile(src.Name(), srcInfo);
        OmWavFile wav;
        ASSERT_TRUE(wav.Open(src.Path(), false)) << what;
        TempFile out;
        // RIFX output with a plain format chunk and a junk chunk, but no markers and no
        // conversion, so the caller does the swap below.
        ASSERT_TRUE(Rewrite(wav, out, {true, false, true, false, false})) << what;
        Bytes b = out.Read();
        const size_t data = FindChunk(b, "data", true);
        ASSERT_NE(data, 0u) << what;
        const uint32_t size = Be32(b, data - 4);
        ASSERT_LE(data + size, b.size()) << what;
        WaveFormatExtensible format{};
        ASSERT_TRUE(wav.GetFormat(&format)) << what;
        // The payload is converted in place, once. The changed bytes are then written back over
        // the output file.
        WavByteSwapHelpers::ConvertData(b.data() + data, size, format, false);
        WriteFile(out.Name(), b);
        SF_INFO info;
        EXPECT_EQ(ReadWithSndfile(out.Name(), info), expected) << what;
        // libsndfile must take the result as big-endian and read the source's samples.
        EXPECT_EQ(info.format & SF_FORMAT_ENDMASK, SF_ENDIAN_BIG) << what;
    }
}

TEST(OmWavFileInterop, ChunksAfterOddAudioAreFoundByLibsndfile)
{
    // 8-bit mono with an odd frame count: the marker chunks written after the
    // audio sit behind its pad byte.
    ByteWriter w;
    // With 101 one-byte frames, the audio has an odd size and needs a pad byte.
    w.Chunk("fmt ", PcmFmt(false, 1, 8000, 8)).Chunk("data", Samples(101));
    TempFile src(RiffFile(w));
    OmWavFile wav;
    ASSERT_TRUE(wav.Open(src.Path(), false));
    wav.GetCueChunk().AddCue(33);
    wav.GetCueChunk().AddCue(99);
    wav.GetListChunk().AddLabel(1, "A");
    // Puts a loop from 10 to 60 into the smpl chunk, which the source did not have.
    wav.GetSmplChunk().ForceInitLoop(wav.GetSourceFile(), &wav.GetRiffChunk(), 10, 60);
    TempFile out;
    {
        vo::File f;
        ASSERT_EQ(f.Open(out.Path(), OmOpenOverwrite, 0), OmResultSuccess);
        // The marker chunks are written after the audio, so a reader must skip the pad byte to
        // find them.
        ASSERT_TRUE(wav.WriteRiffChunk(f, false));
        ASSERT_TRUE(wav.WriteFormatChunkNotExtensible(f, false));
        ASSERT_TRUE(wav.WriteDataChunk(f, false));
        ASSERT_TRUE(wav.WriteCueChunk(f, false));
        ASSERT_TRUE(wav.WriteListChunk(f, false));
        ASSERT_TRUE(wav.WriteSmplChunk(f, false));
        ASSERT_TRUE(wav.UpdateRiffChunkSize(f, false));
    }
    SF_INFO info{};
    SNDFILE* f = sf_open(out.Name().c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(info.frames, 101);
    SF_CUES cues{};
    ASSERT_EQ(sf_command(f, SFC_GET_CUE, &cues, sizeof(cues)), SF_TRUE);
    ASSERT_EQ(cues.cue_count, 2u);
    EXPECT_EQ(cues.cue_points[0].position, 33);
    EXPECT_EQ(cues.cue_points[1].position, 99);
    SF_INSTRUMENT inst{};
    ASSERT_EQ(sf_command(f, SFC_GET_INSTRUMENT, &inst, sizeof(inst)), SF_TRUE);
    EXPECT_EQ(inst.loops[0].start, 10u);
    // 61 is the written end of 60 plus one, as the earlier interop test also expects.
    EXPECT_EQ(inst.loops[0].end, 61u);
    sf_close(f);
    if (!SoxAvailable())
        OMBASE_PEER_MISSING("sox is not installed");
    const std::string cmd = "sox --i '" + out.Name() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}
#else
// Built without libsndfile: every check against it is reported, not dropped.
TEST(OmWavFileInterop, FilesFromLibsndfileRewriteToFilesLibsndfileReads)
{
    OMBASE_PEER_MISSING("libsndfile is not available");
}
TEST(OmWavFileInterop, CallerConvertingThePlainCopyGetsTheSourceSamples)
{
    OMBASE_PEER_MISSING("libsndfile is not available");
}
TEST(OmWavFileInterop, ChunksAfterOddAudioAreFoundByLibsndfile)
{
    OMBASE_PEER_MISSING("libsndfile is not available");
}
#endif
} // namespace

// The container opens a 64-bit file with the sizes of its "ds64" chunk, so that the chunks after
// the audio are found; it does not rewrite one (the RIFF chunk's write and size update are
// refused), and audio larger than its 32-bit sizes is not taken.
TEST(OmWavFile, LargeFilesAreOpenedButNotRewritten)
{
    WavImage chunks;
    // The data chunk's size field is all ones, so its real size of 12 must come from the ds64
    // chunk. Two cues follow.
    chunks.Fmt(1, 2, 48000, 16).ChunkSizeAllOnes("data", Samples(12)).Cue({{4, 1}, {5, 2}});
    // A first build with a RIFF size of 0 gives the file length. That length less 8 is the RIFF
    // size used for the real files.
    const uint64_t riff = LargeFile("RF64", Ds64(0, 12, 3), chunks).size() - 8;
    for (const char* id : {"RF64", "BW64"})
    {
        SCOPED_TRACE(id);
        TempFile t(LargeFile(id, Ds64(riff, 12, 3), chunks));
        OmWavFile wav;
        ASSERT_TRUE(wav.Open(t.Path(), false));
        EXPECT_TRUE(wav.GetRiffChunk().IsLargeFile());
        EXPECT_EQ(wav.GetDataChunk().GetChunkSize(), 12u);
        // 12 for the RIFF header, 36 for ds64, 24 for the format chunk and 8 for the data chunk
        // header: everything before the audio.
        EXPECT_EQ(wav.GetFileHeaderSize(), 12u + 36u + 24u + 8u);
        // 12 bytes of 16-bit stereo are 3 frames, matching the ds64 sample count, at 48000 Hz.
        EXPECT_DOUBLE_EQ(wav.GetFileDuration(), 3.0 / 48000.0);
        std::vector<WAV_CUE> cues;
        wav.GetCueChunk().GetCuesVector(cues);
        ASSERT_EQ(cues.size(), 2u);
        EXPECT_EQ(cues[1].dwPosition, 2u);
        TempFile out;
        vo::File f;
        ASSERT_EQ(f.Open(out.Path(), OmOpenOverwrite, 0), OmResultSuccess);
        // Writing the RIFF header or updating its size is refused for a 64-bit file.
        EXPECT_FALSE(wav.WriteRiffChunk(f, false));
        EXPECT_FALSE(wav.UpdateRiffChunkSize(f, false));
    }

    // The ds64 sizes here go beyond 32 bits, so a full open refuses the audio. An open with the
    // second argument true still succeeds.
    TempFile huge(LargeFile("RF64", Ds64(1ull << 33, 1ull << 33, 1ull << 31), chunks));
    OmWavFile wav;
    EXPECT_FALSE(wav.Open(huge.Path(), false)) << "audio past 4 GiB";
    EXPECT_TRUE(wav.Open(huge.Path(), true));

    // A plain file is not one.
    TempFile plain(WavImage().Fmt(1, 1, 8000, 16).Data(Samples(4)).Build());
    // The same object is reused. After this open it must report a plain file, not a large one.
    ASSERT_TRUE(wav.Open(plain.Path(), false));
    EXPECT_FALSE(wav.GetRiffChunk().IsLargeFile());
}
