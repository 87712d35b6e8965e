// The filesystem side of the path value and the well-known folders. Where the Windows build
// differs (copies replace their target, links are copied as files, the hidden mark is an
// attribute, the well-known folders come from the system) the cases carry both columns.

#include "PathTestUtil.h"
#include "ScopedEnv.h"
#include "TempTree.h"
#include "voPath.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

using vo::Path;
using S = Path::String;

namespace
{
// The name separator the library writes.
const S k_sep(1, PathTest::kSeparator);

// Windows builds compare with the POSIX column turned into the Windows form.
#if defined(_WIN32)
#define PW(posix, windows) windows
#else
#define PW(posix, windows) posix
#endif

// Whether symbolic links made here lead to their targets. Wine makes a link through
// CreateSymbolicLinkW that its own file calls do not follow, and Windows makes one only with
// the privilege to; the link cases are skipped where links do not work.
bool SymbolicLinksWork()
{
#if defined(_WIN32)
    static const bool s_work = []
    {
        TempTree probe;
        probe.File("target.txt", "x");
        boost::system::error_code ec;
        boost::filesystem::create_symlink(TempTree::FsPath(probe("target.txt")),
                                          TempTree::FsPath(probe("link")), ec);
        return !ec && TempTree::Read(probe("link")) == "x";
    }();
    return s_work;
#else
    return true;
#endif
}

class PathOps : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_dir.empty());
        WriteRaw(P("file.txt"), "12345");
        MakeDir(P("dir"));
        WriteRaw(P("dir/inner.txt"), "inner");
        MakeDir(P("dir/sub"));
        WriteRaw(P("dir/sub/deep.txt"), "deep");
        if (SymbolicLinksWork())
        {
            m_tree.Link("link", m_tree("file.txt"));
            m_tree.Link("dangling", m_tree("nowhere"));
        }
    }
#if !defined(_WIN32)
    // The folder a test locked is opened again so that the temporary tree can be removed.
    void TearDown() override
    {
        ::chmod(P("locked").c_str(), 0755);
    }
#endif

    S P(const char* name) const
    {
        return S(m_dir + "/" + name);
    }

    static void MakeDir(const S& path)
    {
        boost::system::error_code ec;
        ASSERT_TRUE(boost::filesystem::create_directory(TempTree::FsPath(PathTest::U8(path)), ec) && !ec)
            << PathTest::U8(path);
    }
    static void WriteRaw(const S& path, const std::string& content)
    {
        boost::filesystem::ofstream out(TempTree::FsPath(PathTest::U8(path)),
                                        std::ios::binary | std::ios::trunc);
        out << content;
    }
    static std::string ReadRaw(const S& path)
    {
        return TempTree::Read(PathTest::U8(path));
    }

    TempTree m_tree;
    const std::string m_dir = m_tree.Root();
};

class CountingProgress : public OM::Vorle::IProgress
{
public:
    void Reserved() override {}
    void SetRange(int32_t low, int32_t high) override
    {
        m_low = low;
        m_high = high;
        ++m_calls;
    }
    void SetPosition(int32_t position) override
    {
        m_positions.push_back(position);
        ++m_calls;
    }
    bool IsCancelled() override { return false; }

    int32_t m_low = -1, m_high = -1;
    std::vector<int32_t> m_positions;
    int m_calls = 0;
};
} // namespace

