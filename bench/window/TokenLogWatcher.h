#pragma once

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tarvik::bench {

// Notes the moment a virtual token connects to its reader: the token writes "inserted at" to its log file
// (<test bed>/token-N.log) once its connection to vpcd stands. Watches the file with inotify.
class TokenLogWatcher {
public:
    using Clock = std::chrono::steady_clock;

    explicit TokenLogWatcher(const std::string& logPath);
    ~TokenLogWatcher();
    TokenLogWatcher(const TokenLogWatcher&) = delete;
    TokenLogWatcher& operator=(const TokenLogWatcher&) = delete;

    bool ok() const { return inotify_ >= 0; }
    // Forgets the last connection; the next one (a log written from now on) is recorded.
    void Arm();
    std::optional<Clock::time_point> Connected() const;

private:
    void Run();
    bool FreshlyConnected() const;

    std::string dir_;
    std::string name_;
    int inotify_ = -1;
    int wakeup_[2] = {-1, -1};
    mutable std::mutex mutex_;
    timespec armedAt_{};
    std::optional<Clock::time_point> connected_;
    std::thread thread_;
};

} // namespace tarvik::bench
