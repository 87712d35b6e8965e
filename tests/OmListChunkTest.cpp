/*
 * Tests reading, editing and writing a RIFF LIST chunk of type "adtl" that holds "labl" cue
 * labels. The helpers build WAV images whose LIST chunks can be given a false declared size.
 * Labels() turns the parsed labels into (cue id, text) pairs and checks that every stored text
 * ends in a NUL. The tests check that a malformed list never makes the reader leave its bounds.
 * They also track the chunk size kept through AddLabel and RemoveLabel, how labels are encoded,
 * and that a written chunk reads back the same.
 */
#include "OmListChunk.h"

#include "WavChunkTestHelpers.h"

#include <gtest/gtest.h>

using namespace wavtest;

namespace
{

// A "labl" sub-chunk with `text` stored as given (NUL included when wanted).
void Label(ByteWriter& w, uint32_t id, const std::string& text, int32_t declared = -1)
{
    // A negative `declared` means the true size: the 4-byte cue id plus the text. Passing a value
    // lets a case lie about it.
    w.FourCC("labl").U32(declared >= 0 ? uint32_t(declared) : uint32_t(text.size() + 4)).U32(id);
    w.Text(text.data(), text.size());
    if (text.size() & 1)
        w.U8(0);
}

// `declaredLast` overrides the declared size of the last LIST only; ~0u keeps its real size.
Bytes FileWithLists(bool big, const std::vector<Bytes>& lists, uint32_t declaredLast = ~0u)
{
    ByteWriter w(big);
    w.Chunk("fmt ", PcmFmt(big, 1, 8000, 16));
    for (size_t i = 0; i < lists.size(); ++i)
        w.Chunk("LIST", lists[i], true, i + 1 == lists.size() ? declaredLast : ~0u);
    w.Chunk("data", Bytes(16));
    return RiffFile(w);
}

std::vector<std::pair<uint32_t, std::string>> Labels(const OmListChunk& list)
{
    std::vector<std::pair<uint32_t, std::string>> out;
    for (const OmListChunk::LABEL& l : list.GetLabels())
    {
        EXPECT_GT(l.size, 0u);
        EXPECT_EQ(l.text[l.size - 1], '\0') << "every label ends with a NUL";
        // The NUL is dropped so the pairs compare directly with plain strings.
        out.push_back({l.cueId, std::string(l.text, l.size - 1)});
    }
    return out;
}

TEST(OmListChunk, FindsTheLabelListAfterAnInfoList)
{
    for (bool big : {false, true})
    {
        ByteWriter info(big);
        info.FourCC("INFO").Chunk("INAM", Bytes{'a', 'b', 'c', 0});
        ByteWriter adtl(big);
        adtl.FourCC("adtl");
        Label(adtl, 1, std::string("Intro\0", 6));
        Label(adtl, 2, std::string("Verse\0", 6));
        OpenedWav o(FileWithLists(big, {info.Get(), adtl.Get()}));
        OmListChunk list;
        ASSERT_TRUE(list.Init(o.File(), &o.riff));
        EXPECT_EQ(Labels(list), (std::vector<std::pair<uint32_t, std::string>>{{1, "Intro"}, {2, "Verse"}}));
        // 4 for the "adtl" tag plus, per label, an 8-byte header, a 4-byte cue id and "Intro\0" or
        // "Verse\0" (6 bytes, even, so no pad): 4 + 2 * 18.
        EXPECT_EQ(list.GetChunkSize(), 4u + 2 * (12 + 6));
    }
}

TEST(OmListChunk, MalformedSubChunksStayInsideTheList)
{
    struct Case
    {
        const char* what;
        Bytes list;
        uint32_t declared;
        std::vector<std::pair<uint32_t, std::string>> labels;
    };
    auto make = [](auto fill)
    {
        ByteWriter w;
        w.FourCC("adtl");
        fill(w);
        return w.Get();
    };
    // Init returns true exactly when at least one label is read, which the loop below checks
    // against each row's label list.
    const Case cases[] = {
        {"odd text with pad byte, then another label",
         make(
             [](ByteWriter& w)
             {
                 Label(w, 1, std::string("ab\0", 3));
                 Label(w, 2, std::string("c\0", 2));
             }),
         ~0u,
         {{1, "ab"}, {2, "c"}}},
        {"note with odd size before a label",
         make(
             [](ByteWriter& w)
             {
                 w.Chunk("note", Bytes{1, 0, 0, 0, 'x'});
                 Label(w, 3, std::string("z\0", 2));
             }),
         ~0u,
         {{3, "z"}}},
        {"text without NUL gets one", make([](ByteWriter& w) { Label(w, 4, "abcd"); }), ~0u, {{4, "abcd"}}},
        {"label size below 4 is skipped",
         make(
             [](ByteWriter& w)
             {
                 w.FourCC("labl").U32(2).U16(0);
                 Label(w, 5, std::string("ok\0", 3));
             }),
         ~0u,
         {{5, "ok"}}},
        {"label running past the list is cut",
         make([](ByteWriter& w) { Label(w, 6, std::string("abcdefg\0", 8), 0x7FFFFFF0); }),
         ~0u,
         {{6, "abcdefg"}}},
        {"list size cuts a label short",
         make([](ByteWriter& w) { Label(w, 7, std::string("abcdef\0", 7)); }),
         4 + 12 + 3,
         {{7, "abc"}}},
        {"sub-chunk size wraps",
         make(
             [](ByteWriter& w)
             {
                 // The size 0xFFFFFFFC makes the offset of the next sub-chunk overflow 32 bits.
                 // The reader then stops, so the label after it is not read.
                 w.FourCC("note").U32(0xFFFFFFFC).U32(0);
                 Label(w, 8, std::string("x\0", 2));
             }),
         ~0u,
         {}},
        {"no labels",
         make(
             [](ByteWriter& w) {
                 w.Chunk("note", Bytes{1, 0, 0, 0});
             }),
         ~0u,
         {}},
        {"empty list", make([](ByteWriter&) {}), ~0u, {}},
    };
    for (const Case& c : cases)
    {
        OpenedWav o(FileWithLists(false, {c.list}, c.declared));
        OmListChunk list;
        EXPECT_EQ(list.Init(o.File(), &o.riff), !c.labels.empty()) << c.what;
        EXPECT_EQ(Labels(list), c.labels) << c.what;
        uint32_t expected = 0;
        if (!c.labels.empty())
        {
            expected = 4;
            for (const auto& l : c.labels)
                expected += 12 + uint32_t(l.second.size() + 1) + uint32_t((l.second.size() + 1) & 1);
        }
        EXPECT_EQ(list.GetChunkSize(), expected) << c.what;
    }
    // A list whose size claims 2 GiB in a small file.
    Bytes cut =
        FileWithLists(false, {make([](ByteWriter& w) { Label(w, 9, std::string("q\0", 2)); })}, 0x7FFFFFF0);
    OpenedWav o(cut);
    OmListChunk list;
    EXPECT_TRUE(list.Init(o.File(), &o.riff));
    EXPECT_EQ(Labels(list).size(), 1u);
}

TEST(OmListChunk, AddAndRemoveKeepTheSize)
{
    OmListChunk list;
    // "Intro" plus NUL is 6 bytes, even: 4 + 12 + 6.
    EXPECT_EQ(list.AddLabel(1, "Intro"), OmFormatChunkBase::Success);
    EXPECT_TRUE(list.IsValid());
    EXPECT_EQ(list.GetChunkSize(), 4u + 12 + 6);
    // "Odd" plus NUL is 4 bytes, so no pad is added.
    EXPECT_EQ(list.AddLabel(2, "Odd"), OmFormatChunkBase::Success);
    EXPECT_EQ(list.GetChunkSize(), 4u + 12 + 6 + 12 + 4 + 0);
#if defined(_WIN32)
    // Windows keeps one byte per character (the system's 8-bit code page) and the NUL.
    EXPECT_EQ(list.AddLabel(1, "Éte"), OmFormatChunkBase::Success);
    EXPECT_EQ(list.GetChunkSize(), 4u + 18 + 16 + 12 + 4 + 0);
#else
    // Here "Éte" is stored as its UTF-8 bytes plus the NUL, 5 bytes, plus 1 pad byte. The same cue
    // id 1 is used a second time.
    EXPECT_EQ(list.AddLabel(1, "Éte"), OmFormatChunkBase::Success) << "UTF-8 bytes are kept";
    EXPECT_EQ(list.GetChunkSize(), 4u + 18 + 16 + 12 + 5 + 1);
#endif
    // Removing cue id 1 takes both labels with that id, leaving only "Odd" at 4 + 16.
    EXPECT_EQ(list.RemoveLabel(1), OmFormatChunkBase::Success);
    EXPECT_EQ(Labels(list), (std::vector<std::pair<uint32_t, std::string>>{{2, "Odd"}}));
    EXPECT_EQ(list.GetChunkSize(), 4u + 16);
    // With no label left under id 1, removing it again reports Error.
    EXPECT_EQ(list.RemoveLabel(1), OmFormatChunkBase::Error);
    EXPECT_EQ(list.RemoveLabel(2), OmFormatChunkBase::Success);
    // An emptied list stays valid with just its 4-byte "adtl" tag.
    EXPECT_TRUE(list.IsValid());
    EXPECT_EQ(list.GetChunkSize(), 4u);
}

#if defined(_WIN32)
// Labels are stored in the system's ANSI code page, in a block of one byte per UTF-16 unit plus
// the NUL; a text whose bytes do not fit that block is stored empty. The expected bytes depend
// on the code page the system runs with.
TEST(OmListChunk, LabelsTakeTheAnsiCodePage)
{
    struct Case
    {
        const char* what;
        CString text;
        std::string cp1252; // the bytes in Windows-1252, without the NUL
        std::string utf8;   // the bytes when the system's code page is UTF-8
    };
    const Case cases[] = {
        {"ASCII", "Intro", "Intro", "Intro"},
        {"accented letters", "\xC3\x89t\xC3\xA9", "\xC9t\xE9", std::string(3, '\0')},
        {"euro sign", "5 \xE2\x82\xAC", "5 \x80", std::string(3, '\0')},
        {"outside the code page", "\xE6\x97\xA5\xE6\x9C\xAC", "??", std::string(2, '\0')},
        {"empty", "", "", ""},
    };
    // The system code page decides which column of the table applies, so it is read once before
    // the loop.
    const UINT codePage = ::GetACP();
    if (codePage != 1252 && codePage != CP_UTF8)
        GTEST_SKIP() << "the expected bytes are known for code pages 1252 and UTF-8, not " << codePage;
    for (const Case& c : cases)
    {
        OmListChunk list;
        EXPECT_EQ(list.AddLabel(7, c.text), OmFormatChunkBase::Success) << c.what;
        ASSERT_EQ(list.GetLabels().size(), 1u) << c.what;
        const OmListChunk::LABEL& l = list.GetLabels()[0];
        EXPECT_EQ(l.cueId, 7u) << c.what;
        // The stored size is the text's length plus the NUL, whatever the conversion produced.
        EXPECT_EQ(l.size, uint32_t(c.text.size() + 1)) << c.what;
        EXPECT_EQ(std::string(l.text, l.size), (codePage == 1252 ? c.cp1252 : c.utf8) + '\0') << c.what;
    }
}
#endif

TEST(OmListChunk, WriteRoundTripsAndPadsOddLabels)
{
    for (bool swap : {false, true})
    {
        OmListChunk list;
        list.AddLabel(3, "Even"); // 5 bytes with NUL: padded
        list.AddLabel(0x01020304, "Odd");
        TempFile out;
        {
            vo::File f;
            ASSERT_EQ(f.Open(out.Path(), OmOpenOverwrite, 0), OmResultSuccess);
            EXPECT_EQ(list.WriteToFile(f, swap), OmFormatChunkBase::Success);
        }
        const Bytes b = out.Read();
        // The chosen order applies to every size and cue id field, so one reader serves both
        // passes.
        auto u32 = [&](size_t o) { return swap ? Be32(b, o) : Le32(b, o); };
        // Layout: 8-byte LIST header, "adtl", then a 9-byte label (cue id + "Even\0") padded to
        // 10, then the "Odd" label. That gives a chunk size of 4 + 18 + 16 = 38.
        ASSERT_EQ(b.size(), 8u + list.GetChunkSize());
        EXPECT_EQ(FourCCAt(b, 0), "LIST");
        EXPECT_EQ(u32(4), list.GetChunkSize());
        EXPECT_EQ(FourCCAt(b, 8), "adtl");
        EXPECT_EQ(FourCCAt(b, 12), "labl");
        EXPECT_EQ(u32(16), 9u);
        EXPECT_EQ(u32(20), 3u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[24]), 5), std::string("Even\0", 5));
        EXPECT_EQ(b[29], 0) << "pad byte";
        // The second label starts at 30 because of the pad byte at 29. Its cue id sits 8 bytes
        // further, at 38.
        EXPECT_EQ(FourCCAt(b, 30), "labl");
        EXPECT_EQ(u32(38), 0x01020304u);

        // Read back from a file of the same byte order.
        ByteWriter w(swap);
        // The written bytes go unchanged between a fmt and a data chunk of the same order, so Init
        // parses what WriteToFile produced.
        w.Chunk("fmt ", PcmFmt(swap, 1, 8000, 16)).Raw(b).Chunk("data", Bytes(4));
        OpenedWav o(RiffFile(w));
        OmListChunk again;
        ASSERT_TRUE(again.Init(o.File(), &o.riff));
        EXPECT_EQ(Labels(again), Labels(list));
        EXPECT_EQ(again.GetChunkSize(), list.GetChunkSize());
    }
    OmListChunk empty;
    vo::File nowhere;
    EXPECT_EQ(empty.WriteToFile(nowhere, false), OmFormatChunkBase::Error);
}
} // namespace
