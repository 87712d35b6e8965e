/*
 * Checks the chunk search shared by OmFormatChunkBase subclasses, and the RIFF, fmt and data chunk
 * classes built on it, using WAV files built in memory by the wavtest helpers. A file is opened
 * and its OmRiffChunk initialised first. Each other chunk's Init then searches that file, relative
 * to the RIFF chunk, for its identifier and records the payload size and offset. The reading tests
 * cover RIFF and RIFX orders and malformed sizes. The writing tests check the exact bytes in
 * either target order, in-place rewrites that must keep the file length and the caller's position,
 * and handles whose writes only append.
 */
#include "OmFormatChunkBase.h"

#include "WavChunkTestHelpers.h"

#include <gtest/gtest.h>

using namespace wavtest;

namespace
{
// Non-constant bytes, seed + 7 * i wrapping at 256, so a copy from a wrong offset shows; the seed
// tells payloads apart.
Bytes Payload(size_t n, uint8_t seed = 1)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(seed + i * 7);
    return b;
}

// A chunk class of its own to exercise the search on any identifier.
class AnyChunk : public OmFormatChunkBase
{
public:
    explicit AnyChunk(const char* id) : m_Id(OmMakeFourCC(id[0], id[1], id[2], id[3])) {}
    uint32_t GetChunkID() override { return m_Id; }
    // Writing succeeds without output; only the base-class search is under test here.
    ErrorCode WriteToFile(const vo::File&, bool) override { return Success; }

private:
    uint32_t m_Id;
};

TEST(OmFormatChunkBase, ConstructedStateAndFileChunkSize)
{
    AnyChunk c("abcd");
    EXPECT_FALSE(c.IsValid());
    EXPECT_EQ(c.GetChunkSize(), 0u);
    EXPECT_EQ(c.GetDataOffset(), 0u);
    // An unfound chunk still counts its 8-byte header in its file size, and the RIFF chunk counts
    // 12: identifier, size and form type.
    EXPECT_EQ(c.GetFileChunkSize(), 8u);
    uint8_t b;
    EXPECT_EQ(c.ReadData(&b, 1, 0), 0u);
    OmRiffChunk riff;
    EXPECT_EQ(riff.GetFileChunkSize(), 12u);
}

TEST(OmFormatChunkBase, SearchFindsChunksInBothByteOrders)
{
    for (bool big : {false, true})
    {
        ByteWriter w(big);
        w.Chunk("fmt ", PcmFmt(big, 2, 44100, 16)).Chunk("odd1", Payload(3)).Chunk("evn2", Payload(6));
        w.Chunk("data", Payload(8));
        OpenedWav o(RiffFile(w));
        EXPECT_EQ(o.riff.GetChunkID(), big ? OmWavFourCC::RIFX : OmWavFourCC::RIFF);
        EXPECT_EQ(o.riff.GetFormType(), OmWavFourCC::WAVE);
        // The RIFF size covers the 4-byte form type plus every chunk written.
        EXPECT_EQ(o.riff.GetChunkSize(), uint32_t(w.Get().size() + 4));
        struct Expect
        {
            const char* id;
            uint32_t size, offset;
        };
        // From the 12-byte RIFF header: fmt data at 12 + 8 = 20, odd1 data at 20 + 16 + 8 = 44,
        // and its 3 bytes plus a pad byte put evn2 data at 44 + 4 + 8 = 56 and data at 56 + 6 + 8
        // = 70.
        for (const Expect& e :
             {Expect{"fmt ", 16, 20}, Expect{"odd1", 3, 44}, Expect{"evn2", 6, 56}, Expect{"data", 8, 70}})
        {
            AnyChunk c(e.id);
            ASSERT_TRUE(c.Init(o.File(), &o.riff)) << e.id << (big ? " RIFX" : " RIFF");
            EXPECT_EQ(c.GetChunkSize(), e.size) << e.id;
            EXPECT_EQ(c.GetDataOffset(), e.offset) << e.id;
            Bytes got(e.size);
            EXPECT_EQ(c.ReadData(got.data(), e.size, 0), e.size);
        }
        AnyChunk missing("none");
        EXPECT_FALSE(missing.Init(o.File(), &o.riff));
        EXPECT_FALSE(missing.IsValid());
    }
}

