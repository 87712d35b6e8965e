#include "voPathFind.h"
#include "voRecursiveOperations.h"

#include "PathTestUtil.h"
#include "TempTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#if !defined(_WIN32)
#include <pwd.h>
#include <sys/wait.h>
#endif

using PathTest::Native;
using PathTest::Text;
using vo::Path;

namespace
{
std::set<std::string> Drain(vo::PathFind& find)
{
    std::set<std::string> names;
    while (find.HasNext())
        names.insert(PathTest::U8(find.Next().GetFileName()));
    return names;
}

void RemoveFile(const std::string& path)
{
    boost::system::error_code ec;
    boost::filesystem::remove(TempTree::FsPath(path), ec);
}

// On Windows an item is hidden by its attribute: the tests give it to the items a POSIX build
// hides by their dot-names (Wine gives it to dot-names itself; Windows does not).
void MarkHidden(const std::string& path)
{
#if defined(_WIN32)
    ASSERT_TRUE(Path(Text(path)).SetHiddenStatus(true)) << path;
#else
    (void)path;
#endif
}

// Under Wine a symbolic link made through the system is not seen by its listings (Wine's own
// file calls do not follow or show it): there no walk sees the dangling link. Windows and POSIX
// list it.
bool DanglingLinksAreListed()
{
#if defined(_WIN32)
    return !PathTest::UnderWine();
#else
    return true;
#endif
}

// A path GetFilesInfo reports: the directory text as given, then the names joined with the
// name separator.
Text Below(const std::string& directory, const std::string& relative)
{
    return Text(directory) + Native("/" + relative);
}

// A tree with hidden entries, spaces, non-ASCII names, a link loop and a dangling link.
class Tree : public ::testing::Test
{
protected:
    void SetUp() override
    {
        t.File("a.wav", "A");
        t.File("b.txt", "B");
        t.File(".hidden.wav", "H");
        t.File("with space.wav", "S");
        t.File("caf\xC3\xA9.wav", "E");
        t.File("sub/c.wav", "C");
        t.File("sub/.inner.wav", "I");
        t.File("sub/deeper/d.wav", "D");
        t.File(".svn/entries.wav", "X");
        t.Dir("empty");
        t.Link("sub/loop", t.Root());
        t.Link("dangling.wav", t("nowhere"));
        for (const char* hidden : {".hidden.wav", "sub/.inner.wav", ".svn"})
            MarkHidden(t(hidden));
    }
    TempTree t;
};
} // namespace

TEST_F(Tree, PathFindNeverYieldsDotEntriesAndSkipsHiddenUnlessAsked)
{
    vo::PathFind visible(Text(t("*")), false);
    std::set<std::string> names = Drain(visible);
    std::set<std::string> expected{"a.wav", "b.txt", "with space.wav", "caf\xC3\xA9.wav", "sub", "empty"};
    if (DanglingLinksAreListed())
        expected.insert("dangling.wav");
    EXPECT_EQ(names, expected);
    EXPECT_TRUE(visible.Next().IsEmpty());
    EXPECT_FALSE(visible.HasNext());

    vo::PathFind all(Text(t("*")), true);
    names = Drain(all);
    EXPECT_TRUE(names.count(".hidden.wav"));
    EXPECT_TRUE(names.count(".svn"));
    EXPECT_FALSE(names.count("."));
    EXPECT_FALSE(names.count(".."));
    EXPECT_FALSE(names.count(""));
}

TEST_F(Tree, PathFindHonoursTheHiddenListAndCopiesIndependently)
{
    t.File("marked.wav");
    t.File(".hidden", "marked.wav\n");
    // Windows knows no lists: the attribute hides the item there.
    MarkHidden(t("marked.wav"));
    vo::PathFind find(Text(t("*.wav")), false);
    vo::PathFind copy(find);
    std::set<std::string> a = Drain(find), b = Drain(copy);
    EXPECT_EQ(a, b);
    EXPECT_FALSE(a.count("marked.wav"));
}

TEST_F(Tree, PathFindOnNothing)
{
    for (const char* pattern : {"*.none", "missing/*", ""})
    {
        vo::PathFind find(Text(*pattern ? t(pattern) : ""), true);
        EXPECT_FALSE(find.HasNext()) << pattern;
        EXPECT_TRUE(find.Next().IsEmpty());
    }
}

