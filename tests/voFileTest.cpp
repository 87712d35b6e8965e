// The file handle, memory-mapped files and the standard I/O bridge. Where the Windows build
// differs (writes land at the file pointer, writers are kept out by the sharing mode, errors
// are the system's codes) the cases carry both columns.

#include "NotRegularFiles.h"
#include "PathTestUtil.h"
#include "TempTree.h"
#include "voFile.h"
#include "voFileOperation.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using NotRegularFiles::Promptly;
using vo::File;
using vo::Path;
using S = Path::String;

namespace
{
class FileTest : public ::testing::Test
{
protected:
    S PathOf(const char* name) const { return S(m_dir + "/" + name); }

    static void WriteRaw(const S& path, const std::string& content)
    {
        boost::filesystem::ofstream out(TempTree::FsPath(PathTest::U8(path)),
                                        std::ios::binary | std::ios::trunc);
        out << content;
    }
    static std::string ReadRaw(const S& path) { return TempTree::Read(PathTest::U8(path)); }
    static bool Present(const S& path) { return TempTree::Exists(PathTest::U8(path)); }
    // True when the file could be removed.
    static bool RemoveFile(const S& path)
    {
        boost::system::error_code ec;
        return boost::filesystem::remove(TempTree::FsPath(PathTest::U8(path)), ec) && !ec;
    }

    TempTree m_tree;
    const std::string m_dir = m_tree.Root();
};
} // namespace

TEST_F(FileTest, OpenResultsByModeAndState)
{
    WriteRaw(PathOf("existing"), "content");
    struct Case
    {
        const char* name;
        int mode;
        OMRESULT expected;
        bool createsFile;
    };
    const Case cases[] = {
        {"existing", OmOpenRead, OmResultSuccess, true},
        {"missing-read", OmOpenRead, OmResultFileNotFound, false},
        {"new-write", OmOpenWrite, OmResultSuccess, true},
        {"new-overwrite", OmOpenOverwrite, OmResultSuccess, true},
        {"new-readwrite", OmOpenReadWrite, OmResultSuccess, true},
        {"no-such-dir/x", OmOpenWrite, OmResultFileNotFound, false},
        {"bad-mode", 4, OmResultInvalidParameter, false},
        {"bad-mode-negative", -1, OmResultInvalidParameter, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        File f;
        EXPECT_EQ(f.Open(Path(PathOf(c.name)), static_cast<OmOpenMode>(c.mode), 0), c.expected);
        EXPECT_EQ(f.IsOpen(), c.expected == OmResultSuccess);
        EXPECT_EQ(Present(PathOf(c.name)), c.createsFile);
        EXPECT_EQ(f.Close(), c.expected == OmResultSuccess ? OmResultSuccess : OmResultFailure);
    }
    File f;
    EXPECT_EQ(f.Open(Path(), OmOpenRead, 0), OmResultInvalidParameter);
    EXPECT_EQ(f.Open(Path(S(S::base_type{'a', 0, 'b'})), OmOpenWrite, 0), OmResultInvalidParameter);
    // A directory is not a file.
    EXPECT_EQ(f.Open(Path(S(m_dir)), OmOpenRead, 0), OmResultFailure);
    EXPECT_EQ(f.Open(Path(S(m_dir)), OmOpenWrite, 0), OmResultFailure);
    EXPECT_FALSE(f.IsOpen());
}

// kFileRegularOnly and OpenRegularFile open regular files and nothing else; without the flag a
// FIFO or a device still opens for reading. No open waits for the writer of a FIFO.
TEST_F(FileTest, RegularOnlyRefusesWhatIsNoRegularFile)
{
    WriteRaw(PathOf("regular"), "content");
    struct Case
    {
        std::string what;
        std::string path;
        OMRESULT plain;
        OMRESULT regularOnly;
    };
    std::vector<Case> cases = {
        {"a regular file", m_dir + "/regular", OmResultSuccess, OmResultSuccess},
        {"a missing file", m_dir + "/missing", OmResultFileNotFound, OmResultFileNotFound},
        {"a directory", m_dir, OmResultFailure, OmResultFailure},
    };
    for (const NotRegularFiles::Item& item : NotRegularFiles::Make(m_tree, ""))
        cases.push_back({item.what, item.path, OmResultSuccess, OmResultFailure});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const Path path{S(c.path)};
        File plain;
        EXPECT_EQ(Promptly("Open of " + c.what, [&] { return plain.Open(path, OmOpenRead, 0); }), c.plain);
        File regular;
        EXPECT_EQ(Promptly("Open of " + c.what + " with kFileRegularOnly",
                           [&] { return regular.Open(path, OmOpenRead, vo::kFileRegularOnly); }),
                  c.regularOnly);
        EXPECT_EQ(regular.IsOpen(), c.regularOnly == OmResultSuccess);
        FILE* stream = Promptly("OpenRegularFile of " + c.what,
                                [&] { return vo::FileOperation::OpenRegularFile(S(c.path)); });
        EXPECT_EQ(stream != nullptr, c.regularOnly == OmResultSuccess);
        if (stream)
        {
            char text[16] = {};
            EXPECT_EQ(std::fread(text, 1, sizeof text, stream), 7u);
            EXPECT_STREQ(text, "content");
            std::fclose(stream);
        }
    }
}