TEST(OmFormatChunkBase, OddChunkWithoutPadByteStillFindsTheNext)
{
    ByteWriter w;
    // The false argument leaves out the pad byte after the 3-byte payload.
    w.Chunk("odd1", Payload(3), false).Chunk("data", Payload(4));
    OpenedWav o(RiffFile(w));
    AnyChunk data("data");
    ASSERT_TRUE(data.Init(o.File(), &o.riff));
    // The data header is found right after the 3 bytes, at 23, with its payload at 31, not one
    // byte later where a pad would put it.
    EXPECT_EQ(data.GetDataOffset(), 12u + 8 + 3 + 8);
}

TEST(OmFormatChunkBase, HostileSizesEndTheSearch)
{
    struct Case
    {
        const char* what;
        Bytes file;
    };
    // 0xFFFFFFF0 added to the offset passes 32 bits, 1000 points beyond the end of the file, and
    // the last file stops two bytes into a chunk header; each must end the search without finding
    // data.
    ByteWriter wrap;
    wrap.Chunk("big1", Payload(4), true, 0xFFFFFFF0u).Chunk("data", Payload(4));
    ByteWriter past;
    past.Chunk("big1", Payload(4), true, 1000).Chunk("data", Payload(4));
    ByteWriter cut;
    cut.FourCC("fmt ").U16(3);
    const Case cases[] = {{"32-bit wrap", RiffFile(wrap)},
                          {"size past the end", RiffFile(past)},
                          {"header cut short", RiffFile(cut)}};
    for (const Case& c : cases)
    {
        OpenedWav o(c.file);
        AnyChunk data("data");
        EXPECT_FALSE(data.Init(o.File(), &o.riff)) << c.what;
    }
}

TEST(OmRiffChunk, UpdateSizeRefusesAFileThatOnlyAppends)
{
    ByteWriter w;
    w.Chunk("fmt ", PcmFmt(false, 1, 8000, 8)).Chunk("data", Payload(4));
    OpenedWav o(RiffFile(w));
    {
        // RiffFile(w, 0) writes a RIFF size of 0, so a successful patch shows up as the full size.
        TempFile out(RiffFile(w, 0));
        {
            vo::File f;
            ASSERT_EQ(f.Open(out.Path(), OmOpenWrite, 0), OmResultSuccess);
#if defined(_WIN32)
            // The write mode writes where the file is positioned on Windows: the size is patched.
            EXPECT_EQ(o.riff.UpdateRiffChunkSize(f, false), OmFormatChunkBase::Success);
#else
            // Every write of this mode goes to the end: a header patch would be appended instead.
            EXPECT_EQ(o.riff.UpdateRiffChunkSize(f, false), OmFormatChunkBase::Error);
#endif
        }
#if defined(_WIN32)
        EXPECT_EQ(out.Read(), RiffFile(w));
#else
        EXPECT_EQ(out.Read(), RiffFile(w, 0));
#endif
    }
    // A borrowed handle that only appends, on every platform.
    TempFile out(RiffFile(w, 0));
    {
        AppendOnlyFile f(out.Name());
        EXPECT_EQ(o.riff.UpdateRiffChunkSize(f.File(), false), OmFormatChunkBase::Error);
    }
    // The refused update leaves the zero size in place.
    EXPECT_EQ(out.Read(), RiffFile(w, 0));
}

