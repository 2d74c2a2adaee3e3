/*
 * Tests a lock on the device that one caller holds at a time: TryLockDevice takes it without
 * waiting and fails while it is held, and UnlockDevice releases it. Threads that compete for it
 * count how many holders overlap.
 */
#include "device/DeviceLock.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace tarvik;

TEST(DeviceLock, TakenOnceUntilUnlocked) {
    ASSERT_TRUE(TryLockDevice());
    EXPECT_FALSE(TryLockDevice());
    // One unlock after a single take returns 1.
    EXPECT_EQ(UnlockDevice(), 1);
    EXPECT_TRUE(TryLockDevice());
    UnlockDevice();
}

TEST(DeviceLock, NeverHeldByTwoThreadsAtOnce) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    std::atomic<int> holders{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> taken{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                if (!TryLockDevice())
                    continue; // a busy device drops the operation, it does not wait
                // fetch_add returns the count from before, so any nonzero value means another
                // thread held the lock too.
                if (holders.fetch_add(1) != 0)
                    ++overlaps;
                ++taken;
                holders.fetch_sub(1);
                UnlockDevice();
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_GT(taken.load(), 0);
    // Once every thread has finished, the lock must be free again.
    EXPECT_TRUE(TryLockDevice());
    UnlockDevice();
}