TEST_F(Tree, ListDirectoryRecursiveAppendsFilesOnlyAndDoesNotFollowLinks)
{
    std::vector<Text> list{"kept"};
    ASSERT_TRUE(vo::ListDirectoryRecursive(Text(t.Root()), list));
    EXPECT_EQ(list.front(), "kept");
    std::set<Text> got(list.begin() + 1, list.end());
    // The loop link names a folder (links followed), so it is not listed; the dangling link is.
    std::set<Text> expected;
    for (const std::string& path :
         {t("a.wav"), t("b.txt"), t(".hidden.wav"), t("with space.wav"), t("caf\xC3\xA9.wav"), t("sub/c.wav"),
          t("sub/.inner.wav"), t("sub/deeper/d.wav"), t(".svn/entries.wav"), t("dangling.wav")})
        expected.insert(Native(path));
    if (!DanglingLinksAreListed())
        expected.erase(Native(t("dangling.wav")));
    EXPECT_EQ(got, expected);
    EXPECT_EQ(list.size(), expected.size() + 1);

    std::vector<Text> none;
    EXPECT_FALSE(vo::ListDirectoryRecursive(Text(t("missing")), none));
    EXPECT_TRUE(none.empty());
}

TEST_F(Tree, GetFilesRecursive)
{
    std::set<Text> files;
    ASSERT_TRUE(vo::GetFilesRecursive(Text(t.Root()), files, "*.wav", false));
    std::set<Text> expected;
    for (const std::string& path :
         {t.Root(), t("sub"), t("sub/deeper"), t("empty"), t("a.wav"), t("with space.wav"),
          t("caf\xC3\xA9.wav"), t("sub/c.wav"), t("sub/deeper/d.wav"), t("dangling.wav")})
        expected.insert(Native(path));
    if (!DanglingLinksAreListed())
        expected.erase(Native(t("dangling.wav")));
    EXPECT_EQ(files, expected);

    // Hidden entries count in the top folder only.
    std::set<Text> hidden;
    ASSERT_TRUE(vo::GetFilesRecursive(Text(t.Root()), hidden, "*.wav", true));
    EXPECT_TRUE(hidden.count(Native(t(".hidden.wav"))));
    EXPECT_TRUE(hidden.count(Native(t(".svn"))));
    EXPECT_FALSE(hidden.count(Native(t("sub/.inner.wav"))));

    std::set<Text> empty;
    ASSERT_TRUE(vo::GetFilesRecursive(Text(t("empty")), empty, "*", false));
    EXPECT_EQ(empty, std::set<Text>{Native(t("empty"))});
    std::set<Text> nothing;
    EXPECT_FALSE(vo::GetFilesRecursive(Text(t("a.wav")), nothing, "*", false));
    EXPECT_FALSE(vo::GetFilesRecursive(Text(t("missing")), nothing, "*", false));
    EXPECT_TRUE(nothing.empty());
}

TEST_F(Tree, GetFilesInfoByExtension)
{
    t.File("upper.WAV", "U");
    std::map<Text, vo::FileInfo> files;
    vo::GetFilesInfo(Text(t.Root()), files, Text(".wav"));
    std::set<Text> got;
    for (const auto& f : files)
        got.insert(f.first);
    // Hidden files are reported (only folders beginning with "." are skipped), and so is a
    // dangling link, as any entry that is not a folder; x.WAV is not.
    std::set<Text> expected;
    for (const char* name : {"a.wav", ".hidden.wav", "with space.wav", "caf\xC3\xA9.wav", "sub/c.wav",
                             "sub/.inner.wav", "sub/deeper/d.wav", "dangling.wav"})
        expected.insert(Below(t.Root(), name));
    if (!DanglingLinksAreListed())
        expected.erase(Below(t.Root(), "dangling.wav"));
    EXPECT_EQ(got, expected);
    EXPECT_EQ(files[Below(t.Root(), "a.wav")].fileSize, 1u);
    EXPECT_GT(files[Below(t.Root(), "a.wav")].lastWriteTime, 0);
}