TEST(OmRiffChunk, KeepsTheFormTypeWhateverTheRiffSize)
{
    // A size of 0, a size of 2 (shorter than the form type) and the maximum neither lose the WAVE
    // form type nor stop the search for data.
    for (uint32_t riffSize : {0u, 2u, 0xFFFFFFFFu})
    {
        ByteWriter w;
        w.Chunk("fmt ", PcmFmt(false, 1, 8000, 8)).Chunk("data", Payload(4));
        OpenedWav o(RiffFile(w, riffSize));
        EXPECT_EQ(o.riff.GetFormType(), OmWavFourCC::WAVE) << riffSize;
        AnyChunk data("data");
        EXPECT_TRUE(data.Init(o.File(), &o.riff)) << riffSize;
    }
}

TEST(OmRiffChunk, RejectsFilesThatDoNotStartWithAHeader)
{
    // RIFF at offset 12 does not count: the header must begin the file.
    const Bytes notWav = {'a', 'b', 'c', 'd', 4, 0, 0, 0, 'x', 'x', 'x', 'x', 'R', 'I', 'F', 'F', 4, 0, 0, 0};
    TempFile t(notWav);
    vo::File f;
    ASSERT_EQ(f.Open(t.Path(), OmOpenRead, 0), OmResultSuccess);
    OmRiffChunk riff;
    // The RIFF chunk is the top of the file and takes a null parent.
    EXPECT_FALSE(riff.Init(f, nullptr));
    TempFile empty(Bytes{});
    vo::File e;
    ASSERT_EQ(e.Open(empty.Path(), OmOpenRead, 0), OmResultSuccess);
    EXPECT_FALSE(riff.Init(e, nullptr));
}

// Expected decode of one fmt payload; channels, config, unspecified and blockAlign are checked
// only when valid.
struct FmtCase
{
    const char* what;
    Bytes payload;
    bool valid;
    uint16_t channels;
    uint32_t config; // packed channel configuration
    bool unspecified;
    uint16_t blockAlign;
};

Bytes Shortened(Bytes b, size_t by)
{
    b.resize(b.size() - by);
    return b;
}

// Builds a 24-byte extensible record whose cbSize of 6 covers a 16 and a packed channel
// configuration. This is the layout that every valid record in the table below is reported in.
Bytes CompactFmt(bool big, uint16_t channels, uint32_t config)
{
    return ByteWriter(big)
        .U16(0xFFFE)
        .U16(channels)
        .U32(48000)
        .U32(48000 * 2 * channels)
        .U16(2 * channels)
        .U16(16)
        .U16(6)
        .U16(16)
        .U32(config)
        .Get();
}

