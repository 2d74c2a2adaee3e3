#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <mutex>

namespace tarvik {

// A station's journal that stopped answering (its server restarting or out of reach): the station's
// workers wait for it instead of burning tokens nobody can record, and the operator is told once per outage,
// not once per worker and retry. Shared by every worker of a line.
class JournalOutage {
public:
    // Whether the journal stopped answering or answers again.
    enum class Change { Lost, Back };
    // say: tells the operator (from any worker's thread) what changed, in words; stopping: the line is asked
    // to end.
    JournalOutage(std::function<void(Change, const QString&)> say, std::function<bool()> stopping)
        : say_(std::move(say)), stopping_(std::move(stopping)) {}

    // A worker found the journal gone; the first one says so.
    void Lost(const QString& journal, const QString& reason);
    // That worker reached it again; the last one back says so.
    void Back(const QString& journal);
    // Sleeps for delay, or less when the line is asked to end; false then.
    bool Wait(std::chrono::milliseconds delay) const;

    // The back-off between tries: a quarter second, doubling up to five.
    static constexpr std::chrono::milliseconds kFirstDelay{250};
    static constexpr std::chrono::milliseconds kLongestDelay{5000};

private:
    const std::function<void(Change, const QString&)> say_;
    const std::function<bool()> stopping_;
    std::mutex mutex_;
    int waiting_ = 0;
};

} // namespace tarvik