TEST_F(PathOps, QueriesByKind)
{
    struct Case
    {
        const char* name;
        bool exists;
        bool isFile;
        bool isDirectory;
        uint64_t size;
    };
    const Case cases[] = {
        {"file.txt", true, true, false, 5},     {"dir", true, false, true, 0},
        {"dir/", true, false, true, 0},         {"missing", false, false, false, 0},
        {"file.txt/x", false, false, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Path p(P(c.name));
        EXPECT_EQ(p.Exists(), c.exists);
        EXPECT_EQ(vo::PathFileExists(P(c.name)), c.exists);
        EXPECT_EQ(p.IsFile(), c.isFile);
        EXPECT_EQ(p.FileExists(), c.isFile);
        EXPECT_EQ(vo::FileExists(P(c.name)), c.isFile);
        EXPECT_EQ(p.IsDirectory(), c.isDirectory);
        EXPECT_EQ(p.DirectoryExists(), c.isDirectory);
        EXPECT_EQ(p.GetFileSize(), c.size);
        EXPECT_EQ(p.GetLastWriteTime() >= 0, c.exists);
    }
#if !defined(_WIN32)
    // Devices and other kinds count as files.
    EXPECT_TRUE(Path("/dev/null").IsFile());
#endif
    // Text the system cannot take names nothing.
    S withNul = P("file.txt");
    withNul += S::value_type(0);
    withNul += "junk";
    for (const S& odd : {S(), withNul})
    {
        Path p(odd);
        EXPECT_FALSE(p.Exists());
        EXPECT_FALSE(p.IsFile());
        EXPECT_FALSE(p.IsDirectory());
        EXPECT_FALSE(p.IsHidden());
        EXPECT_FALSE(p.IsReadOnly());
        EXPECT_EQ(p.GetFileSize(), 0u);
        EXPECT_EQ(p.GetLastWriteTime(), -1);
        EXPECT_FALSE(p.Remove(true));
        EXPECT_FALSE(p.CreateDirectories());
    }
}

TEST_F(PathOps, LastWriteTime)
{
    Path f(P("file.txt"));
    EXPECT_TRUE(f.SetLastWriteTime(1234567890));
    EXPECT_EQ(f.GetLastWriteTime(), 1234567890);
    EXPECT_FALSE(f.SetLastWriteTime(-1));
    EXPECT_EQ(f.GetLastWriteTime(), 1234567890);
    EXPECT_FALSE(Path(P("missing")).SetLastWriteTime(10));
    EXPECT_EQ(Path(P("missing")).GetLastWriteTime(), -1);
}

TEST_F(PathOps, ReadOnly)
{
    Path f(P("file.txt"));
    EXPECT_FALSE(f.IsReadOnly());
    // Taking the write bits away: on Windows Boost sets the read-only attribute.
    boost::filesystem::permissions(TempTree::FsPath(PathTest::U8(P("file.txt"))),
                                   boost::filesystem::remove_perms | boost::filesystem::owner_write |
                                       boost::filesystem::group_write | boost::filesystem::others_write);
    EXPECT_TRUE(f.IsReadOnly());
    f.RemoveReadOnlyStatus();
    EXPECT_FALSE(f.IsReadOnly());
    EXPECT_EQ(boost::filesystem::status(TempTree::FsPath(PathTest::U8(P("file.txt")))).permissions() & 0222,
              0222);
    EXPECT_FALSE(Path(P("missing")).IsReadOnly());
    Path(P("missing")).RemoveReadOnlyStatus();
}

TEST_F(PathOps, Equivalence)
{
    EXPECT_TRUE(Path(P("dir")).IsEquivalent(Path(P("dir/sub/.."))));
    EXPECT_FALSE(Path(P("file.txt")).IsEquivalent(Path(P("dir"))));
    EXPECT_FALSE(Path(P("missing")).IsEquivalent(Path(P("missing"))));
}

TEST_F(PathOps, FileDirectory)
{
    struct Case
    {
        S path;
        S plain;
        S withSeparator;
    };
    // The separator added is the name separator; on Windows it replaces a final slash.
    const Case cases[] = {
        {P("dir"), P("dir"), P("dir") + k_sep},
        {P("dir/"), P("dir/"), PW(P("dir/"), P("dir") + k_sep)},
        {P("file.txt"), S(m_dir), S(m_dir) + k_sep},
        {P("missing/x.wav"), P("missing"), P("missing") + k_sep},
        {"bare.wav", "", ""},
        {"rel/bare.wav", "rel", S("rel") + k_sep},
        {"/x", "/", k_sep},
        {"", "", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Path(c.path).GetFileDirectory(false), c.plain);
        EXPECT_EQ(Path(c.path).GetDirectory(true), c.withSeparator);
    }
}

TEST_F(PathOps, RelativePaths)
{
    EXPECT_EQ(Path(P("dir/sub/deep.txt")).GetPathRelative(Path(P("dir"))), PathTest::Native("sub/deep.txt"));
    EXPECT_EQ(Path(P("file.txt")).GetPathRelative(Path(P("dir/sub"))), PathTest::Native("../../file.txt"));
    EXPECT_EQ(Path(P("dir")).GetPathRelative(Path(P("dir"))), ".");
    EXPECT_EQ(Path(P("dir")).GetPathRelative(Path("relative/base")), "");
    Path p(P("dir/inner.txt"));
    p.MakePathRelative(Path(P("dir")));
    EXPECT_EQ(p.GetFullPath(), "inner.txt");
    Path unchanged(P("dir"));
    unchanged.MakePathRelative(Path("relative/base"));
    EXPECT_EQ(unchanged.GetFullPath(), P("dir"));
}

TEST_F(PathOps, CreateDirectory)
{
    struct Case
    {
        S path;
        bool one;
        bool all;
    };
    const Case cases[] = {
        {P("file.txt"), true, true},       // exists, even as a file
        {P("dir"), true, true},            // exists
        {P("new"), true, true},            // parent exists
        {P("a/b/c"), false, true},         // parent missing
        {P("q?/x"), false, false},         // illegal character
        {P("what?"), false, false},        // illegal character
        {P("trail/"), true, true},         // trailing separator
        {P("t2/t3/"), false, true},        // trailing separator, several levels
        {P("file.txt/sub"), false, false}, // under a file
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        boost::system::error_code ec;
        boost::filesystem::remove_all(P("new"), ec);
        boost::filesystem::remove_all(P("a"), ec);
        boost::filesystem::remove_all(P("trail"), ec);
        boost::filesystem::remove_all(P("t2"), ec);
        EXPECT_EQ(Path(c.path).CreateDirectory(), c.one);
        EXPECT_EQ(Path(c.path).CreateDirectories(), c.all);
        if (c.all && c.path != P("file.txt"))
        {
            EXPECT_TRUE(Path(c.path).IsDirectory());
        }
    }
    EXPECT_FALSE(Path().CreateDirectories());

    // A bare relative name is created in the current directory (which the system gives back in
    // its own form: with backslashes on Windows).
    const Path cwd = Path::GetCurrent();
    ASSERT_FALSE(cwd.IsEmpty());
    ASSERT_TRUE(Path::SetCurrent(Path(S(m_dir))));
    EXPECT_EQ(Path::GetCurrent().GetFullPath(), PathTest::Native(m_dir));
    EXPECT_TRUE(Path("bare").CreateDirectory());
    ASSERT_TRUE(Path::SetCurrent(cwd));
    EXPECT_TRUE(Path(P("bare")).IsDirectory());
    EXPECT_FALSE(Path::SetCurrent(Path(P("missing"))));
    EXPECT_FALSE(Path::SetCurrent(Path()));
}

TEST_F(PathOps, EnsureDirectoryExists)
{
    EXPECT_FALSE(vo::EnsureDirectoryExists(S()));
    EXPECT_TRUE(vo::EnsureDirectoryExists(P("e1/e2/")));
    EXPECT_TRUE(Path(P("e1/e2")).IsDirectory());
    EXPECT_TRUE(vo::EnsureDirectoryExists(P("e3/e4")));
    EXPECT_TRUE(Path(P("e3/e4")).IsDirectory());
    EXPECT_TRUE(vo::EnsureDirectoryExists("/"));
    EXPECT_FALSE(vo::EnsureDirectoryExists(P("file.txt/x")));
}

TEST_F(PathOps, CopyFilesAndDirectories)
{
    CountingProgress progress;
    // A file, into missing parent folders.
    EXPECT_TRUE(Path(P("file.txt")).Copy(Path(P("c1/c2/copy.txt")), &progress));
    EXPECT_EQ(ReadRaw(P("c1/c2/copy.txt")), "12345");
#if defined(_WIN32)
    // The system's copy reports its own progress: the range is the file's size, and the last
    // position is all of it.
    if (progress.m_calls == 0 && PathTest::UnderWine())
        std::cout << "not checked under Wine: its CopyFileExW calls no progress routine" << std::endl;
    else
    {
        EXPECT_EQ(progress.m_low, 0);
        EXPECT_EQ(progress.m_high, 5);
        ASSERT_FALSE(progress.m_positions.empty());
        EXPECT_EQ(progress.m_positions.back(), 5);
    }
    // An existing target is replaced.
    WriteRaw(P("target.txt"), "keep");
    EXPECT_TRUE(Path(P("file.txt")).Copy(Path(P("target.txt"))));
    EXPECT_EQ(ReadRaw(P("target.txt")), "12345");
    WriteRaw(P("target.txt"), "keep");
#else
    EXPECT_EQ(progress.m_low, 0);
    EXPECT_EQ(progress.m_high, 100);
    EXPECT_EQ(progress.m_positions, (std::vector<int32_t>{0, 100}));
    // An existing target is not replaced.
    WriteRaw(P("target.txt"), "keep");
    EXPECT_FALSE(Path(P("file.txt")).Copy(Path(P("target.txt"))));
    EXPECT_EQ(ReadRaw(P("target.txt")), "keep");
#endif
    // A missing source.
    CountingProgress unused;
    EXPECT_FALSE(Path(P("missing")).Copy(Path(P("m.txt")), &unused));
    EXPECT_EQ(unused.m_calls, 0);
    EXPECT_FALSE(Path(P("m.txt")).Exists());
    // A directory becomes an empty directory: its files are not copied.
    CountingProgress dirProgress;
    EXPECT_TRUE(Path(P("dir")).Copy(Path(P("dircopy")), &dirProgress));
    EXPECT_TRUE(Path(P("dircopy")).IsDirectory());
    EXPECT_FALSE(Path(P("dircopy/inner.txt")).Exists());
    EXPECT_FALSE(Path(P("dircopy/sub")).Exists());
    EXPECT_EQ(dirProgress.m_positions, (std::vector<int32_t>{0, 100}));
    // A target whose parent cannot be created.
    EXPECT_FALSE(Path(P("file.txt")).Copy(Path(P("file.txt/under/x"))));
#if !defined(_WIN32)
    // Failure still completes the progress.
    CountingProgress failed;
    EXPECT_FALSE(Path(P("file.txt")).Copy(Path(P("target.txt")), &failed));
    EXPECT_EQ(failed.m_positions, (std::vector<int32_t>{0, 100}));
#endif
}

TEST_F(PathOps, Move)
{
    EXPECT_TRUE(Path(P("file.txt")).Move(Path(P("file.txt"))));
    EXPECT_EQ(ReadRaw(P("file.txt")), "12345");
    EXPECT_FALSE(Path(P("missing")).Move(Path(P("elsewhere"))));
    EXPECT_TRUE(Path(P("file.txt")).Move(Path(P("moved.txt"))));
    EXPECT_FALSE(Path(P("file.txt")).Exists());
    EXPECT_EQ(ReadRaw(P("moved.txt")), "12345");
    EXPECT_TRUE(Path(P("dir")).Move(Path(P("dir2"))));
    EXPECT_EQ(ReadRaw(P("dir2/sub/deep.txt")), "deep");
    // A rename that fails: without the copy flag nothing happens; with it the source stays
    // beside its copy.
    MakeDir(P("occupied"));
    WriteRaw(P("occupied/x"), "x");
    EXPECT_FALSE(Path(P("moved.txt")).Move(Path(P("occupied"))));
    EXPECT_FALSE(Path(P("moved.txt")).Move(Path(P("occupied")), true));
    EXPECT_EQ(ReadRaw(P("moved.txt")), "12345");
#if !defined(_WIN32)
    if (Path("/dev/shm").IsDirectory() && !Path(S(m_dir)).IsEquivalent(Path("/dev/shm")))
    {
        TempTree shm("/dev/shm");
        if (!shm.Root().empty())
        {
            S other = S(shm("across.txt"));
            bool moved = Path(P("moved.txt")).Move(Path(other), true);
            EXPECT_TRUE(moved);
            EXPECT_EQ(ReadRaw(other), "12345");
        }
    }
#endif
}

TEST_F(PathOps, SymbolicLinks)
{
    if (!SymbolicLinksWork())
        GTEST_SKIP() << "symbolic links made here do not lead to their targets (Wine's links are not "
                        "followed by its own file calls; Windows needs the privilege to make one)";
    // A link to a file counts as that file; a dangling link names nothing.
    for (const char* name : {"link", "dangling"})
    {
        SCOPED_TRACE(name);
        const bool live = std::string(name) == "link";
        Path p(P(name));
        EXPECT_EQ(p.Exists(), live);
        EXPECT_EQ(vo::PathFileExists(P(name)), live);
        EXPECT_EQ(p.IsFile(), live);
        EXPECT_EQ(vo::FileExists(P(name)), live);
        EXPECT_FALSE(p.IsDirectory());
        EXPECT_EQ(p.GetFileSize(), live ? 5u : 0u);
        EXPECT_EQ(p.GetLastWriteTime() >= 0, live);
    }
    EXPECT_TRUE(Path(P("file.txt")).IsEquivalent(Path(P("link"))));
    // A symbolic link is copied as a link; on Windows the system's copy copies what it leads to.
    EXPECT_TRUE(Path(P("link")).Copy(Path(P("link2"))));
    EXPECT_EQ(boost::filesystem::is_symlink(TempTree::FsPath(PathTest::U8(P("link2")))), PW(true, false));
    EXPECT_EQ(ReadRaw(P("link2")), "12345");
    // Moving a file onto a link to itself is no move.
    EXPECT_TRUE(Path(P("file.txt")).Move(Path(P("link"))));
    EXPECT_EQ(ReadRaw(P("file.txt")), "12345");
    // Removing a link removes the link, not its target.
    EXPECT_TRUE(Path(P("link")).Remove(true));
    EXPECT_TRUE(Path(P("file.txt")).Exists());
    EXPECT_TRUE(Path(P("dangling")).Remove(false));
}

TEST_F(PathOps, Remove)
{
    EXPECT_FALSE(Path(P("missing")).Remove(false));
    EXPECT_FALSE(Path(P("missing")).Remove(true));
    EXPECT_FALSE(Path(P("dir")).Remove(false));
    EXPECT_TRUE(Path(P("dir/inner.txt")).Exists());
    EXPECT_TRUE(Path(P("dir")).Remove(true));
    EXPECT_FALSE(Path(P("dir")).Exists());
    EXPECT_TRUE(Path(P("file.txt")).Remove(false));
    EXPECT_FALSE(Path(P("file.txt")).Exists());
    MakeDir(P("empty"));
    EXPECT_TRUE(Path(P("empty")).Remove(false));
}

#if defined(_WIN32)
TEST_F(PathOps, HiddenStatus)
{
    // The hidden mark is the item's attribute. Wine gives it to every dot-name as well; Windows
    // does not.
    WriteRaw(P(".dotted"), "x");
    const bool wine = PathTest::UnderWine();
    struct Case
    {
        const char* name;
        bool hidden;
    };
    const Case cases[] = {{"file.txt", false}, {".dotted", wine}, {"dir", false},
                          {"missing", false},  {"dir/..", false}, {"dir/.", false}};
    for (const Case& c : cases)
        EXPECT_EQ(Path(P(c.name)).IsHidden(), c.hidden) << c.name;

    EXPECT_FALSE(Path(P("missing")).SetHiddenStatus(true));
    EXPECT_FALSE(Path(P("missing")).SetHiddenStatus(false));
    EXPECT_TRUE(Path(P("file.txt")).SetHiddenStatus(false));
    for (const char* name : {"file.txt", "dir"})
    {
        SCOPED_TRACE(name);
        Path p(P(name));
        EXPECT_TRUE(p.SetHiddenStatus(true));
        EXPECT_TRUE(p.IsHidden());
        EXPECT_TRUE(p.SetHiddenStatus(true));
        EXPECT_TRUE(p.SetHiddenStatus(false));
        EXPECT_FALSE(p.IsHidden());
        // No list is written: the attribute alone marks the item.
        EXPECT_FALSE(Path(P(".hidden")).Exists());
    }
}
#else
TEST_F(PathOps, HiddenStatus)
{
    WriteRaw(P(".dotted"), "x");
    struct Case
    {
        const char* name;
        bool hidden;
    };
    const Case cases[] = {{"file.txt", false}, {".dotted", true}, {"dir", false},
                          {"missing", false},  {"dir/..", false}, {"dir/.", false}};
    for (const Case& c : cases)
        EXPECT_EQ(Path(P(c.name)).IsHidden(), c.hidden) << c.name;
    EXPECT_TRUE(Path(P(".dotted/")).IsHidden() == false); // a file cannot be named with a trailing separator

    EXPECT_FALSE(Path(P("missing")).SetHiddenStatus(true));
    EXPECT_FALSE(Path(P("missing")).SetHiddenStatus(false));
    EXPECT_TRUE(Path(P("file.txt")).SetHiddenStatus(false));
    // A dot name is hidden whatever is asked.
    EXPECT_TRUE(Path(P(".dotted")).SetHiddenStatus(true));
    EXPECT_FALSE(Path(P(".dotted")).SetHiddenStatus(false));
    EXPECT_TRUE(Path(P(".dotted")).IsHidden());

    // Other items are hidden by listing their names in their folder's ".hidden" file.
    for (const char* name : {"file.txt", "dir"})
    {
        SCOPED_TRACE(name);
        Path p(P(name));
        EXPECT_TRUE(p.SetHiddenStatus(true));
        EXPECT_TRUE(p.IsHidden());
        EXPECT_EQ(ReadRaw(P(".hidden")), std::string(name) + "\n");
        EXPECT_TRUE(p.SetHiddenStatus(true));
        EXPECT_TRUE(p.SetHiddenStatus(false));
        EXPECT_FALSE(p.IsHidden());
        EXPECT_FALSE(Path(P(".hidden")).Exists());
    }
    // The extended attribute that marked hidden items before is not consulted.
    if (::setxattr(P("file.txt").c_str(), "user.hidden", "1", 1, 0) == 0)
    {
        EXPECT_FALSE(Path(P("file.txt")).IsHidden());
    }
}
#endif

TEST_F(PathOps, FileInfo)
{
    ASSERT_TRUE(Path(P("file.txt")).SetLastWriteTime(1500000000));
    vo::FileInfo info = vo::GetFileInfo(P("file.txt"));
    EXPECT_EQ(info.lastWriteTime, 1500000000);
    EXPECT_EQ(info.fileSize, 5u);
    EXPECT_GT(info.lastAccessTime, 0);
    EXPECT_GE(info.creationTime, 0);
    for (const S& missing : {P("missing"), S(), S(S::base_type{'a', 0, 'b'})})
    {
        vo::FileInfo none = vo::GetFileInfo(missing);
        EXPECT_EQ(none.lastWriteTime, 0);
        EXPECT_EQ(none.fileSize, 0u);
        EXPECT_EQ(none.creationTime, 0);
        EXPECT_EQ(none.lastAccessTime, 0);
    }
}

namespace
{
} // namespace

#if defined(_WIN32)
TEST_F(PathOps, WellKnownFolders)
{
    Path exe = vo::GetExecutablePath();
    EXPECT_FALSE(exe.IsRelative());
    EXPECT_TRUE(exe.IsFile());
    EXPECT_EQ(exe.GetFileName(), "voPathOperationsTest.exe");
    {
        ScopedEnv home("USERPROFILE", "C:\\some\\home");
        EXPECT_EQ(vo::GetHomePath().GetFullPath(), "C:\\some\\home");
    }
    {
        ScopedEnv home("USERPROFILE", nullptr);
        EXPECT_TRUE(vo::GetHomePath().IsEmpty());
    }
    // The system's temporary folder ends with a backslash; TMP names it first.
    const std::string folder = PathTest::U8(PathTest::Native(m_dir));
    ScopedEnv tmp("TMP", folder.c_str());
    EXPECT_EQ(vo::GetTempDirectoryPath().GetFullPath(), PathTest::Native(m_dir) + "\\");
}

TEST(AppDataFolder, ComputedOnceThenKept)
{
    // Without a Y: drive (Wine on Linux maps none) the folder is the user's roaming
    // application-data folder, which APPDATA names too; later changes of the environment are
    // not seen.
    const char* appData = std::getenv("APPDATA");
    ASSERT_NE(appData, nullptr);
    const std::string expected = appData;
    Path first = vo::GetAppDataDirectoryPath();
    ScopedEnv data("APPDATA", "C:\\elsewhere");
    Path second = vo::GetAppDataDirectoryPath();
    EXPECT_EQ(first.GetFullPath(), expected);
    EXPECT_EQ(second.GetFullPath(), expected);
    EXPECT_TRUE(first.IsDirectory());
}
#else
TEST_F(PathOps, WellKnownFolders)
{
    Path exe = vo::GetExecutablePath();
    EXPECT_FALSE(exe.IsRelative());
    EXPECT_TRUE(exe.IsFile());
    EXPECT_EQ(exe.GetFileName(), "voPathOperationsTest");
    {
        ScopedEnv home("HOME", "/some/home");
        EXPECT_EQ(vo::GetHomePath().GetFullPath(), "/some/home");
    }
    {
        ScopedEnv home("HOME", nullptr);
        EXPECT_TRUE(vo::GetHomePath().IsEmpty());
    }
    struct Case
    {
        const char* tmpdir;
        S expected;
    };
    const Case cases[] = {
        {nullptr, "/tmp"},        {"", "/tmp"},          {m_dir.c_str(), S(m_dir)},
        {"/no/such/dir", "/tmp"}, {"/dev/null", "/tmp"},
    };
    for (const Case& c : cases)
    {
        ScopedEnv tmp("TMPDIR", c.tmpdir);
        EXPECT_EQ(vo::GetTempDirectoryPath().GetFullPath(), c.expected) << (c.tmpdir ? c.tmpdir : "(unset)");
    }
}

TEST(AppDataFolder, ComputedOnceThenKept)
{
    // The first computation decides; later changes of the environment are not seen.
    ScopedEnv data("XDG_DATA_HOME", "/first/data");
    Path first = vo::GetAppDataDirectoryPath();
    data.Set("/second/data");
    Path second = vo::GetAppDataDirectoryPath();
    EXPECT_EQ(first.GetFullPath(), "/first/data");
    EXPECT_EQ(second.GetFullPath(), "/first/data");
}

TEST(AppDataFolder, ChoiceOfFolder)
{
    // Each case runs in a freshly started child process, where the folder has not been
    // computed yet (a forked child would inherit this process's cached folder).
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case
    {
        const char* dataHome;
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"/xdg/data", "/home/u", "/xdg/data"},
        {nullptr, "/home/u", "/home/u/.local/share"},
        {"", "/home/u/", "/home/u/.local/share"},
        {"relative/data", "/home/u", "/home/u/.local/share"},
        {nullptr, nullptr, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.expected);
        EXPECT_EXIT(
            {
                ScopedEnv data("XDG_DATA_HOME", c.dataHome);
                ScopedEnv home("HOME", c.home);
                std::exit(vo::GetAppDataDirectoryPath().GetFullPath() == c.expected ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
    // A failed computation is tried again on the next call.
    EXPECT_EXIT(
        {
            ScopedEnv data("XDG_DATA_HOME", nullptr);
            ScopedEnv home("HOME", nullptr);
            bool firstEmpty = vo::GetAppDataDirectoryPath().IsEmpty();
            home.Set("/later");
            std::exit(firstEmpty && vo::GetAppDataDirectoryPath().GetFullPath() == "/later/.local/share" ? 0
                                                                                                         : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
#endif
