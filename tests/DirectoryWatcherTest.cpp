// ctest-labels: tsan
#include "DirectoryWatcher.h"

#include "PathTestUtil.h"
#include "TempTree.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <dirent.h>
#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#endif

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

#if !defined(_WIN32)
// The cases below concern the Linux worker: how it meets large ".hidden" lists, a full event
// queue and folders it may not watch.
namespace
{
// A ".hidden" list of about 4 MB whose names none of the tests' files carry.
std::string LargeList()
{
    std::string list;
    for (int i = 0; list.size() < (size_t(4) << 20) - 16; ++i)
        list += "listed-" + std::to_string(i) + "\n";
    return list;
}

// Writes a list the way an editor replaces it: a temporary file renamed over the old one.
void ReplaceList(const TempTree& tree, const std::string& folder, const std::string& text)
{
    tree.File(folder + "/.hidden.new", text);
    Rename(tree(folder + "/.hidden.new"), tree(folder + "/.hidden"));
}

// Holds the worker inside the callback while asked to, so that events pile up unread.
class HoldingCollector
{
public:
    void OnChanges(DirectoryWatcher::ChangeList* changes)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_batches.emplace_back(changes->begin(), changes->end());
        m_cv.notify_all();
        m_cv.wait(lock, [this] { return !m_hold; });
    }
    DirectoryWatcher::Callback Callback()
    {
        return fastdelegate::MakeDelegate(this, &HoldingCollector::OnChanges);
    }
    void Hold()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hold = true;
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hold = false;
        m_cv.notify_all();
    }
    // Waits until `count` batches have come (the last one may be held); false when they do not.
    bool WaitForBatches(size_t count, std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, limit, [&] { return m_batches.size() >= count; });
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_batches.size();
    }
    // Every path of the batches from `first` on.
    std::set<Text> PathsFrom(size_t first)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::set<Text> all;
        for (size_t i = first; i < m_batches.size(); ++i)
            all.insert(m_batches[i].begin(), m_batches[i].end());
        return all;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Batch> m_batches;
    bool m_hold = false;
};

// The events the system queues for one inotify instance before it drops the rest.
size_t QueuedEventLimit()
{
    size_t limit = 16384;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> limit;
    return limit;
}
} // namespace

