// A burst of file writes under a running watcher: how many batches arrive, whether every path
// is in them, and how long after the last write the batch comes compared with the quiet time
// the watcher waits for.
//
// Then a hostile neighbour: every folder of the tree holds a 4 MB ".hidden" list. The cost of
// one event with such lists is printed beside the cost with none, and so is the time Stop()
// takes while another thread keeps writing 20 files a second.

#include "DirectoryWatcher.h"

#include <boost/filesystem/operations.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

struct Receiver
{
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<size_t> batchSizes;
    std::vector<std::string> paths;
    Clock::time_point lastDelivery;

    void OnChanges(DirectoryWatcher::ChangeList* changes)
    {
        std::lock_guard<std::mutex> lock(mutex);
        batchSizes.push_back(changes->size());
        paths.insert(paths.end(), changes->begin(), changes->end());
        lastDelivery = Clock::now();
        cv.notify_all();
    }
};

bool RunBurst(int files, uint32_t timerMs)
{
    char templ[] = "/tmp/ombase-watch-bench.XXXXXX";
    if (!::mkdtemp(templ))
        return false;
    const std::string root = templ;
    Receiver receiver;
    DirectoryWatcher watcher(timerMs);
    watcher.SetCallback(fastdelegate::MakeDelegate(&receiver, &Receiver::OnChanges));
    watcher.StartSync(root, true, 0);
    if (!watcher.IsAlive())
        return false;

    const auto start = Clock::now();
    for (int i = 0; i < files; ++i)
    {
        std::string path = root + "/f" + std::to_string(i) + ".wav";
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            return false;
        ssize_t written = ::write(fd, "data", 4);
        (void)written;
        ::close(fd);
    }
    const auto lastWrite = Clock::now();

    {
        // Wait until a quiet period of three timer lengths follows a delivery.
        std::unique_lock<std::mutex> lock(receiver.mutex);
        receiver.cv.wait_for(lock, std::chrono::milliseconds(3 * timerMs + 5000),
                             [&] { return !receiver.batchSizes.empty(); });
        while (receiver.cv.wait_for(lock, std::chrono::milliseconds(3 * timerMs)) != std::cv_status::timeout)
        {
        }
    }
    watcher.Stop();

    size_t distinct = 0, empties = 0;
    for (const std::string& p : receiver.paths)
        (p.empty() ? empties : distinct)++;
    const double writeMs = std::chrono::duration<double, std::milli>(lastWrite - start).count();
    const double delayMs =
        receiver.batchSizes.empty()
            ? -1
            : std::chrono::duration<double, std::milli>(receiver.lastDelivery - lastWrite).count();
    std::printf("burst of %d writes in %.0f ms: %zu batch(es), %zu paths delivered, %zu overflow markers\n",
                files, writeMs, receiver.batchSizes.size(), distinct, empties);
    std::printf("  delivery %.0f ms after the last write (timer %u ms, excess %.0f ms)\n", delayMs, timerMs,
                delayMs - timerMs);
    std::printf("RESULT watcher burst: %s\n", receiver.batchSizes.size() == 1 && distinct == size_t(files) &&
                                                      empties == 0 && delayMs - timerMs <= 100
                                                  ? "one batch, every path, within timer + 100 ms"
                                                  : "MISSED");
    boost::system::error_code ec;
    boost::filesystem::remove_all(root, ec);
    return true;
}

