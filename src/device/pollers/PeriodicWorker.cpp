/*
 * Runs a pass on its own thread at a fixed interval; a mutex-guarded stop flag and a condition
 * variable let a stop request cut the wait short.
 */
#include "device/pollers/PeriodicWorker.h"

namespace tarvik {

PeriodicWorker::~PeriodicWorker() {
    RequestStop();
    Join();
}

void PeriodicWorker::Start(std::chrono::milliseconds interval, Pass pass) {
    // Joins any earlier thread first, since assigning over a joinable std::thread calls
    // std::terminate.
    Join();
    {
        std::lock_guard lock(mutex_);
        stop_ = false;
    }
    thread_ = std::thread([this, interval, pass = std::move(pass)] { Run(interval, pass); });
}

void PeriodicWorker::RequestStop() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
}

void PeriodicWorker::Join() {
    // Skips joining from the worker's own thread, where join would throw a deadlock error.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

bool PeriodicWorker::StopRequested() const {
    std::lock_guard lock(mutex_);
    return stop_;
}

bool PeriodicWorker::WaitForStop(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return wake_.wait_for(lock, timeout, [this] { return stop_; });
}

void PeriodicWorker::Run(std::chrono::milliseconds interval, const Pass& pass) {
    while (!StopRequested()) {
        if (!pass())
            return;
        if (WaitForStop(interval))
            return;
    }
}

} // namespace tarvik
