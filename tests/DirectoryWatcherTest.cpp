// ctest-labels: tsan
#include "DirectoryWatcher.h"

#include "PathTestUtil.h"
#include "TempTree.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using PathTest::Native;
using PathTest::Text;
using Batch = std::vector<Text>;
using namespace std::chrono_literals;

namespace
{
// The watcher reports each path as the watched folder joined with the changed item's name: on
// Windows with backslashes (the system names the item relative to the folder).
Text Reported(const std::string& path)
{
    return Native(path);
}

// What Wine's notifications cannot show; the cases that need it are skipped there.
bool UnderWine()
{
#if defined(_WIN32)
    return PathTest::UnderWine();
#else
    return false;
#endif
}
const char* const kWineSubfolders = "Wine watches no subfolder that existed before the watch began";

void RemoveFile(const std::string& path)
{
    boost::system::error_code ec;
    boost::filesystem::remove(TempTree::FsPath(path), ec);
}

void Rename(const std::string& from, const std::string& to)
{
    boost::system::error_code ec;
    boost::filesystem::rename(TempTree::FsPath(from), TempTree::FsPath(to), ec);
    ASSERT_FALSE(ec) << from << " -> " << to << ": " << ec.message();
}

void Append(const std::string& path, const std::string& text)
{
    boost::filesystem::ofstream(TempTree::FsPath(path), std::ios::app) << text;
}

// On Windows an item is hidden by its attribute: the tests give it to what a POSIX build hides
// by a dot-name or a folder's list.
void MarkHidden(const std::string& path)
{
#if defined(_WIN32)
    ASSERT_TRUE(vo::Path(Text(path)).SetHiddenStatus(true)) << path;
#else
    (void)path;
#endif
}

// Short enough to keep the tests quick, long enough that a loaded machine does not split a
// burst of writes into two batches.
constexpr uint32_t kTimer = 300;
constexpr uint32_t kIgnoreExpiry = 1000;

// Collects the batches the watcher delivers; the test thread waits for them.
class Collector
{
public:
    void OnChanges(DirectoryWatcher::ChangeList* changes)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_batches.emplace_back(changes->begin(), changes->end());
        m_cv.notify_all();
    }
    DirectoryWatcher::Callback Callback() { return fastdelegate::MakeDelegate(this, &Collector::OnChanges); }

    // Waits for the next batch; empty when none comes in time.
    Batch Next(std::chrono::milliseconds limit = 5000ms)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_cv.wait_for(lock, limit, [this] { return m_taken < m_batches.size(); }))
            return Batch();
        return m_batches[m_taken++];
    }
    // Collects every path delivered until no batch comes for `quiet`.
    std::set<Text> Drain(std::chrono::milliseconds quiet = 4 * std::chrono::milliseconds(kTimer))
    {
        std::set<Text> all;
        for (Batch b = Next(quiet); !b.empty(); b = Next(quiet))
            all.insert(b.begin(), b.end());
        return all;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_batches.size();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Batch> m_batches;
    size_t m_taken = 0;
};

class Watcher : public ::testing::Test
{
protected:
    void Watch(bool recursive)
    {
        watcher.SetCallback(collector.Callback());
        watcher.StartSync(Text(tree.Root()), recursive, 0);
        ASSERT_TRUE(watcher.IsAlive());
    }
    TempTree tree;
    Collector collector;
    DirectoryWatcher watcher{kTimer, kIgnoreExpiry};
};
} // namespace

TEST(DirectoryWatcherBasics, DefaultsAndLifecycle)
{
    DirectoryWatcher defaults;
    EXPECT_EQ(defaults.GetTimerExpiry(), 2000u);
    EXPECT_EQ(DirectoryWatcher::kDefaultIgnoreExpiry, 30000u);
    EXPECT_FALSE(defaults.IsAlive());

    TempTree tree;
    // A timer of a minute: Stop must wake the worker, not wait for the timer to run out.
    DirectoryWatcher watcher(60000);
    watcher.StartSync(Text(tree.Root()), true, 0);
    EXPECT_TRUE(watcher.IsAlive());
    EXPECT_TRUE(watcher.IsRecursive());
    auto before = std::chrono::steady_clock::now();
    watcher.Stop();
    EXPECT_FALSE(watcher.IsAlive());
    EXPECT_LT(std::chrono::steady_clock::now() - before, 30s);

    watcher.StartSync(Text(tree("missing")), false, 0);
    EXPECT_FALSE(watcher.IsAlive());
    watcher.StartSync(Text(tree.File("a-file")), false, 0);
    EXPECT_FALSE(watcher.IsAlive());
}

