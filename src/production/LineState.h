#pragma once

#include "common/Clock.h"
#include "production/ProductionLineConfig.h"
#include "production/ProductionSink.h"

#include <QString>
#include <atomic>
#include <map>
#include <mutex>

namespace tarvik {

struct LineCounts {
    int total = 0;
    int success = 0;
    int fail = 0;
    int mismatch = 0; // of fail: written, but the token's code was not the seed's

    void Count(bool success, bool mismatch);
};

// What every reader's worker shares: the configuration, the sink, the counters and whether the line goes on.
class LineState {
public:
    LineState(ProductionLineConfig lineConfig, IProductionSink& lineSink)
        : config(std::move(lineConfig)), sink(lineSink) {}

    const ProductionLineConfig config;
    IProductionSink& sink;
    const SystemClock clock;

    void Count(const QString& reader, bool success, bool mismatch);
    LineCounts Totals() const;
    // The counts of each reader that burned a token, by name.
    std::map<QString, LineCounts> PerReader() const;

    // A log line could not be written: no further token is taken on any reader.
    bool LogFailed() const { return logFailed_.load(); }
    void StopForLog(const QString& reason);
    // The journal cannot go on (its seed pool ran dry, its disk ran full): no further token is taken
    // either; the first reason is kept.
    bool JournalStopped() const { return journalStopped_.load(); }
    void StopForJournal(const QString& reason);
    QString JournalStopReason() const;
    // Either of the above.
    bool Stopped() const { return LogFailed() || JournalStopped(); }

private:
    mutable std::mutex mutex_;
    LineCounts totals_;
    std::map<QString, LineCounts> perReader_;
    std::atomic<bool> logFailed_{false};
    std::atomic<bool> journalStopped_{false};
    QString journalStopReason_;
};

} // namespace tarvik