TEST(OmFmtChunk, DecodesFormatRecords)
{
    for (bool big : {false, true})
    {
        // Plain PCM gets a default configuration by count: 0x3 for stereo, 0x4 for mono, 0x60F for
        // six channels. An extensible mask of 0 gets the same default but is flagged unspecified,
        // and mask 0x33 becomes 0x603. Ambisonic subtypes give (10, 0, 0) for 10 channels and (9,
        // 2, 0) for 9. A compact record is invalid when its packed count is 0 or differs from
        // nChannels.
        const FmtCase cases[] = {
            {"PCM stereo", PcmFmt(big, 2, 44100, 16), true, 2, OmChannelConfig(2, 1, 0x3).GetValue(), false,
             4},
            {"PCM 6 channels", PcmFmt(big, 6, 48000, 24), true, 6, OmChannelConfig(6, 1, 0x60F).GetValue(),
             false, 18},
            {"float mono", PcmFmt(big, 1, 48000, 32, 3), true, 1, OmChannelConfig(1, 1, 0x4).GetValue(),
             false, 4},
            {"extensible no mask", ExtensibleFmt(big, 6, 48000, 16, 0), true, 6,
             OmChannelConfig(6, 1, 0x60F).GetValue(), true, 12},
            {"extensible quad back", ExtensibleFmt(big, 4, 48000, 16, 0x33), true, 4,
             OmChannelConfig(4, 1, 0x603).GetValue(), false, 8},
            {"ambisonic 10",
             ExtensibleFmt(big, 10, 48000, 16, 0, KSDATAFORMAT_SUBTYPE_AMBISONIC_B_FORMAT_PCM), true, 10,
             OmChannelConfig(10, 0, 0).GetValue(), false, 20},
            {"ambisonic 9", ExtensibleFmt(big, 9, 48000, 16, 0, KSDATAFORMAT_SUBTYPE_AMBISONIC_B_FORMAT_PCM),
             true, 9, OmChannelConfig(9, 2, 0).GetValue(), false, 18},
            {"block align raised", PcmFmt(big, 2, 44100, 16, 1, 1), true, 2,
             OmChannelConfig(2, 1, 0x3).GetValue(), false, 4},
            {"compact record", CompactFmt(big, 2, OmChannelConfig(2, 1, 0x3).GetValue()), true, 2,
             OmChannelConfig(2, 1, 0x3).GetValue(), false, 4},
            {"compact zero channels", CompactFmt(big, 2, OmChannelConfig(0, 1, 0x3).GetValue()), false, 0, 0,
             false, 0},
            {"compact count mismatch", CompactFmt(big, 2, OmChannelConfig(3, 1, 0xB).GetValue()), false, 0, 0,
             false, 0},
            {"payload under 16 bytes", Shortened(PcmFmt(big, 2, 44100, 16), 2), false, 0, 0, false, 0},
            {"zero channels", PcmFmt(big, 0, 44100, 16), false, 0, 0, false, 0},
        };
        for (const FmtCase& c : cases)
        {
            ByteWriter w(big);
            w.Chunk("fmt ", c.payload).Chunk("data", Payload(4));
            OpenedWav o(RiffFile(w));
            OmFmtChunk fmt;
            const std::string what = std::string(c.what) + (big ? " RIFX" : " RIFF");
            ASSERT_EQ(fmt.Init(o.File(), &o.riff), c.valid) << what;
            EXPECT_EQ(fmt.IsValid(), c.valid) << what;
            WaveFormatExtensible f{};
            EXPECT_EQ(fmt.GetFormatInfo(&f), c.valid) << what;
            if (!c.valid)
                continue;
            // Plain and extensible inputs both come back with tag 0xFFFE and cbSize 6. In the
            // raised case block align comes back as 2 channels * 2 bytes = 4.
            EXPECT_EQ(f.wFormatTag, 0xFFFE) << what;
            EXPECT_EQ(f.cbSize, 6) << what;
            EXPECT_EQ(f.nChannels, c.channels) << what;
            EXPECT_EQ(f.dwChannelConfig, c.config) << what;
            EXPECT_EQ(f.nBlockAlign, c.blockAlign) << what;
            EXPECT_EQ(fmt.HasUnspecifiedChannelMask(), c.unspecified) << what;
            // Only 44100 and 48000 occur in the table.
            EXPECT_TRUE(f.nSamplesPerSec == 44100 || f.nSamplesPerSec == 48000) << what;
        }
    }
}

