// ctest-labels: tsan
#include "ROString.h"
#include "ROStringTestUtil.h"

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
    std::vector<std::vector<const ROStringInternal::ROChar*>> seen(
        kThreads, std::vector<const ROStringInternal::ROChar*>(kKeys));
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
        ASSERT_EQ(TextOf(expected), PlatformText("contended key " + std::to_string(k)));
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
        ASSERT_EQ(TextOf(stable), PlatformText("stable text under insertion"));
    stop = true;
    writer.join();
}

// Every interning counts one use, also when threads intern the same text at once.
TEST(ROStringThreads, CounterCountsEveryInterningUnderContention)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 5000;
    const ROString key("counted under contention");
    const ROStringInternal::ROCounter before = ROStringInternal::LPCTSTRToROData(key.c_str())->count;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [t]
            {
                for (int i = 0; i < kRounds; ++i)
                    (void)(t % 2 ? ROString(L"counted under contention")
                                 : ROString(std::string("counted under contention")));
            });
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(ROStringInternal::LPCTSTRToROData(key.c_str())->count, before + kThreads * kRounds);
}

} // namespace
