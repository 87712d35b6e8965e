// The filesystem side of the path value and the well-known folders.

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

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using vo::Path;
using S = Path::String;

namespace
{
class PathOps : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_dir.empty());
        WriteRaw(P("file.txt"), "12345");
        ASSERT_EQ(::mkdir(P("dir").c_str(), 0755), 0);
        WriteRaw(P("dir/inner.txt"), "inner");
        ASSERT_EQ(::mkdir(P("dir/sub").c_str(), 0755), 0);
        WriteRaw(P("dir/sub/deep.txt"), "deep");
        ASSERT_EQ(::symlink(P("file.txt").c_str(), P("link").c_str()), 0);
        ASSERT_EQ(::symlink(P("nowhere").c_str(), P("dangling").c_str()), 0);
    }
    // The folder a test locked is opened again so that the temporary tree can be removed.
    void TearDown() override { ::chmod(P("locked").c_str(), 0755); }

    S P(const char* name) const { return S(m_dir + "/" + name); }

    static void WriteRaw(const S& path, const std::string& content)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
    }
    static std::string ReadRaw(const S& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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
        {"file.txt/x", false, false, false, 0}, {"link", true, true, false, 5},
        {"dangling", false, false, false, 0},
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
    // Devices and other kinds count as files.
    EXPECT_TRUE(Path("/dev/null").IsFile());
    // Text the system cannot take names nothing.
    S withNul = P("file.txt");
    withNul += '\0';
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
    ASSERT_EQ(::chmod(P("file.txt").c_str(), 0444), 0);
    EXPECT_TRUE(f.IsReadOnly());
    f.RemoveReadOnlyStatus();
    EXPECT_FALSE(f.IsReadOnly());
    struct stat st;
    ASSERT_EQ(::stat(P("file.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0222u);
    EXPECT_FALSE(Path(P("missing")).IsReadOnly());
    Path(P("missing")).RemoveReadOnlyStatus();
}

TEST_F(PathOps, Equivalence)
{
    EXPECT_TRUE(Path(P("file.txt")).IsEquivalent(Path(P("link"))));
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
    const Case cases[] = {
        {P("dir"), P("dir"), P("dir/")},
        {P("dir/"), P("dir/"), P("dir/")},
        {P("file.txt"), S(m_dir), S(m_dir + "/")},
        {P("missing/x.wav"), P("missing"), P("missing/")},
        {"bare.wav", "", ""},
        {"rel/bare.wav", "rel", "rel/"},
        {"/x", "/", "/"},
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
    EXPECT_EQ(Path(P("dir/sub/deep.txt")).GetPathRelative(Path(P("dir"))), "sub/deep.txt");
    EXPECT_EQ(Path(P("file.txt")).GetPathRelative(Path(P("dir/sub"))), "../../file.txt");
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

    // A bare relative name is created in the current directory.
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof(cwd)), nullptr);
    ASSERT_TRUE(Path::SetCurrent(Path(S(m_dir))));
    EXPECT_EQ(Path::GetCurrent().GetFullPath(), S(m_dir));
    EXPECT_TRUE(Path("bare").CreateDirectory());
    ASSERT_TRUE(Path::SetCurrent(Path(S(cwd))));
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
    EXPECT_EQ(progress.m_low, 0);
    EXPECT_EQ(progress.m_high, 100);
    EXPECT_EQ(progress.m_positions, (std::vector<int32_t>{0, 100}));
    // An existing target is not replaced.
    WriteRaw(P("target.txt"), "keep");
    EXPECT_FALSE(Path(P("file.txt")).Copy(Path(P("target.txt"))));
    EXPECT_EQ(ReadRaw(P("target.txt")), "keep");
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
    // A symbolic link is copied as a link.
    EXPECT_TRUE(Path(P("link")).Copy(Path(P("link2"))));
    EXPECT_TRUE(boost::filesystem::is_symlink(boost::filesystem::path(P("link2"))));
    // A target whose parent cannot be created.
    EXPECT_FALSE(Path(P("file.txt")).Copy(Path(P("file.txt/under/x"))));
    // Failure still completes the progress.
    CountingProgress failed;
    EXPECT_FALSE(Path(P("file.txt")).Copy(Path(P("target.txt")), &failed));
    EXPECT_EQ(failed.m_positions, (std::vector<int32_t>{0, 100}));
}

TEST_F(PathOps, Move)
{
    EXPECT_TRUE(Path(P("file.txt")).Move(Path(P("file.txt"))));
    EXPECT_EQ(ReadRaw(P("file.txt")), "12345");
    EXPECT_TRUE(Path(P("file.txt")).Move(Path(P("link"))));
    EXPECT_EQ(ReadRaw(P("file.txt")), "12345");
    EXPECT_FALSE(Path(P("missing")).Move(Path(P("elsewhere"))));
    EXPECT_TRUE(Path(P("file.txt")).Move(Path(P("moved.txt"))));
    EXPECT_FALSE(Path(P("file.txt")).Exists());
    EXPECT_EQ(ReadRaw(P("moved.txt")), "12345");
    EXPECT_TRUE(Path(P("dir")).Move(Path(P("dir2"))));
    EXPECT_EQ(ReadRaw(P("dir2/sub/deep.txt")), "deep");
    // A rename that fails: without the copy flag nothing happens; with it the source stays
    // beside its copy.
    ASSERT_EQ(::mkdir(P("occupied").c_str(), 0755), 0);
    WriteRaw(P("occupied/x"), "x");
    EXPECT_FALSE(Path(P("moved.txt")).Move(Path(P("occupied"))));
    EXPECT_FALSE(Path(P("moved.txt")).Move(Path(P("occupied")), true));
    EXPECT_EQ(ReadRaw(P("moved.txt")), "12345");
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
}

TEST_F(PathOps, Remove)
{
    EXPECT_FALSE(Path(P("missing")).Remove(false));
    EXPECT_FALSE(Path(P("missing")).Remove(true));
    EXPECT_FALSE(Path(P("dir")).Remove(false));
    EXPECT_TRUE(Path(P("dir/inner.txt")).Exists());
    // Removing a link removes the link, not its target.
    EXPECT_TRUE(Path(P("link")).Remove(true));
    EXPECT_TRUE(Path(P("file.txt")).Exists());
    EXPECT_TRUE(Path(P("dangling")).Remove(false));
    EXPECT_TRUE(Path(P("dir")).Remove(true));
    EXPECT_FALSE(Path(P("dir")).Exists());
    EXPECT_TRUE(Path(P("file.txt")).Remove(false));
    EXPECT_FALSE(Path(P("file.txt")).Exists());
    ASSERT_EQ(::mkdir(P("empty").c_str(), 0755), 0);
    EXPECT_TRUE(Path(P("empty")).Remove(false));
}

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

TEST_F(PathOps, FileInfo)
{
    ASSERT_TRUE(Path(P("file.txt")).SetLastWriteTime(1500000000));
    vo::FileInfo info = vo::GetFileInfo(P("file.txt"));
    EXPECT_EQ(info.lastWriteTime, 1500000000);
    EXPECT_EQ(info.fileSize, 5u);
    EXPECT_GT(info.lastAccessTime, 0);
    EXPECT_GE(info.creationTime, 0);
    for (const S& missing : {P("missing"), S(), S("a\0b", 3)})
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