// Opening a FIFO for reading comes back at once when nobody writes to it; reads then behave as
// on any pipe: the end when there is no writer, blocking for what a writer sends.
TEST_F(FileTest, OpeningAFifoForReadingDoesNotWaitForAWriter)
{
    if (const char* reason = NotRegularFiles::Unavailable())
        GTEST_SKIP() << reason;
#if !defined(_WIN32)
    const std::vector<NotRegularFiles::Item> items = NotRegularFiles::Make(m_tree, "");
    ASSERT_FALSE(items.empty());
    const std::string fifo = items[0].path;
    File f;
    ASSERT_EQ(Promptly("Open of a FIFO", [&] { return f.Open(Path(S(fifo)), OmOpenRead, 0); }),
              OmResultSuccess);
    char buffer[8] = {};
    uint32_t done = 99;
    EXPECT_TRUE(f.Read(buffer, sizeof buffer, done));
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(f.Close(), OmResultSuccess);

    ASSERT_EQ(Promptly("Open of a FIFO", [&] { return f.Open(Path(S(fifo)), OmOpenRead, 0); }),
              OmResultSuccess);
    // The stream blocks like any other: a read does not fail for want of data.
    EXPECT_EQ(::fcntl(::fileno(static_cast<FILE*>(f.GetFileHandle())), F_GETFL) & O_NONBLOCK, 0);
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    EXPECT_EQ(::write(writer, "abc", 3), 3);
    ::close(writer);
    EXPECT_TRUE(f.ReadExact(buffer, 3));
    EXPECT_EQ(std::string(buffer, 3), "abc");
    EXPECT_TRUE(f.Read(buffer, sizeof buffer, done));
    EXPECT_EQ(done, 0u);
#endif
}

TEST_F(FileTest, ModesKeepOrReplaceContent)
{
    struct Case
    {
        OmOpenMode mode;
        const char* written;
        std::string expected;
    };
    // POSIX appends in the keeping modes; Windows writes where the pointer is.
    const Case cases[] = {
#if defined(_WIN32)
        {OmOpenWrite, "XY", "aXYdef"},
#else
        {OmOpenWrite, "XY", "abcdefXY"},
#endif
        // Emptied at opening; the write lands where the pointer was put.
        {OmOpenOverwrite, "XY", std::string("\0XY", 3)},
#if defined(_WIN32)
        {OmOpenReadWrite, "XY", "aXYdef"},
#else
        {OmOpenReadWrite, "XY", "abcdefXY"},
#endif
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        S p = PathOf("modes");
        WriteRaw(p, "abcdef");
        File f;
        ASSERT_EQ(f.Open(Path(p), c.mode, 0), OmResultSuccess);
        // Writes go to the end in the appending modes wherever the pointer was.
        EXPECT_EQ(f.SetFilePointer(1, vo::FilePointerBegin), 1);
        EXPECT_TRUE(f.WriteExact(c.written, 2));
        EXPECT_EQ(f.Close(), OmResultSuccess);
        EXPECT_EQ(ReadRaw(p), c.expected);
    }
}