TEST(OmFmtChunk, WritesCompactAndPlainRecordsInBothOrders)
{
    ByteWriter w;
    w.Chunk("fmt ", PcmFmt(false, 2, 44100, 16, 3)).Chunk("data", Payload(4));
    OpenedWav o(RiffFile(w));
    OmFmtChunk fmt;
    ASSERT_TRUE(fmt.Init(o.File(), &o.riff));
    for (bool swap : {false, true})
    {
        TempFile out;
        {
            vo::File f;
            ASSERT_EQ(f.Open(out.Path(), OmOpenOverwrite, 0), OmResultSuccess);
            // Writes the 32-byte compact record (8-byte header plus 24) followed by the 24-byte
            // plain one (header plus 16).
            EXPECT_EQ(fmt.WriteToFile(f, swap), OmFormatChunkBase::Success);
            EXPECT_EQ(fmt.WriteToFileNotExtensible(f, swap), OmFormatChunkBase::Success);
        }
        const Bytes b = out.Read();
        ASSERT_EQ(b.size(), 32u + 24u);
        auto u32 = [&](size_t at) { return swap ? Be32(b, at) : Le32(b, at); };
        auto u16 = [&](size_t at)
        { return swap ? uint16_t(b[at] << 8 | b[at + 1]) : uint16_t(b[at] | b[at + 1] << 8); };
        // Compact record: tag at 8, channels at 10, rate at 12, cbSize at 24, packed configuration
        // at 28; the plain record starts at 32, with block align at 52 and bits at 54.
        EXPECT_EQ(FourCCAt(b, 0), "fmt ");
        EXPECT_EQ(u32(4), 24u);
        EXPECT_EQ(u16(8), 0xFFFE);
        EXPECT_EQ(u16(10), 2);
        EXPECT_EQ(u32(12), 44100u);
        EXPECT_EQ(u16(24), 6);
        EXPECT_EQ(u32(28), OmChannelConfig(2, 1, 3).GetValue());
        EXPECT_EQ(FourCCAt(b, 32), "fmt ");
        EXPECT_EQ(u32(36), 16u);
        EXPECT_EQ(u16(40), 3) << "a plain record keeps float samples float";
        EXPECT_EQ(u16(42), 2);
        EXPECT_EQ(u32(44), 44100u);
        EXPECT_EQ(u16(52), 4);
        EXPECT_EQ(u16(54), 16);
    }
    ByteWriter pcm;
    pcm.Chunk("fmt ", ExtensibleFmt(false, 2, 44100, 24, 3)).Chunk("data", Payload(6));
    OpenedWav p(RiffFile(pcm));
    OmFmtChunk extensible;
    ASSERT_TRUE(extensible.Init(p.File(), &p.riff));
    TempFile plain;
    {
        vo::File f;
        ASSERT_EQ(f.Open(plain.Path(), OmOpenOverwrite, 0), OmResultSuccess);
        EXPECT_EQ(extensible.WriteToFileNotExtensible(f, false), OmFormatChunkBase::Success);
    }
    // Low byte of the little-endian tag at offset 8.
    EXPECT_EQ(plain.Read()[8], 1) << "extensible integer samples are written as PCM";

    OmFmtChunk invalid;
    vo::File nowhere;
    EXPECT_EQ(invalid.WriteToFile(nowhere, false), OmFormatChunkBase::Error);
    EXPECT_EQ(invalid.WriteToFileNotExtensible(nowhere, false), OmFormatChunkBase::Error);
}

// Opens a file for positioned writing the way the application does: a stream of its own whose
// handle is wrapped without ownership.
struct InPlace
{
    explicit InPlace(const std::string& name, const char* mode = "r+b")
        : stream(std::fopen(name.c_str(), mode)), file(vo::FileOperation::ConvertFILEToHandle(stream))
    {
    }
    ~InPlace()
    {
        if (stream)
            std::fclose(stream);
    }
    FILE* stream;
    vo::File file;
};

