// Path values made, copied and dropped on several threads. The path test itself counts
// allocations with its own operators, which the thread sanitizer does not allow, so this
// runs on its own.
// ctest-labels: tsan

#include "voPath.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

using vo::Path;
using S = Path::String;

TEST(PathThreads, PathsMadeOnOneThreadAndDroppedOnAnother)
{
    // Paths are made and dropped on several threads, and handed from the threads that made
    // them to the main thread, which drops them after those threads have ended.
    const int threads = 4;
    std::vector<std::vector<Path>> handed(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
    {
        workers.emplace_back(
            [t, &handed]
            {
                for (int i = 0; i < 2000; ++i)
                {
                    Path p = Path::Join({S("/root"), S(std::to_string(t)), S(std::to_string(i) + ".wav")});
                    Path copy(p);
                    copy.ReplaceExtension("txt");
                    if (i % 100 == 0)
                        handed[t].push_back(std::move(copy));
                }
            });
    }
    for (std::thread& w : workers)
        w.join();
    for (int t = 0; t < threads; ++t)
    {
        ASSERT_EQ(handed[t].size(), 20u);
#if defined(_WIN32)
        // Joined under the Windows rules: backslashes, and the single leading separator dropped.
        EXPECT_EQ(handed[t][1].GetFullPath(), "root\\" + std::to_string(t) + "\\100.txt");
#else
        EXPECT_EQ(handed[t][1].GetFullPath(), "/root/" + std::to_string(t) + "/100.txt");
#endif
    }
    handed.clear();
}
