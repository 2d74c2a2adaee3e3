// bulk FILE: the bulk file read and checked as "bulk import" does, then applied by the same run.
#include "bulk/BlkFile.h"
#include "cli/Commands.h"
#include "cli/Interrupt.h"
#include "cli/VerifyStep.h"
#include "device/DeviceInfo.h"
#include "device/DeviceStatus.h"
#include "log/LogFile.h"
#include "operations/BulkImport.h"

#include <QFileInfo>
#include <chrono>
#include <cstdio>
#include <list>
#include <map>
#include <optional>
#include <vector>

namespace tarvik::cli {

void AddBulkOptions(QCommandLineParser& parser) {
    // The bulk run asks nothing, as the window's does: there is no --yes to give.
    parser.addOption(
        {QStringLiteral("keep-existing"),
         QStringLiteral("Leave a profile that already holds a seed as it is: its record writes nothing and "
                        "fails, saying so. Without it every record is written without a question, as the "
                        "window's bulk import writes them, a seed already in the profile overwritten.")});
    parser.addOption(
        {QStringLiteral("time"),
         QStringLiteral("The time handed to records that set it (YES in their sixth field): now (this "
                        "computer's UTC time as each record starts) or a time text "
                        "YYYY/MM/DD/hh/mm/ss. Default: now."),
         QStringLiteral("when"), QStringLiteral("now")});
    parser.addOption(
        {QStringLiteral("verify"),
         QStringLiteral("Right after the last record of each profile has written its seed, read the "
                        "profile's code and compare it with the seed's code at the token's clock, and "
                        "the token's clock with this computer's (at most one time step apart).")});
}

namespace {

// The records of the one bulk file the command names, checked whole before the token is touched; nothing
// after preparing the failure.
std::optional<std::list<BlkConfigItemTag>> LoadRecords(Session& s, QString& path) {
    const QStringList args = s.Options().positionalArguments();
    if (args.size() != 1) {
        s.Fail(kExitUsage, STATUS_OK, QStringLiteral("give one bulk file"));
        return std::nullopt;
    }
    path = args.front();
    // A file that is not there is said to be missing, not to be badly formed.
    if (!QFileInfo::exists(path)) {
        s.Fail(kExitInput, STATUS_OK, QStringLiteral("no bulk file %1: it does not exist").arg(path));
        return std::nullopt;
    }
    std::optional<std::list<BlkConfigItemTag>> items = LoadBulkFile(path);
    if (!items) {
        const QString message = QString::fromLatin1(kBulkFileErrorText);
        s.Prompts().ShowMessage(QStringLiteral("Error"), message, MsgIcon::Error);
        s.Fail(kExitInput, STATUS_OK, QStringLiteral("%1 (%2)").arg(message, path));
    }
    return items;
}

// The run's time text (--time), its progress for people, and Ctrl+C to stop it between records.
BulkRunHooks RunHooks(Session& s) {
    BulkRunHooks hooks;
    hooks.readTimeText = [time = s.Options().value(QStringLiteral("time"))] {
        if (time.trimmed().toLower() == QLatin1String("now"))
            return UtcClockText(std::chrono::system_clock::now());
        return time;
    };
    hooks.setProfile = [](int) {};
    hooks.showProgress = [people = !s.Json()](const QString& text) {
        if (people)
            PrintLine(stderr, text);
    };
    hooks.stopRequested = [] { return Interrupted(); };
    return hooks;
}

// Prints each record's result as it ends, so a run that is killed has told what it applied. The last
// record of each profile decides what it holds at the end; with --verify only a seed written by that one is
// proved, right after it is written.
class RecordReporter {
public:
    RecordReporter(Session& s, const OperationContext& ctx, const std::list<BlkConfigItemTag>& items,
                   bool verify)
        : s_(s), ctx_(ctx), records_(items.begin(), items.end()), verify_(verify) {
        for (std::size_t i = 0; i < records_.size(); ++i)
            last_[records_[i].nProfile] = i;
    }

    void RecordEnded(std::size_t i, int32_t status);
    // --keep-existing: the record about to end leaves its profile's seed as it was.
    void KeptSeed() { kept_ = true; }

    int Failures() const { return failures_; }
    bool Mismatch() const { return mismatch_; }

private:
    // Proves the seed the record wrote; appends the verdict to the record's line.
    void Verify(const BlkConfigItemTag& record, CommandResult& r, QString& line);