TEST(OmFmtChunk, UpdateFormatInfoRewritesOnlyAChunkOfTheSameSize)
{
    ByteWriter compact;
    compact.Chunk("fmt ", CompactFmt(false, 2, OmChannelConfig(2, 1, 3).GetValue()))
        .Chunk("data", Payload(4));
    TempFile t(RiffFile(compact));
    {
        InPlace io(t.Name());
        OmRiffChunk riff;
        OmFmtChunk fmt;
        ASSERT_TRUE(riff.Init(io.file, nullptr));
        ASSERT_TRUE(fmt.Init(io.file, &riff));
        WaveFormatExtensible f = fmt.GetFormat();
        f.nSamplesPerSec = 96000;
        // Position 5 lets the test see the update restore the caller's pointer after seeking to
        // the chunk.
        io.file.SetFilePointer(5, vo::FilePointerBegin);
        EXPECT_EQ(fmt.UpdateFormatInfo(f, false), OmFormatChunkBase::Success);
        EXPECT_EQ(io.file.SetFilePointer(0, vo::FilePointerCurrent), 5) << "position restored";
    }
    const Bytes after = t.Read();
    // The rate sits at 12 + 8 + 4 = 24, and the data header still starts at 12 + 8 + 24 = 44.
    EXPECT_EQ(Le32(after, 24), 96000u);
    EXPECT_EQ(FourCCAt(after, 44), "data");

    // A 16-byte record cannot take the 24-byte one without overwriting the data header.
    ByteWriter plain;
    plain.Chunk("fmt ", PcmFmt(false, 2, 44100, 16)).Chunk("data", Payload(4));
    const Bytes before = RiffFile(plain);
    TempFile p(before);
    {
        InPlace io(p.Name());
        OmRiffChunk riff;
        OmFmtChunk fmt;
        ASSERT_TRUE(riff.Init(io.file, nullptr));
        ASSERT_TRUE(fmt.Init(io.file, &riff));
        WaveFormatExtensible f = fmt.GetFormat();
        // Even an unchanged format is refused, and the file bytes stay as they were.
        EXPECT_EQ(fmt.UpdateFormatInfo(f, false), OmFormatChunkBase::Error);
    }
    EXPECT_EQ(p.Read(), before);

    // A file opened in append mode cannot be rewritten in place.
    TempFile a(RiffFile(compact));
    {
        AppendOnlyFile io(a.Name(), true);
        OmRiffChunk riff;
        OmFmtChunk fmt;
        ASSERT_TRUE(riff.Init(io.File(), nullptr));
        ASSERT_TRUE(fmt.Init(io.File(), &riff));
        WaveFormatExtensible f = fmt.GetFormat();
        EXPECT_EQ(fmt.UpdateFormatInfo(f, false), OmFormatChunkBase::Error);
    }
    EXPECT_EQ(a.Read(), RiffFile(compact));
}

// Logs progress calls in order: SetRange as kind -1 with low and high, SetPosition as kind -2 with
// the position.
struct Recorder : OM::Vorle::IProgress
{
    void Reserved() override {}
    void SetRange(int32_t low, int32_t high) override { calls.push_back({-1, low, high}); }
    void SetPosition(int32_t p) override { calls.push_back({-2, p, 0}); }
    bool IsCancelled() override { return false; }
    struct Call
    {
        int kind, a, b;
    };
    std::vector<Call> calls;
};

