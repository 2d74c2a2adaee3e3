#include "device/pollers/PeriodicWorker.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using tarvik::PeriodicWorker;

TEST(PeriodicWorker, RunsPassesUntilThePassSaysItIsDone) {
    PeriodicWorker worker;
    std::atomic<int> passes{0};
    worker.Start(1ms, [&passes] { return ++passes < 5; });
    worker.Join();
    EXPECT_EQ(passes.load(), 5);
    EXPECT_FALSE(worker.IsRunning());
}

TEST(PeriodicWorker, StopEndsTheWaitAndNoPassRunsAfterwards) {
    PeriodicWorker worker;
    std::atomic<int> passes{0};
    // An interval far longer than the test: only a stop request can end the wait.
    worker.Start(std::chrono::hours(1), [&passes] {
        ++passes;
        return true;
    });
    while (passes.load() == 0)
        std::this_thread::yield();
    worker.RequestStop();
    worker.Join();
    EXPECT_EQ(passes.load(), 1);
}

TEST(PeriodicWorker, RestartsAfterAStopAndTheDestructorJoins) {
    std::atomic<int> passes{0};
    {
        PeriodicWorker worker;
        worker.Start(1ms, [&passes] { return ++passes < 3; });
        worker.Join();
        worker.Start(std::chrono::hours(1), [&passes] {
            ++passes;
            return true;
        });
        while (passes.load() < 4)
            std::this_thread::yield();
    } // the destructor must stop the hour-long wait and join
    EXPECT_EQ(passes.load(), 4);
}