bool CreateEmpty(const std::string& path)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// A ".hidden" list of about 4 MB: short names, none of which the benchmark's files carry.
bool WriteLargeList(const std::string& folder)
{
    std::string text;
    for (int i = 0; text.size() < (size_t(4) << 20) - 16; ++i)
        text += "listed-" + std::to_string(i) + "\n";
    int fd = ::open((folder + "/.hidden").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    return ::close(fd) == 0 && ok;
}

// A watched tree root/sub, with large lists in both folders or none. Events for files in sub
// make the filter test the file (sub's list) and sub itself (root's list).
struct ListTree
{
    std::string root;
    std::string sub;
    bool ok = false;

    explicit ListTree(bool lists)
    {
        char templ[] = "/tmp/ombase-watch-bench.XXXXXX";
        if (!::mkdtemp(templ))
            return;
        root = templ;
        sub = root + "/sub";
        ok = ::mkdir(sub.c_str(), 0755) == 0 && (!lists || (WriteLargeList(root) && WriteLargeList(sub)));
    }
    ~ListTree()
    {
        boost::system::error_code ec;
        if (!root.empty())
            boost::filesystem::remove_all(root, ec);
    }
};

// Holds the worker inside the callback until released, so that events can be queued up and
// then handled in one go.
struct Gate
{
    std::mutex mutex;
    std::condition_variable cv;
    int delivered = 0;
    bool hold = true;
    Clock::time_point lastDelivery;

    void OnChanges(DirectoryWatcher::ChangeList*)
    {
        std::unique_lock<std::mutex> lock(mutex);
        ++delivered;
        lastDelivery = Clock::now();
        cv.notify_all();
        cv.wait(lock, [this] { return !hold; });
    }
    bool WaitFor(int count, std::chrono::seconds limit)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, limit, [&] { return delivered >= count; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        hold = false;
        cv.notify_all();
    }
};

// The worker's time per event: one priming file is delivered (and holds the worker in the
// callback), then `events` files are created in sub and the worker is released; the batch
// comes a timer length after the last of them has been handled. -1 when it failed.
double CostPerEvent(bool lists, int events, uint32_t timerMs)
{
    ListTree tree(lists);
    if (!tree.ok)
        return -1;
    Gate gate;
    DirectoryWatcher watcher(timerMs);
    watcher.SetCallback(fastdelegate::MakeDelegate(&gate, &Gate::OnChanges));
    watcher.StartSync(tree.root, true, 0);
    if (!watcher.IsAlive() || !CreateEmpty(tree.sub + "/prime") ||
        !gate.WaitFor(1, std::chrono::seconds(600)))
    {
        gate.Release();
        return -1;
    }
    for (int i = 0; i < events; ++i)
        if (!CreateEmpty(tree.sub + "/f" + std::to_string(i)))
        {
            gate.Release();
            return -1;
        }
    const auto released = Clock::now();
    gate.Release();
    if (!gate.WaitFor(2, std::chrono::seconds(3600)))
        return -1;
    watcher.Stop();
    const double ms = std::chrono::duration<double, std::milli>(gate.lastDelivery - released).count();
    return (ms - timerMs) / events;
}

// How long Stop() takes while another thread creates 20 files a second in sub: the stream
// runs for a second before Stop() is called and goes on until Stop() returns, but at most
// `streamCapSeconds` after the call. -1 when it failed.
double StopUnderStream(bool lists, uint32_t timerMs, int streamCapSeconds)
{
    ListTree tree(lists);
    if (!tree.ok)
        return -1;
    Gate gate;
    gate.hold = false;
    DirectoryWatcher watcher(timerMs);
    watcher.SetCallback(fastdelegate::MakeDelegate(&gate, &Gate::OnChanges));
    watcher.StartSync(tree.root, true, 0);
    // A first delivery, so that the stream meets a worker that has settled.
    if (!watcher.IsAlive() || !CreateEmpty(tree.sub + "/prime") ||
        !gate.WaitFor(1, std::chrono::seconds(600)))
        return -1;
    std::atomic<bool> stopReturned{false};
    std::atomic<bool> stopCalled{false};
    std::thread writer(
        [&]
        {
            Clock::time_point calledAt;
            for (int i = 0; !stopReturned; ++i)
            {
                CreateEmpty(tree.sub + "/s" + std::to_string(i));
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                if (stopCalled && calledAt == Clock::time_point())
                    calledAt = Clock::now();
                if (stopCalled && Clock::now() - calledAt > std::chrono::seconds(streamCapSeconds))
                    break;
            }
        });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto before = Clock::now();
    stopCalled = true;
    watcher.Stop();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - before).count();
    stopReturned = true;
    writer.join();
    return ms;
}

void RunHostileLists(int events, uint32_t timerMs, int streamCapSeconds)
{
    const double plain = CostPerEvent(false, events, timerMs);
    const double hostile = CostPerEvent(true, events, timerMs);
    std::printf("cost per event (%d events, file in a subfolder): %.3f ms without lists, %.3f ms with 4 MB "
                "lists (ratio %.1f)\n",
                events, plain, hostile, plain > 0 ? hostile / plain : 0.0);
    const double stopPlain = StopUnderStream(false, timerMs, streamCapSeconds);
    const double stopHostile = StopUnderStream(true, timerMs, streamCapSeconds);
    std::printf("Stop() under 20 files a second: %.1f ms without lists, %.1f ms with 4 MB lists\n", stopPlain,
                stopHostile);
    std::printf("RESULT watcher hostile lists: %s\n",
                hostile >= 0 && stopHostile >= 0 && stopHostile < 1000 && stopPlain < 1000
                    ? "Stop() within 1 s"
                    : "MISSED");
}
} // namespace

// Arguments: files of the burst (10000), timer ms (2000), events of the hostile-list run (0:
// skip it; 2000 is a fair size once lists are read once), the cap in seconds on the stream
// that goes on after Stop() is called (5).
int main(int argc, char** argv)
{
    int files = argc > 1 ? std::atoi(argv[1]) : 10000;
    uint32_t timer = argc > 2 ? uint32_t(std::atoi(argv[2])) : DirectoryWatcher::kDefaultTimerExpiry;
    int listEvents = argc > 3 ? std::atoi(argv[3]) : 2000;
    int streamCap = argc > 4 ? std::atoi(argv[4]) : 5;
    for (int round = 0; round < 3; ++round)
        if (!RunBurst(files, timer))
        {
            std::printf("could not set up the burst\n");
            return 1;
        }
    if (listEvents > 0)
        RunHostileLists(listEvents, timer, streamCap);
    return 0;
}