TEST(OmDataChunk, CopiesPayloadWithPadAndPatchesShortSources)
{
    struct Case
    {
        const char* what;
        size_t present; // payload bytes in the file
        uint32_t declared;
        bool swap;
        uint32_t expectedSize;
    };
    // declared is the size in the data header and present is the bytes that follow it; in the
    // short cases the output header is expected to carry the bytes copied.
    const Case cases[] = {
        {"exact, several blocks", 40000, 40000, false, 40000},
        {"exact, big-endian header", 40000, 40000, true, 40000},
        {"odd payload gets its pad byte", 5, 5, false, 5},
        {"header claims more than the file holds", 20000, 50000, false, 20000},
        {"short and odd, big-endian", 3, 100, true, 3},
    };
    for (const Case& c : cases)
    {
        ByteWriter w;
        w.Chunk("fmt ", PcmFmt(false, 1, 8000, 8));
        w.FourCC("data").U32(c.declared).Raw(Payload(c.present, 3));
        // The RIFF size of 1000 fits none of these files, and the data search is expected to
        // succeed anyway.
        OpenedWav o(RiffFile(w, 1000));
        OmDataChunk data;
        ASSERT_TRUE(data.Init(o.File(), &o.riff)) << c.what;
        TempFile out;
        Recorder progress;
        {
            vo::File f;
            ASSERT_EQ(f.Open(out.Path(), OmOpenOverwrite, 0), OmResultSuccess);
            // Bytes written before and after show that the chunk goes at the current position and
            // leaves the pointer at its end.
            f.Write("XY", 2);
            EXPECT_EQ(data.WriteToFile(f, c.swap, &progress), OmFormatChunkBase::Success) << c.what;
            f.Write("Z", 1);
        }
        const Bytes b = out.Read();
        // 2 leading bytes + 8-byte header + payload + a pad when odd + the trailing Z; for 5
        // bytes, 2 + 8 + 5 + 1 + 1 = 17.
        ASSERT_EQ(b.size(), 2 + 8 + c.expectedSize + (c.expectedSize & 1) + 1) << c.what;
        EXPECT_EQ(FourCCAt(b, 2), "data");
        EXPECT_EQ(c.swap ? Be32(b, 6) : Le32(b, 6), c.expectedSize) << c.what;
        EXPECT_EQ(Bytes(b.begin() + 10, b.begin() + 10 + c.expectedSize), Payload(c.expectedSize, 3))
            << c.what;
        if (c.expectedSize & 1)
        {
            EXPECT_EQ(b[10 + c.expectedSize], 0) << c.what;
        }
        EXPECT_EQ(b.back(), 'Z') << "writing continues after the chunk: " << c.what;
        // The range's high end is the declared size, the first position is 0, and the last is the
        // count actually copied, which stays below the range end in the short cases.
        ASSERT_GE(progress.calls.size(), 3u);
        EXPECT_EQ(progress.calls[0].kind, -1);
        EXPECT_EQ(progress.calls[0].b, int32_t(c.declared));
        EXPECT_EQ(progress.calls[1].kind, -2);
        EXPECT_EQ(progress.calls[1].a, 0);
        EXPECT_EQ(progress.calls.back().a, int32_t(c.expectedSize));
    }
}

TEST(OmDataChunk, CopyThroughMemoryWhenTheKernelCannotCopy)
{
    // A target in append mode takes no positioned kernel copy: the block copy does the work.
    ByteWriter w;
    w.Chunk("fmt ", PcmFmt(false, 1, 8000, 8)).Chunk("data", Payload(40001, 5));
    OpenedWav o(RiffFile(w));
    OmDataChunk data;
    ASSERT_TRUE(data.Init(o.File(), &o.riff));
    TempFile out;
    {
        AppendOnlyFile f(out.Name());
        EXPECT_EQ(data.WriteToFile(f.File(), false), OmFormatChunkBase::Success);
    }
    const Bytes b = out.Read();
    // Header, 40001 payload bytes and one pad byte.
    ASSERT_EQ(b.size(), 8u + 40001 + 1);
    EXPECT_EQ(Bytes(b.begin() + 8, b.end() - 1), Payload(40001, 5));
}

