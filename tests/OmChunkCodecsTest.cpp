/*
 * Tests the codecs that turn cue, sampler and label-list chunk payloads into bytes and back, in
 * both byte orders, with each expected payload built field by field through ByteWriter. Small
 * cases pin the arithmetic that limits a claimed cue count to what the payload can hold, and the
 * layout rules for labels: each text's size and pad byte, and the sub-chunks skipped, cut short or
 * corrupt. The last two tests write whole files: the streaming reader and the chunk classes must
 * decode the same payloads to the same markers, labels and loop, and the chunk classes must write
 * back exactly the cue, LIST and smpl bytes that OmWavFileWriter produced.
 */
#include "OmChunkCodecs.h"

#include "OmWavFile.h"
#include "OmWavFileReader.h"
#include "OmWavFileWriter.h"
#include "WavTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <map>
#include <string>
#include <vector>

using namespace wavtest;

namespace
{
// Copies the encoder's output into a Bytes vector so it can be compared with a ByteWriter result
// and indexed by offset.
Bytes Encoded(const OmChunkBytes& out)
{
    return Bytes(out.Data(), out.Data() + out.Size());
}

TEST(OmChunkCodecs, CueCountsAreCheckedAgainstThePayloadByDivision)
{
    struct Case
    {
        // The count the payload claims, the payload length in bytes, and how many records
        // RecordsHeld should allow.
        uint32_t count;
        uint64_t payload;
        uint32_t held;
    };
    // Each expected value is the smaller of the count and (payload - 4) / 24, or 0 when the
    // payload cannot hold the 4-byte count field. For example, with a payload of 0xFFFFFFFF the
    // division gives 4294967291 / 24 = 178956970, and with 2^40 the count itself is the limit.
    const Case cases[] = {
        {0, 100, 0},
        {5, 0, 0},
        {5, 4, 0},
        {5, 27, 0},
        {5, 28, 1},
        {1, 1000, 1},
        {7, 4 + 24 * 7 + 23, 7},
        {0xFFFFFFFF, 52, 2},
        {0xFFFFFFFF, 0xFFFFFFFF, 178956970},
        {0xFFFFFFFF, uint64_t(1) << 40, 0xFFFFFFFF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OmCueCodec::RecordsHeld(c.count, c.payload), c.held) << c.count << " in " << c.payload;

    struct SizeCase
    {
        size_t count;
        bool fits;
        uint32_t size;
    };
    // PayloadSize is 4 + 24 * count and must fit 32 bits. 178956970 * 24 + 4 = 4294967284 fits;
    // one more record gives 4294967308, which does not, so the call returns false.
    const SizeCase sizes[] = {
        {0, true, 4},          {1, true, 28},          {178956970, true, 4294967284u},
        {178956971, false, 0}, {~size_t(0), false, 0},
    };
    for (const SizeCase& c : sizes)
    {
        uint32_t size = 0;
        EXPECT_EQ(OmCueCodec::PayloadSize(c.count, size), c.fits) << c.count;
        // The size is checked only when the call succeeds, because on failure the test does not
        // rely on any value being written to it.
        if (c.fits)
        {
            EXPECT_EQ(size, c.size) << c.count;
        }
    }
}

TEST(OmChunkCodecs, CuePointsInBothByteOrders)
{
    // The second cue holds values near the 32-bit limit, so a sign or truncation slip in either
    // byte order would show.
    const WAV_CUE cues[2] = {{0x01020304, 0x0A0B0C0D, OmWavFourCC::DATA, 1, 2, 3},
                             {7, 0xFFFFFFFE, OmWavFourCC::DATA, 0, 0, 0xFFFFFFFE}};
    for (bool big : {false, true})
    {
        // A cue payload is a 32-bit count followed by 24-byte records, each made of six 32-bit
        // fields with the third field written as a FourCC.
        ByteWriter expected(big);
        expected.U32(2);
        expected.U32(0x01020304).U32(0x0A0B0C0D).FourCC("data").U32(1).U32(2).U32(3);
        expected.U32(7).U32(0xFFFFFFFE).FourCC("data").U32(0).U32(0).U32(0xFFFFFFFE);
        OmChunkBytes out(big);
        OmCueCodec::Encode(cues, 2, out);
        const Bytes b = Encoded(out);
        ASSERT_EQ(b, expected.Get()) << big;

        EXPECT_EQ(OmCueCodec::DecodeCount(b.data(), big), 2u);
        for (int i = 0; i < 2; ++i)
        {
            // Record i starts after the 4-byte count, at offset 4 + 24 * i, so DecodeRecord is
            // handed a pointer into the payload rather than a count-aware view.
            const WAV_CUE back = OmCueCodec::DecodeRecord(b.data() + 4 + 24 * i, big);
            EXPECT_EQ(std::memcmp(&back, &cues[i], sizeof back), 0) << big << " cue " << i;
        }
    }
}

TEST(OmChunkCodecs, SamplerAndLoopInBothByteOrders)
{
    const SAMPLER sampler{1, 2, 22676, 60, 5, 6, 0x01020304, 1, 0};
    const SAMPLER_LOOP loop{0, 0, 100, 0xFFFFFFFF, 0, 3};
    for (bool big : {false, true})
    {
        ByteWriter expected(big);
        // Nine sampler words, including one loop and no extra bytes, then the six words of the one
        // loop, 15 words in all, which is the 60 bytes kPayloadSize must equal.
        for (uint32_t v :
             {1u, 2u, 22676u, 60u, 5u, 6u, 0x01020304u, 1u, 0u, 0u, 0u, 100u, 0xFFFFFFFFu, 0u, 3u})
            expected.U32(v);
        OmChunkBytes out(big);
        OmSamplerCodec::EncodeSampler(sampler, out);
        OmSamplerCodec::EncodeLoop(loop, out);
        const Bytes b = Encoded(out);
        ASSERT_EQ(b, expected.Get()) << big;
        ASSERT_EQ(b.size(), size_t(OmSamplerCodec::kPayloadSize));
        const SAMPLER s = OmSamplerCodec::DecodeSampler(b.data(), big);
        // The loop is decoded from the offset just past the sampler words, so the sampler codec
        // and the loop codec must agree on kSamplerSize.
        const SAMPLER_LOOP l = OmSamplerCodec::DecodeLoop(b.data() + OmSamplerCodec::kSamplerSize, big);
        EXPECT_EQ(std::memcmp(&s, &sampler, sizeof s), 0) << big;
        EXPECT_EQ(std::memcmp(&l, &loop, sizeof l), 0) << big;
    }
}

// An owned copy of a decoded label: the text is copied into a std::string so labels can be
// compared by value after the callback returns.
struct DecodedLabel
{
    uint32_t cueId;
    std::string text;
    bool complete;
    bool operator==(const DecodedLabel& o) const
    {
        return cueId == o.cueId && text == o.text && complete == o.complete;
    }
};

// Found by gtest when a comparison fails; printing the size makes embedded and trailing NUL bytes
// visible in the message.
void PrintTo(const DecodedLabel& l, std::ostream* os)
{
    *os << "{" << l.cueId << ", \"" << l.text << "\" (" << l.text.size() << "), "
        << (l.complete ? "complete" : "cut") << "}";
}

// The labels of a list whose sub-chunks are `body` (what follows "adtl").
std::vector<DecodedLabel> DecodeBody(const Bytes& body, bool big, bool* readOk = nullptr)
{
    std::vector<DecodedLabel> labels;
    // The callback returns true to keep walking; the Decode result says whether reading succeeded,
    // not whether any label was found.
    const bool ok =
        OmLabelCodec::Decode(MemoryReader(body), 0, body.size(), big,
                             [&labels](const OmLabelCodec::Label& l)
                             {
                                 labels.push_back({l.cueId, std::string(l.text, l.size), l.complete});
                                 return true;
                             });
    if (readOk)
        *readOk = ok;
    return labels;
}

TEST(OmChunkCodecs, LabelListsThatLie)
{
    struct Case
    {
        const char* what;
        Bytes body;
        std::vector<DecodedLabel> labels;
    };
    // Builds one body in the byte order under test; the fill lambda writes the sub-chunks.
    auto make = [](bool big, auto fill)
    {
        ByteWriter w(big);
        fill(w);
        return w.Get();
    };
    // A one-byte NUL string, because a "\0" literal appended to a std::string would add nothing.
    const std::string nul(1, '\0');
    for (bool big : {false, true})
    {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        const Case cases[] = {
            {"odd text with its pad byte, then another label",
             make(big,
                  [](ByteWriter& w) {
                      // Sub-chunk size 7 is the 4-byte cue identifier plus 3 text bytes. The size
                      // is odd, so a pad byte precedes the next header, and it is not counted in
                      // the size.
                      w.FourCC("labl").U32(7).U32(1).Text("ab\0", 3).U8(0).FourCC("labl").U32(6).U32(2).Text(
                          "c\0", 2);
                  }),
             {{1, "ab" + nul, true}, {2, "c" + nul, true}}},
            {"odd text without its pad byte",
             make(big, [](ByteWriter& w)
                  { w.FourCC("labl").U32(5).U32(1).Text("a", 1).FourCC("labl").U32(5).U32(2).Text("b", 1); }),
             {{1, "a", true}, {2, "b", true}}},
            {"other sub-chunks are passed over",
             make(big,
                  [](ByteWriter& w) {
                      // The note sub-chunk is passed over, pad byte included, so only the label
                      // with cue identifier 3 is reported.
                      w.FourCC("note").U32(5).U32(9).Text("x", 1).U8(0).FourCC("labl").U32(6).U32(3).Text(
                          "z\0", 2);
                  }),
             {{3, "z" + nul, true}}},
            {"an empty text",
             make(big, [](ByteWriter& w) { w.FourCC("labl").U32(4).U32(4); }),
             {{4, "", true}}},
            {"a label smaller than its cue identifier is skipped",
             make(big, [](ByteWriter& w)
                  { w.FourCC("labl").U32(2).U16(0).FourCC("labl").U32(7).U32(5).Text("ok\0", 3).U8(0); }),
             {{5, "ok" + nul, true}}},
            {"a label running past the list is cut and ends it",
             make(big, [](ByteWriter& w) { w.FourCC("labl").U32(0x7FFFFFF0).U32(6).Text("abc", 3); }),
             {{6, "abc", false}}},
            {"a label whose cue identifier is cut is dropped",
             make(big, [](ByteWriter& w) { w.FourCC("labl").U32(8).U16(0); }),
             {}},
            {"a sub-chunk size that wraps ends the list",
             make(big, [](ByteWriter& w)
                  { w.FourCC("note").U32(0xFFFFFFFC).U32(0).FourCC("labl").U32(6).U32(8).Text("x\0", 2); }),
             {}},
            {"a header cut short ends the list",
             make(big, [](ByteWriter& w) { w.FourCC("labl").U32(6).U32(1).Text("q\0", 2).FourCC("lab"); }),
             {{1, "q" + nul, true}}},
            {"nothing after the list type", Bytes{}, {}},
        };
        for (const Case& c : cases)
        {
            bool ok = false;
            EXPECT_EQ(DecodeBody(c.body, big, &ok), c.labels) << c.what;
            // All of these malformed bodies still count as a successful read; malformed content is
            // not a read failure.
            EXPECT_TRUE(ok) << c.what;
        }
    }

    // The walk stops when the receiver says so.
    ByteWriter two;
    two.FourCC("labl").U32(6).U32(1).Text("a\0", 2).FourCC("labl").U32(6).U32(2).Text("b\0", 2);
    const Bytes body = two.Get();
    int calls = 0;
    // Stopping at the receiver's request is not a failure, so Decode still returns true after
    // exactly one callback.
    EXPECT_TRUE(OmLabelCodec::Decode(MemoryReader(body), 0, body.size(), false,
                                     [&calls](const OmLabelCodec::Label&)
                                     {
                                         ++calls;
                                         return false;
                                     }));
    EXPECT_EQ(calls, 1);

    // A read that fails is reported, not taken for the end of the list.
    auto failing = [](uint64_t, void*, uint32_t, uint32_t& done)
    {
        done = 0;
        return false;
    };
    EXPECT_FALSE(OmLabelCodec::Decode(failing, 0, body.size(), false,
                                      [](const OmLabelCodec::Label&) { return true; }));
}

TEST(OmChunkCodecs, LabelListLayout)
{
    char even[] = "Even"; // 5 bytes with the NUL: a pad byte follows
    char odd[] = "Odd";   // 4 bytes with the NUL
    const std::vector<OmLabelCodec::Label> labels = {
        {3, even, 5, true}, {0x01020304, odd, 4, true}, {9, "xy", 2, true}};
    for (bool big : {false, true})
    {
        ByteWriter expected(big);
        expected.FourCC("adtl");
        // Size 9 is 4 + 5 for "Even" with its NUL; odd sizes get one pad byte. The layout totals 4
        // + 14 + 12 + 10 = 40 bytes, which PayloadSize must return.
        expected.FourCC("labl").U32(9).U32(3).Text("Even\0", 5).U8(0);
        expected.FourCC("labl").U32(8).U32(0x01020304).Text("Odd\0", 4);
        expected.FourCC("labl").U32(6).U32(9).Text("xy", 2);
        OmChunkBytes out(big);
        OmLabelCodec::Encode(labels, out);
        EXPECT_EQ(Encoded(out), expected.Get()) << big;
        EXPECT_EQ(OmLabelCodec::PayloadSize(labels), uint64_t(expected.Get().size())) << big;

        // What is encoded decodes to the same labels.
        const Bytes b = Encoded(out);
        ASSERT_TRUE(OmLabelCodec::IsLabelList(b.data()));
        // Decode walks only the sub-chunks, so the 4-byte "adtl" list type is dropped first.
        const Bytes body(b.begin() + 4, b.end());
        EXPECT_EQ(DecodeBody(body, big),
                  (std::vector<DecodedLabel>{{3, std::string("Even\0", 5), true},
                                             {0x01020304, std::string("Odd\0", 4), true},
                                             {9, "xy", true}}));
    }
    EXPECT_FALSE(OmLabelCodec::IsLabelList(reinterpret_cast<const uint8_t*>("INFO")));
}

// What the streaming reader and the chunk classes make of the same file.
struct Decoded
{
    // Both maps are keyed by cue identifier, so the two decoders can be compared regardless of the
    // order the records appear in.
    std::map<uint32_t, uint32_t> positions;
    std::map<uint32_t, std::string> labels;
    uint32_t loopStart = 0, loopEnd = 0;
};

Decoded ByReader(const TempFile& file)
{
    Decoded d;
    OmWavFileReader reader;
    EXPECT_TRUE(reader.Open(file.Path()));
    EXPECT_TRUE(reader.ReadChunks(0x1F));
    for (const OM_WAVE_MARKER& m : reader.GetMarkers())
    {
        d.positions[m.dwIdentifier] = m.dwPosition;
        // Markers without a label get no labels entry, in the same way that ByChunks only adds
        // entries for the labels it gets.
        if (m.pLabel)
            d.labels[m.dwIdentifier] = std::string(m.pLabel, m.dwLabelSize);
    }
    d.loopStart = reader.GetLoopStartFrame();
    d.loopEnd = reader.GetLoopEndFrame();
    return d;
}

Decoded ByChunks(const TempFile& file)
{
    Decoded d;
    OmWavFile wav;
    EXPECT_TRUE(wav.Open(file.Path(), false));
    std::vector<WAV_CUE> cues;
    wav.GetCueChunk().GetCuesVector(cues);
    for (const WAV_CUE& c : cues)
        d.positions[c.dwName] = c.dwPosition;
    for (const OmListChunk::LABEL& l : wav.GetListChunk().GetLabels())
        d.labels[l.cueId] = std::string(l.text, l.size);
    wav.GetSmplChunk().GetLoopPosition(d.loopStart, d.loopEnd);
    return d;
}

TEST(OmChunkCodecs, TheReaderAndTheChunkClassesDecodeTheSamePayloads)
{
    struct Case
    {
        const char* what;
        Bytes cue, list, smpl;
    };
    for (bool big : {false, true})
    {
        SCOPED_TRACE(big ? "RIFX" : "RIFF");
        // The count is written separately from the records, so the two can disagree on purpose;
        // every record places its point in "data" at pos.
        auto cues = [big](uint32_t count, std::vector<std::pair<uint32_t, uint32_t>> points)
        {
            ByteWriter w(big);
            w.U32(count);
            for (auto [id, pos] : points)
                w.U32(id).U32(pos).FourCC("data").U32(0).U32(0).U32(pos);
            return w.Get();
        };
        auto labels = [big](std::vector<std::pair<uint32_t, std::string>> items, bool withNote)
        {
            ByteWriter w(big);
            w.FourCC("adtl");
            if (withNote)
                w.FourCC("note").U32(5).U32(1).Text("n", 1).U8(0);
            for (auto& [id, text] : items)
            {
                w.FourCC("labl").U32(uint32_t(text.size() + 4)).U32(id).Text(text.data(), text.size());
                if (text.size() & 1)
                    w.U8(0);
            }
            return w.Get();
        };
        // The ninth sampler word is extra, and that many 0xAB bytes follow the loops, so a decoder
        // must step past them by the stated length.
        auto sampler =
            [big](uint32_t loops, std::vector<std::pair<uint32_t, uint32_t>> bounds, uint32_t extra)
        {
            ByteWriter w(big);
            for (uint32_t v : {0u, 0u, 22676u, 60u, 0u, 0u, 0u, loops, extra})
                w.U32(v);
            for (auto [start, end] : bounds)
                w.U32(0).U32(0).U32(start).U32(end).U32(0).U32(0);
            w.Raw(Bytes(extra, 0xAB));
            return w.Get();
        };
        const std::string nul(1, '\0');
        const Case cases[] = {
            {"well formed", cues(2, {{1, 10}, {2, 20}}), labels({{1, "one" + nul}, {2, "two!" + nul}}, false),
             sampler(1, {{5, 9}}, 0)},
            {"a count larger than the records", cues(0x7FFFFFFF, {{4, 40}, {3, 30}}),
             labels({{3, "c" + nul}}, true), sampler(2, {{7, 8}, {1, 2}}, 6)},
            {"a count smaller than the records", cues(1, {{5, 50}, {6, 60}}), labels({}, true),
             sampler(1, {{0, 0}}, 0)},
            {"extreme identifiers and positions", cues(2, {{0xFFFFFFFF, 0xFFFFFFFE}, {0, 0x80000000}}),
             labels({{0xFFFFFFFF, "last" + nul}, {0, "" + nul}}, false), sampler(1, {{3, 0xFFFFFFFF}}, 0)},
        };
        for (const Case& c : cases)
        {
            ByteWriter w(big);
            w.Chunk("fmt ", PcmFmt(big, 1, 8000, 16))
                .Chunk("cue ", c.cue)
                .Chunk("LIST", c.list)
                .Chunk("smpl", c.smpl)
                .Chunk("data", Bytes(64));
            const TempFile file(RiffFile(w));
            const Decoded reader = ByReader(file);
            const Decoded chunks = ByChunks(file);
            EXPECT_EQ(reader.positions, chunks.positions) << c.what;
            EXPECT_EQ(reader.labels, chunks.labels) << c.what;
            EXPECT_EQ(reader.loopStart, chunks.loopStart) << c.what;
            EXPECT_EQ(reader.loopEnd, chunks.loopEnd) << c.what;
            // Each case must yield at least one cue position, so agreement cannot come from both
            // decoders rejecting the file.
            EXPECT_FALSE(reader.positions.empty()) << c.what;
        }
    }
}

TEST(OmChunkCodecs, TheChunkClassesWriteBackTheWritersBytes)
{
    static char intro[] = "Intro"; // 6 bytes with the NUL
    static char odd[] = "Odd!";    // 5 bytes with the NUL: padded
    for (bool big : {false, true})
    {
        SCOPED_TRACE(big ? "RIFX" : "RIFF");
        TempFile written;
        OmWavFileWriter writer;
        ASSERT_TRUE(writer.Open(written.Path(), big));
        WaveFormatExtensible format{};
        format.wFormatTag = OmWaveFormatExtensible;
        format.nChannels = 1;
        format.nSamplesPerSec = 44100;
        format.nAvgBytesPerSec = 88200;
        format.nBlockAlign = 2;
        format.wBitsPerSample = 16;
        format.cbSize = 6;
        format.dwChannelConfig = 0x4101;
        writer.SetFormat(format);
        writer.SetLoopPoints(10, 0xFFFFFFF0);
        // Each marker is identifier, position, label size and label; marker 4 has no label, and
        // the label for "Odd!" has an odd size of 5, so it is padded.
        writer.SetMarkers({{3, 7, 6, intro}, {4, 9, 0, nullptr}, {0x01020304, 0x7FFFFFFF, 5, odd}});
        ASSERT_TRUE(writer.WriteChunks(0x1C));
        int16_t samples[4] = {1, 2, 3, 4};
        ASSERT_TRUE(writer.WriteInt16AsPCMData(4, samples));
        ASSERT_TRUE(writer.Close());
        const Bytes b = written.Read();

        // The writer's cue, LIST and smpl chunks, header and payload, in the order the
        // container will write them.
        Bytes expected;
        for (const char* id : {"cue ", "LIST", "smpl"})
        {
            // FindChunk returns the payload offset, with the size 4 bytes before it and the
            // identifier 8 bytes before it; 0 means not found.
            const size_t at = FindChunk(b, id, big);
            ASSERT_NE(at, 0u) << id;
            const uint32_t size = Get32(b, at - 4, big);
            // Copies header, payload and the pad byte when the size is odd, so the expected bytes
            // match what a container places on disk.
            expected.insert(expected.end(), b.begin() + long(at) - 8,
                            b.begin() + long(at + size + (size & 1)));
        }

        OmWavFile wav;
        ASSERT_TRUE(wav.Open(written.Path(), false));
        TempFile rewritten;
        {
            // The inner block ends out's lifetime before the rewritten file is read back.
            vo::File out;
            ASSERT_EQ(out.Open(rewritten.Path(), OmOpenOverwrite, 0), OmResultSuccess);
            EXPECT_TRUE(wav.WriteCueChunk(out, big));
            EXPECT_TRUE(wav.WriteListChunk(out, big));
            EXPECT_TRUE(wav.WriteSmplChunk(out, big));
        }
        // The three chunk writers, called in cue, LIST, smpl order, must reproduce the writer's
        // bytes exactly, pad bytes included.
        EXPECT_EQ(rewritten.Read(), expected);
    }
}
} // namespace