TEST_F(Tree, GetFilesInfoVisitsSubfoldersFirstAndChecksItsCallables)
{
    std::vector<Text> order;
    vo::GetFilesInfo(
        Text(t.Root()), [&order](const Text& path, const vo::FileInfo&) { order.push_back(path); },
        [](const vo::StringView& name) { return name.ToString() == "a.wav" || name.ToString() == "d.wav"; });
    EXPECT_EQ(order, (std::vector<Text>{Below(t.Root(), "sub/deeper/d.wav"), Below(t.Root(), "a.wav")}));

    std::map<Text, vo::FileInfo> files;
    EXPECT_THROW(vo::GetFilesInfo(Text(t.Root()), files, vo::NameFilter()), std::bad_function_call);
}

TEST(NameExtension, ViaGetFilesInfo)
{
    TempTree t;
    struct
    {
        const char* name;
        const char* ext;
        bool reported;
    } cases[] = {{"a.b.c", ".c", true},
                 {".hidden", ".hidden", true},
                 {"name", "name", true},
                 {"x.WAV", ".wav", false}};
    for (const auto& c : cases)
    {
        t.File(c.name);
        std::map<Text, vo::FileInfo> files;
        vo::GetFilesInfo(Text(t.Root()), files, Text(c.ext));
        EXPECT_EQ(files.count(Below(t.Root(), c.name)), c.reported ? 1u : 0u) << c.name;
        RemoveFile(t(c.name));
    }
}

TEST_F(Tree, RemoveFiles)
{
    EXPECT_FALSE(vo::RemoveFiles(Path(t("missing").c_str()), Text("*"), false));
    EXPECT_TRUE(vo::RemoveFiles(Path(t.Root().c_str()), Text("*.none"), false));
    t.Dir("folder.wav");
    ASSERT_TRUE(vo::RemoveFiles(Path(t.Root().c_str()), Text("*.wav"), false));
    EXPECT_FALSE(TempTree::Exists(t("a.wav")));
    EXPECT_FALSE(TempTree::Exists(t("with space.wav")));
    EXPECT_TRUE(TempTree::Exists(t(".hidden.wav")));
    EXPECT_TRUE(TempTree::Exists(t("folder.wav")));
    EXPECT_TRUE(TempTree::Exists(t("b.txt")));
    EXPECT_TRUE(TempTree::Exists(t("sub/c.wav")));
}

TEST_F(Tree, RemoveDirectoryRecursiveRemovesLinksNotTheirTargets)
{
    TempTree outside;
    std::string target = outside.File("precious.txt", "keep me");
    t.Link("sub/to-outside", outside.Root());
    ASSERT_TRUE(vo::RemoveDirectoryRecursive(Text(t.Root())));
    EXPECT_FALSE(TempTree::Exists(t.Root()));
    EXPECT_EQ(TempTree::Read(target), "keep me");
    EXPECT_FALSE(vo::RemoveDirectoryRecursive(Text(t.Root())));
}

TEST_F(Tree, RemoveDirectoryRecursiveWithAKeepFilter)
{
    // A kept file leaves its folder non-empty: that folder's removal raises the Boost error,
    // after the other files are gone.
    // The filter gets the walk's path text (the Windows walk joins with backslashes).
    auto keepAllButB = [this](const Text& p) { return PathTest::Generic(p) != t("b.txt"); };
    EXPECT_THROW(vo::RemoveDirectoryRecursive(Text(t.Root()), keepAllButB),
                 boost::filesystem::filesystem_error);
    EXPECT_TRUE(TempTree::Exists(t("b.txt")));
    EXPECT_FALSE(TempTree::Exists(t("a.wav")));

    for (const char* root : {"/", ".", "..", "C:\\", "C:"})
        EXPECT_FALSE(vo::RemoveDirectoryRecursive(Text(root), vo::PathFilter::Basic)) << root;
}