    Session& s_;
    const OperationContext ctx_;
    const std::vector<BlkConfigItemTag> records_;
    const bool verify_;
    std::map<int, std::size_t> last_;
    const SystemClock clock_;
    int failures_ = 0;
    bool mismatch_ = false;
    bool kept_ = false;
};

void RecordReporter::RecordEnded(std::size_t i, int32_t status) {
    const BlkConfigItemTag& record = records_[i];
    const bool success = status == STATUS_OK;
    const int profile = record.nProfile;
    CommandResult r = s_.Result(status);
    r.fields.insert("record", static_cast<int>(i) + 1);
    r.fields.insert("profile", profile);
    r.fields.insert("remove", record.nDeleteFlag == 1);
    if (!success && kept_)
        r.error = WithStatus(
            QStringLiteral("%1-not written: the profile holds a seed (--keep-existing)").arg(profile),
            status);
    else if (!success)
        r.error = WithStatus(LogStateText(profile, false), status);
    kept_ = false;
    QString line =
        QStringLiteral("%1 %2").arg(ctx_.serialNumber, success ? LogStateText(profile, true) : r.error);
    if (verify_ && success && record.nDeleteFlag != 1 && last_[profile] == i)
        Verify(record, r, line);
    if (r.exitCode != kExitOk)
        ++failures_;
    // People read the record's outcome, failure included, on its one line of output.
    if (!s_.Json())
        r.error.clear();
    r.lines.append(line);
    s_.Emit(r);
}

void RecordReporter::Verify(const BlkConfigItemTag& record, CommandResult& r, QString& line) {
    OperationContext at = ctx_;
    at.profile = record.nProfile;
    const WrittenSeed written{std::vector<std::uint8_t>(record.bySeed, record.bySeed + record.nSeedLen),
                              QByteArray(record.szAlgorithm), record.nOtpLen, record.nTimeStep};
    const VerifyOutcome v = VerifyIntoResult(s_, at, written, clock_, r);
    if (v.status == STATUS_OK) {
        line += QStringLiteral(" verified");
    } else {
        line += QStringLiteral(" NOT verified: ") + v.message;
        mismatch_ = mismatch_ || IsVerifyFailure(v.status);
    }
}

// The run's last result: how many records started and succeeded, and why it failed when it did.
CommandResult Summary(Session& s, const QString& path, const BulkRunResult& run,
                      const RecordReporter& records) {
    const int rowCount = static_cast<int>(run.rowStatuses.size());
    const int failures = records.Failures();
    const bool stoppedEarly = Interrupted() && run.started < run.total;
    CommandResult summary = s.Result(run.endedBy);
    summary.fields.insert("summary", true);
    summary.fields.insert("file", path);
    summary.fields.insert("total", run.total);
    summary.fields.insert("started", run.started);
    summary.fields.insert("success", rowCount - failures);
    summary.fields.insert("fail", failures);
    summary.fields.insert("stopped", stoppedEarly);
    summary.lines.append(BulkProgressText(run.started, run.total));
    if (!run.ran) {
        summary.exitCode = kExitFailed;
        summary.error = QStringLiteral("the run did not start");
    } else if (run.endedBy != STATUS_OK) {
        summary.exitCode = ExitCodeFor(run.endedBy);
        summary.error = WithStatus(
            QStringLiteral("the run ended at record %1: its profile could not be read").arg(rowCount + 1),
            run.endedBy);
    } else if (records.Mismatch()) {
        summary.exitCode = kExitVerify;
        summary.error =
            QStringLiteral("%1 of %2 records failed or did not verify").arg(failures).arg(run.total);
    } else if (failures > 0) {
        summary.exitCode = kExitFailed;
        summary.error = QStringLiteral("%1 of %2 records failed").arg(failures).arg(run.total);
    } else if (stoppedEarly) {
        summary.exitCode = kExitFailed;
        summary.error = QStringLiteral("stopped after %1 of %2 records").arg(run.started).arg(run.total);
    }
    return summary;
}

} // namespace

int RunBulk(Session& s) {
    QString path;
    const std::optional<std::list<BlkConfigItemTag>> items = LoadRecords(s, path);
    if (!items || !s.OpenToken())
        return s.FinishFailure();
    const OperationContext ctx = s.Context();
    if (const int32_t status = ctx.Authenticate(); status != STATUS_OK) {
        CommandResult r = s.Result(status);
        r.error = WithStatus(QStringLiteral("bulk failed"), status);
        return s.Emit(r);
    }

    InstallInterruptHandler();
    RecordReporter reporter(s, ctx, *items, s.Options().isSet(QStringLiteral("verify")));
    BulkRunHooks hooks = RunHooks(s);
    hooks.recordEnded = [&reporter](std::size_t i, int32_t status) { reporter.RecordEnded(i, status); };
    if (s.Options().isSet(QStringLiteral("keep-existing")))
        hooks.keepSeedOf = [&reporter](int) {
            reporter.KeptSeed();
            return true;
        };
    const BulkRunResult run = RunBulkImport(ctx, *items, hooks);
    return s.Emit(Summary(s, path, run, reporter));
}

} // namespace tarvik::cli
