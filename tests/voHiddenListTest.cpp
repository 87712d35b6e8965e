// Hidden items as Linux file managers see them: dot-names, and names listed in the ".hidden"
// file of their folder. The rule itself, the way SetHiddenStatus edits the lists, and the walks
// that apply it at the top level and below. On Windows builds an item is hidden by its hidden
// attribute alone: the lists mean nothing there, and the same cases carry that column.

#include "voHiddenList.h"
#include "voPath.h"
#include "voPathFind.h"
#include "voRecursiveOperations.h"

#include "PathTestUtil.h"
#include "TempTree.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#if !defined(_WIN32)
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using PathTest::Text;
using vo::Path;

namespace
{
#if !defined(_WIN32)
std::set<std::string> Names(const std::string& folder)
{
    std::set<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str()))
    {
        while (const dirent* entry = ::readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.insert(entry->d_name);
        ::closedir(dir);
    }
    return names;
}

ino_t Inode(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

int ModeOf(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : 0;
}

// Where a symbolic link points; empty when the path is not one.
std::string LinkTarget(const std::string& path)
{
    char buffer[4096];
    const ssize_t length = ::readlink(path.c_str(), buffer, sizeof buffer);
    return length > 0 ? std::string(buffer, size_t(length)) : std::string();
}
#endif

// Wine gives every item whose name begins with a dot the hidden attribute, as the Unix side
// sees it; Windows does not.
bool DotNamesCarryTheAttribute()
{
#if defined(_WIN32)
    return PathTest::UnderWine();
#else
    return true;
#endif
}
} // namespace

TEST(HiddenRule, DotNamesAndNamesListedInTheirOwnFolder)
{
    TempTree t;
    // A list with every kind of line: plain, a folder's name, CRLF, trailing spaces, an empty
    // line, a path (never a name), a name of nothing, and a last line without a line feed.
    t.File("f/.hidden", "listed.txt\nlisted-dir\ncrlf.txt\r\nspaced.txt  \n\n/abs\nnot-here\nlast");
    for (const char* name : {"plain.txt", ".dot.txt", "listed.txt", "crlf.txt", "spaced.txt", "spaced.txt  ",
                             "last", "other.txt", "abs", "listed-dir/inner.txt"})
        t.File(std::string("f/") + name, "x");
    t.File("g/.hidden", "other.txt\n");
    t.File("g/other.txt", "x");
    t.File("nolist/listed.txt", "x");
    t.File("nolist/.dot", "x");
    // A list that cannot be read as a file hides nothing.
    t.Dir("unreadable/.hidden");
    t.File("unreadable/listed.txt", "x");
    t.File("cr/.hidden", "crlf.txt\r\r\n");
    t.File("cr/crlf.txt", "x");

    struct Case
    {
        const char* path;
        bool hidden; // POSIX builds
        const char* why;
    };
    const Case cases[] = {
        {"f/plain.txt", false, "neither a dot-name nor listed"},
        {"f/.dot.txt", true, "dot-name"},
        {"f/.hidden", true, "the list itself is a dot-name"},
        {"f/listed.txt", true, "listed"},
        {"f/listed-dir", true, "a listed folder"},
        {"f/listed-dir/", true, "a listed folder named with a trailing separator"},
        {"f/listed-dir/inner.txt", false, "inside a listed folder, but not listed in that folder"},
        {"f/crlf.txt", true, "listed on a CRLF line"},
        {"f/spaced.txt", false, "the list names it with trailing spaces"},
        {"f/spaced.txt  ", true, "the list names it exactly, trailing spaces included"},
        {"f/last", true, "listed on a last line without a line feed"},
        {"f/abs", false, "a listed path is no name"},
        {"f/other.txt", false, "listed in another folder's list"},
        {"g/other.txt", true, "listed in its own folder's list"},
        {"f/not-here", false, "listed but missing"},
        {"f", false, "the folder holding a list"},
        {"nolist/listed.txt", false, "its folder has no list"},
        {"nolist/.dot", true, "dot-name without a list"},
        {"unreadable/listed.txt", false, "the list cannot be read"},
        {"cr/crlf.txt", false, "only one carriage return is a line end"},
        {"f/listed-dir/..", false, "'..' is never hidden"},
        {"f/.", false, "'.' is never hidden"},
    };
#if defined(_WIN32)
    // The lists hide nothing on Windows; only a dot-name under Wine carries the attribute.
    for (const Case& c : cases)
    {
        const std::string name = Path(Text(t(c.path))).GetFileName() == "."
                                     ? ""
                                     : PathTest::U8(Path(Text(t(c.path))).GetFileName());
        const bool dotName = !name.empty() && name[0] == '.' && name != "..";
        EXPECT_EQ(Path(Text(t(c.path))).IsHidden(), dotName && DotNamesCarryTheAttribute())
            << c.path << ": " << c.why;
    }
    // The attribute hides an item whatever its name, and lists or not.
    for (const char* path : {"f/plain.txt", "f/listed-dir", "nolist/listed.txt"})
    {
        Path p(Text(t(path)));
        EXPECT_TRUE(p.SetHiddenStatus(true)) << path;
        EXPECT_TRUE(p.IsHidden()) << path;
        EXPECT_TRUE(p.SetHiddenStatus(false)) << path;
        EXPECT_FALSE(p.IsHidden()) << path;
    }
#else
    for (const Case& c : cases)
        EXPECT_EQ(Path(Text(t(c.path))).IsHidden(), c.hidden) << c.path << ": " << c.why;
#endif
}

