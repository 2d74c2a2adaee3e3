/*
 * Counts the line's tokens in total and by reader, and keeps whether the line must stop. One mutex
 * guards the counts and the journal's stop reason. The two stop flags are atomics, so Stopped can
 * be polled without the lock. Each stop tells the sink once.
 */
#include "production/LineState.h"

namespace tarvik {

void LineCounts::Count(bool succeeded, bool mismatched) {
    ++total;
    ++(succeeded ? success : fail);
    if (mismatched)
        ++mismatch;
}

// Both counts are taken under one lock, so Totals and PerReader always agree; a reader's row is
// made by its first count.
void LineState::Count(const QString& reader, bool success, bool mismatch) {
    std::lock_guard lock(mutex_);
    totals_.Count(success, mismatch);
    perReader_[reader].Count(success, mismatch);
}

LineCounts LineState::Totals() const {
    std::lock_guard lock(mutex_);
    return totals_;
}

std::map<QString, LineCounts> LineState::PerReader() const {
    std::lock_guard lock(mutex_);
    return perReader_;
}

void LineState::StopForLog(const QString& reason) {
    // exchange lets only the first failing log write tell the sink.
    if (!logFailed_.exchange(true))
        sink.LineStopping(LineStop::LogNotWritten, reason);
}

void LineState::StopForJournal(const QString& reason) {
    {
        std::lock_guard lock(mutex_);
        if (journalStopped_)
            return;
        journalStopReason_ = reason;
        journalStopped_ = true;
    }
    sink.LineStopping(LineStop::JournalCannotGoOn, reason);
}

QString LineState::JournalStopReason() const {
    std::lock_guard lock(mutex_);
    return journalStopReason_;
}

} // namespace tarvik
