// Items of one folder hidden from several threads at once. Each edit of the folder's ".hidden"
// list reads it, changes it and replaces it; the edits must take turns, or one thread's list
// replaces another's and a name is lost.
// ctest-labels: tsan

#include "voPath.h"

#include "PathTestUtil.h"
#include "TempTree.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using PathTest::Text;
using vo::Path;

TEST(HiddenListThreads, ConcurrentEditsOfOneFolderKeepEveryName)
{
    TempTree t;
    const int threads = 3;
    const int namesPerThread = 40;
    auto name = [](int thread, int n)
    { return "t" + std::to_string(thread) + "-" + std::to_string(n) + ".txt"; };
    for (int thread = 0; thread < threads; ++thread)
        for (int n = 0; n < namesPerThread; ++n)
            t.File("s/" + name(thread, n), "x");

    // One thread names the folder by another spelling of it: the edits still take turns.
    const std::vector<std::string> folders = {t("s"), t("s"), t("s/../s")};
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int thread = 0; thread < threads; ++thread)
    {
        workers.emplace_back(
            [&, thread]
            {
                for (int n = 0; n < namesPerThread; ++n)
                {
                    if (!Path(Text(folders[size_t(thread)] + "/" + name(thread, n))).SetHiddenStatus(true))
                        ++failures;
                }
            });
    }
    for (std::thread& worker : workers)
        worker.join();

    EXPECT_EQ(failures.load(), 0);
    int shown = 0;
    for (int thread = 0; thread < threads; ++thread)
        for (int n = 0; n < namesPerThread; ++n)
            if (!Path(Text(t("s/" + name(thread, n)))).IsHidden())
            {
                ++shown;
                ADD_FAILURE() << name(thread, n) << " is not hidden";
            }
    EXPECT_EQ(shown, 0);
}
