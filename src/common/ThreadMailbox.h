#pragma once

#include <QObject>
#include <deque>
#include <functional>
#include <mutex>

namespace tarvik {

// Runs functions handed over from any thread on the thread its owner lives on, in hand-over order.
// The functions and their data pass through a mutex of the standard library, so every hand-over is a plain,
// visible happens-before edge (Qt's own event queue locks are invisible to race detectors).
class ThreadMailbox : public QObject {
public:
    explicit ThreadMailbox(QObject* owner);
    void Post(std::function<void()> fn);
    // Runs everything handed over so far; on the owner's thread only. The owner calls it before work of its
    // own that must come after what other threads asked for earlier.
    void Drain();

private:
    std::mutex mutex_;
    std::deque<std::function<void()>> pending_;
    bool wakeQueued_ = false;
};

} // namespace tarvik
