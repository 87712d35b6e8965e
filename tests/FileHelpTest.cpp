/*
 * Tests the file helpers of vo::FileOperation and FileHelp on real files: whole-file reads, text
 * streams, content comparison, touching, temporary names and files, writability probes,
 * replacement of a file by a temporary one, path text and recursive folder work. Every test that
 * touches the disk makes its own TempTree, so no files are shared between tests. Expectations that
 * differ by platform use PW or #if blocks. Tests that need items the platform cannot make, or that
 * run too long under Wine, are skipped.
 */
#include "FileHelp.h"
#include "OMFileExtensions.h"
#include "voFileOperation.h"

#include "NotRegularFiles.h"
#include "PathTestUtil.h"
#include "ScopedUmask.h"
#include "TempTree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/file.h>
#include <sys/stat.h>
#endif

using PathTest::Native;
using PathTest::U8;
using vo::Path;
namespace FO = vo::FileOperation;

// Expected values with a POSIX and a Windows column.
#if defined(_WIN32)
#define PW(posix, windows) windows
#else
// PW picks the column for the build, so one expectation line serves both platforms.
#define PW(posix, windows) posix
#endif

namespace
{
// The handle of a closed file: null on POSIX, INVALID_HANDLE_VALUE on Windows.
void* ClosedHandle()
{
#if defined(_WIN32)
    return INVALID_HANDLE_VALUE;
#else
    return nullptr;
#endif
}

#if defined(_WIN32)
// Text of the given bytes, each byte one code unit (ASCII and NUL only).
CString Units(const std::string& bytes)
{
    return CString(CString::base_type(bytes.begin(), bytes.end()));
}
#endif

// Accepts four lowercase hexadecimal digits followed by the dotted extension, e.g. "00af.wav" for
// ".wav", and rejects "0000", since a successful call returns the nonzero number it wrote. The
// length test comes first, so the compare and the index loop stay within the name.
bool IsTempName(const std::string& name, const std::string& dottedExtension)
{
    if (name.size() != 4 + dottedExtension.size() || name.compare(4, std::string::npos, dottedExtension) != 0)
        return false;
    for (int i = 0; i < 4; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(name[i])) ||
            std::isupper(static_cast<unsigned char>(name[i])))
            return false;
    return name.compare(0, 4, "0000") != 0;
}
} // namespace

TEST(WholeFileReads, TableOfContents)
{
    TempTree t;
    // Each case gives the file's bytes, what ReadTextFile returns and what ReadUtf8FileRaw
    // returns. The raw form of each file ends in one added NUL and drops a full three-byte BOM but
    // keeps a two-byte start of one, while the text form stops at the first NUL, e.g. "ab\0cd"
    // gives "ab" as text and six raw bytes.
    struct
    {
        const char* name;
        std::string content;
        std::string text;
        std::string raw;
    } cases[] = {
        {"nul-byte", std::string("ab\0cd", 5), "ab", std::string("ab\0cd\0", 6)},
        {"empty", "", "", std::string("\0", 1)},
        {"bom",
         "\xEF\xBB\xBF"
         "A",
         "\xEF\xBB\xBF"
         "A",
         std::string("A\0", 2)},
        {"short-bom", "\xEF\xBB", "\xEF\xBB", std::string("\xEF\xBB\0", 3)},
    };
    for (const auto& c : cases)
    {
        Path p(t.File(c.name, c.content).c_str());
        // The text is the bytes, taken as narrow text of the build (UTF-8 on both).
        EXPECT_EQ(FO::ReadTextFile(p), CString(c.text)) << c.name;
        EXPECT_EQ(FO::ReadUtf8FileRaw(p), c.raw) << c.name;
#if defined(_WIN32)
        // Decoded from UTF-8, final NUL included; bytes that are not UTF-8 raise the converter's
        // error.
        if (std::string(c.name) == "short-bom")
            EXPECT_THROW(FO::ReadUtf8File(p), std::range_error);
        else
            EXPECT_EQ(FO::ReadUtf8File(p), Units(c.raw)) << c.name;
#else
        // On POSIX the decoded text equals the raw bytes, final NUL included.
        EXPECT_EQ(std::string(FO::ReadUtf8File(p)), c.raw) << c.name;
#endif
    }
#if defined(_WIN32)
    // Characters above U+FFFF become surrogate pairs.
    EXPECT_EQ(FO::ReadUtf8File(Path(t.File("music", "\xF0\x9F\x8E\xB5").c_str())),
              CString(std::wstring(L"\U0001F3B5") + L'\0'));
#endif
    Path missing(t("missing").c_str());
    // A missing path and a folder read as empty text, and a missing file gives no raw bytes, not
    // even the NUL.
    EXPECT_TRUE(FO::ReadTextFile(missing).empty());
    EXPECT_TRUE(FO::ReadUtf8FileRaw(missing).empty());
    EXPECT_TRUE(FO::ReadTextFile(Path(t.Root().c_str())).empty());
}

