/*
 * Tests the byte sources and sinks: an in-memory reader over a borrowed block, a growing in-memory
 * writer, and adapters over a C FILE and a vo::File. Each is reached directly and through the OM
 * read and write interfaces. Each read and write call returns success and reports through an
 * out-parameter how many bytes it moved. Short reads return false but still report the partial
 * count. A reader's position advances by the requested count, even beyond the end of the block.
 */
#include "BytesMem.h"
#include "TempTree.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <vector>

namespace
{

// One call in a sequence: the count to request, the expected return value and the expected number
// of bytes reported.
struct ReadStep
{
    std::int32_t count;
    bool ok;
    std::int32_t read;
};

struct ReadCase
{
    const char* name;
    std::int32_t size;
    std::vector<ReadStep> steps;
};

// Traces one case: "short read then nothing" on 10 bytes reads 4 and 4, then asks for 4 with 2
// left, which fails with 2 read, then fails with 0.
TEST(ReadBytesMem, ReadSequences)
{
    const ReadCase cases[] = {
        {"short read then nothing", 10, {{4, true, 4}, {4, true, 4}, {4, false, 2}, {4, false, 0}}},
        {"exact end", 8, {{8, true, 8}, {0, true, 0}, {1, false, 0}}},
        {"zero counts succeed past the end", 2, {{5, false, 2}, {0, true, 0}, {1, false, 0}}},
        {"empty block", 0, {{0, true, 0}, {1, false, 0}}},
        {"negative count", 4, {{-1, false, 0}, {4, true, 4}}},
    };
    std::vector<std::uint8_t> block(16);
    // Bytes run 1, 2, 3… so a copy taken from the wrong offset shows up as a mismatch.
    std::iota(block.begin(), block.end(), std::uint8_t(1));
    for (const ReadCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        ReadBytesMem r(block.data(), c.size);
        std::int32_t expectedPos = 0;
        for (const ReadStep& s : c.steps)
        {
            std::uint8_t out[16] = {};
            // Starts at -7 so that a call which never sets the count fails the check against
            // s.read.
            std::int32_t read = -7;
            EXPECT_EQ(r.ReadBytes(out, s.count, read), s.ok);
            EXPECT_EQ(read, s.read);
            for (std::int32_t i = 0; i < s.read; ++i)
                EXPECT_EQ(out[i], block[size_t(expectedPos + i)]);
            // A negative count leaves the position alone: the "negative count" case then reads the
            // first 4 bytes. Short reads still move the position by the whole count.
            if (s.count > 0)
                expectedPos += s.count;
        }
    }
}

// A reader with no block refuses every read, even a zero count, and leaves the count untouched,
// unlike the other failures, which report 0.
TEST(ReadBytesMem, NoBlockLeavesCountAlone)
{
    ReadBytesMem r;
    std::uint8_t out[4];
    std::int32_t read = 99;
    EXPECT_FALSE(r.ReadBytes(out, 4, read));
    EXPECT_EQ(read, 99);
    EXPECT_FALSE(r.ReadBytes(out, 0, read));
    EXPECT_EQ(read, 99);
}

TEST(ReadBytesMem, AttachRewindsAndReplaces)
{
    const char a[] = "abcdef";
    const char b[] = "XY";
    ReadBytesMem r(a, 6);
    char out[8] = {};
    std::int32_t read = 0;
    // Asking for 8 of 6 bytes fails and moves the position past the end. Attach must reset it, or
    // the 2-byte read below would fail.
    EXPECT_FALSE(r.ReadBytes(out, 8, read));
    r.Attach(b, 2);
    EXPECT_TRUE(r.ReadBytes(out, 2, read));
    EXPECT_EQ(std::memcmp(out, "XY", 2), 0);
}

TEST(ReadBytesMem, PositionSaturatesInsteadOfWrapping)
{
    // Huge requested counts move the position past the end; it must never wrap round to the
    // start of the block and hand out its bytes again.
    const char a[] = "abcd";
    std::int32_t read = 0;
    ReadBytesMem s(a, 4);
    char out[4];
    EXPECT_TRUE(s.ReadBytes(out, 4, read));
    for (int i = 0; i < 4; ++i)
    {
        // A count far larger than the buffer would be a caller bug if any byte were copied;
        // none is, because the position is already at the end.
        EXPECT_FALSE(s.ReadBytes(out, INT32_MAX, read));
        EXPECT_EQ(read, 0);
    }
    EXPECT_FALSE(s.ReadBytes(out, 1, read));
    EXPECT_EQ(read, 0);
}

// Capacity grows in whole multiples of 1024: 1 byte gives 1024, 1025 bytes give 2048, and 4025
// bytes give 4096. A zero-length write changes nothing.
TEST(WriteBytesMem, GrowsInKibStepsAndKeepsContent)
{
    struct Step
    {
        std::int32_t write;
        std::int32_t count;
        std::int32_t capacity;
    };
    const Step steps[] = {
        {1, 1, 1024}, {1023, 1024, 1024}, {1, 1025, 2048}, {3000, 4025, 4096}, {0, 4025, 4096}};
    WriteBytesMem w;
    EXPECT_EQ(w.Bytes(), nullptr);
    EXPECT_EQ(w.Capacity(), 0);
    std::vector<std::uint8_t> expected;
    for (const Step& s : steps)
    {
        std::vector<std::uint8_t> data(size_t(s.write));
        // Each byte holds its absolute offset modulo 256, so content lost or shifted by a
        // reallocation fails the memcmp.
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = std::uint8_t(expected.size() + i);
        std::int32_t written = -1;
        EXPECT_TRUE(w.WriteBytes(data.data(), s.write, written));
        EXPECT_EQ(written, s.write);
        expected.insert(expected.end(), data.begin(), data.end());
        EXPECT_EQ(w.Count(), s.count);
        EXPECT_EQ(w.Capacity(), s.capacity);
        ASSERT_NE(w.Bytes(), nullptr);
        EXPECT_EQ(std::memcmp(w.Bytes(), expected.data(), expected.size()), 0);
    }
}

TEST(WriteBytesMem, ReserveClearSetCountDetach)
{
    WriteBytesMem w;
    EXPECT_EQ(w.Detach(), nullptr);
    EXPECT_TRUE(w.Reserve(0));
    EXPECT_EQ(w.Bytes(), nullptr);
    EXPECT_TRUE(w.Reserve(5000));
    // 5000 rounds up to 5 × 1024 = 5120. The smaller Reserve that follows never shrinks it, and
    // Clear keeps it.
    EXPECT_EQ(w.Capacity(), 5120);
    EXPECT_TRUE(w.Reserve(100));
    EXPECT_EQ(w.Capacity(), 5120);
    std::int32_t written = 0;
    EXPECT_TRUE(w.WriteBytes("hello", 5, written));
    w.Clear();
    EXPECT_EQ(w.Count(), 0);
    EXPECT_EQ(w.Capacity(), 5120);
    EXPECT_TRUE(w.WriteBytes("ab", 2, written));
    EXPECT_EQ(std::memcmp(w.Bytes(), "ab", 2), 0);

    // SetCount exposes reserved bytes; it never claims more than the capacity.
    std::memset(w.Bytes(), 'z', 5120);
    w.SetCount(10);
    EXPECT_EQ(w.Count(), 10);
    // 1 << 20 is clamped to the 5120 capacity and -3 to 0. The 'z' fill shows those reserved bytes
    // are what SetCount exposes.
    w.SetCount(1 << 20);
    EXPECT_EQ(w.Count(), 5120);
    w.SetCount(-3);
    EXPECT_EQ(w.Count(), 0);

    EXPECT_TRUE(w.WriteBytes("xyz", 3, written));
    // Detach hands the block to the caller, who releases it with std::free. The writer is left
    // empty, with no block.
    std::uint8_t* block = w.Detach();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::memcmp(block, "xyz", 3), 0);
    EXPECT_EQ(w.Count(), 0);
    EXPECT_EQ(w.Capacity(), 0);
    EXPECT_EQ(w.Bytes(), nullptr);
    std::free(block);
    // The object is usable again after Detach.
    EXPECT_TRUE(w.WriteBytes("q", 1, written));
    EXPECT_EQ(w.Capacity(), 1024);
}

