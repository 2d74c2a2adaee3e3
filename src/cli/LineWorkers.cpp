#include "cli/LineWorkers.h"

#include "cli/Commands.h"
#include "cli/Interrupt.h"
#include "cli/VerifyStep.h"
#include "device/DeviceStatus.h"
#include "device/SerialKey.h"
#include "operations/SeedBurn.h"

#include <algorithm>

namespace tarvik::cli {

void LineTotals::Count(bool succeeded, bool mismatched) {
    ++total;
    ++(succeeded ? success : fail);
    if (mismatched)
        ++mismatch;
}

void LineShared::Count(const QString& reader, bool success, bool mismatch) {
    std::lock_guard lock(mutex_);
    totals_.Count(success, mismatch);
    perReader_[reader].Count(success, mismatch);
}

LineTotals LineShared::Totals() const {
    std::lock_guard lock(mutex_);
    return totals_;
}

std::map<QString, LineTotals> LineShared::PerReader() const {
    std::lock_guard lock(mutex_);
    return perReader_;
}

void LineShared::SetLogFailed() {
    logFailed_ = true;
    WakeInterruptWait();
}

void LineShared::StopForJournal(const QString& reason) {
    {
        std::lock_guard lock(mutex_);
        if (journalStopped_)
            return;
        journalStopReason_ = reason;
    }
    journalStopped_ = true;
    WakeInterruptWait();
}

QString LineShared::JournalStopReason() const {
    std::lock_guard lock(mutex_);
    return journalStopReason_;
}

LineHost::LineHost(LineShared& shared, QString reader, bool namesReader)
    : shared_(shared), reader_(std::move(reader)), namesReader_(namesReader), key_(shared.session.Key()),
      ownPrompts_(namesReader ? shared.session.NewPrompts() : nullptr),
      ownLog_(namesReader ? std::make_unique<CliLog>() : nullptr),
      prompts_(ownPrompts_ ? *ownPrompts_ : shared.session.Prompts()),
      rows_(ownLog_ ? *ownLog_ : shared.session.Log()), input_(shared.input),
      journal_(shared.journal && namesReader ? shared.journal->Another() : shared.journal) {
    // Each worker remembers the seed it handed out for its own token under way. Generated seeds bring
    // their own settings (a pending record's may differ from this run's).
    seeds_ = journal_ ? std::make_shared<LineSeedSource>(journal_, std::nullopt)
                      : std::make_shared<LineSeedSource>(shared.input.bySerial, shared.settings);
    input_.bySerial = seeds_;
}

bool LineHost::OnTokenPresent(const DeviceInfo& token) {
    if (shared_.Stopped())
        return false;
    const QString serialNow = token.serialNumber;
    if (serialNow.isEmpty())
        return false;
    Session& s = shared_.session;
    const OperationContext ctx{s.Api(), prompts_, rows_, reader_, key_, serialNow, profile.load()};
    // With --verify the log line waits for the verdict, so the burn writes into a log that is never
    // opened.
    LogFile unopened;
    seeds_->NextToken();
    if (journal_)
        journal_->NextToken();
    LogFile& log = shared_.log;
    const SeedBurnOutcome outcome =
        RunSeedBurn(ctx, input_, shared_.verify ? unopened : log, shared_.clock, {});
    if (!outcome.attempted)
        return false;

    CommandResult r = s.Result(outcome.status);
    r.fields.insert("reader", reader_);
    r.fields.insert("serial", serialNow);
    r.fields.insert("profile", ctx.profile);
    r.fields.insert("time", QString::fromStdString(FormatLogTimestamp(outcome.started)).trimmed());
    if (outcome.status == STATUS_NOTHING_WRITTEN && prompts_.RefusedQuestion())
        r.error =
            WithStatus(QStringLiteral("%1-not confirmed: the profile holds a seed; overwrite with --yes")
                           .arg(ctx.profile),
                       outcome.status);
    else if (outcome.status == STATUS_NOTHING_WRITTEN && !outcome.sourceFailure.isEmpty())
        r.error =
            WithStatus(QStringLiteral("%1-%2").arg(ctx.profile).arg(outcome.sourceFailure), outcome.status);
    else if (outcome.status == STATUS_NOTHING_WRITTEN)
        r.error =
            WithStatus(QStringLiteral("%1-no seed for %2").arg(ctx.profile).arg(serialNow), outcome.status);
    else if (outcome.status != STATUS_OK)
        r.error = WithStatus(QStringLiteral("%1-burn failed").arg(ctx.profile), outcome.status);
    bool mismatch = false;
    int32_t verifyStatus = STATUS_OK;
    if (shared_.verify && outcome.status == STATUS_OK) {
        const QByteArray serialText = QByteArray::fromStdString(SerialKey(serialNow));
        WrittenSeed written;
        // The seed the burn has just written: it was given for this token.
        seeds_->SeedGiven(serialText, written.seed);
        // --verify always has settings: the line's, or the delivery's for a token it holds a seed for.
        const SeedSettings settings = seeds_->SettingsFor(serialText).value_or(SeedSettings{"SHA1", 6, 30});
        written.algorithm = settings.algorithm;
        written.digits = settings.digits;
        written.step = settings.timeStep;
        verifyStatus = VerifyIntoResult(rows_, ctx, written, shared_.clock, r).status;
        mismatch = IsVerifyFailure(verifyStatus);
    }
    QString journalFailure = outcome.sourceFailure;
    if (journal_ &&
        !FinishJournalRecord(
            rows_, *journal_,
            SeedVerdict(outcome.status, outcome.seedMayBeWritten, shared_.verify, verifyStatus), r))
        journalFailure = r.error;
    const bool success = r.exitCode == kExitOk;
    bool logFailed = outcome.logFailed;
    if (shared_.verify && log.AppendBurnLine(outcome.started, serialNow, success) == LogWrite::Failed) {
        logFailed = true;
        prompts_.ShowMessage(QStringLiteral("Hints"), LogWriteFailedMessage(log), MsgIcon::Error);
    }
    r.fields.insert("logged", !logFailed);
    // The log file's line without its CR LF, and why a token failed.
    QString line = QString::fromStdString(FormatBurnLine(outcome.started, serialNow, success)).chopped(2);
    if (namesReader_)
        line = QStringLiteral("%1: %2").arg(reader_, line);
    if (!success)
        line += QStringLiteral(": ") + r.error;
    r.lines.append(line);
    if (!s.Json())
        r.error.clear();
    shared_.Count(reader_, success, mismatch);
    s.EmitWith(r, prompts_, rows_);
    // A journal that cannot record the next token ends the line, as a log that cannot does.
    if (journal_ && (journal_->PoolRanDry() || journal_->RanOutOfSpace()))
        shared_.StopForJournal(journalFailure);
    // The token's record is not in the log: the line ends here rather than burn tokens nobody can trace.
    if (logFailed)
        shared_.SetLogFailed();
    return true;
}

LineWorker::LineWorker(LineShared& shared, const QString& reader, bool namesReader, int profile)
    : reader_(reader), host_(shared, reader, namesReader) {
    host_.profile = profile;
    session_.SetReaderName(reader);
    ctx_.host = &host_;
    ctx_.api = &shared.session.Api();
    ctx_.session = &session_;
    ctx_.profile = &host_.profile;
    poller_ = std::make_unique<CardPoller>(ctx_);
    poller_->Start();
}

LineWorker::~LineWorker() {
    poller_->RequestStop();
    poller_->Join();
}

LineReaders::LineReaders(LineShared& shared, QStringList wanted, int profile)
    : shared_(shared), wanted_(std::move(wanted)), profile_(profile) {}

LineReaders::~LineReaders() {
    Stop();
}

void LineReaders::Start() {
    monitor_ = std::make_unique<ReaderMonitor>(*this);
    monitor_->Start();
}

void LineReaders::Stop() {
    if (monitor_)
        monitor_->Stop();
    monitor_.reset();
    std::lock_guard lock(mutex_);
    // Every reader's token under way is finished at once, not one reader after the other.
    for (auto& w : workers_)
        w->RequestStop();
    for (auto& w : workers_)
        w->Join();
    for (auto& w : retired_)
        w->Join();
    workers_.clear();
    retired_.clear();
}

void LineReaders::PostReaderList(int status, const QStringList& listed) {
    // No listing (the service away, or no reader left): every reader has left the line until it is back.
    const QStringList readers = status == 0 ? listed : QStringList{};
    std::lock_guard lock(mutex_);
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (readers.contains((*it)->Reader())) {
            ++it;
            continue;
        }
        // Unplugged: the worker ends after its token under way.
        (*it)->RequestStop();
        retired_.splice(retired_.end(), workers_, it++);
    }
    for (const QString& reader : readers) {
        if (!wanted_.isEmpty() && !wanted_.contains(reader))
            continue;
        const bool served = std::any_of(workers_.begin(), workers_.end(),
                                        [&](const auto& w) { return w->Reader() == reader; });
        if (served)
            continue;
        if (static_cast<int>(workers_.size()) >= kMaxLineReaders) {
            if (!refused_.contains(reader)) {
                refused_.append(reader);
                shared_.session.Prompts().Note(
                    MsgIcon::Warning,
                    QStringLiteral("\"%1\" is not served: pcsc-lite serves at most %2 readers at once")
                        .arg(reader)
                        .arg(kMaxLineReaders));
            }
            continue;
        }
        workers_.push_back(std::make_unique<LineWorker>(shared_, reader, true, profile_));
    }
}

} // namespace tarvik::cli
