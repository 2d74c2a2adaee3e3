// The watchers' sleep without PC/SC (the service cannot be reached): woken at once, a wake never lost.
#include "device/pollers/WakeableWait.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace std::chrono_literals;
using tarvik::WakeableWait;

TEST(WakeableWait, AWakeEndsTheSleepAndIsUsedUpByIt) {
    WakeableWait wait;
    EXPECT_FALSE(wait.Sleep(1ms));
    // A wake before the sleep is kept for it, and serves one sleep only.
    wait.Wake();
    EXPECT_TRUE(wait.Sleep(1h));
    EXPECT_FALSE(wait.Sleep(1ms));

    std::atomic<bool> sleeping{false};
    std::thread waker([&] {
        while (!sleeping)
            std::this_thread::yield();
        std::this_thread::sleep_for(5ms);
        wait.Wake();
    });
    sleeping = true;
    // Only the wake can end a sleep this long within the test.
    EXPECT_TRUE(wait.Sleep(1h));
    waker.join();
}
