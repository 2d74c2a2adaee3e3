#pragma once

// The production line's workers: one per reader, each with its own token watcher, reader session (its own
// PC/SC context and card handle), prompts, outcome rows, key and seed bookkeeping, so that a token pulled or
// failing on one reader never disturbs another. They share the burn log, the output and the counters.

#include "cli/CliPrompts.h"
#include "cli/LineSeedSource.h"
#include "cli/Session.h"
#include "common/Clock.h"
#include "device/ReaderSession.h"
#include "device/pollers/Pollers.h"
#include "journal/JournalSeedSource.h"
#include "log/LogFile.h"
#include "seed/SeedSource.h"

#include <QStringList>
#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace tarvik::cli {

// pcsc-lite serves at most this many readers at once (PCSCLITE_MAX_READERS_CONTEXTS).
inline constexpr int kMaxLineReaders = 16;

struct LineTotals {
    int total = 0;
    int success = 0;
    int fail = 0;
    int mismatch = 0;

    void Count(bool success, bool mismatch);
};

// What every worker shares: the run, the seeds as bound, the burn log and the counters.
class LineShared {
public:
    LineShared(Session& s, SeedInput bound, std::optional<SeedSettings> profileSettings,
               std::shared_ptr<JournalSeedSource> generating, bool verifying, LogFile& burnLog)
        : session(s), input(std::move(bound)), settings(std::move(profileSettings)),
          journal(std::move(generating)), verify(verifying), log(burnLog) {}

    Session& session;
    const SeedInput input;                            // the bound source, shared by the workers
    const std::optional<SeedSettings> settings;       // the line's profile settings
    const std::shared_ptr<JournalSeedSource> journal; // --generate, --pool: each worker takes Another()
    const bool verify;
    LogFile& log;
    const SystemClock clock;

    void Count(const QString& reader, bool success, bool mismatch);
    LineTotals Totals() const;
    // The counts of each reader that burned a token, by name.
    std::map<QString, LineTotals> PerReader() const;

    // A log line could not be written: no further token is taken on any reader.
    bool LogFailed() const { return logFailed_.load(); }
    void SetLogFailed();
    // The journal cannot go on (its seed pool ran dry, its disk ran full): no further token is taken
    // either; the first reason is kept.
    bool JournalStopped() const { return journalStopped_.load(); }
    void StopForJournal(const QString& reason);
    QString JournalStopReason() const;
    // Either of the above.
    bool Stopped() const { return LogFailed() || JournalStopped(); }

private:
    mutable std::mutex mutex_;
    LineTotals totals_;
    std::map<QString, LineTotals> perReader_;
    std::atomic<bool> logFailed_{false};
    std::atomic<bool> journalStopped_{false};
    QString journalStopReason_;
};

// One reader's side of the token watcher: nothing to show, and a burn for each new token, which works on the
// serial number the watcher read. With one reader given (the line as it always was) it reports through the
// run's own prompts and rows; with several, each worker gathers its own, and its output names its reader.
class LineHost final : public IPollerHost {
public:
    LineHost(LineShared& shared, QString reader, bool namesReader);

    void PostReaderList(int, const QStringList&) override {}
    void PostToken(const DeviceInfo&) override {}
    bool OnTokenPresent(const DeviceInfo& token) override;

    std::atomic<int> profile{0};

private:
    LineShared& shared_;
    const QString reader_;
    const bool namesReader_;
    const QString key_;
    std::unique_ptr<CliPrompts> ownPrompts_;
    std::unique_ptr<CliLog> ownLog_;
    CliPrompts& prompts_;
    CliLog& rows_;
    SeedInput input_;
    std::shared_ptr<JournalSeedSource> journal_; // --generate
    std::shared_ptr<LineSeedSource> seeds_;
};

// A reader's worker: its session, host and watcher thread.
class LineWorker {
public:
    LineWorker(LineShared& shared, const QString& reader, bool namesReader, int profile);
    ~LineWorker();
    LineWorker(const LineWorker&) = delete;
    LineWorker& operator=(const LineWorker&) = delete;

    const QString& Reader() const { return reader_; }
    // Ends after the token under way, if any, is finished and its line written.
    void RequestStop() { poller_->RequestStop(); }
    void Join() { poller_->Join(); }

private:
    const QString reader_;
    ReaderSession session_;
    LineHost host_;
    PollerContext ctx_;
    std::unique_ptr<CardPoller> poller_; // last: its thread uses the members above
};

// The workers of a line on several readers, following pcsc-lite's reader list: a reader that is attached
// (every one, or one of those chosen) gets a worker, a reader that is unplugged leaves the line.
class LineReaders final : public IPollerHost {
public:
    // wanted: the readers chosen; empty for every reader.
    LineReaders(LineShared& shared, QStringList wanted, int profile);
    ~LineReaders() override;

    // Starts following the reader list; its thread and the workers' take no signals when the caller blocks
    // them around this call.
    void Start();
    // Stops following the list, then ends every worker after its token under way.
    void Stop();

    void PostReaderList(int status, const QStringList& readers) override;
    void PostToken(const DeviceInfo&) override {}

private:
    LineShared& shared_;
    const QStringList wanted_;
    const int profile_;
    std::mutex mutex_;
    std::list<std::unique_ptr<LineWorker>> workers_;
    std::list<std::unique_ptr<LineWorker>> retired_; // unplugged readers, ending after their token
    QStringList refused_;                            // readers beyond pcsc-lite's limit, told once
    std::unique_ptr<ReaderMonitor> monitor_;
};

} // namespace tarvik::cli
