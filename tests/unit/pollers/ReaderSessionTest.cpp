#include "device/ReaderSession.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace tarvik;

TEST(ReaderSessionBusyFlag, TakenOnceUntilUnlocked) {
    ReaderSession session;
    ASSERT_TRUE(session.TryLock());
    EXPECT_FALSE(session.TryLock());
    session.Unlock();
    EXPECT_TRUE(session.TryLock());
    session.Unlock();
}

TEST(ReaderSessionBusyFlag, TwoSessionsNeverShareTheFlag) {
    ReaderSession first;
    ReaderSession second;
    ASSERT_TRUE(first.TryLock());
    EXPECT_TRUE(second.TryLock());
    EXPECT_FALSE(first.TryLock());
    first.Unlock();
    second.Unlock();
}

TEST(ReaderSessionBusyFlag, NeverHeldByTwoThreadsAtOnce) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    ReaderSession session;
    std::atomic<int> holders{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> taken{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                if (!session.TryLock())
                    continue; // a busy device drops the operation, it does not wait
                if (holders.fetch_add(1) != 0)
                    ++overlaps;
                ++taken;
                holders.fetch_sub(1);
                session.Unlock();
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_GT(taken.load(), 0);
    EXPECT_TRUE(session.TryLock());
    session.Unlock();
}