TEST_F(FileTest, ReadForms)
{
    S p = PathOf("read");
    WriteRaw(p, "0123456789");
    File f;
    ASSERT_EQ(f.Open(Path(p), OmOpenRead, 0), OmResultSuccess);
    char buf[16] = {};
    uint32_t done = 99;
    EXPECT_TRUE(f.Read(buf, 4, done));
    EXPECT_EQ(done, 4u);
    EXPECT_EQ(std::string(buf, 4), "0123");
    EXPECT_TRUE(f.Read(buf, 3, done, 3));
    EXPECT_EQ(std::string(buf, 3), "456");
    // A short read succeeds in the plain form and fails in the exact and expected forms.
    EXPECT_EQ(f.SetFilePointer(8, vo::FilePointerBegin), 8);
    EXPECT_TRUE(f.Read(buf, 5, done));
    EXPECT_EQ(done, 2u);
    EXPECT_EQ(f.SetFilePointer(-2, vo::FilePointerEnd), 8);
    EXPECT_FALSE(f.ReadExact(buf, 5, done));
    EXPECT_EQ(done, 2u);
    EXPECT_EQ(f.SetFilePointer(-2, vo::FilePointerCurrent), 8);
    EXPECT_FALSE(f.Read(buf, 5, done, 5));
    // At the end a read of nothing is a success.
    EXPECT_TRUE(f.Read(buf, 4, done));
    EXPECT_EQ(done, 0u);
    EXPECT_TRUE(f.Read(buf, 0));
    EXPECT_EQ(f.SetFilePointer(0, vo::FilePointerBegin), 0);
    EXPECT_TRUE(f.ReadExact(buf, 10));
    EXPECT_EQ(f.GetFileSize(), 10u);
    // Writing to a read-only handle fails.
    EXPECT_FALSE(f.Write("x", 1));
}

TEST_F(FileTest, ClosedFileFailsEverything)
{
    File f;
    char buf[4];
    uint32_t done = 7;
    EXPECT_FALSE(f.IsOpen());
    EXPECT_FALSE(f.Read(buf, 4, done));
    EXPECT_EQ(done, 0u);
    EXPECT_FALSE(f.Write(buf, 4, done));
    EXPECT_EQ(f.GetFileSize(), UINT64_MAX);
    EXPECT_EQ(f.SetFilePointer(0, vo::FilePointerBegin), -1);
    EXPECT_FALSE(f.SetEndOfFile());
    EXPECT_EQ(f.GetLastWriteTime(), -1);
    EXPECT_FALSE(f.SetLastWriteTime(0));
    EXPECT_EQ(f.Close(), OmResultFailure);
}

TEST_F(FileTest, SizeCountsBufferedBytesAndTruncation)
{
    S p = PathOf("size");
    File f;
    ASSERT_EQ(f.Open(Path(p), OmOpenOverwrite, 0), OmResultSuccess);
    EXPECT_EQ(f.GetFileSize(), 0u);
    EXPECT_TRUE(f.WriteExact("0123456789", 10));
    EXPECT_EQ(f.GetFileSize(), 10u);
    EXPECT_EQ(f.SetFilePointer(4, vo::FilePointerBegin), 4);
    EXPECT_TRUE(f.SetEndOfFile());
    EXPECT_EQ(f.GetFileSize(), 4u);
    EXPECT_EQ(f.SetFilePointer(-1, vo::FilePointerBegin), -1);
    EXPECT_EQ(f.Close(), OmResultSuccess);
    EXPECT_EQ(ReadRaw(p), "0123");
}