#if !defined(_WIN32)
TEST(HiddenListCache, ForgetReadsTheFolderAgainAndForgetTreeTheFoldersBelow)
{
    // Every folder's list names "x" when first read and nothing afterwards: a forgotten list
    // no longer hides it. "top-x" sorts between "top" and "top/a" but is not below "top".
    TempTree t;
    const std::string top = t.Dir("top"), below = t.Dir("top/a/b"), sibling = t.Dir("top-x"),
                      other = t.Dir("other");
    const std::string folders[] = {top, below, sibling, other};
    for (const std::string& folder : folders)
        t.File(folder.substr(t.Root().size() + 1) + "/.hidden", "x\n");
    vo::HiddenListCache cache;
    for (const std::string& folder : folders)
        ASSERT_TRUE(cache.ForFolder(folder).Contains("x")) << folder;
    for (const std::string& folder : folders)
        t.File(folder.substr(t.Root().size() + 1) + "/.hidden", "y\n");

    cache.ForgetTree(top);
    cache.Forget(other);
    EXPECT_FALSE(cache.ForFolder(top).Contains("x"));
    EXPECT_FALSE(cache.ForFolder(below).Contains("x"));
    EXPECT_TRUE(cache.ForFolder(sibling).Contains("x")) << "a sibling that shares the prefix keeps its list";
    EXPECT_FALSE(cache.ForFolder(other).Contains("x"));
    cache.Clear();
    EXPECT_FALSE(cache.ForFolder(sibling).Contains("x"));
}
#endif

#if defined(_WIN32)
TEST(HiddenRule, SetHiddenStatusSetsTheAttribute)
{
    TempTree t;
    t.File("s/a.txt", "x");
    t.Dir("s/folder");
    for (const char* name : {"s/a.txt", "s/folder"})
    {
        SCOPED_TRACE(name);
        Path p(Text(t(name)));
        EXPECT_FALSE(p.IsHidden());
        EXPECT_TRUE(p.SetHiddenStatus(true));
        EXPECT_TRUE(p.IsHidden());
        // Asking again changes nothing and succeeds.
        EXPECT_TRUE(p.SetHiddenStatus(true));
        EXPECT_TRUE(p.IsHidden());
        EXPECT_TRUE(p.SetHiddenStatus(false));
        EXPECT_FALSE(p.IsHidden());
        EXPECT_TRUE(p.SetHiddenStatus(false));
    }
    // No list is written beside the items.
    EXPECT_FALSE(TempTree::Exists(t("s/.hidden")));
    EXPECT_FALSE(Path(Text(t("s/missing"))).SetHiddenStatus(true));
    EXPECT_FALSE(Path(Text(t("s/missing"))).SetHiddenStatus(false));
}
#else