TEST_F(Watcher, StopReturnsPromptlyUnderAStreamOfEventsWithLargeLists)
{
    // Each event in sub makes the filter test the file (sub's list) and sub itself (the
    // watched folder's list). Read and sorted for every event, 4 MB lists cost about a second
    // each time, and Stop waited for the stream of events to end.
    const std::string list = LargeList();
    tree.File(".hidden", list);
    tree.File("sub/.hidden", list);
    Watch(true);
    tree.File("sub/prime.txt");
    ASSERT_EQ(collector.Next(120s), Batch{Reported(tree("sub/prime.txt"))});

    std::atomic<bool> stopReturned{false};
    // 20 files a second, for 20 s at most: long enough that a worker which does not look at
    // the stop request keeps Stop waiting well past the bar.
    std::thread writer(
        [&]
        {
            for (int i = 0; i < 400 && !stopReturned; ++i)
            {
                tree.File("sub/stream-" + std::to_string(i) + ".txt");
                std::this_thread::sleep_for(50ms);
            }
        });
    std::this_thread::sleep_for(1s);
    const auto before = std::chrono::steady_clock::now();
    watcher.Stop();
    const auto took = std::chrono::steady_clock::now() - before;
    stopReturned = true;
    writer.join();
    EXPECT_FALSE(watcher.IsAlive());
    EXPECT_LT(took, 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

TEST_F(Watcher, ListsChangedWhileWatchingTakeEffect)
{
    // The worker keeps the lists it has read; each step changes a list (or the folder that
    // holds one) after the item it hides has been tested once, so a list kept too long shows.
    tree.File("a.txt");
    tree.File("sub/b.txt");
    TempTree outside;
    Watch(true);
    struct Step
    {
        const char* what;
        std::function<void()> act;
        std::set<Text> reported;
    };
    const Text a = Reported(tree("a.txt")), b = Reported(tree("sub/b.txt"));
    const Step steps[] = {
        {"a change read the watched folder's (missing) list", [&] { tree.File("a.txt", "1"); }, {a}},
        {"the list, written in place, names a.txt",
         [&]
         {
             tree.File(".hidden", "a.txt\n");
             tree.File("a.txt", "2");
         },
         {}},
        {"the list, replaced by a rename, no longer names it",
         [&]
         {
             ReplaceList(tree, ".", "other.txt\n");
             tree.File("a.txt", "3");
         },
         {a}},
        {"the list names it again, then goes",
         [&]
         {
             ReplaceList(tree, ".", "a.txt\n");
             RemoveFile(tree(".hidden"));
             tree.File("a.txt", "4");
         },
         {a}},
        {"a change in sub read sub's (missing) list", [&] { tree.File("sub/b.txt", "1"); }, {b}},
        {"sub's list names b.txt",
         [&]
         {
             ReplaceList(tree, "sub", "b.txt\n");
             tree.File("sub/b.txt", "2");
         },
         {}},
        {"sub moves away with its list, and a new sub without one takes its place",
         [&]
         {
             Rename(tree("sub"), outside("sub"));
             tree.File("sub/b.txt", "3");
         },
         {Reported(tree("sub")), b}},
    };
    for (const Step& step : steps)
    {
        step.act();
        // The lists are dot-names, dropped while they exist; their renames and deletions are
        // reported like any deletion, and are left out here.
        std::set<Text> got = collector.Drain();
        for (auto it = got.begin(); it != got.end();)
            it = it->find("/.hidden") != Text::npos ? got.erase(it) : std::next(it);
        EXPECT_EQ(got, step.reported) << step.what;
    }
}

TEST(DirectoryWatcherOverflow, FolderCreatedWhileEventsWereLostIsWatchedAfterwards)
{
    // The worker is held in the callback while far more events than the queue holds are made;
    // the folder created then has its creation dropped with them.
    const size_t limit = QueuedEventLimit();
    if (limit > (size_t(1) << 20))
        GTEST_SKIP() << "the event queue holds " << limit << " events: too many to fill in a test";
    TempTree tree;
    HoldingCollector collector;
    DirectoryWatcher watcher(kTimer, kIgnoreExpiry);
    // Destroyed before the watcher, whose Stop would otherwise wait for a held worker.
    struct ReleaseAtEnd
    {
        HoldingCollector& collector;
        ~ReleaseAtEnd() { collector.Release(); }
    } release{collector};
    watcher.SetCallback(collector.Callback());
    watcher.StartSync(Text(tree.Root()), true, 0);
    ASSERT_TRUE(watcher.IsAlive());

    collector.Hold();
    tree.File("first.txt");
    ASSERT_TRUE(collector.WaitForBatches(1, 30s));
    {
        // Two files written in turn: the system merges an event only with an equal one just
        // before it, so every write stays an event of its own.
        const int a = ::open(tree("a.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        const int b = ::open(tree("b.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(a, 0);
        ASSERT_GE(b, 0);
        for (size_t i = 0; i < limit + 1000; ++i)
            ASSERT_EQ(::write(i % 2 ? a : b, "x", 1), 1);
        ::close(a);
        ::close(b);
    }
    tree.File("during/inside.txt");
    collector.Release();

    // The overflow is reported as the empty path, which asks the owner for a rescan.
    ASSERT_TRUE(collector.WaitForBatches(2, 120s));
    while (collector.WaitForBatches(collector.Count() + 1, 4 * std::chrono::milliseconds(kTimer)))
    {
    }
    EXPECT_TRUE(collector.PathsFrom(1).count(Text()));

    const size_t seen = collector.Count();
    tree.File("during/later.txt");
    ASSERT_TRUE(collector.WaitForBatches(seen + 1, 10s))
        << "no change reported from the folder made meanwhile";
    EXPECT_EQ(collector.PathsFrom(seen), std::set<Text>{Reported(tree("during/later.txt"))});
}

TEST(DirectoryWatcherUnwatchable, FolderThatCannotBeWatchedIsReportedAndTheRestStaysWatched)
{
    // A folder the worker may not read cannot be watched. Root is not stopped by permission
    // bits, so when the tests run as root the worker is started while the test thread's
    // filesystem uid is nobody's: that uid is a per-thread attribute, a new thread takes it
    // from the thread that creates it, and it drops root's override of the bits with it.
    TempTree tree;
    tree.Dir("open");
    const std::string locked = tree.Dir("locked");
    tree.Dir("locked/inner");
    const bool asRoot = ::geteuid() == 0;
    ASSERT_EQ(::chmod(tree.Root().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(locked.c_str(), asRoot ? 0700 : 0300), 0);
    struct RestoreLocked
    {
        std::string path;
        ~RestoreLocked() { ::chmod(path.c_str(), 0755); } // so that the tree can be removed
    } restore{locked};

    HoldingCollector collector;
    DirectoryWatcher watcher(kTimer, kIgnoreExpiry);
    watcher.SetCallback(collector.Callback());
    if (asRoot)
    {
        const uid_t nobody = 65534;
        ::setfsuid(nobody);
        const bool switched = ::setfsuid(uid_t(-1)) == int(nobody);
        DIR* probe = switched ? ::opendir(locked.c_str()) : nullptr;
        const bool bitsApply = switched && probe == nullptr;
        if (probe)
            ::closedir(probe);
        if (bitsApply)
            watcher.StartSync(Text(tree.Root()), true, 0);
        ::setfsuid(0);
        ASSERT_EQ(::setfsuid(uid_t(-1)), 0);
        if (!bitsApply)
            GTEST_SKIP() << "this thread cannot take a filesystem uid that permission bits stop";
    }
    else
        watcher.StartSync(Text(tree.Root()), true, 0);
    ASSERT_TRUE(watcher.IsAlive());

    // The folder is reported as a change of its own after the first quiet period.
    ASSERT_TRUE(collector.WaitForBatches(1, 10s)) << "the folder that could not be watched was not reported";
    EXPECT_EQ(collector.PathsFrom(0), std::set<Text>{Reported(locked)});

    tree.File("open/new.txt");
    tree.File("top.txt");
    ASSERT_TRUE(collector.WaitForBatches(2, 10s));
    while (collector.WaitForBatches(collector.Count() + 1, 4 * std::chrono::milliseconds(kTimer)))
    {
    }
    EXPECT_EQ(collector.PathsFrom(1),
              (std::set<Text>{Reported(tree("open/new.txt")), Reported(tree("top.txt"))}));
}
#endif