TEST_F(FileTest, ReadAfterWriteOnOneHandle)
{
    S p = PathOf("rw");
    File f;
    ASSERT_EQ(f.Open(Path(p), OmOpenReadWrite, 0), OmResultSuccess);
    EXPECT_TRUE(f.WriteExact("hello", 5));
    EXPECT_EQ(f.SetFilePointer(0, vo::FilePointerBegin), 0);
    char buf[8] = {};
    EXPECT_TRUE(f.ReadExact(buf, 5));
    EXPECT_EQ(std::string(buf, 5), "hello");
    // Switching from reading to writing without a seek works too: the write goes to the end on
    // POSIX, to the pointer on Windows.
    EXPECT_EQ(f.SetFilePointer(1, vo::FilePointerBegin), 1);
    EXPECT_TRUE(f.ReadExact(buf, 1));
    EXPECT_TRUE(f.WriteExact("!", 1));
#if defined(_WIN32)
    EXPECT_EQ(f.GetFileSize(), 5u);
    EXPECT_EQ(f.Close(), OmResultSuccess);
    EXPECT_EQ(ReadRaw(p), "he!lo");
#else
    EXPECT_EQ(f.GetFileSize(), 6u);
    EXPECT_EQ(f.Close(), OmResultSuccess);
    EXPECT_EQ(ReadRaw(p), "hello!");
#endif
}

// A positioned write changes bytes in place and leaves the position alone: bytes written
// before it reach the file first, and the next write goes on where the last one ended.
TEST_F(FileTest, WriteAtChangesBytesInPlace)
{
    S p = PathOf("at");
    File f;
    EXPECT_FALSE(f.WriteAt(0, "x", 1));
    ASSERT_EQ(f.Open(Path(p), OmOpenOverwrite, 0), OmResultSuccess);
    EXPECT_TRUE(f.WriteExact("0123456789", 10));
    EXPECT_TRUE(f.WriteAt(2, "ab", 2));
    EXPECT_EQ(f.SetFilePointer(0, vo::FilePointerCurrent), 10);
    EXPECT_TRUE(f.WriteExact("XY", 2));
    EXPECT_TRUE(f.WriteAt(0, "<", 1));
    EXPECT_TRUE(f.WriteAt(12, "zz", 2)); // at the end: the file grows
    EXPECT_FALSE(f.WriteAt(0, nullptr, 1));
    EXPECT_EQ(f.Close(), OmResultSuccess);
    EXPECT_EQ(ReadRaw(p), "<1ab456789XYzz");

#if !defined(_WIN32)
    // A file that writes only at its end refuses it, rather than appending the bytes.
    ASSERT_EQ(f.Open(Path(p), OmOpenWrite, 0), OmResultSuccess);
    EXPECT_FALSE(f.WriteAt(0, "!", 1));
    EXPECT_EQ(f.Close(), OmResultSuccess);
    EXPECT_EQ(ReadRaw(p), "<1ab456789XYzz");

    // Bytes read ahead before a positioned write are not served afterwards.
    FILE* raw = nullptr;
    ASSERT_TRUE(vo::FileOperation::WithOpenFile(&raw, p, "r+b"));
    {
        File g(vo::FileOperation::ConvertFILEToHandle(raw));
        char buf[4] = {};
        ASSERT_TRUE(g.ReadExact(buf, 2));
        EXPECT_TRUE(g.WriteAt(4, "!!", 2));
        ASSERT_TRUE(g.ReadExact(buf, 4));
        EXPECT_EQ(std::string(buf, 4), "ab!!");
    }
    EXPECT_EQ(std::fclose(raw), 0);
    EXPECT_EQ(ReadRaw(p), "<1ab!!6789XYzz");
#endif
}

