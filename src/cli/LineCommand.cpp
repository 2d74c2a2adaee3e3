// line: the production line. Every token plugged into the reader gets one burn of the armed "write seed"
// (the same burn, on the same event-driven token watcher the window uses), until Ctrl+C.
#include "cli/Commands.h"
#include "cli/Interrupt.h"
#include "cli/LineSeedSource.h"
#include "cli/VerifyStep.h"
#include "common/Clock.h"
#include "device/DeviceStatus.h"
#include "device/SerialKey.h"
#include "device/pollers/Pollers.h"
#include "journal/JournalSeedSource.h"
#include "log/LogFile.h"
#include "operations/SeedBurn.h"
#include "seed/SeedFile.h"
#include "seed/SeedProvider.h"
#include "seed/SeedSourceState.h"
#include "seed/WriteSeed.h"
#include "seed/oathcsv/OathCsv.h"
#include "seed/pskc/PskcSeedSource.h"

#include <cerrno>
#include <csignal>
#include <mutex>
#include <poll.h>
#include <pthread.h>

namespace tarvik::cli {

namespace {

struct LineTotals {
    int total = 0;
    int success = 0;
    int fail = 0;
    int mismatch = 0;
};

// The window's side of the token watcher, for a terminal: nothing to show, and a burn for each new token.
class LineHost final : public IPollerHost {
public:
    LineHost(Session& s, SeedInput input, std::shared_ptr<LineSeedSource> seeds,
             std::shared_ptr<JournalSeedSource> journal, bool verify, LogFile& log)
        : s_(s), input_(std::move(input)), seeds_(std::move(seeds)), journal_(std::move(journal)),
          verify_(verify), log_(log) {}

    void PostReaderList(int, const QStringList&) override {}
    void PostRefreshView() override {}
    void PostUtcTime(const QString&) override {}
    bool OnTokenPresent() override;

    SharedString serial;
    SharedString clockText;
    std::atomic<int> profile{0};
    std::atomic<int> autoTime{0};

