// ctest-labels: tsan
#include "DirectoryWatcher.h"

#include "TempTree.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using Batch = std::vector<std::string>;
using namespace std::chrono_literals;

namespace
{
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
    std::set<std::string> Drain(std::chrono::milliseconds quiet = 4 * std::chrono::milliseconds(kTimer))
    {
        std::set<std::string> all;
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
        watcher.StartSync(tree.Root(), recursive, 0);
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
    watcher.StartSync(tree.Root(), true, 0);
    EXPECT_TRUE(watcher.IsAlive());
    EXPECT_TRUE(watcher.IsRecursive());
    auto before = std::chrono::steady_clock::now();
    watcher.Stop();
    EXPECT_FALSE(watcher.IsAlive());
    EXPECT_LT(std::chrono::steady_clock::now() - before, 30s);

    watcher.StartSync(tree("missing"), false, 0);
    EXPECT_FALSE(watcher.IsAlive());
    watcher.StartSync(tree.File("a-file"), false, 0);
    EXPECT_FALSE(watcher.IsAlive());
}

TEST_F(Watcher, BurstOfWritesGivesOneEntry)
{
    Watch(false);
    std::string path = tree("burst.txt");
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
    ::unlink(existing.c_str());
    ASSERT_EQ(::rename(tree("sub/old.txt").c_str(), tree("other/renamed.txt").c_str()), 0);
    tree.File("sub/modified.txt");
    std::set<std::string> got = collector.Drain();
    std::set<std::string> expected{tree("new.txt"), existing, tree("sub/old.txt"), tree("other/renamed.txt"),
                                   tree("sub/modified.txt")};
    EXPECT_EQ(got, expected);
}

TEST_F(Watcher, FoldersCreatedWhileWatchingAreWatchedToo)
{
    Watch(true);
    tree.File("fresh/deeper/inside.txt", "i");
    std::set<std::string> got = collector.Drain();
    EXPECT_TRUE(got.count(tree("fresh")));
    EXPECT_TRUE(got.count(tree("fresh/deeper/inside.txt")));

    tree.File("fresh/deeper/later.txt", "l");
    EXPECT_EQ(collector.Drain(), std::set<std::string>{tree("fresh/deeper/later.txt")});

    // A folder moved inside the tree is watched under its new name.
    ASSERT_EQ(::rename(tree("fresh").c_str(), tree("moved").c_str()), 0);
    collector.Drain();
    tree.File("moved/deeper/after.txt", "a");
    EXPECT_EQ(collector.Drain(), std::set<std::string>{tree("moved/deeper/after.txt")});
}

TEST_F(Watcher, NonRecursiveIgnoresSubfolders)
{
    tree.Dir("sub");
    Watch(false);
    tree.File("sub/inner.txt");
    tree.File("top.txt");
    EXPECT_EQ(collector.Drain(), std::set<std::string>{tree("top.txt")});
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
    Watch(true);
    tree.File(".hidden.txt", "changed");
    tree.File(".svn", "x");
    tree.File(".hiddendir/in.txt");
    tree.File(".SVN/entries");
    std::ofstream(marked, std::ios::app) << "changed";
    tree.File("listed-dir/in.txt");
    tree.File("sub/listed-below.txt", "changed");
    // Listed in another folder's list only: reported.
    tree.File("sub/top-only.txt", "changed");
    tree.File("visible.txt");
    std::set<std::string> got = collector.Drain();
    std::set<std::string> expected{tree("visible.txt"), tree("sub/top-only.txt")};
    EXPECT_EQ(got, expected);

    ::unlink(hidden.c_str());
    EXPECT_EQ(collector.Drain(), std::set<std::string>{hidden});
}

TEST_F(Watcher, IgnoreListAndItsExpiry)
{
    Watch(false);
    std::string path = tree("ignored.txt");
    watcher.AddIgnoreFile(path);
    tree.File("ignored.txt", "1");
    tree.File("other.txt", "1");
    EXPECT_EQ(collector.Drain(), std::set<std::string>{tree("other.txt")});

    // Case does not matter for the ignore list either.
    watcher.ClearIgnoreFiles();
    tree.File("ignored.txt", "2");
    watcher.AddFileToChangelist(tree("IGNORED.TXT"));
    EXPECT_TRUE(collector.Drain().empty());

    std::this_thread::sleep_for(std::chrono::milliseconds(kIgnoreExpiry + 100)); // past the ignore expiry
    tree.File("ignored.txt", "3");
    EXPECT_EQ(collector.Drain(), std::set<std::string>{path});
    watcher.ClearIgnoreFiles(); // removes the expired entry
    tree.File("ignored.txt", "4");
    EXPECT_EQ(collector.Drain(), std::set<std::string>{path});
}

TEST_F(Watcher, PathsDifferingInCaseAreOneEntry)
{
    Watch(false);
    watcher.AddFileToChangelist(tree("Gone.txt"));
    watcher.AddFileToChangelist(tree("GONE.TXT"));
    Batch batch = collector.Next();
    EXPECT_EQ(batch.size(), 1u);
}

TEST_F(Watcher, DeletedWatchedFolderIsReportedOnceAndEndsTheWorker)
{
    TempTree outer;
    std::string watched = outer.Dir("watched");
    outer.File("watched/a.txt");
    watcher.SetCallback(collector.Callback());
    watcher.StartSync(watched, true, 0);
    ASSERT_TRUE(watcher.IsAlive());
    boost::filesystem::remove_all(watched);
    std::set<std::string> got = collector.Drain();
    EXPECT_TRUE(got.count(watched));
    EXPECT_TRUE(got.count(watched + "/a.txt"));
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
                    watcher.AddFileToChangelist(tree("app-" + std::to_string(t) + "-" + std::to_string(i)));
                    if (i % 10 == 0)
                        watcher.ClearIgnoreFiles();
                    tree.File("fs-" + std::to_string(t) + ".txt", std::to_string(i));
                }
            });
    for (auto& th : threads)
        th.join();
    std::set<std::string> got = collector.Drain();
    EXPECT_EQ(got.size(), 4u * 50u + 4u);
}
