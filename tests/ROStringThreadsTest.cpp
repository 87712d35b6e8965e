// ctest-labels: tsan
#include "ROString.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Threads intern overlapping sets of keys at the same time, half of them from wide text, and
// must all end with one pointer per text.
TEST(ROStringThreads, OverlappingKeySetsInternToOnePointerPerText)
{
    constexpr int kThreads = 4;
    constexpr int kKeys = 2000;
    std::vector<std::vector<const char*>> seen(kThreads, std::vector<const char*>(kKeys));
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back(
            [&, t]
            {
                ready.fetch_add(1);
                while (ready.load() < kThreads)
                    std::this_thread::yield();
                // Each thread walks the keys from its own starting point, so that first
                // insertions of the same text race between threads.
                for (int i = 0; i < kKeys; ++i)
                {
                    const int k = (i + t * (kKeys / kThreads)) % kKeys;
                    const std::string text = "contended key " + std::to_string(k);
                    const ROString s =
                        (k + t) % 2 ? ROString(text) : ROString(std::wstring(text.begin(), text.end()));
                    seen[t][k] = s.c_str();
                }
            });
    }
    for (std::thread& th : threads)
        th.join();
    for (int k = 0; k < kKeys; ++k)
    {
        const ROString expected("contended key " + std::to_string(k));
        for (int t = 0; t < kThreads; ++t)
            ASSERT_EQ(seen[t][k], expected.c_str()) << "key " << k << " thread " << t;
        ASSERT_EQ(std::string(expected.c_str()), "contended key " + std::to_string(k));
    }
}

// Reading interned characters needs no lock: blocks never move while others are inserted.
TEST(ROStringThreads, InternedTextStaysReadableWhileOthersAreInserted)
{
    const ROString stable("stable text under insertion");
    std::atomic<bool> stop{false};
    std::thread writer(
        [&]
        {
            for (int i = 0; i < 5000 && !stop.load(); ++i)
                ROString("churn " + std::to_string(i));
        });
    for (int i = 0; i < 5000; ++i)
        ASSERT_STREQ(stable.c_str(), "stable text under insertion");
    stop = true;
    writer.join();
}

} // namespace