    LineTotals Totals() const {
        std::lock_guard lock(mutex_);
        return totals_;
    }
    // A log line could not be written: no further token is taken.
    bool LogFailed() const { return logFailed_.load(); }

private:
    Session& s_;
    const SeedInput input_;
    const std::shared_ptr<LineSeedSource> seeds_;
    const std::shared_ptr<JournalSeedSource> journal_; // --generate
    const bool verify_;
    LogFile& log_;
    const SystemClock clock_;
    mutable std::mutex mutex_;
    LineTotals totals_;
    std::atomic<bool> logFailed_{false};
};

bool LineHost::OnTokenPresent() {
    if (logFailed_)
        return false;
    const QString serialNow = serial.Get();
    if (serialNow.isEmpty())
        return false;
    const OperationContext ctx{s_.Api(), s_.Prompts(), s_.Log(),      s_.Reader(),
                               s_.Key(), serialNow,    profile.load()};
    // With --verify the log line waits for the verdict, so the burn writes into a log that is never
    // opened.
    LogFile unopened;
    seeds_->NextToken();
    if (journal_)
        journal_->NextToken();
    const SeedBurnOutcome outcome = RunSeedBurn(ctx, input_, verify_ ? unopened : log_, clock_, {});
    if (!outcome.attempted)
        return false;

    CommandResult r = s_.Result(outcome.status);
    r.fields.insert("serial", serialNow);
    r.fields.insert("profile", ctx.profile);
    r.fields.insert("time", QString::fromStdString(FormatLogTimestamp(outcome.started)).trimmed());
    if (outcome.status == STATUS_NOTHING_WRITTEN && s_.Prompts().RefusedQuestion())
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
    if (verify_ && outcome.status == STATUS_OK) {
        const QByteArray serialText = QByteArray::fromStdString(SerialKey(serialNow));
        WrittenSeed written;
        // The seed the burn has just written: it was given for this token.
        seeds_->SeedGiven(serialText, written.seed);
        // --verify always has settings: the line's, or the delivery's for a token it holds a seed for.
        const SeedSettings settings = seeds_->SettingsFor(serialText).value_or(SeedSettings{"SHA1", 6, 30});
        written.algorithm = settings.algorithm;
        written.digits = settings.digits;
        written.step = settings.timeStep;
        mismatch = IsVerifyFailure(VerifyIntoResult(s_, ctx, written, clock_, r).status);
    }
    if (journal_)
        FinishJournalRecord(s_, *journal_, r.exitCode == kExitOk, r);
    const bool success = r.exitCode == kExitOk;
    bool logFailed = outcome.logFailed;
    if (verify_ && log_.AppendBurnLine(outcome.started, serialNow, success) == LogWrite::Failed) {
        logFailed = true;
        s_.Prompts().ShowMessage(QStringLiteral("Hints"), LogWriteFailedMessage(log_), MsgIcon::Error);
    }
    r.fields.insert("logged", !logFailed);
    // The log file's line without its CR LF, and why a token failed.
    QString line = QString::fromStdString(FormatBurnLine(outcome.started, serialNow, success)).chopped(2);
    if (!success)
        line += QStringLiteral(": ") + r.error;
    r.lines.append(line);
    if (!s_.Json())
        r.error.clear();
    {
        std::lock_guard lock(mutex_);
        ++totals_.total;
        ++(success ? totals_.success : totals_.fail);
        if (mismatch)
            ++totals_.mismatch;
    }
    s_.Emit(r);
    // The token's record is not in the log: the line ends here rather than burn tokens nobody can trace.
    if (logFailed) {
        logFailed_ = true;
        WakeInterruptWait();
    }
    return true;
}

// The serial-to-seed source the options name, bound as "Load from file" binds it. False after preparing
// the failure; nothing is burned from a file that did not load whole.
bool BindSource(Session& s, SeedSourceState& state, QString& shown,
                const std::optional<SeedSettings>& settings, std::shared_ptr<JournalSeedSource>& journal) {
    QCommandLineParser& p = s.Options();
    const int given =
        (p.isSet(QStringLiteral("seed-file")) ? 1 : 0) + (p.isSet(QStringLiteral("provider")) ? 1 : 0) +
        (p.isSet(QStringLiteral("pskc")) ? 1 : 0) + (p.isSet(QStringLiteral("oath-csv")) ? 1 : 0) +
        (p.isSet(QStringLiteral("generate")) ? 1 : 0);
    if (given != 1)
        return s.Fail(
            kExitUsage, STATUS_OK,
            QStringLiteral(
                "give the seeds with one of --seed-file, --provider, --pskc, --oath-csv or --generate"));
    if (p.isSet(QStringLiteral("generate"))) {
        // --generate implies --verify, so the settings are there.
        journal = LoadGeneratingSource(s, settings.value_or(SeedSettings{"SHA1", 6, 30}));
        if (!journal)
            return false;
        shown = p.value(QStringLiteral("journal"));
        state.Bind(SEED_SOURCE_FILE, journal);
        return true;
    }
    if (p.isSet(QStringLiteral("oath-csv"))) {
        shown = p.value(QStringLiteral("oath-csv"));
        std::shared_ptr<const OathCsvSeedSource> csv = LoadOathCsvSource(s);
        if (!csv)
            return false;
        state.Bind(SEED_SOURCE_FILE, std::move(csv));
        return true;
    }
    if (p.isSet(QStringLiteral("seed-file"))) {
        shown = p.value(QStringLiteral("seed-file"));
        if (LoadSeedFile(shown, state) != 1) {
            s.Prompts().ShowMessage(QStringLiteral("Hints"), QStringLiteral("Failed to load seed file!"),
                                    MsgIcon::Error);
            return s.Fail(kExitInput, STATUS_OK, QStringLiteral("Failed to load seed file! (%1)").arg(shown));
        }
        return true;
    }
    if (p.isSet(QStringLiteral("provider"))) {
        shown = p.value(QStringLiteral("provider"));
        // Ctrl+C stops a provider call under way, so a provider that hangs cannot hold the line.
        if (LoadSeedProvider(shown, state, InterruptFd()) != SeedProviderLoad::Loaded) {
            s.Prompts().ShowMessage(QStringLiteral("Hints"),
                                    QStringLiteral("Failed to load dynamic library!"), MsgIcon::Error);
            return s.Fail(kExitInput, STATUS_OK,
                          QStringLiteral("Failed to load dynamic library! (%1)").arg(shown));
        }
        return true;
    }
    shown = p.value(QStringLiteral("pskc"));
    std::shared_ptr<const PskcSeedSource> pskc = LoadPskcSource(s);
    if (!pskc)
        return false;
    state.Bind(SEED_SOURCE_FILE, std::move(pskc));
    return true;
}

// The settings the line gives each profile before its seed from a seed file or a provider (which do not
// carry any), so that --verify checks what the token holds.
std::optional<SeedSettings> ProfileSettings(Session& s) {
    ProfileConfigRequest request;
    if (!BuildConfigRequest(s, nullptr, request))
        return std::nullopt;
    if (request.algorithm.isEmpty() || request.otpLength < 0 || request.timeStep < 0) {
        s.Fail(
            kExitUsage, STATUS_OK,
            QStringLiteral("the line sets the profile's algorithm, digits and step: give values, not keep"));
        return std::nullopt;
    }
    return SeedSettings{request.algorithm, request.otpLength, request.timeStep};
}

// Until Ctrl+C, or until the line cannot go on.
void WaitForInterrupt(const LineHost& host) {
    pollfd fd{InterruptFd(), POLLIN, 0};
    while (!Interrupted() && !host.LogFailed()) {
        if (fd.fd < 0) {
            poll(nullptr, 0, 100);
            continue;
        }
        if (poll(&fd, 1, -1) < 0 && errno != EINTR)
            break;
    }
}

} // namespace

void AddLineOptions(QCommandLineParser& parser) {
    AddProfileOption(parser);
    parser.addOption(
        {QStringLiteral("seed-file"),
         QStringLiteral("Seeds by serial number: a seed file of \"<serial> <base32 seed>\" lines."),
         QStringLiteral("file")});
    parser.addOption({QStringLiteral("provider"),
                      QStringLiteral("Seeds by serial number from a seed-provider library (GetSeed)."),
                      QStringLiteral("library")});
    AddPskcOptions(parser);
    AddGenerateOptions(parser);
    parser.addOption({QStringLiteral("log"),
                      QStringLiteral("The burn log; a line it cannot take ends the run before the next "
                                     "token (exit status 5). Default: Tarvik-Log.txt in the working "
                                     "folder."),
                      QStringLiteral("path"), QStringLiteral("Tarvik-Log.txt")});
    parser.addOption(
        {QStringLiteral("verify"),
         QStringLiteral("After each seed is written, read the token's code and compare it with the "
                        "seed's, and the token's clock with this computer's (at most one time step "
                        "apart); a token that fails counts as failed.")});
    parser.addOption(
        {QStringLiteral("algorithm"),
         QStringLiteral("The profile's hash, SHA1 or SHA256. With --seed-file or --provider, when --verify "
                        "or any of --algorithm, --digits and --step is given, the line sets all three "
                        "in the profile before each seed is written (the ones not given take their "
                        "defaults); otherwise it writes the seed alone and the profile keeps its "
                        "settings. A delivery brings its own. Default: SHA1."),
         QStringLiteral("name"), QStringLiteral("SHA1")});
    parser.addOption({QStringLiteral("digits"),
                      QStringLiteral("The profile's code length, 4 to 10 (see --algorithm). Default: 6."),
                      QStringLiteral("n"), QStringLiteral("6")});
    parser.addOption({QStringLiteral("step"),
                      QStringLiteral("The profile's time step, 30 or 60 (see --algorithm). Default: 30."),
                      QStringLiteral("seconds"), QStringLiteral("30")});
    // BuildConfigRequest reads these too; the line never sends them.
    for (const char* name : {"enter", "clear-seed", "time"}) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("x"),
                                  QStringLiteral("keep"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    AddYesOption(parser);
}

int RunLine(Session& s) {
    SeedSourceState state;
    QString shown;
    QCommandLineParser& p = s.Options();
    const bool generate = p.isSet(QStringLiteral("generate"));
    // A generated seed lives only in the journal and the token: it is always proven.
    const bool verify = p.isSet(QStringLiteral("verify")) || generate;
    const bool setSettings = !p.isSet(QStringLiteral("pskc")) && !p.isSet(QStringLiteral("oath-csv")) &&
                             (verify || p.isSet(QStringLiteral("algorithm")) ||
                              p.isSet(QStringLiteral("digits")) || p.isSet(QStringLiteral("step")));
    std::optional<SeedSettings> settings;
    std::shared_ptr<JournalSeedSource> journal;
    if (!s.ReadProfile() || (setSettings && !(settings = ProfileSettings(s))) ||
        !BindSource(s, state, shown, settings, journal) || !s.LoadKey() || !s.LoadLibrary() ||
        !s.SelectReader())
        return s.FinishFailure();
    LogFile log;
    const QString logPath = s.Options().value(QStringLiteral("log"));
    if (!log.Open(logPath)) {
        s.Prompts().ShowMessage(QStringLiteral("Hints"), QStringLiteral("Can't open log file!"),
                                MsgIcon::Error);
        s.Fail(kExitInput, STATUS_LOG_NOT_WRITTEN, QStringLiteral("Can't open log file! (%1)").arg(logPath));
        return s.FinishFailure();
    }

    SeedInput input = state.Snapshot(shown);
    // Generated seeds bring their own settings (a pending record's may differ from this run's).
    auto seeds = std::make_shared<LineSeedSource>(input.bySerial, journal ? std::nullopt : settings);
    input.bySerial = seeds;
    LineHost host(s, std::move(input), std::move(seeds), journal, verify, log);
    host.profile = s.Profile();
    ReaderSession session;
    session.SetReaderName(s.Reader());
    const SystemClock clock;
    PollerContext ctx;
    ctx.host = &host;
    ctx.api = &s.Api();
    ctx.clock = &clock;
    ctx.session = &session;
    ctx.serialNumber = &host.serial;
    ctx.deviceTime = &host.clockText;
    ctx.profile = &host.profile;
    ctx.autoTime = &host.autoTime;

    InstallInterruptHandler();
    // The watcher's thread must not take the signal: it would cut a device call short.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    CardPoller poller(ctx);
    poller.Start();
    pthread_sigmask(SIG_UNBLOCK, &stopSignals, nullptr);
    // For the operator at the terminal; a script reads the results.
    if (!s.Json())
        s.Prompts().Note(
            MsgIcon::Information,
            QStringLiteral("Burning profile %1 of every token plugged into \"%2\"; Ctrl+C stops.")
                .arg(s.Profile())
                .arg(s.Reader()));

    WaitForInterrupt(host);
    // The token under way is finished, its line written whole, before the watcher ends.
    poller.RequestStop();
    poller.Join();
    log.Close();

    const LineTotals totals = host.Totals();
    CommandResult summary = s.Result(STATUS_OK);
    summary.fields.insert("summary", true);
    summary.fields.insert("total", totals.total);
    summary.fields.insert("success", totals.success);
    summary.fields.insert("fail", totals.fail);
    summary.lines.append(QStringLiteral("Stopped: %1 tokens, %2 Success, %3 fail")
                             .arg(totals.total)
                             .arg(totals.success)
                             .arg(totals.fail));
    if (host.LogFailed()) {
        summary.status = STATUS_LOG_NOT_WRITTEN;
        summary.exitCode = kExitInput;
        summary.error = QStringLiteral("stopped before the next token: %1").arg(LogWriteFailedMessage(log));
    } else if (totals.mismatch > 0) {
        summary.exitCode = kExitVerify;
        summary.error = QStringLiteral("%1 tokens did not verify").arg(totals.mismatch);
    } else if (totals.fail > 0) {
        summary.exitCode = kExitFailed;
        summary.error = QStringLiteral("%1 of %2 tokens failed").arg(totals.fail).arg(totals.total);
    }
    return s.Emit(summary);
}

} // namespace tarvik::cli