TEST_F(FileTest, LastWriteTime)
{
    S p = PathOf("time");
    File f;
    ASSERT_EQ(f.Open(Path(p), OmOpenWrite, 0), OmResultSuccess);
    EXPECT_TRUE(f.WriteExact("abc", 3));
    for (int64_t t : {int64_t(0), int64_t(1000000000), int64_t(4102444800)})
    {
        // Buffered bytes are written before the time is set, so it stays as set.
        EXPECT_TRUE(f.SetLastWriteTime(t));
        EXPECT_EQ(f.GetLastWriteTime(), t);
        EXPECT_EQ(Path(p).GetLastWriteTime(), t);
    }
    EXPECT_EQ(f.Close(), OmResultSuccess);
    EXPECT_EQ(Path(p).GetLastWriteTime(), 4102444800);
}

TEST_F(FileTest, WritersExcludeEachOtherAndKeepTheContent)
{
    S p = PathOf("locked");
    WriteRaw(p, "precious");
    File holder;
    ASSERT_EQ(holder.Open(Path(p), OmOpenWrite, 0), OmResultSuccess);
    for (OmOpenMode mode : {OmOpenWrite, OmOpenOverwrite, OmOpenReadWrite})
    {
        SCOPED_TRACE(mode);
        File second;
        EXPECT_EQ(second.Open(Path(p), mode, 0), OmResultFailure);
        EXPECT_FALSE(second.IsOpen());
        // The refused writer leaves the locked file untouched.
        EXPECT_EQ(ReadRaw(p), "precious");
    }
    File reader;
    EXPECT_EQ(reader.Open(Path(p), OmOpenRead, 0), OmResultSuccess);
    EXPECT_EQ(holder.Close(), OmResultSuccess);
    File next;
    EXPECT_EQ(next.Open(Path(p), OmOpenOverwrite, 0), OmResultSuccess);
    EXPECT_EQ(next.GetFileSize(), 0u);
}

