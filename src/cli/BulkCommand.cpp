// bulk FILE: the bulk file read and checked as "bulk import" does, then applied by the same run.
#include "bulk/BlkFile.h"
#include "bulk/BulkImport.h"
#include "cli/Commands.h"
#include "cli/Interrupt.h"
#include "cli/Verify.h"
#include "common/Clock.h"
#include "device/DeviceInfo.h"
#include "device/DeviceStatus.h"

#include <QJsonArray>
#include <chrono>
#include <cstdio>
#include <map>

namespace tarvik::cli {

namespace {

// The run reports each record as one log row, success or failure, but not why a record failed. The
// command line shows the failing device status, so the run is handed a table whose entries note the
// first failure since the last row. The run and these entries work on the command's one thread.
DeviceApi g_library;
int32_t g_recordFailure = STATUS_OK;

int32_t Note(int32_t status) {
    if (status != STATUS_OK && g_recordFailure == STATUS_OK)
        g_recordFailure = status;
    return status;
}
int32_t NotingDeleteSeed(const char* reader, int32_t profile) {
    const int32_t status = g_library.CardDeleteSeed(reader, profile);
    // An empty profile counts as removed.
    return status == STATUS_EMPTY_SEED ? status : Note(status);
}
int32_t NotingReadSeedInfo(const char* reader, int32_t profile, int32_t* clearSeed, int32_t* autoEnter,
                           int32_t* reserve) {
    return Note(g_library.CardReadSeedInfo(reader, profile, clearSeed, autoEnter, reserve));
}
int32_t NotingConfig(const char* reader, const char* key, int32_t profile, const char* algorithm,
                     int32_t timeStep, int32_t otpLength, int32_t clearSeed, const char* timeText,
                     const char* title, int32_t autoEnter, int32_t reserve) {
    return Note(g_library.CardConfig(reader, key, profile, algorithm, timeStep, otpLength, clearSeed,
                                     timeText, title, autoEnter, reserve));
}
int32_t NotingBurnSeed(const char* reader, const char* key, int32_t profile, const unsigned char* seed,
                       int32_t length) {
    return Note(g_library.CardBurnSeed(reader, key, profile, seed, length));
}

DeviceApi NotingApi(const DeviceApi& library) {
    g_library = library;
    g_recordFailure = STATUS_OK;
    DeviceApi api = library;
    if (library.CardDeleteSeed != nullptr)
        api.CardDeleteSeed = NotingDeleteSeed;
    if (library.CardReadSeedInfo != nullptr)
        api.CardReadSeedInfo = NotingReadSeedInfo;
    if (library.CardConfig != nullptr)
        api.CardConfig = NotingConfig;
    if (library.CardBurnSeed != nullptr)
        api.CardBurnSeed = NotingBurnSeed;
    return api;
}

struct RecordOutcome {
    QString serial;
    int profile = 0;
    bool success = false;
    int32_t status = STATUS_OK;
};

// One outcome per log row, with the status noted for it.
class RecordLog final : public IOperationLog {
public:
    void AddLogRow(const QString& serial, int profile, bool success) override {
        outcomes.push_back({serial, profile, success, success ? STATUS_OK : g_recordFailure});
        g_recordFailure = STATUS_OK;
    }
    std::vector<RecordOutcome> outcomes;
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
    if (!s.LoadKey() || !s.LoadLibrary() || !s.SelectToken())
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
            return FormatClockText(ToUtc(std::chrono::system_clock::now()));
        return time;
    };
    hooks.setProfile = [](int) {};
    const bool people = !s.Json();
    hooks.showProgress = [people](const QString& text) {
        if (people) {
            std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
            std::fflush(stderr);
        }
    };
    hooks.stopRequested = [] { return Interrupted(); };

    const DeviceApi api = NotingApi(s.Api());
    RecordLog rows;
    const OperationContext ctx{api, s.Prompts(), rows, s.Reader(), s.Key(), s.Serial(), s.Profile()};
    const std::vector<BlkConfigItemTag> records(items.begin(), items.end());
    const BulkRunResult run = RunBulkImport(ctx, items, hooks);
    // A record that was started but has no row ended the run (its CardReadSeedInfo failed).
    const int32_t endedBy =
        static_cast<std::size_t>(run.started) > rows.outcomes.size() ? g_recordFailure : STATUS_OK;

    // The last record of each profile decides what it holds now; only a seed written by that one is proved.
    std::map<std::size_t, VerifyOutcome> verified;
    if (s.Options().isSet(QStringLiteral("verify"))) {
        std::map<int, std::size_t> last;
        for (std::size_t i = 0; i < rows.outcomes.size(); ++i)
            last[records[i].nProfile] = i;
        for (const auto& [profile, i] : last) {
            const BlkConfigItemTag& record = records[i];
            if (record.nDeleteFlag == 1 || !rows.outcomes[i].success)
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
    for (std::size_t i = 0; i < rows.outcomes.size(); ++i) {
        const RecordOutcome& o = rows.outcomes[i];
        CommandResult r = s.Result(o.status);
        r.fields.insert("record", static_cast<int>(i) + 1);
        r.fields.insert("profile", o.profile);
        r.fields.insert("remove", records[i].nDeleteFlag == 1);
        QString error = o.success ? QString() : WithStatus(LogStateText(o.profile, false), o.status);
        QString line =
            QStringLiteral("%1 %2").arg(o.serial, o.success ? LogStateText(o.profile, true) : error);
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
    CommandResult summary = s.Result(endedBy);
    summary.fields.insert("summary", true);
    summary.fields.insert("file", path);
    summary.fields.insert("total", run.total);
    summary.fields.insert("started", run.started);
    summary.fields.insert("success", static_cast<int>(rows.outcomes.size()) - failures);
    summary.fields.insert("fail", failures);
    summary.fields.insert("stopped", stoppedEarly);
    summary.lines.append(BulkProgressText(run.started, run.total));
    if (!run.ran) {
        summary.exitCode = kExitFailed;
        summary.error = QStringLiteral("the run did not start");
    } else if (endedBy != STATUS_OK) {
        summary.exitCode = ExitCodeFor(endedBy);
        summary.error = WithStatus(QStringLiteral("the run ended at record %1: its profile could not be read")
                                       .arg(rows.outcomes.size() + 1),
                                   endedBy);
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