TEST_F(Tree, CopyFilesRecursive)
{
    TempTree out;
    std::string destination = out("copy");
    // A dangling link cannot be copied: it alone makes the result false (where a walk sees it).
    EXPECT_EQ(vo::CopyFilesRecursive(Text(t.Root()), Text(out("first")), nullptr, false),
              !DanglingLinksAreListed());
    EXPECT_EQ(TempTree::Read(out("first/a.wav")), "A");
    RemoveFile(t("dangling.wav"));

    auto noTxt = [](const Text& p) { return p.size() < 4 || p.substr(p.size() - 4) != Text(".txt"); };
    EXPECT_TRUE(vo::CopyFilesRecursive(Text(t.Root()), Text(destination), noTxt, false));
    EXPECT_EQ(TempTree::Read(out("copy/a.wav")), "A");
    EXPECT_EQ(TempTree::Read(out("copy/with space.wav")), "S");
    EXPECT_EQ(TempTree::Read(out("copy/caf\xC3\xA9.wav")), "E");
    EXPECT_EQ(TempTree::Read(out("copy/sub/deeper/d.wav")), "D");
    EXPECT_FALSE(TempTree::Exists(out("copy/b.txt")));
    EXPECT_FALSE(TempTree::Exists(out("copy/.hidden.wav")));
    EXPECT_FALSE(TempTree::Exists(out("copy/sub/.inner.wav")));
    // Hidden folders are walked into; their visible files are copied.
    EXPECT_TRUE(TempTree::Exists(out("copy/.svn/entries.wav")));
    // Empty folders are not reproduced.
    EXPECT_FALSE(TempTree::Exists(out("copy/empty")));

    // Copying again onto the existing files: POSIX refuses to replace them and reports false;
    // Windows replaces them.
#if defined(_WIN32)
    EXPECT_TRUE(vo::CopyFilesRecursive(Text(t.Root()), Text(destination), noTxt, false));
#else
    EXPECT_FALSE(vo::CopyFilesRecursive(Text(t.Root()), Text(destination), noTxt, false));
#endif
    EXPECT_FALSE(vo::CopyFilesRecursive(Text(t("missing")), Text(out("other")), nullptr, false));
}

#if defined(_WIN32)
TEST(UnreadableFolder, WalksRaiseTheFilesystemError)
{
    GTEST_SKIP() << "denying the test its own folder needs an access list; Wine keeps none and runs as "
                    "the Unix user, who can list every folder it owns";
}
#else
TEST(UnreadableFolder, WalksRaiseTheFilesystemError)
{
    // Root reads every folder, so the walk runs in a child that gives up its privileges.
    TempTree t;
    ::chmod(t.Root().c_str(), 0755);
    t.File("locked/secret.txt", "x");
    t.File("open.txt", "y");
    ::chmod(t("locked").c_str(), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
        if (::geteuid() == 0)
        {
            const passwd* nobody = ::getpwnam("nobody");
            if (!nobody || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
                ::_exit(3);
        }
        std::vector<Text> list;
        try
        {
            vo::ListDirectoryRecursive(t.Root(), list);
        }
        catch (const boost::filesystem::filesystem_error&)
        {
            ::_exit(0);
        }
        ::_exit(1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::chmod(t("locked").c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3)
        GTEST_SKIP() << "cannot drop privileges here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the walk did not report the unreadable folder";
}
#endif

TEST(PathFilter, BasicRejectsDegenerateRoots)
{
    EXPECT_EQ(std::string(vo::PathFilter::kBasicExpression).size(), 47u);
    struct
    {
        const char* path;
        bool kept;
    } cases[] = {{".", false},  {"..", false},     {"../..", false}, {"/", false},  {"//.", false},
                 {"C:", false}, {"C:\\", false},   {"c:/", false},   {"_:", false}, {"C:\\a", true},
                 {"a", true},   {".svn", true},    {"/tmp/x", true}, {"", true},    {"..a", true},
                 {"1:", true},  {"./a/../b", true}};
    for (const auto& c : cases)
        EXPECT_EQ(vo::PathFilter::Basic(Text(c.path)), c.kept) << c.path;
    // Long degenerate texts are classified without a deep regular-expression walk.
    EXPECT_FALSE(vo::PathFilter::Basic(Text(std::string(200000, '.'))));
    EXPECT_TRUE(vo::PathFilter::Basic(Text(std::string(200000, '.') + "x")));
}

TEST(PathFilter, RegexPathFilterMatchesWholeTexts)
{
    EXPECT_TRUE(vo::RegexPathFilter(Text("/a/b.wav"), Text(".*\\.wav")));
    EXPECT_FALSE(vo::RegexPathFilter(Text("/a/b.wav.bak"), Text(".*\\.wav")));
    EXPECT_FALSE(vo::RegexPathFilter(Text("/a/b.wav"), Text("([unclosed")));
}
