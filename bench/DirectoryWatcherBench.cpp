// A burst of file writes under a running watcher: how many batches arrive, whether every path
// is in them, and how long after the last write the batch comes compared with the quiet time
// the watcher waits for.

#include "DirectoryWatcher.h"

#include <boost/filesystem/operations.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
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
} // namespace

int main(int argc, char** argv)
{
    int files = argc > 1 ? std::atoi(argv[1]) : 10000;
    uint32_t timer = argc > 2 ? uint32_t(std::atoi(argv[2])) : DirectoryWatcher::kDefaultTimerExpiry;
    for (int round = 0; round < 3; ++round)
        if (!RunBurst(files, timer))
        {
            std::printf("could not set up the burst\n");
            return 1;
        }
    return 0;
}
