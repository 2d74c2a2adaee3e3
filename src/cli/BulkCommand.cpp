// bulk FILE: the bulk file read and checked as "bulk import" does, then applied by the same run.
#include "bulk/BlkFile.h"
#include "bulk/BulkImport.h"
#include "cli/Commands.h"
#include "cli/Interrupt.h"
#include "cli/Verify.h"
#include "device/DeviceStatus.h"
#include "device/pollers/Pollers.h"
#include "log/LogFile.h"

#include <chrono>
#include <cstdio>
#include <map>

namespace tarvik::cli {

void AddBulkOptions(QCommandLineParser& parser) {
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

int RunBulk(Session& s) {
    const QStringList args = s.Options().positionalArguments();
    if (args.size() != 1) {
        s.Fail(kExitUsage, STATUS_OK, QStringLiteral("give one bulk file"));
        return s.FinishFailure();
    }
    const QString path = args.front();
    std::list<BlkConfigItemTag> items;
    {
        CBlkFile file(path);
        if (!file.Load()) {
            s.Prompts().ShowMessage(QStringLiteral("Error"), QStringLiteral("File format or data error!"),
                                    MsgIcon::Error);
            s.Fail(kExitInput, STATUS_OK, QStringLiteral("File format or data error! (%1)").arg(path));
            return s.FinishFailure();
        }
        file.CopyItems(items);
    }
    if (!s.OpenToken())
        return s.FinishFailure();
    {
        const OperationContext ctx = s.Context();
        if (const int32_t status = ctx.Authenticate(); status != STATUS_OK) {
            CommandResult r = s.Result(status);
            r.error = WithStatus(QStringLiteral("bulk failed"), status);
            return s.Emit(r);
        }
    }

    InstallInterruptHandler();
    const QString time = s.Options().value(QStringLiteral("time"));
    BulkRunHooks hooks;
    hooks.readTimeText = [&time] {
        if (time.trimmed().toLower() == QLatin1String("now"))
            return UtcClockText(std::chrono::system_clock::now());
        return time;
    };
    hooks.setProfile = [](int) {};
    const bool people = !s.Json();
    hooks.showProgress = [people](const QString& text) {
        if (people)
            PrintLine(stderr, text);
    };
    hooks.stopRequested = [] { return Interrupted(); };

    // Each record's result is printed as it ends, so a run that is killed has told what it applied. The
    // last record of each profile decides what it holds at the end; only a seed written by that one is
    // proved, right after it is written.
    const OperationContext ctx = s.Context();
    const std::vector<BlkConfigItemTag> records(items.begin(), items.end());
    const bool verify = s.Options().isSet(QStringLiteral("verify"));
    std::map<int, std::size_t> last;
    for (std::size_t i = 0; i < records.size(); ++i)
        last[records[i].nProfile] = i;
    const SystemClock clock;
    int failures = 0;
    bool mismatch = false;
    hooks.recordEnded = [&](std::size_t i, int32_t status) {
        const BlkConfigItemTag& record = records[i];
        const bool success = status == STATUS_OK;
        const int profile = record.nProfile;
        CommandResult r = s.Result(status);
        r.fields.insert("record", static_cast<int>(i) + 1);
        r.fields.insert("profile", profile);
        r.fields.insert("remove", record.nDeleteFlag == 1);
        QString error = success ? QString() : WithStatus(LogStateText(profile, false), status);
        QString line =
            QStringLiteral("%1 %2").arg(ctx.serialNumber, success ? LogStateText(profile, true) : error);
        if (verify && success && record.nDeleteFlag != 1 && last[profile] == i) {
            OperationContext at = ctx;
            at.profile = profile;
            const WrittenSeed written{
                std::vector<std::uint8_t>(record.bySeed, record.bySeed + record.nSeedLen),
                QByteArray(record.szAlgorithm), record.nOtpLen, record.nTimeStep};
            const VerifyOutcome v = VerifyWrittenSeed(at, written, clock);
            r.fields.insert("verified", v.status == STATUS_OK);
            if (v.status == STATUS_OK) {
                line += QStringLiteral(" verified");
            } else {
                line += QStringLiteral(" NOT verified: ") + v.message;
                r.status = v.status;
                r.exitCode = ExitCodeFor(v.status);
                error = v.message;
                mismatch = mismatch || IsVerifyFailure(v.status);
                s.Log().MarkFailed();
            }
        }
        if (r.exitCode != kExitOk)
            ++failures;
        // People read the record's outcome, failure included, on its one line of output.
        if (s.Json())
            r.error = error;
        r.lines.append(line);
        s.Emit(r);
    };
    const BulkRunResult run = RunBulkImport(ctx, items, hooks);
    const std::size_t rowCount = run.rowStatuses.size();

    const bool stoppedEarly = Interrupted() && run.started < run.total;
    CommandResult summary = s.Result(run.endedBy);
    summary.fields.insert("summary", true);
    summary.fields.insert("file", path);
    summary.fields.insert("total", run.total);
    summary.fields.insert("started", run.started);
    summary.fields.insert("success", static_cast<int>(rowCount) - failures);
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
    } else if (mismatch) {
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
    return s.Emit(summary);
}

} // namespace tarvik::cli
