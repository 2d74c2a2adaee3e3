#pragma once

#include <PCSC/winscard.h>
#include <PCSC/wintypes.h>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tarvik::bench {

// Notes the moment pcsc-lite first lets a client connect to a card arriving in a reader, from a thread that
// tries every couple of milliseconds, so the time an insertion takes inside pcscd can be told apart from the
// tool's part.
class PresenceWatcher {
public:
    using Clock = std::chrono::steady_clock;

    explicit PresenceWatcher(std::string reader);
    ~PresenceWatcher();
    PresenceWatcher(const PresenceWatcher&) = delete;
    PresenceWatcher& operator=(const PresenceWatcher&) = delete;

    bool ok() const { return context_ != 0; }
    // Forgets the last arrival; the next one is recorded.
    void Arm();
    // When the card arrived after the last Arm, if it has.
    std::optional<Clock::time_point> Arrival() const;

private:
    static constexpr std::chrono::milliseconds kPollInterval{2};
    void Run();

    std::string reader_;
    SCARDCONTEXT context_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::optional<Clock::time_point> arrival_;
    std::thread thread_;
};

} // namespace tarvik::bench
