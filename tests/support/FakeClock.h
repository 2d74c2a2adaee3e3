#pragma once

#include "common/Clock.h"

#include <chrono>
#include <mutex>
#include <vector>

namespace tarvik::test {

// A clock that shows what the test sets; waiting on it moves it to the moment waited for, at once, and
// records that moment.
class SettableClock final : public IClock {
public:
    explicit SettableClock(std::chrono::system_clock::time_point start = {}) : now_(start) {}
    std::chrono::system_clock::time_point Now() const override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    void SleepUntil(std::chrono::system_clock::time_point when) const override {
        std::lock_guard lock(mutex_);
        waits_.push_back(when);
        if (when > now_)
            now_ = when;
    }
    void Set(std::chrono::system_clock::time_point now) {
        std::lock_guard lock(mutex_);
        now_ = now;
    }
    std::vector<std::chrono::system_clock::time_point> Waits() const {
        std::lock_guard lock(mutex_);
        return waits_;
    }

private:
    mutable std::mutex mutex_;
    mutable std::chrono::system_clock::time_point now_;
    mutable std::vector<std::chrono::system_clock::time_point> waits_;
};

} // namespace tarvik::test
