#pragma once

#include <QObject>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>

namespace tarvik {

// How long a hand-over that only changes what is shown waits for others to join it: a run that reports
// every few milliseconds repaints the window a few times a second, not once per report, and leaves the
// processor to the device.
constexpr std::chrono::milliseconds kScreenUpdateGather{50};

// Runs functions handed over from any thread on the thread its owner lives on, in hand-over order.
// The functions and their data pass through a mutex of the standard library, so every hand-over is a plain,
// visible happens-before edge (Qt's own event queue locks are invisible to race detectors).
class ThreadMailbox : public QObject {
public:
    // gather: how long the first of a batch of hand-overs waits before the batch runs; zero: at once.
    explicit ThreadMailbox(QObject* owner, std::chrono::milliseconds gather = std::chrono::milliseconds(0));
    void Post(std::function<void()> fn);
    // Runs everything handed over so far; on the owner's thread only. The owner calls it before work of its
    // own that must come after what other threads asked for earlier.
    void Drain();

private:
    void Wake();

    const std::chrono::milliseconds gather_;
    std::mutex mutex_;
    std::deque<std::function<void()>> pending_;
    bool wakeQueued_ = false;
};

} // namespace tarvik
