#pragma once

#include <chrono>
#include <ctime>
#include <thread>

namespace tarvik {

// The computer's time, behind a seam so tests can set it.
class IClock {
public:
    virtual ~IClock() = default;
    virtual std::chrono::system_clock::time_point Now() const = 0;
    // Waits until the clock shows `when`.
    virtual void SleepUntil(std::chrono::system_clock::time_point when) const {
        std::this_thread::sleep_until(when);
    }
};

class SystemClock final : public IClock {
public:
    std::chrono::system_clock::time_point Now() const override { return std::chrono::system_clock::now(); }
};

// The computer's clock, for callers that were handed none.
const IClock& TheSystemClock();

// Broken-down UTC and local time of a time point (thread-safe forms of gmtime / localtime).
std::tm ToUtc(std::chrono::system_clock::time_point t);
std::tm ToLocal(std::chrono::system_clock::time_point t);

} // namespace tarvik
