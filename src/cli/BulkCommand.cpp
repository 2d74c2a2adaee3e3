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

namespace {

// The run's rows reach the command line as its results, built from the records and their statuses.
class NoRows final : public IOperationLog {
public:
    void AddLogRow(const QString&, int, bool) override {}
};

} // namespace

void AddBulkOptions(QCommandLineParser& parser) {
    parser.addOption(
        {QStringLiteral("time"),
         QStringLiteral("The time handed to records that set it (YES in their sixth field): now (this "
                        "computer's UTC time as each record starts) or a time text "
                        "YYYY/MM/DD/hh/mm/ss. Default: now."),
         QStringLiteral("when"), QStringLiteral("now")});
    parser.addOption(
        {QStringLiteral("verify"),
         QStringLiteral("After the run, read the code of every profile whose seed the file wrote last "
                        "and compare it with the seed's code at the token's clock.")});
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

    NoRows rows;
    const OperationContext ctx{s.Api(), s.Prompts(), rows, s.Reader(), s.Key(), s.Serial(), s.Profile()};
    const std::vector<BlkConfigItemTag> records(items.begin(), items.end());
    const BulkRunResult run = RunBulkImport(ctx, items, hooks);
    const std::size_t rowCount = run.rowStatuses.size();

    // The last record of each profile decides what it holds now; only a seed written by that one is proved.
    std::map<std::size_t, VerifyOutcome> verified;
    if (s.Options().isSet(QStringLiteral("verify"))) {
        std::map<int, std::size_t> last;
        for (std::size_t i = 0; i < rowCount; ++i)
            last[records[i].nProfile] = i;
        for (const auto& [profile, i] : last) {
            const BlkConfigItemTag& record = records[i];
            if (record.nDeleteFlag == 1 || run.rowStatuses[i] != STATUS_OK)
                continue;
            OperationContext at = ctx;
            at.profile = profile;
            const WrittenSeed written{
                std::vector<std::uint8_t>(record.bySeed, record.bySeed + record.nSeedLen),
                QByteArray(record.szAlgorithm), record.nOtpLen, record.nTimeStep};
            verified[i] = VerifyWrittenSeed(at, written);
        }
    }

    int failures = 0;
    bool mismatch = false;
    for (std::size_t i = 0; i < rowCount; ++i) {
        const int32_t status = run.rowStatuses[i];
        const bool success = status == STATUS_OK;
        const int profile = records[i].nProfile;
        CommandResult r = s.Result(status);
        r.fields.insert("record", static_cast<int>(i) + 1);
        r.fields.insert("profile", profile);
        r.fields.insert("remove", records[i].nDeleteFlag == 1);
        QString error = success ? QString() : WithStatus(LogStateText(profile, false), status);
        QString line =
            QStringLiteral("%1 %2").arg(ctx.serialNumber, success ? LogStateText(profile, true) : error);
        if (const auto v = verified.find(i); v != verified.end()) {
            r.fields.insert("verified", v->second.status == STATUS_OK);
            if (v->second.status == STATUS_OK) {
                line += QStringLiteral(" verified");
            } else {
                line += QStringLiteral(" NOT verified: ") + v->second.message;
                r.status = v->second.status;
                r.exitCode = ExitCodeFor(v->second.status);
                error = v->second.message;
                mismatch = mismatch || v->second.status == STATUS_VERIFY_MISMATCH;
            }
        }
        if (r.exitCode != kExitOk)
            ++failures;
        // People read the record's outcome, failure included, on its one line of output.
        if (s.Json())
            r.error = error;
        r.lines.append(line);
        s.Emit(r);
    }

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
