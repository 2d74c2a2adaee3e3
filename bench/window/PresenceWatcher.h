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

// Notes the moment pcscd reports a card arriving in a reader to a client waiting for it
// (SCardGetStatusChange), the same report the tool's card poller waits for. The time before it is pcscd's
// own (it looks at these readers every 400 ms); the time after it is the tool's.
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
    // The wait is capped so the destructor's stop is seen.
    static constexpr DWORD kWaitMs = 200;
    void Run();

    std::string reader_;
    SCARDCONTEXT context_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::optional<Clock::time_point> arrival_;
    std::thread thread_;
};

} // namespace tarvik::bench