TEST_F(Watcher, BurstOfWritesGivesOneEntry)
{
    Watch(false);
    const Text path = Reported(tree("burst.txt"));
    for (int i = 0; i < 10; ++i)
        tree.File("burst.txt", std::string(size_t(i), 'x'));
    EXPECT_EQ(collector.Next(), Batch{path});
    EXPECT_TRUE(collector.Next(3 * std::chrono::milliseconds(kTimer)).empty());
}

TEST_F(Watcher, CreationsDeletionsRenamesAndModifications)
{
    std::string existing = tree.File("existing.txt", "x");
    tree.File("sub/old.txt", "o");
    tree.Dir("other");
    Watch(true);

    tree.File("new.txt", "n");
    RemoveFile(existing);
    Rename(tree("sub/old.txt"), tree("other/renamed.txt"));
    tree.File("sub/modified.txt");
    std::set<Text> got = collector.Drain();
    EXPECT_TRUE(got.count(Reported(tree("new.txt"))));
    EXPECT_TRUE(got.count(Reported(existing)));
    if (UnderWine())
        GTEST_SKIP() << kWineSubfolders;
    std::set<Text> expected{Reported(tree("new.txt")), Reported(existing), Reported(tree("sub/old.txt")),
                            Reported(tree("other/renamed.txt")), Reported(tree("sub/modified.txt"))};
    EXPECT_EQ(got, expected);
}

TEST_F(Watcher, FoldersCreatedWhileWatchingAreWatchedToo)
{
    Watch(true);
    tree.File("fresh/deeper/inside.txt", "i");
    std::set<Text> got = collector.Drain();
    EXPECT_TRUE(got.count(Reported(tree("fresh"))));
    EXPECT_TRUE(got.count(Reported(tree("fresh/deeper/inside.txt"))));

    tree.File("fresh/deeper/later.txt", "l");
    EXPECT_EQ(collector.Drain(), std::set<Text>{Reported(tree("fresh/deeper/later.txt"))});

    // A folder moved inside the tree is watched under its new name.
    if (UnderWine())
        GTEST_SKIP() << "Wine reports the changes in a moved folder under the folder's old name";
    Rename(tree("fresh"), tree("moved"));
    collector.Drain();
    tree.File("moved/deeper/after.txt", "a");
    EXPECT_EQ(collector.Drain(), std::set<Text>{Reported(tree("moved/deeper/after.txt"))});
}

TEST_F(Watcher, NonRecursiveIgnoresSubfolders)
{
    tree.Dir("sub");
    Watch(false);
    tree.File("sub/inner.txt");
    tree.File("top.txt");
    EXPECT_EQ(collector.Drain(), std::set<Text>{Reported(tree("top.txt"))});
}

