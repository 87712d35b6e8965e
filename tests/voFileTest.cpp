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

namespace
{
std::string Pattern(size_t size)
{
    std::string content(size, '\0');
    for (size_t i = 0; i < size; ++i)
        content[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    return content;
}
} // namespace

// The target of each case is opened two ways: OmOpenOverwrite, which POSIX builds copy inside the
// system, and OmOpenWrite, which POSIX builds open for appending, so the bytes go through the
// copy buffer (Windows builds always copy through it).
TEST_F(FileTest, CopyRangeAcrossTheBufferAndAtTheEnd)
{
    const uint32_t kBuffer = File::kCopyBufferSize;
    ASSERT_EQ(kBuffer, 65536u);
    const std::string content = Pattern(3 * kBuffer + 100);
    const uint64_t size = content.size();
    WriteRaw(PathOf("source"), content);
    struct Case
    {
        uint64_t from;
        uint32_t bytes;
        uint32_t copied;
    };
    const Case cases[] = {
        {0, 0, 0},                                    // nothing asked
        {0, kBuffer, kBuffer},                        // exactly one buffer
        {1, kBuffer + 1, kBuffer + 1},                // one byte into a second buffer
        {kBuffer - 1, 2, 2},                          // across the boundary in the source
        {7, 2 * kBuffer + 50, 2 * kBuffer + 50},      // several buffers from an odd start
        {size - 10, 100, 10},                         // the source ends first
        {0, UINT32_MAX, static_cast<uint32_t>(size)}, // the whole file, asked for far more
        {size, 5, 0},                                 // starts at the end
        {size + 1000, 5, 0},                          // starts past the end
    };
    for (OmOpenMode mode : {OmOpenOverwrite, OmOpenWrite})
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(::testing::Message()
                         << "mode " << mode << " from " << c.from << " bytes " << c.bytes);
            File source;
            ASSERT_EQ(source.Open(Path(PathOf("source")), OmOpenRead, 0), OmResultSuccess);
            ASSERT_EQ(source.SetFilePointer(5, vo::FilePointerBegin), 5);
            const S target = PathOf("target");
            ASSERT_TRUE(!Present(target) || RemoveFile(target));
            File out;
            ASSERT_EQ(out.Open(Path(target), mode, 0), OmResultSuccess);
            ASSERT_TRUE(out.WriteExact("head", 4));
            uint32_t copied = 12345;
            EXPECT_TRUE(out.CopyRange(source, c.from, c.bytes, copied));
            EXPECT_EQ(copied, c.copied);
            // The target stands after the copied bytes, the source where it stood.
            EXPECT_EQ(out.SetFilePointer(0, vo::FilePointerCurrent), int64_t(4 + c.copied));
            EXPECT_EQ(source.SetFilePointer(0, vo::FilePointerCurrent), 5);
            ASSERT_TRUE(out.WriteExact("tail", 4));
            ASSERT_EQ(out.Close(), OmResultSuccess);
            const std::string expected =
                "head" + (c.copied ? content.substr(static_cast<size_t>(c.from), c.copied) : std::string()) +
                "tail";
            EXPECT_TRUE(ReadRaw(target) == expected) << "the target differs";
        }
    }
}

TEST_F(FileTest, CopyRangeWithinOneHandleAndFromClosedFiles)
{
    const S p = PathOf("self");
    WriteRaw(p, "0123456789");
    {
        // Source and target share one handle: the bytes read come from where the copy says,
        // the bytes written go where the file stood.
        File f;
        ASSERT_EQ(f.Open(Path(p), OmOpenReadWrite, 0), OmResultSuccess);
        ASSERT_EQ(f.SetFilePointer(0, vo::FilePointerEnd), 10);
        File borrowed(f);
        uint32_t copied = 0;
        EXPECT_TRUE(f.CopyRange(borrowed, 2, 3, copied));
        EXPECT_EQ(copied, 3u);
        EXPECT_EQ(f.SetFilePointer(0, vo::FilePointerCurrent), 13);
    }
    EXPECT_EQ(ReadRaw(p), "0123456789234");

    File open;
    ASSERT_EQ(open.Open(Path(p), OmOpenRead, 0), OmResultSuccess);
    File closed;
    uint32_t copied = 9;
    EXPECT_FALSE(closed.CopyRange(open, 0, 4, copied));
    EXPECT_EQ(copied, 0u);
    File target;
    ASSERT_EQ(target.Open(Path(PathOf("target")), OmOpenOverwrite, 0), OmResultSuccess);
    copied = 9;
    EXPECT_FALSE(target.CopyRange(closed, 0, 4, copied));
    EXPECT_EQ(copied, 0u);
    // A range that ends past the largest file position is refused before anything is read.
    EXPECT_FALSE(target.CopyRange(open, uint64_t(INT64_MAX), 4, copied));
    EXPECT_EQ(target.GetFileSize(), 0u);
}