TEST(OmDataChunk, ConvertedCopySwapsSamplesOnlyWhenTheOrderChanges)
{
    struct Case
    {
        const char* what;
        bool sourceBig, swap;
        uint16_t bits, channels;
        Bytes in, out;
    };
    // Bytes are reversed within each sample of bits / 8 bytes only when the source order differs
    // from swap; 8-bit samples never change.
    const Case cases[] = {
        {"same order: unchanged", false, false, 16, 2, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {"16-bit to big-endian", false, true, 16, 2, {1, 2, 3, 4}, {2, 1, 4, 3}},
        {"24-bit to big-endian", false, true, 24, 1, {1, 2, 3, 4, 5, 6}, {3, 2, 1, 6, 5, 4}},
        {"32-bit big to little", true, false, 32, 1, {1, 2, 3, 4}, {4, 3, 2, 1}},
        {"8-bit stays", false, true, 8, 2, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {"big stays big", true, true, 16, 1, {1, 2}, {1, 2}},
    };
    for (const Case& c : cases)
    {
        ByteWriter w(c.sourceBig);
        w.Chunk("fmt ", PcmFmt(c.sourceBig, c.channels, 8000, c.bits)).Chunk("data", c.in);
        OpenedWav o(RiffFile(w));
        OmFmtChunk fmt;
        OmDataChunk data;
        ASSERT_TRUE(fmt.Init(o.File(), &o.riff));
        ASSERT_TRUE(data.Init(o.File(), &o.riff));
        TempFile out;
        {
            vo::File f;
            ASSERT_EQ(f.Open(out.Path(), OmOpenOverwrite, 0), OmResultSuccess);
            EXPECT_EQ(data.WriteToFileConverted(f, c.swap, fmt.GetFormat(), nullptr),
                      OmFormatChunkBase::Success);
        }
        const Bytes b = out.Read();
        // Samples start after the 8-byte data header.
        EXPECT_EQ(Bytes(b.begin() + 8, b.end()), c.out) << c.what;
    }
}

TEST(OmDataChunk, UpdateChunkSizeRewritesTheHeaderInPlace)
{
    ByteWriter w;
    w.Chunk("fmt ", PcmFmt(false, 1, 8000, 8)).Chunk("data", Payload(10));
    TempFile t(RiffFile(w));
    {
        InPlace io(t.Name());
        OmRiffChunk riff;
        OmDataChunk data;
        ASSERT_TRUE(riff.Init(io.file, nullptr));
        ASSERT_TRUE(data.Init(io.file, &riff));
        // Pointer at 3 checks that the header patch gives the caller its position back.
        io.file.SetFilePointer(3, vo::FilePointerBegin);
        EXPECT_EQ(data.UpdateChunkSize(6, false), OmFormatChunkBase::Success);
        EXPECT_EQ(io.file.SetFilePointer(0, vo::FilePointerCurrent), 3);
        EXPECT_EQ(data.GetChunkSize(), 6u);
    }
    // The data size field sits at 12 + 8 + 16 + 4 = 40.
    EXPECT_EQ(Le32(t.Read(), 40), 6u);
    OmDataChunk invalid;
    EXPECT_EQ(invalid.UpdateChunkSize(6, false), OmFormatChunkBase::Error);
    vo::File nowhere;
    EXPECT_EQ(invalid.WriteChunkHeaderToFile(nowhere, false), OmFormatChunkBase::Error);
}

TEST(OmRiffChunk, WriteAndUpdateSizeFollowTheOutputByteOrder)
{
    for (bool sourceBig : {false, true})
        for (bool swap : {false, true})
        {
            ByteWriter w(sourceBig);
            w.Chunk("fmt ", PcmFmt(sourceBig, 1, 8000, 8)).Chunk("data", Payload(4));
            OpenedWav o(RiffFile(w));
            TempFile out;
            {
                vo::File f;
                ASSERT_EQ(f.Open(out.Path(), OmOpenOverwrite, 0), OmResultSuccess);
                EXPECT_EQ(o.riff.WriteToFile(f, swap), OmFormatChunkBase::Success);
                // Ten bytes after the 12-byte header make a 22-byte file, so the patched size is
                // 22 - 8 = 14.
                f.Write("0123456789", 10);
                const uint32_t before = o.riff.GetChunkSize();
                EXPECT_EQ(o.riff.UpdateRiffChunkSize(f, swap), OmFormatChunkBase::Success);
                EXPECT_EQ(o.riff.GetChunkSize(), before) << "the in-memory size is unchanged";
                EXPECT_EQ(f.SetFilePointer(0, vo::FilePointerCurrent), 22);
            }
            const Bytes b = out.Read();
            ASSERT_EQ(b.size(), 22u);
            EXPECT_EQ(FourCCAt(b, 0), swap ? "RIFX" : "RIFF");
            EXPECT_EQ(swap ? Be32(b, 4) : Le32(b, 4), 14u);
            EXPECT_EQ(FourCCAt(b, 8), "WAVE");
        }
}
} // namespace