TEST(WriteBytesMem, RejectsBadArgumentsWithoutChange)
{
    WriteBytesMem w;
    std::int32_t written = 0;
    EXPECT_TRUE(w.WriteBytes("abc", 3, written));
    // Both bad calls fail and leave the count at 3. The negative count also reports 0 written.
    EXPECT_FALSE(w.WriteBytes("abc", -1, written));
    EXPECT_EQ(written, 0);
    EXPECT_FALSE(w.WriteBytes(nullptr, 2, written));
    EXPECT_EQ(w.Count(), 3);
    // A count that would take the total past the 32-bit range fails instead of wrapping.
    EXPECT_FALSE(w.WriteBytes("abc", INT32_MAX, written));
    EXPECT_EQ(w.Count(), 3);
    EXPECT_EQ(std::memcmp(w.Bytes(), "abc", 3), 0);
}

// The same object serves as IWriteBuffer and IWriteBytes. Its bytes then feed a ReadBytesMem
// through IReadBytes.
TEST(WriteBytesMem, UsableThroughTheInterfaces)
{
    WriteBytesMem w;
    OM::IWriteBuffer* buffer = &w;
    OM::IWriteBytes* sink = &w;
    std::int32_t written = 0;
    EXPECT_TRUE(sink->WriteBytes("12345", 5, written));
    EXPECT_TRUE(buffer->Reserve(2000));
    EXPECT_EQ(buffer->Count(), 5);
    ReadBytesMem r(buffer->Bytes(), buffer->Count());
    OM::IReadBytes* source = &r;
    char out[5];
    std::int32_t read = 0;
    EXPECT_TRUE(source->ReadBytes(out, 5, read));
    EXPECT_EQ(std::memcmp(out, "12345", 5), 0);
}