#if defined(_WIN32)
TEST_F(FileTest, LockIsVisibleToOtherLockers)
{
    // On Windows the writer's sharing mode is the lock: others may only read.
    S p = PathOf("flock");
    File f;
    ASSERT_EQ(f.Open(Path(p), OmOpenOverwrite, 0), OmResultSuccess);
    const auto openForWriting = [&p]
    {
        return ::CreateFileW(p.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE other = openForWriting();
    EXPECT_EQ(other, INVALID_HANDLE_VALUE);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(File::GetLastError(), vo::FileErrorSharingViolation);
    EXPECT_EQ(f.Close(), OmResultSuccess);
    other = openForWriting();
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    // Now another writer holds it: the library's writer is refused.
    File g;
    EXPECT_EQ(g.Open(Path(p), OmOpenWrite, 0), OmResultFailure);
    ::CloseHandle(other);
    EXPECT_EQ(g.Open(Path(p), OmOpenWrite, 0), OmResultSuccess);
}
#else
TEST_F(FileTest, LockIsVisibleToOtherLockers)
{
    S p = PathOf("flock");
    File f;
    ASSERT_EQ(f.Open(Path(p), OmOpenOverwrite, 0), OmResultSuccess);
    int fd = ::open(p.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(f.Close(), OmResultSuccess);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    // Now we hold it: the library's writer is refused.
    File g;
    EXPECT_EQ(g.Open(Path(p), OmOpenWrite, 0), OmResultFailure);
    ::close(fd);
    EXPECT_EQ(g.Open(Path(p), OmOpenWrite, 0), OmResultSuccess);
}
#endif

TEST_F(FileTest, DeleteOnClose)
{
    S p = PathOf("temp");
    {
        File f;
        ASSERT_EQ(f.Open(Path(p), OmOpenOverwrite, vo::kFileDeleteOnClose), OmResultSuccess);
        EXPECT_TRUE(f.WriteExact("x", 1));
        EXPECT_TRUE(Present(p));
        EXPECT_EQ(f.Close(), OmResultSuccess);
        EXPECT_FALSE(Present(p));
    }
    {
        // The destructor closes as well.
        File f;
        ASSERT_EQ(f.Open(Path(p), OmOpenOverwrite, vo::kFileDeleteOnClose), OmResultSuccess);
    }
    EXPECT_FALSE(Present(p));
    {
#if defined(_WIN32)
        // The open file cannot lose its name on Windows: nobody else may delete it meanwhile.
        File f;
        ASSERT_EQ(f.Open(Path(p), OmOpenOverwrite, vo::kFileDeleteOnClose), OmResultSuccess);
        EXPECT_FALSE(RemoveFile(p));
        EXPECT_EQ(f.Close(), OmResultSuccess);
        EXPECT_FALSE(Present(p));
#else
        // A file that took the name meanwhile is not removed.
        File f;
        ASSERT_EQ(f.Open(Path(p), OmOpenOverwrite, vo::kFileDeleteOnClose), OmResultSuccess);
        ASSERT_TRUE(RemoveFile(p));
        WriteRaw(p, "someone else's");
        EXPECT_EQ(f.Close(), OmResultSuccess);
        EXPECT_EQ(ReadRaw(p), "someone else's");
#endif
    }
    {
        // A relative path is remembered as the file it named at opening.
        const Path cwd = Path::GetCurrent();
        ASSERT_TRUE(Path::SetCurrent(Path(S(m_dir))));
        File f;
        ASSERT_EQ(f.Open(Path("relative"), OmOpenWrite, vo::kFileDeleteOnClose), OmResultSuccess);
        ASSERT_TRUE(Path::SetCurrent(cwd));
        EXPECT_TRUE(Present(PathOf("relative")));
        EXPECT_EQ(f.Close(), OmResultSuccess);
        EXPECT_FALSE(Present(PathOf("relative")));
    }
    {
        // Without the flag nothing is removed.
        File f;
        ASSERT_EQ(f.Open(Path(p), OmOpenOverwrite, 0), OmResultSuccess);
    }
    EXPECT_TRUE(Present(p));
}

TEST_F(FileTest, OwnershipOfCopiesAndMoves)
{
    S p = PathOf("own");
    File owner;
    ASSERT_EQ(owner.Open(Path(p), OmOpenOverwrite, vo::kFileDeleteOnClose), OmResultSuccess);
    {
        File borrowed(owner);
        EXPECT_EQ(borrowed.GetFileHandle(), owner.GetFileHandle());
        EXPECT_TRUE(borrowed.WriteExact("ab", 2));
        // A borrowed handle cannot be closed or reopened.
        EXPECT_EQ(borrowed.Close(), OmResultFailure);
        EXPECT_EQ(borrowed.Open(Path(PathOf("other")), OmOpenWrite, 0), OmResultFailure);
        File assigned;
        assigned = owner;
        EXPECT_EQ(assigned.Close(), OmResultFailure);
    }
    EXPECT_TRUE(owner.IsOpen());
    EXPECT_TRUE(owner.WriteExact("cd", 2));

    File moved;
    moved = std::move(owner);
    EXPECT_FALSE(owner.IsOpen());
    EXPECT_EQ(moved.GetFileSize(), 4u);
    File constructed(std::move(moved));
    EXPECT_FALSE(moved.IsOpen());
    EXPECT_TRUE(Present(p));
    // The delete-on-close flag travels with ownership.
    EXPECT_EQ(constructed.Close(), OmResultSuccess);
    EXPECT_FALSE(Present(p));

    // Moving a borrowed handle does not make it owned.
    File real;
    ASSERT_EQ(real.Open(Path(p), OmOpenWrite, 0), OmResultSuccess);
    File target;
    target = File(real);
    EXPECT_EQ(target.Close(), OmResultFailure);
    EXPECT_TRUE(real.IsOpen());
    // Assigning over an owned handle closes it, so its lock is not held for good.
    File first;
    ASSERT_EQ(first.Open(Path(PathOf("first")), OmOpenWrite, 0), OmResultSuccess);
    first = real;
    File again;
    EXPECT_EQ(again.Open(Path(PathOf("first")), OmOpenWrite, 0), OmResultSuccess);
    // Reopening an object closes what it held.
    EXPECT_EQ(again.Open(Path(PathOf("second")), OmOpenWrite, 0), OmResultSuccess);
    File third;
    EXPECT_EQ(third.Open(Path(PathOf("first")), OmOpenWrite, 0), OmResultSuccess);
}

TEST_F(FileTest, WrapsForeignStreams)
{
    S p = PathOf("foreign");
    FILE* raw = nullptr;
    ASSERT_TRUE(vo::FileOperation::WithOpenFile(&raw, p, "w+b"));
    {
        File f(vo::FileOperation::ConvertFILEToHandle(raw));
        EXPECT_TRUE(f.IsOpen());
        EXPECT_TRUE(f.WriteExact("wrapped", 7));
        EXPECT_EQ(f.Close(), OmResultFailure);
    }
    // The stream still belongs to its opener.
    EXPECT_EQ(std::fflush(raw), 0);
    EXPECT_EQ(std::fclose(raw), 0);
    EXPECT_EQ(ReadRaw(p), "wrapped");

    EXPECT_FALSE(vo::FileOperation::WithOpenFile(nullptr, p, "rb"));
    FILE* none = reinterpret_cast<FILE*>(1);
    EXPECT_FALSE(vo::FileOperation::WithOpenFile(&none, PathOf("missing"), "rb"));
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(vo::FileOperation::OpenFile(S(), "rb"), nullptr);
    EXPECT_EQ(vo::FileOperation::OpenFile(p, ""), nullptr);
    S withNul = p;
    withNul += S::value_type(0);
    withNul += S::value_type('x');
    EXPECT_EQ(vo::FileOperation::OpenFile(withNul, "rb"), nullptr);
    FILE* ok = vo::FileOperation::OpenFile(p, "rb");
    ASSERT_NE(ok, nullptr);
    std::fclose(ok);
}

#if defined(_WIN32)
TEST_F(FileTest, ErrorClassification)
{
    struct Case
    {
        DWORD error;
        vo::FileError expected;
    };
    const Case cases[] = {
        {ERROR_SUCCESS, vo::FileErrorNone},
        {ERROR_DISK_FULL, vo::FileErrorDiskFull},
        {ERROR_NO_SYSTEM_RESOURCES, vo::FileErrorNoResources},
        {ERROR_ACCESS_DENIED, vo::FileErrorAccessDenied},
        {ERROR_SHARING_VIOLATION, vo::FileErrorSharingViolation},
        {ERROR_FILE_NOT_FOUND, vo::FileErrorNotFound},
        {ERROR_PATH_NOT_FOUND, vo::FileErrorNotFound},
        {ERROR_INVALID_HANDLE, vo::FileErrorOther},
        {ERROR_WRITE_PROTECT, vo::FileErrorOther},
    };
    for (const Case& c : cases)
    {
        ::SetLastError(c.error);
        EXPECT_EQ(File::GetLastError(), c.expected) << c.error;
    }
}
#else
TEST_F(FileTest, ErrorClassification)
{
    struct Case
    {
        int error;
        vo::FileError expected;
    };
    const Case cases[] = {
        {ENOSPC, vo::FileErrorDiskFull},    {EDQUOT, vo::FileErrorDiskFull}, {ENOMEM, vo::FileErrorDiskFull},
        {EFBIG, vo::FileErrorFileTooLarge}, {ENOENT, vo::FileErrorNone},     {0, vo::FileErrorNone},
        {EACCES, vo::FileErrorNone},
    };
    for (const Case& c : cases)
    {
        errno = c.error;
        EXPECT_EQ(File::GetLastError(), c.expected) << c.error;
    }
}
#endif

TEST_F(FileTest, DiskFullIsReported)
{
    File f;
    if (f.Open(Path("/dev/full"), OmOpenWrite, 0) != OmResultSuccess)
        GTEST_SKIP() << "/dev/full is not available";
    std::vector<char> block(1 << 16, 'x');
    bool failed = false;
    for (int i = 0; i < 4 && !failed; ++i)
        failed = !f.WriteExact(block.data(), static_cast<uint32_t>(block.size()));
    EXPECT_TRUE(failed);
    EXPECT_EQ(File::GetLastError(), vo::FileErrorDiskFull);
}

TEST_F(FileTest, MemoryMappedFile)
{
    S p = PathOf("mapped");
    std::string content(100000, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7);
    WriteRaw(p, content);
    WriteRaw(PathOf("empty"), "");

    vo::MemoryMappedFile map;
    EXPECT_FALSE(map.Unmap());
    EXPECT_EQ(map.GetFileSize(), UINT64_MAX);
    for (const S& bad : {PathOf("missing"), PathOf("empty"), S(m_dir), S()})
    {
        EXPECT_EQ(map.Map(Path(bad)), nullptr) << bad;
        EXPECT_EQ(map.GetData(), nullptr);
    }
    const void* view = map.Map(Path(p));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(map.GetFileSize(), content.size());
    EXPECT_EQ(std::memcmp(view, content.data(), content.size()), 0);
    {
        // A copy shares the view, and the view outlives whichever object lets go first.
        vo::MemoryMappedFile copy(map);
        EXPECT_EQ(copy.GetData(), view);
        EXPECT_TRUE(map.Unmap());
        EXPECT_EQ(map.GetData(), nullptr);
        EXPECT_EQ(std::memcmp(copy.GetData(), content.data(), content.size()), 0);
        EXPECT_FALSE(copy.Unmap()); // the copy borrowed the file
    }
    // Mapping again while a mapping is held releases the old one.
    ASSERT_NE(map.Map(Path(p)), nullptr);
    ASSERT_NE(map.Map(Path(p)), nullptr);
    vo::MemoryMappedFile assigned;
    assigned = map;
    EXPECT_EQ(std::memcmp(assigned.GetData(), content.data(), content.size()), 0);
}

TEST_F(FileTest, ExtremeArgumentsFailCleanly)
{
    S p = PathOf("extreme");
    File f;
    ASSERT_EQ(f.Open(Path(p), OmOpenOverwrite, 0), OmResultSuccess);
    ASSERT_TRUE(f.WriteExact("abc", 3));
    for (vo::FilePointerPosition origin : {vo::FilePointerBegin, vo::FilePointerCurrent, vo::FilePointerEnd})
    {
        EXPECT_EQ(f.SetFilePointer(INT64_MIN, origin), -1);
        EXPECT_EQ(f.SetFilePointer(-4, origin == vo::FilePointerBegin ? origin : vo::FilePointerEnd), -1);
    }
    // An origin outside the enumeration counts from the start.
    EXPECT_EQ(f.SetFilePointer(2, static_cast<vo::FilePointerPosition>(7)), 2);
    (void)f.SetLastWriteTime(INT64_MAX);
    (void)f.SetLastWriteTime(INT64_MIN);
    uint32_t done = 5;
    EXPECT_FALSE(f.Read(nullptr, 10, done));
    EXPECT_EQ(done, 0u);
    EXPECT_FALSE(f.Write(nullptr, 10, done));
    EXPECT_TRUE(f.Write(nullptr, 0, done));
    EXPECT_EQ(f.Close(), OmResultSuccess);
    EXPECT_EQ(ReadRaw(p), "abc");
}