TEST_F(Watcher, HiddenAndSvnItemsAreDroppedButTheirDeletionIsReported)
{
    tree.Dir(".hiddendir");
    tree.Dir(".SVN");
    std::string hidden = tree.File(".hidden.txt");
    // Listed before watching: a file created visible and listed afterwards may be reported for
    // its creation. The lists follow the desktop rule: a name in its own folder's ".hidden".
    std::string marked = tree.File("marked.txt");
    tree.Dir("listed-dir");
    tree.File("sub/listed-below.txt");
    tree.File("sub/top-only.txt");
    tree.File(".hidden", "marked.txt\nlisted-dir\ntop-only.txt\n");
    tree.File("sub/.hidden", "listed-below.txt\r\n");
    // Windows knows no lists: the same items carry the hidden attribute there, and so do the
    // dot-names (which Wine marks by itself).
    for (const char* name : {".hiddendir", ".hidden.txt", "marked.txt", "listed-dir", "sub/listed-below.txt"})
        MarkHidden(tree(name));
    Watch(true);
    tree.File(".hidden.txt", "changed");
    tree.File(".svn", "x");
    tree.File(".hiddendir/in.txt");
    tree.File(".SVN/entries");
    Append(marked, "changed");
    tree.File("listed-dir/in.txt");
    tree.File("sub/listed-below.txt", "changed");
    // Listed in another folder's list only: reported.
    tree.File("sub/top-only.txt", "changed");
    tree.File("visible.txt");
    std::set<Text> got = collector.Drain();
    EXPECT_TRUE(got.count(Reported(tree("visible.txt"))));
    for (const char* dropped : {".hidden.txt", ".svn", ".hiddendir/in.txt", ".SVN/entries", "marked.txt",
                                "listed-dir/in.txt", "sub/listed-below.txt"})
        EXPECT_FALSE(got.count(Reported(tree(dropped)))) << dropped;

    RemoveFile(hidden);
    EXPECT_EQ(collector.Drain(), std::set<Text>{Reported(hidden)});

    if (UnderWine())
        GTEST_SKIP() << kWineSubfolders;
    std::set<Text> expected{Reported(tree("visible.txt")), Reported(tree("sub/top-only.txt"))};
    EXPECT_EQ(got, expected);
}

TEST_F(Watcher, IgnoreListAndItsExpiry)
{
    Watch(false);
    const Text path = Reported(tree("ignored.txt"));
    watcher.AddIgnoreFile(path);
    tree.File("ignored.txt", "1");
    tree.File("other.txt", "1");
    EXPECT_EQ(collector.Drain(), std::set<Text>{Reported(tree("other.txt"))});

    // Case does not matter for the ignore list either.
    watcher.ClearIgnoreFiles();
    tree.File("ignored.txt", "2");
    watcher.AddFileToChangelist(Reported(tree("IGNORED.TXT")));
    EXPECT_TRUE(collector.Drain().empty());

    std::this_thread::sleep_for(std::chrono::milliseconds(kIgnoreExpiry + 100)); // past the ignore expiry
    tree.File("ignored.txt", "3");
    EXPECT_EQ(collector.Drain(), std::set<Text>{path});
    watcher.ClearIgnoreFiles(); // removes the expired entry
    tree.File("ignored.txt", "4");
    EXPECT_EQ(collector.Drain(), std::set<Text>{path});
}

TEST_F(Watcher, PathsDifferingInCaseAreOneEntry)
{
    Watch(false);
    watcher.AddFileToChangelist(Text(tree("Gone.txt")));
    watcher.AddFileToChangelist(Text(tree("GONE.TXT")));
    Batch batch = collector.Next();
    EXPECT_EQ(batch.size(), 1u);
}

TEST_F(Watcher, DeletedWatchedFolderIsReportedOnceAndEndsTheWorker)
{
    if (UnderWine())
        GTEST_SKIP() << "Wine removes a folder only when its last handle closes, and the watcher holds one: "
                        "the deletion never shows while it watches";
    TempTree outer;
    std::string watched = outer.Dir("watched");
    outer.File("watched/a.txt");
    watcher.SetCallback(collector.Callback());
    watcher.StartSync(Text(watched), true, 0);
    ASSERT_TRUE(watcher.IsAlive());
    boost::filesystem::remove_all(TempTree::FsPath(watched));
    std::set<Text> got = collector.Drain();
    // The folder itself is reported as it was given.
    EXPECT_TRUE(got.count(Text(watched)));
    EXPECT_TRUE(got.count(Reported(watched + "/a.txt")));
    for (int i = 0; i < 50 && watcher.IsAlive(); ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(watcher.IsAlive());
}

TEST_F(Watcher, ApplicationThreadsAddWhileTheWorkerDelivers)
{
    Watch(true);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [this, t]
            {
                for (int i = 0; i < 50; ++i)
                {
                    watcher.AddFileToChangelist(
                        Text(tree("app-" + std::to_string(t) + "-" + std::to_string(i))));
                    if (i % 10 == 0)
                        watcher.ClearIgnoreFiles();
                    tree.File("fs-" + std::to_string(t) + ".txt", std::to_string(i));
                }
            });
    for (auto& th : threads)
        th.join();
    std::set<Text> got = collector.Drain();
    EXPECT_EQ(got.size(), 4u * 50u + 4u);
}