TEST(BytesOnFILE, RoundTripAndShortRead)
{
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::vector<std::uint8_t> data(70000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = std::uint8_t(i * 7 + 3);
    WriteBytesOnFILE w(f);
    std::int32_t written = 0;
    EXPECT_TRUE(w.WriteBytes(data.data(), std::int32_t(data.size()), written));
    EXPECT_EQ(written, std::int32_t(data.size()));
    std::rewind(f);
    ReadBytesOnFILE r(f);
    std::vector<std::uint8_t> back(data.size() + 10);
    std::int32_t read = 0;
    EXPECT_TRUE(r.ReadBytes(back.data(), 1000, read));
    EXPECT_EQ(read, 1000);
    // After 1000 of 70000 bytes, asking for 70000 more returns false with the 69000 that remained.
    EXPECT_FALSE(r.ReadBytes(back.data() + 1000, std::int32_t(data.size()), read));
    EXPECT_EQ(read, std::int32_t(data.size()) - 1000);
    EXPECT_EQ(std::memcmp(back.data(), data.data(), data.size()), 0);
    std::fclose(f);

    // Null FILE pointers make both adapters fail and report 0.
    ReadBytesOnFILE none(nullptr);
    EXPECT_FALSE(none.ReadBytes(back.data(), 1, read));
    EXPECT_EQ(read, 0);
    WriteBytesOnFILE noneW(nullptr);
    EXPECT_FALSE(noneW.WriteBytes(data.data(), 1, written));
    EXPECT_EQ(written, 0);
}

} // namespace

#include "voFile.h"
#include "voPath.h"

namespace
{

TEST(BytesVoFile, ReadAndWriteThroughTheHandle)
{
    TempTree tree;
    std::string path = tree("data.bin");

    std::vector<std::uint8_t> data(5000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = std::uint8_t(i * 13);
    {
        vo::File file;
        ASSERT_EQ(file.Open(vo::Path(path.c_str()), OmOpenOverwrite, 0), OmResultSuccess);
        WriteBytesVoFile w(&file);
        // The copy writes through the same vo::File, so its 2000 bytes follow the first 3000 and
        // the file reads back as one 5000-byte run.
        WriteBytesVoFile copy = w;
        OM::IWriteBytes* sink = &copy;
        std::int32_t written = 0;
        EXPECT_TRUE(w.WriteBytes(data.data(), 3000, written));
        EXPECT_EQ(written, 3000);
        EXPECT_TRUE(sink->WriteBytes(data.data() + 3000, 2000, written));
        EXPECT_EQ(written, 2000);
    }
    {
        vo::File file;
        ASSERT_EQ(file.Open(vo::Path(path.c_str()), OmOpenRead, 0), OmResultSuccess);
        ReadBytesVoFile r(&file);
        std::vector<std::uint8_t> back(6000);
        std::int32_t read = 0;
        EXPECT_TRUE(r.ReadBytes(back.data(), 100, read));
        EXPECT_EQ(read, 100);
        // The position advanced by what was read; a short read reports the count it got.
        EXPECT_FALSE(r.ReadBytes(back.data() + 100, 5900, read));
        EXPECT_EQ(read, 4900);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
    }
    // A vo::File that was never opened makes both adapters fail with a count of 0, as does a null
    // handle.
    vo::File closed;
    ReadBytesVoFile r(&closed);
    WriteBytesVoFile w(&closed);
    std::uint8_t b[4] = {};
    std::int32_t n = 9;
    EXPECT_FALSE(r.ReadBytes(b, 4, n));
    EXPECT_EQ(n, 0);
    n = 9;
    EXPECT_FALSE(w.WriteBytes(b, 4, n));
    EXPECT_EQ(n, 0);
    ReadBytesVoFile none(nullptr);
    EXPECT_FALSE(none.ReadBytes(b, 4, n));
}

} // namespace