TEST(HiddenRule, SetHiddenStatusEditsTheFolderList)
{
    TempTree t;
    const std::string list = t("s/.hidden");
    t.File("s/a.txt", "x");
    t.File("s/b.txt", "x");
    t.Dir("s/folder");
    t.File("s/.dot", "x");

    // The first hidden item creates the list; asking again changes nothing.
    EXPECT_TRUE(Path(Text(t("s/a.txt"))).SetHiddenStatus(true));
    EXPECT_EQ(TempTree::Read(list), "a.txt\n");
    EXPECT_TRUE(Path(Text(t("s/a.txt"))).IsHidden());
    const ino_t first = Inode(list);
    EXPECT_TRUE(Path(Text(t("s/a.txt"))).SetHiddenStatus(true));
    EXPECT_EQ(Inode(list), first);
    EXPECT_TRUE(Path(Text(t("s/folder"))).SetHiddenStatus(true));
    EXPECT_EQ(TempTree::Read(list), "a.txt\nfolder\n");

    // Lines written by others are kept as they are: CRLF, a missing last line feed, a duplicate.
    t.File("s/.hidden", "keep1\r\na.txt\r\nkeep2\na.txt");
    EXPECT_TRUE(Path(Text(t("s/b.txt"))).SetHiddenStatus(true));
    EXPECT_EQ(TempTree::Read(list), "keep1\r\na.txt\r\nkeep2\na.txt\nb.txt\n");
    // The list is replaced whole (a new file renamed over the old one), never rewritten in place,
    // and no temporary file stays behind.
    const ino_t before = Inode(list);
    EXPECT_TRUE(Path(Text(t("s/a.txt"))).SetHiddenStatus(false));
    EXPECT_NE(Inode(list), before);
    EXPECT_EQ(TempTree::Read(list), "keep1\r\nkeep2\nb.txt\n");
    EXPECT_FALSE(Path(Text(t("s/a.txt"))).IsHidden());
    EXPECT_EQ(Names(t("s")), (std::set<std::string>{".hidden", ".dot", "a.txt", "b.txt", "folder"}));

    // A list left with no name is removed.
    t.File("s/.hidden", "b.txt\n\n");
    EXPECT_TRUE(Path(Text(t("s/b.txt"))).SetHiddenStatus(false));
    EXPECT_FALSE(TempTree::Exists(list));
    EXPECT_TRUE(Path(Text(t("s/b.txt"))).SetHiddenStatus(false));

    // A dot-name is hidden whatever is asked and writes no list.
    EXPECT_TRUE(Path(Text(t("s/.dot"))).SetHiddenStatus(true));
    EXPECT_FALSE(Path(Text(t("s/.dot"))).SetHiddenStatus(false));
    EXPECT_FALSE(TempTree::Exists(list));

    // A missing item, and a list that exists but cannot be read (it would be lost if replaced).
    EXPECT_FALSE(Path(Text(t("s/missing"))).SetHiddenStatus(true));
    EXPECT_FALSE(Path(Text(t("s/missing"))).SetHiddenStatus(false));
    t.Dir("u/.hidden");
    t.File("u/a.txt", "x");
    EXPECT_FALSE(Path(Text(t("u/a.txt"))).SetHiddenStatus(true));
    EXPECT_TRUE(Path(Text(t("u/.hidden"))).IsDirectory());
}

TEST(HiddenRule, SetHiddenStatusWritesANewListBesideTheOldOneSafely)
{
    TempTree t;
    const std::string list = t("s/.hidden");
    for (const char* name : {"s/a.txt", "s/b.txt", "s/c.txt", "s/d.txt"})
        t.File(name, "x");
    const mode_t mask = ::umask(0);
    ::umask(mask);

    // A new list is readable by everyone, as file managers make it; a list its owner made
    // private stays private when it is replaced.
    ASSERT_TRUE(Path(Text(t("s/a.txt"))).SetHiddenStatus(true));
    EXPECT_EQ(ModeOf(list), int(0644 & ~mask));
    ASSERT_EQ(::chmod(list.c_str(), 0600), 0);
    ASSERT_TRUE(Path(Text(t("s/b.txt"))).SetHiddenStatus(true));
    EXPECT_EQ(ModeOf(list), 0600);
    ASSERT_TRUE(Path(Text(t("s/a.txt"))).SetHiddenStatus(false));
    EXPECT_EQ(ModeOf(list), 0600);
    EXPECT_EQ(TempTree::Read(list), "b.txt\n");

    // A link planted where the new list would be written, pointing at a file of someone else or
    // at a name that does not exist yet, is neither written through nor followed to create a
    // file: the new list goes under another name, and the list still changes.
    const std::string victim = t.File("victim.txt", "victim's own");
    ASSERT_EQ(::chmod(victim.c_str(), 0640), 0);
    struct
    {
        const char* what;
        std::string pointsAt;
        const char* name;
        const char* expectedList;
    } plants[] = {
        {"link to an existing file", victim, "s/c.txt", "b.txt\nc.txt\n"},
        {"link to a missing name", t("created-through-link"), "s/d.txt", "b.txt\nc.txt\nd.txt\n"},
    };
    for (const auto& plant : plants)
    {
        const std::string link = t.Link("s/.hidden.new", plant.pointsAt);
        EXPECT_TRUE(Path(Text(t(plant.name))).SetHiddenStatus(true)) << plant.what;
        EXPECT_EQ(TempTree::Read(list), plant.expectedList) << plant.what;
        EXPECT_EQ(ModeOf(list), 0600) << plant.what;
        EXPECT_EQ(TempTree::Read(victim), "victim's own") << plant.what;
        EXPECT_EQ(ModeOf(victim), 0640) << plant.what;
        EXPECT_FALSE(TempTree::Exists(t("created-through-link"))) << plant.what;
        EXPECT_EQ(LinkTarget(link), plant.pointsAt) << plant.what;
        // Nothing but the list and the planted link is left beside the items.
        EXPECT_EQ(Names(t("s")),
                  (std::set<std::string>{".hidden", ".hidden.new", "a.txt", "b.txt", "c.txt", "d.txt"}))
            << plant.what;
        ASSERT_EQ(::unlink(link.c_str()), 0);
    }
}
#endif