// A FIFO or a device is refused at once, as a file that cannot be opened: nothing is read and
// no NUL byte is added.
TEST(WholeFileReads, ItemsThatAreNoRegularFilesReadAsEmpty)
{
    // Unavailable gives a reason when the platform cannot make such items, and the test is skipped
    // with it.
    if (const char* reason = NotRegularFiles::Unavailable())
        GTEST_SKIP() << reason;
    TempTree t;
    for (const NotRegularFiles::Item& item : NotRegularFiles::Make(t, ".txt"))
    {
        SCOPED_TRACE(item.what);
        const Path p(item.path.c_str());
        // Each read runs through NotRegularFiles::Promptly under a label naming the call and the
        // item, and must give empty output.
        EXPECT_EQ(NotRegularFiles::Promptly("ReadUtf8FileRaw of " + item.what,
                                            [&] { return FO::ReadUtf8FileRaw(p); }),
                  "");
        EXPECT_EQ(
            NotRegularFiles::Promptly("ReadUtf8File of " + item.what, [&] { return FO::ReadUtf8File(p); }),
            CString());
        EXPECT_EQ(
            NotRegularFiles::Promptly("ReadTextFile of " + item.what, [&] { return FO::ReadTextFile(p); }),
            CString());
    }
}

#if defined(_WIN32)
TEST(TextStreams, OpenFindsTheEncoding)
{
    TempTree t;
    struct
    {
        const char* name;
        std::string bytes;
        std::wstring firstLine;
    } cases[] = {
        {"utf8", "h\xC3\xA9\n", L"h\u00e9"},
        {"utf8-bom", "\xEF\xBB\xBFhi\n", L"hi"},
        {"utf16le-bom", std::string("\xFF\xFEh\0i\0\n\0", 8), L"hi"},
        {"utf16be-bom", std::string("\xFE\xFF\0h\0i\0\n", 8), L"hi"},
        // No mark, and a first byte that cannot start UTF-8: big-endian UTF-16.
        {"utf16be", std::string("\x8A\x9E\0\n", 4), L"\u8a9e"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::basic_ifstream<wchar_t> stream;
        ASSERT_TRUE(FO::OpenTextStream(stream, Path(t.File(c.name, c.bytes).c_str())));
        std::wstring line;
        // getline stops at the newline, so the line holds only the characters decoded before it.
        std::getline(stream, line);
        EXPECT_EQ(line, c.firstLine);
        EXPECT_EQ(FO::GetTextStreamErrorString(stream), "");
    }
    std::basic_ifstream<wchar_t> empty, missing;
    EXPECT_FALSE(FO::OpenTextStream(empty, Path(t.File("empty.txt").c_str())));
    EXPECT_EQ(FO::GetTextStreamErrorString(empty), "End-of-File reached");
    EXPECT_FALSE(FO::OpenTextStream(missing, Path(t("missing.txt").c_str())));
    EXPECT_EQ(FO::GetTextStreamErrorString(missing), "Logical error on I/O");
}
#endif

// With a narrow stream nothing is decoded, but opening still fails for an empty or missing file.
TEST(TextStreams, OpenAndErrorTexts)
{
    TempTree t;
    std::ifstream good;
    ASSERT_TRUE(FO::OpenTextStream(good, Path(t.File("bom.txt", "\xEF\xBB\xBFhi").c_str())));
    EXPECT_EQ(good.get(), 0xEF); // no conversion: the mark's bytes come first
    EXPECT_EQ(FO::GetTextStreamErrorString(good), "");
    // A stream that is already open is refused.
    EXPECT_FALSE(FO::OpenTextStream(good, Path(t("bom.txt").c_str())));

    std::ifstream empty, missing;
    EXPECT_FALSE(FO::OpenTextStream(empty, Path(t.File("empty.txt").c_str())));
    // An empty file's error text is the end-of-file one, while a missing file reports a logical
    // I/O error, so callers can tell the two apart.
    EXPECT_EQ(FO::GetTextStreamErrorString(empty), "End-of-File reached");
    EXPECT_FALSE(FO::OpenTextStream(missing, Path(t("missing.txt").c_str())));
    EXPECT_EQ(FO::GetTextStreamErrorString(missing), "Logical error on I/O");
}

TEST(AreFilesIdentical, Table)
{
    TempTree t;
    Path a(t.File("a", "same").c_str()), b(t.File("b", "same").c_str()), c(t.File("c", "diff").c_str()),
        d(t.File("d", "longer").c_str()), e1(t.File("e1").c_str()), e2(t.File("e2").c_str()),
        n1(t.File("n1", std::string("x\0y", 3)).c_str()), n2(t.File("n2", std::string("x\0z", 3)).c_str()),
        m1(t("m1").c_str()), m2(t("m2").c_str());
    struct
    {
        const Path* x;
        const Path* y;
        bool expected;
    } cases[] = {{&a, &b, true},   {&a, &c, false},  {&a, &d, false},
                 {&e1, &e2, true}, {&n1, &n2, true}, {&m1, &m2, false}};
    for (const auto& cs : cases)
        EXPECT_EQ(FO::AreFilesIdentical(*cs.x, *cs.y), cs.expected)
            << cs.x->GetFileName() << " / " << cs.y->GetFileName();
    // The FileHelp form takes full path text and gives the same answer as the Path form.
    EXPECT_TRUE(FileHelp::AreFileIdentical(a.GetFullPath(), b.GetFullPath()));
}

TEST(Touch, CreatesAndKeepsContentAndTime)
{
    TempTree t;
    std::string existing = t.File("existing", "content");
    // Touch on an existing file keeps its last-write time, set here to 1000000, and its content.
    // It creates a missing file only when the folder exists, and it fails on an empty Path.
    ASSERT_TRUE(Path(existing.c_str()).SetLastWriteTime(1000000));
    EXPECT_TRUE(FO::Touch(Path(existing.c_str())));
    EXPECT_EQ(Path(existing.c_str()).GetLastWriteTime(), 1000000);
    EXPECT_EQ(TempTree::Read(existing), "content");

    EXPECT_TRUE(FO::Touch(Path(t("new").c_str())));
    EXPECT_TRUE(TempTree::Exists(t("new")));
    EXPECT_FALSE(FO::Touch(Path(t("missing/new").c_str())));
    EXPECT_FALSE(FO::Touch(Path()));
}

TEST(TouchTempFileName, NamesExtensionsAndFailures)
{
    TempTree t;
    struct
    {
        const char* extension;
        const char* dotted;
    } cases[] = {{"wav", ".wav"}, {".wav", ".wav"}, {"", ""}};
    for (const auto& c : cases)
    {
        Path out;
        // The returned number is the one written at the start of the name as four lowercase hex
        // digits, e.g. 0x2a gives "002a". 0 reports failure.
        uint16_t n = FO::TouchTempFileName(Path(t.Root().c_str()), c.extension, out);
        ASSERT_NE(n, 0) << c.extension;
        EXPECT_TRUE(IsTempName(U8(out.GetFileName()), c.dotted)) << out.GetFullPath();
        char hex[8];
        std::snprintf(hex, sizeof(hex), "%04x", n);
        EXPECT_EQ(U8(out.GetFileName()).substr(0, 4), hex);
        // The file is created empty, which reserves the name.
        EXPECT_EQ(TempTree::Read(U8(out.GetFullPath())), "");
    }

    Path a, b;
    // Without an extension the name ends in .tmp, and two calls in a row give different names.
    ASSERT_NE(FO::TouchTempFileName(Path(t.Root().c_str()), a), 0);
    ASSERT_NE(FO::TouchTempFileName(Path(t.Root().c_str()), b), 0);
    EXPECT_NE(a, b);
    EXPECT_TRUE(IsTempName(U8(a.GetFileName()), ".tmp"));

    Path untouched("keep/me");
    // A file or a missing path given as the folder fails with 0, and out keeps its earlier value.
    EXPECT_EQ(FO::TouchTempFileName(Path(t.File("file").c_str()), untouched), 0);
    EXPECT_EQ(FO::TouchTempFileName(Path(t("missing").c_str()), untouched), 0);
    EXPECT_EQ(untouched.GetFullPath(), "keep/me");
}

// Four threads make 200 names each in one folder. The set of all their paths must hold 800
// entries, so every call succeeded and no two calls got the same file.
TEST(TouchTempFileName, ConcurrentCallersGetDistinctFiles)
{
    TempTree t;
    std::vector<std::vector<std::string>> names(4);
    std::vector<std::thread> threads;
    for (auto& list : names)
        threads.emplace_back(
            [&t, &list]
            {
                for (int i = 0; i < 200; ++i)
                {
                    Path out;
                    if (FO::TouchTempFileName(Path(t.Root().c_str()), out) != 0)
                        list.push_back(U8(out.GetFullPath()));
                }
            });
    for (auto& th : threads)
        th.join();
    std::set<std::string> all;
    for (const auto& list : names)
        all.insert(list.begin(), list.end());
    EXPECT_EQ(all.size(), 800u);
}

TEST(TouchTempFileName, EndsWhenEveryNameIsTaken)
{
#if defined(_WIN32)
    if (PathTest::UnderWine())
        GTEST_SKIP() << "taking all 65535 names means creating 65535 files, which takes minutes under Wine";
#endif
    TempTree t;
    // Names 0001.x to ffff.x take every nonzero four-digit number, so no name is left for
    // extension x and the call must fail without changing out.
    for (int n = 1; n <= 0xFFFF; ++n)
    {
        char name[16];
        std::snprintf(name, sizeof(name), "/%04x.x", n);
        boost::filesystem::ofstream f(TempTree::FsPath(t.Root() + name));
        ASSERT_TRUE(f.is_open());
    }
    Path out("unchanged");
    EXPECT_EQ(FO::TouchTempFileName(Path(t.Root().c_str()), "x", out), 0);
    EXPECT_EQ(out.GetFullPath(), "unchanged");
}

TEST(IsWritable, ProbesWithoutLeavingTraces)
{
    TempTree t;
    std::string missing = t("probe.bin");
    // A missing file counts as writable when it could be made, and the probe leaves nothing
    // behind. For a folder no entry is left inside it, and an existing file keeps its content.
    EXPECT_TRUE(FO::IsWritable(Path(missing.c_str())));
    EXPECT_FALSE(TempTree::Exists(missing));

    EXPECT_TRUE(FO::IsWritable(Path(t.Root().c_str())));
    std::vector<CString> left;
    FileHelp::ListDirectoryRecursive(t.Root().c_str(), left);
    EXPECT_TRUE(left.empty());

    std::string existing = t.File("data.bin", "keep");
    EXPECT_TRUE(FO::IsWritable(Path(existing.c_str())));
    EXPECT_EQ(TempTree::Read(existing), "keep");
    // IsReadOnly agrees with the probe: false for a free existing file and for a missing one.
    EXPECT_FALSE(FileHelp::IsReadOnly(existing));
    EXPECT_FALSE(FileHelp::IsReadOnly(t("missing")));

#if defined(_WIN32)
    // A file that another holder has open for writing, sharing it for reading only, counts as
    // not writable.
    HANDLE holder = ::CreateFileW(Path(existing.c_str()).GetFullPath().c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(FO::IsWritable(Path(existing.c_str())));
    EXPECT_TRUE(FileHelp::IsReadOnly(existing));
    ::CloseHandle(holder);
#else
    // A file whose lock another holder has counts as not writable.
    int fd = ::open(existing.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // The exclusive lock is held until close(fd), so the probe finds the file in use for that
    // span.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    EXPECT_FALSE(FO::IsWritable(Path(existing.c_str())));
    EXPECT_TRUE(FileHelp::IsReadOnly(existing));
    ::close(fd);
#endif
    // Once the lock or handle is released, the file is writable again.
    EXPECT_TRUE(FO::IsWritable(Path(existing.c_str())));

    // A missing parent folder means no file can be made there, so the path is not writable.
    EXPECT_FALSE(FO::IsWritable(Path(t("missing/dir/file").c_str())));
}

#if !defined(_WIN32)
namespace
{
// The permission bits of the item itself (a link's own when it is one); 0 when missing.
int ModeOf(const std::string& path)
{
    // lstat reads a link itself rather than its target, and the 07777 mask keeps the permission,
    // setuid, setgid and sticky bits while dropping the file type.
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : 0;
}
} // namespace
#endif

TEST(CommitReplacement, PutsTheNewFileInPlaceWithTheReplacedFilesPermissions)
{
    TempTree t;
    // The replaced file's mode wins over the temporary file's, e.g. a 0600 target replaced by a
    // 0644 temporary stays 0600. With no target, the temporary file's 0640 is kept.
    struct
    {
        const char* name;
        int targetMode; // -1: no file to replace
        int temporaryMode;
        int expectedMode;
    } cases[] = {
        {"private", 0600, 0644, 0600},   {"group-readable", 0640, 0600, 0640},
        {"read-only", 0444, 0600, 0444}, {"executable", 0755, 0644, 0755},
        {"new", -1, 0640, 0640}, // a new name keeps the temporary file's own bits
    };
    for (const auto& c : cases)
    {
        const std::string target = t(std::string(c.name) + ".out");
        if (c.targetMode >= 0)
            t.File(std::string(c.name) + ".out", "previous");
        const std::string temporary = t.File("." + std::string(c.name) + ".tmp", "new content");
#if !defined(_WIN32)
        if (c.targetMode >= 0)
        {
            ASSERT_EQ(::chmod(target.c_str(), mode_t(c.targetMode)), 0);
        }
        ASSERT_EQ(::chmod(temporary.c_str(), mode_t(c.temporaryMode)), 0);
#endif
        ASSERT_TRUE(FO::CommitReplacement(Path(temporary.c_str()), Path(target.c_str()))) << c.name;
        // After the commit the target holds the new bytes and nothing is left at the temporary
        // name.
        EXPECT_EQ(TempTree::Read(target), "new content") << c.name;
        EXPECT_FALSE(TempTree::Exists(temporary)) << c.name;
#if !defined(_WIN32)
        EXPECT_EQ(ModeOf(target), c.expectedMode) << c.name;
#endif
    }
    // A bare name replaces a file in the current folder.
    const Path here = Path::GetCurrent();
    ASSERT_TRUE(Path::SetCurrent(Path(t.Root().c_str())));
    t.File("bare.out", "previous");
    t.File("bare.tmp", "bare content");
    EXPECT_TRUE(FO::CommitReplacement(Path("bare.tmp"), Path("bare.out")));
    ASSERT_TRUE(Path::SetCurrent(here));
    EXPECT_EQ(TempTree::Read(t("bare.out")), "bare content");
}

TEST(CommitReplacement, FailuresLeaveTheTargetWhole)
{
    TempTree t;
    const std::string target = t.File("target.out", "previous");
    const std::string temporary = t.File(".target.tmp", "new content");
    struct
    {
        const char* what;
        std::string from;
        std::string to;
    } cases[] = {
        {"missing temporary file", t("missing.tmp"), target},
        {"temporary name is a folder", t.Dir("folder.tmp"), target},
        {"target is a folder", temporary, t.Dir("folder.out")},
        {"target in a missing folder", temporary, t("missing/target.out")},
        {"empty temporary path", "", target},
        {"empty target path", temporary, ""},
    };
    for (const auto& c : cases)
    {
        EXPECT_FALSE(FO::CommitReplacement(Path(c.from.c_str()), Path(c.to.c_str()))) << c.what;
        EXPECT_EQ(TempTree::Read(target), "previous") << c.what;
        EXPECT_EQ(TempTree::Read(temporary), "new content") << c.what;
    }
#if !defined(_WIN32)
    // A link at the temporary name is refused: neither the file it points at nor its
    // permissions are touched, and the link is not put in the target's place.
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    const std::string victim = t.File("victim", "victim's own");
    ASSERT_EQ(::chmod(victim.c_str(), 0644), 0);
    const std::string link = t.Link(".link.tmp", victim);
    // errno is cleared first, so an ELOOP can only come from this call refusing the link at the
    // temporary name.
    errno = 0;
    EXPECT_FALSE(FO::CommitReplacement(Path(link.c_str()), Path(target.c_str())));
    EXPECT_EQ(errno, ELOOP);
    EXPECT_EQ(TempTree::Read(target), "previous");
    EXPECT_EQ(ModeOf(target), 0600);
    EXPECT_EQ(TempTree::Read(victim), "victim's own");
    EXPECT_EQ(ModeOf(victim), 0644);
    EXPECT_TRUE(TempTree::Exists(link));
#endif
}

TEST(FileHelpText, SeparatorsAndNames)
{
    // The separator added is the platform's.
    CString s = "/a/b";
    EXPECT_TRUE(FileHelp::FolderAddBackslash(s));
    EXPECT_EQ(s, PW("/a/b/", "/a/b\\"));
    // A second call adds nothing and returns false, because the text already ends in a separator.
    EXPECT_FALSE(FileHelp::FolderAddBackslash(s));
    FileHelp::FolderRemoveBackslash(s);
    EXPECT_EQ(s, "/a/b");
    EXPECT_EQ(FileHelp::PathRemoveTrailingSeparator("/a/b/"), "/a/b");
    EXPECT_EQ(FileHelp::PathAddTrailingSeparator("/a"), PW("/a/", "/a\\"));

    struct
    {
        const char* in;
        const char* out;
    } backslash[] = {{"", ""}, {"a\\", "a\\"}, {"/a", "/a\\"}};
    for (const auto& c : backslash)
    {
        CString text = c.in;
        EXPECT_EQ(FileHelp::PathAddBackslash(text), c.out);
        EXPECT_EQ(text, c.out);
    }

    // The .. is resolved against the base, and on Windows the result also switches to backslashes.
    EXPECT_EQ(FileHelp::PathCombine("/a/b", "../c"), PW("/a/c", "\\a\\c"));
    EXPECT_EQ(FileHelp::PathCanonicalize("/a/./b/../c"), PW("/a/c", "\\a\\c"));
#if defined(_WIN32)
    EXPECT_EQ(FileHelp::PathCombine("C:\\a\\b", "..\\c"), "C:\\a\\c");
    EXPECT_EQ(FileHelp::PathAddTrailingSeparator("C:"), "C:\\");
#endif
    EXPECT_EQ(FileHelp::GetFileName("/x/song.wav"), "song.wav");
    EXPECT_EQ(FileHelp::GetFileExtension(CString("/x/song.wav")), ".wav");
    EXPECT_EQ(FileHelp::GetFileNameNoExtension("/x/song.wav"), "song");
    EXPECT_EQ(FileHelp::PathReplaceExtension("/x/song.wav", "bnk"), "/x/song.bnk");

    struct
    {
        const char* name;
        const char* ext;
    } views[] = {{"a.b.c", ".c"}, {".hidden", ".hidden"}, {"name", "name"}, {"a.", "."}, {"", ""},
                 {"x", "x"}};
    for (const auto& c : views)
    {
        const CString name = c.name;
        vo::StringView ext =
            FileHelp::GetFileExtension(vo::StringView(name.data(), name.data() + name.size()));
        EXPECT_EQ(ext.ToString(), c.ext) << c.name;
    }

    CString messy = "/a//b/";
    // NormalizeFilePath returns true only when it changed the text, so running it again on its own
    // output returns false.
    EXPECT_TRUE(FileHelp::NormalizeFilePath(messy));
    CString again = messy;
    EXPECT_FALSE(FileHelp::NormalizeFilePath(again));
}

TEST(FileHelpTree, DirectoriesListsAndSets)
{
    TempTree t;
    t.File("x/f.wav", "1");
    t.File("x/y/g.wav", "22");
    // PathGetDirectory drops the last component, whether it names a folder or a file.
    EXPECT_EQ(FileHelp::PathGetDirectory(t("x/y")), CString(t("x")));
    EXPECT_EQ(FileHelp::PathGetDirectory(t("x/y/g.wav")), CString(t("x/y")));
    EXPECT_EQ(FileHelp::GetFileSize(t("x/y/g.wav")), 2);
    EXPECT_EQ(FileHelp::GetFileSize(t("missing")), 0);

    // The walk writes its paths with the name separator; the entry already present in other
    // letter case is kept as it was, not added again.
    std::set<CString, NoCaseStringComp> set{Native(t("X/F.WAV"))};
    FileHelp::GetFilesRecursive(Native(t("x")), set, "*.wav");
    std::vector<CString> got(set.begin(), set.end());
    // The sorted set also holds the walked folders x and x/y next to the files.
    EXPECT_EQ(got, (std::vector<CString>{Native(t("x")), Native(t("X/F.WAV")), Native(t("x/y")),
                                         Native(t("x/y/g.wav"))}));

    std::set<CString, NoCaseStringComp> missing;
    FileHelp::GetFilesRecursive(t("nope"), missing, "*");
    // A missing root still lands in the set as its own path, with nothing below it.
    EXPECT_EQ(missing, (std::set<CString, NoCaseStringComp>{CString(t("nope"))}));

    // Removing every write bit makes the file read-only, so RemoveReadOnlyFlagRecursive has a flag
    // to clear, and afterwards the owner may write again.
    boost::filesystem::permissions(TempTree::FsPath(t("x/f.wav")),
                                   boost::filesystem::remove_perms | boost::filesystem::owner_write |
                                       boost::filesystem::group_write | boost::filesystem::others_write);
    ASSERT_TRUE(Path(t("x/f.wav").c_str()).IsReadOnly());
    FileHelp::RemoveReadOnlyFlagRecursive(t("x"));
    EXPECT_TRUE(boost::filesystem::status(TempTree::FsPath(t("x/f.wav"))).permissions() &
                boost::filesystem::owner_write);

    std::vector<CString> list{"first"};
    EXPECT_TRUE(FileHelp::ListDirectoryRecursive(t("x").c_str(), list));
    // Only files are appended, f.wav and y/g.wav, after the existing "first", which makes 3.
    EXPECT_EQ(list.size(), 3u);
    EXPECT_TRUE(FileHelp::RemoveDirectoryRecursive(t("x").c_str()));
    EXPECT_FALSE(TempTree::Exists(t("x")));
}

// The character-pointer forms take the platform's path text: UTF-16 on Windows builds (the wide
// forms), UTF-8 on POSIX builds. Names in Greek, in CJK and with an emoji (a surrogate pair in
// UTF-16) reach the right files and folders.
TEST(FileHelpTextForms, NonAsciiNamesInThePlatformsPathText)
{
    TempTree t;
    // Made through the library: Boost's file streams of this toolchain open narrow names only.
    auto make = [&](const std::string& relative, const std::string& content)
    {
        const std::string path = t(relative);
        t.Dir(relative.substr(0, relative.rfind('/')));
        vo::File f;
        EXPECT_EQ(f.Open(Path(Native(path)), OmOpenOverwrite), OmResultSuccess) << relative;
        EXPECT_TRUE(f.Write(content.data(), uint32_t(content.size()))) << relative;
        return path;
    };
    const std::string folder = "\xCE\xB5\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC"; // ελληνικά
    const std::string cjk = "\xE6\x96\x87\xE4\xBB\xB6";                                            // 文件
    const std::string emoji = "\xF0\x9F\x8E\xB5";                                                  // 🎵
    const std::string file = make(folder + "/" + cjk + emoji + ".txt", "hello");
    // Text the wide stream decodes: Greek and CJK (its converter stops at U+FFFF).
    const std::string text = "\xCE\x93\xCE\xB5\xCE\xB9\xCE\xAC " + cjk;
    const std::string textFile = make(emoji + "/" + folder + ".txt", text + "\n");
    ASSERT_TRUE(TempTree::Exists(file));
    // CString(utf8).c_str() is the platform's path text: wide on Windows builds.
    const CString filePath = Native(file);
    const CString::value_type* const fileText = filePath.c_str();

    // The character-pointer form is the one under test, and a folder path reads as empty.
    EXPECT_EQ(FileHelp::ReadTextFile(fileText), CString("hello"));
    EXPECT_TRUE(FileHelp::ReadTextFile(CString(t(cjk)).c_str()).empty());

    std::basic_ifstream<CString::value_type> stream;
    ASSERT_TRUE(FileHelp::OpenTextStream(stream, Native(textFile).c_str()));
    std::basic_string<CString::value_type> line;
    std::getline(stream, line);
    EXPECT_EQ(CString(line), CString(text));
    std::basic_ifstream<CString::value_type> missing;
    EXPECT_FALSE(FileHelp::OpenTextStream(missing, Native(t(emoji + ".txt")).c_str()));

    const std::string made = t(cjk + "/" + emoji + "/" + folder);
    EXPECT_TRUE(FileHelp::EnsureDirectoryExists(Native(made).c_str()));
    EXPECT_TRUE(boost::filesystem::is_directory(TempTree::FsPath(made)));
    // A second call on a folder that already exists still returns true.
    EXPECT_TRUE(FileHelp::EnsureDirectoryExists(Native(made).c_str()));

    std::vector<CString> list{"first"};
    EXPECT_TRUE(FileHelp::ListDirectoryRecursive(Native(t(folder)).c_str(), list));
    // Only the file is listed, appended after the entry that was already there.
    EXPECT_EQ(list, (std::vector<CString>{"first", filePath}));
    // The whole cjk tree goes, with its nested emoji and Greek folders.
    EXPECT_TRUE(FileHelp::RemoveDirectoryRecursive(Native(t(cjk)).c_str()));
    EXPECT_FALSE(TempTree::Exists(t(cjk)));

    // A temporary file whose extension is platform text too.
    FileHelp::TemporaryFile temp(Path(Native(t(folder))), CString(emoji));
    const std::string tempName = U8(temp.GetPath().GetFileName());
    EXPECT_TRUE(IsTempName(tempName, "." + emoji)) << tempName;
    EXPECT_TRUE(TempTree::Exists(t(folder + "/" + tempName)));
    EXPECT_TRUE(temp.DeleteFile());
    EXPECT_FALSE(TempTree::Exists(t(folder + "/" + tempName)));
}

TEST(TemporaryFileTest, StaysOnDiskUntilDeleted)
{
    TempTree t;
    std::string path;
    {
        FileHelp::TemporaryFile temp(Path(t.Root().c_str()), "wav");
        path = U8(temp.GetPath().GetFullPath());
        ASSERT_FALSE(path.empty());
        // While the object lives its handle is open, and it converts to a vo::File that can write
        // to the file.
        EXPECT_NE(temp.GetFileHandle(), ClosedHandle());
        vo::File borrowed = temp;
        EXPECT_TRUE(borrowed.Write("abc", 3));
    }
    // Leaving the scope does not remove the file; DeleteFile does.
    EXPECT_TRUE(TempTree::Exists(path));

    FileHelp::TemporaryFile temp(Path(t.Root().c_str()));
    std::string second = U8(temp.GetPath().GetFullPath());
    EXPECT_TRUE(IsTempName(U8(temp.GetPath().GetFileName()), ".tmp"));
    EXPECT_TRUE(temp.DeleteFile());
    EXPECT_FALSE(TempTree::Exists(second));

    // With a missing folder the object stays empty: empty path, closed handle, and DeleteFile
    // fails.
    FileHelp::TemporaryFile failed(Path(t("missing").c_str()));
    EXPECT_TRUE(failed.GetPath().IsEmpty());
    EXPECT_EQ(failed.GetFileHandle(), ClosedHandle());
    EXPECT_FALSE(failed.DeleteFile());
}

// Temporary files are private to their owner whatever the caller's file-creation mask allows:
// under a mask of 0 every way of making one still gives mode 0600.
TEST(TemporaryFileTest, OnlyTheOwnerMayReadOrWriteIt)
{
#if defined(_WIN32)
    GTEST_SKIP() << "Windows files have no mode bits: a new file takes the access list of its folder";
#else
    TempTree t;
    const Path folder(t.Root().c_str());
    // With the mask at 0 the process mask removes no bits, so each creating call must set 0600
    // itself.
    ScopedUmask openMask(0);
    std::vector<std::string> paths;
    Path touched, touchedWithExtension;
    ASSERT_NE(FO::TouchTempFileName(folder, touched), 0);
    paths.push_back(U8(touched.GetFullPath()));
    ASSERT_NE(FO::TouchTempFileName(folder, "wav", touchedWithExtension), 0);
    paths.push_back(U8(touchedWithExtension.GetFullPath()));
    FileHelp::TemporaryFile plain(folder);
    paths.push_back(U8(plain.GetPath().GetFullPath()));
    FileHelp::TemporaryFile withExtension(folder, "wav");
    paths.push_back(U8(withExtension.GetPath().GetFullPath()));
    for (const std::string& path : paths)
        EXPECT_EQ(PermissionBits(path.c_str()), mode_t(0600)) << path;
#endif
}

TEST(OMFileExtensionsTest, DottedExtensions)
{
    // DottedExt puts a dot before the text, so even an empty extension gives ".".
    EXPECT_EQ(OMFileExtensions::DottedExt(OMFileExtensions::k_csSoundBankFile), ".bnk");
    EXPECT_EQ(OMFileExtensions::DottedExt(""), ".");
    EXPECT_EQ(OMFileExtensions::k_csCustomProperties, "vcustomproperties");
}