TEST_F(FileTest, AppendOnlyByOpenModeAndForWrappedHandles)
{
    struct Case
    {
        OmOpenMode mode;
        bool posix;
        bool windows;
    };
    // POSIX builds open both modes that keep the content for appending; Windows builds write at
    // the file pointer in every mode.
    const Case cases[] = {
        {OmOpenRead, false, false},
        {OmOpenWrite, true, false},
        {OmOpenOverwrite, false, false},
        {OmOpenReadWrite, true, false},
    };
#if defined(_WIN32)
    const bool onWindows = true;
#else
    const bool onWindows = false;
#endif
    const S p = PathOf("modes");
    WriteRaw(p, "x");
    for (const Case& c : cases)
    {
        File f;
        ASSERT_EQ(f.Open(Path(p), c.mode, 0), OmResultSuccess) << c.mode;
        EXPECT_EQ(f.IsAppendOnly(), onWindows ? c.windows : c.posix) << c.mode;
        // A copy shares the handle and so its mode.
        EXPECT_EQ(File(f).IsAppendOnly(), f.IsAppendOnly()) << c.mode;
        EXPECT_EQ(f.WriteAt(0, "y", 1), !f.IsAppendOnly() && c.mode != OmOpenRead) << c.mode;
    }
    EXPECT_FALSE(File().IsAppendOnly());

    // Handles opened elsewhere: one that may only append, one that may write anywhere.
#if defined(_WIN32)
    HANDLE append = ::CreateFileW(p.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE anywhere = ::CreateFileW(p.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(append, INVALID_HANDLE_VALUE);
    ASSERT_NE(anywhere, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(File(append).IsAppendOnly());
    EXPECT_FALSE(File(anywhere).IsAppendOnly());
    ::CloseHandle(append);
    ::CloseHandle(anywhere);
#else
    FILE* append = vo::FileOperation::OpenFile(p, "ab");
    FILE* anywhere = vo::FileOperation::OpenFile(p, "r+b");
    ASSERT_NE(append, nullptr);
    ASSERT_NE(anywhere, nullptr);
    EXPECT_TRUE(File(vo::FileOperation::ConvertFILEToHandle(append)).IsAppendOnly());
    EXPECT_FALSE(File(vo::FileOperation::ConvertFILEToHandle(anywhere)).IsAppendOnly());
    std::fclose(append);
    std::fclose(anywhere);
#endif
}

TEST_F(FileTest, MapRangeAtAnOffset)
{
    const std::string content = Pattern(200000);
    const S p = PathOf("ranges");
    WriteRaw(p, content);
    File f;
    ASSERT_EQ(f.Open(Path(p), OmOpenRead, 0), OmResultSuccess);
    struct Case
    {
        uint64_t offset;
        uint64_t length;
    };
    // Offsets on and off the page size and the Windows allocation granularity (64 KiB).
    const Case mapped[] = {
        {0, 200000}, {1, 10}, {4095, 2}, {4096, 4096}, {65535, 3}, {65536, 1}, {65537, 100000}, {199999, 1},
    };
    for (const Case& c : mapped)
    {
        std::shared_ptr<const void> view = f.MapRange(c.offset, c.length);
        ASSERT_NE(view, nullptr) << c.offset << "+" << c.length;
        EXPECT_EQ(std::memcmp(view.get(), content.data() + c.offset, static_cast<size_t>(c.length)), 0)
            << c.offset << "+" << c.length;
    }
    const Case refused[] = {{0, 0}, {0, 200001}, {199999, 2}, {200000, 1}, {UINT64_MAX, 1}, {1, UINT64_MAX}};
    for (const Case& c : refused)
        EXPECT_EQ(f.MapRange(c.offset, c.length), nullptr) << c.offset << "+" << c.length;
    EXPECT_EQ(File().MapRange(0, 1), nullptr);

    // The mapping outlives the file it was made from.
    std::shared_ptr<const void> kept = f.MapRange(70000, 5000);
    ASSERT_NE(kept, nullptr);
    ASSERT_EQ(f.Close(), OmResultSuccess);
    EXPECT_EQ(std::memcmp(kept.get(), content.data() + 70000, 5000), 0);

    // Bytes written through the handle just before are in the mapping.
    File rw;
    ASSERT_EQ(rw.Open(Path(PathOf("written")), OmOpenReadWrite, 0), OmResultSuccess);
    ASSERT_TRUE(rw.WriteExact("buffered bytes", 14));
    std::shared_ptr<const void> fresh = rw.MapRange(9, 5);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(fresh.get()), 5), "bytes");
}