// Every walk honours the lists: the top folder's list when hidden entries are not wanted, and
// the lists below the top always.
class HiddenWalk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        t.File(".hidden", "top-listed.txt\ntop-listed-dir\n");
        t.File("top.txt", "x");
        t.File("top-listed.txt", "x");
        t.File("top-listed-dir/in.txt", "x");
        t.File("sub/.hidden", "sub-listed.txt\r\nsub-listed-dir\n");
        t.File("sub/in.txt", "x");
        t.File("sub/sub-listed.txt", "x");
        t.File("sub/sub-listed-dir/deep.txt", "x");
        // Listed in the top folder's list, but living below it: visible.
        t.File("sub/top-listed.txt", "x");
#if defined(_WIN32)
        // Windows knows no lists: the same items carry the hidden attribute instead.
        for (const char* name :
             {"top-listed.txt", "top-listed-dir", "sub/sub-listed.txt", "sub/sub-listed-dir"})
            ASSERT_TRUE(Path(Text(t(name))).SetHiddenStatus(true)) << name;
#endif
    }
    std::set<std::string> Relative(const std::set<Text>& paths) const
    {
        std::set<std::string> names;
        for (const Text& p : paths)
        {
            const std::string generic = PathTest::Generic(p);
            names.insert(generic.size() > t.Root().size() ? generic.substr(t.Root().size() + 1)
                                                          : std::string("<top>"));
        }
        return names;
    }
    // The list file is hidden as a dot-name, which on Windows only Wine's attribute makes it.
    static std::set<std::string> WithVisibleList(std::set<std::string> names, const char* list = ".hidden")
    {
        if (!DotNamesCarryTheAttribute())
            names.insert(list);
        return names;
    }
    TempTree t;
};

TEST_F(HiddenWalk, PathFind)
{
    std::set<std::string> names;
    for (vo::PathFind find(Text(t("*")), false); find.HasNext();)
        names.insert(PathTest::U8(find.Next().GetFileName()));
    EXPECT_EQ(names, WithVisibleList({"top.txt", "sub"}));

    names.clear();
    for (vo::PathFind find(Text(t("*")), true); find.HasNext();)
        names.insert(PathTest::U8(find.Next().GetFileName()));
    EXPECT_EQ(names,
              (std::set<std::string>{".hidden", "top.txt", "top-listed.txt", "top-listed-dir", "sub"}));

    names.clear();
    for (vo::PathFind find(Text(t("sub/*.txt")), false); find.HasNext();)
        names.insert(PathTest::U8(find.Next().GetFileName()));
    EXPECT_EQ(names, (std::set<std::string>{"in.txt", "top-listed.txt"}));
}

TEST_F(HiddenWalk, GetFilesRecursive)
{
    struct Case
    {
        const char* pattern;
        bool includeHidden;
        std::set<std::string> expected;
    };
    const Case cases[] = {
        {"*", false, WithVisibleList({"<top>", "top.txt", "sub", "sub/in.txt", "sub/top-listed.txt"})},
        {"*.txt", false, {"<top>", "top.txt", "sub", "sub/in.txt", "sub/top-listed.txt"}},
        // Hidden entries of the top folder only; below it the lists still hold.
        {"*", true,
         WithVisibleList({"<top>", ".hidden", "top.txt", "top-listed.txt", "top-listed-dir",
                          "top-listed-dir/in.txt", "sub", "sub/in.txt", "sub/top-listed.txt"},
                         "sub/.hidden")},
    };
    for (const Case& c : cases)
    {
        std::set<Text> files;
        EXPECT_TRUE(vo::GetFilesRecursive(Text(t.Root()), files, c.pattern, c.includeHidden));
        EXPECT_EQ(Relative(files), c.expected) << c.pattern << (c.includeHidden ? " with hidden" : "");
    }
}

TEST_F(HiddenWalk, CopyFilesRecursive)
{
    TempTree target;
    const std::string destination = target("copy");
    EXPECT_TRUE(vo::CopyFilesRecursive(Text(t.Root()), Text(destination), vo::KeepFilter(), false));
    std::vector<Text> list;
    ASSERT_TRUE(vo::ListDirectoryRecursive(Text(destination), list));
    std::set<std::string> names;
    for (const Text& p : list)
        names.insert(PathTest::Generic(p).substr(destination.size() + 1));
    // Folders are walked into whatever their state; the hidden files are left behind.
    std::set<std::string> expected{"top.txt", "top-listed-dir/in.txt", "sub/in.txt", "sub/top-listed.txt",
                                   "sub/sub-listed-dir/deep.txt"};
    if (!DotNamesCarryTheAttribute())
        expected.insert({".hidden", "sub/.hidden"});
    EXPECT_EQ(names, expected);
}
