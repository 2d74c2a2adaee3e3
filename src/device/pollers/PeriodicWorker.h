#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tarvik {

// A long-lived thread that runs one pass, waits the interval, and runs the next, until the pass says it is
// done or RequestStop is called. The wait wakes at once on a stop request, so stopping never waits out an
// interval. Join waits for the thread; the destructor stops and joins.
class PeriodicWorker {
public:
    // The pass returns false when the worker should end by itself.
    using Pass = std::function<bool()>;

    PeriodicWorker() = default;
    ~PeriodicWorker();
    PeriodicWorker(const PeriodicWorker&) = delete;
    PeriodicWorker& operator=(const PeriodicWorker&) = delete;

    void Start(std::chrono::milliseconds interval, Pass pass);
    void RequestStop();
    void Join();
    bool IsRunning() const { return thread_.joinable(); }
    bool StopRequested() const;
    // Waits up to the given time or until a stop request; true when stopping.
    bool WaitForStop(std::chrono::milliseconds timeout);

private:
    void Run(std::chrono::milliseconds interval, const Pass& pass);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace tarvik
