// line: the production line. Every token plugged into the reader gets one burn of the armed "write seed"
// (the same burn, on the same event-driven token watcher the window uses), until Ctrl+C.
#include "cli/Commands.h"
#include "cli/Interrupt.h"
#include "cli/LineSink.h"
#include "cli/SeedFileProblem.h"
#include "device/DeviceStatus.h"
#include "journal/JournalOutage.h"
#include "journal/JournalSeedSource.h"
#include "log/LogFile.h"
#include "production/JournalBinding.h"
#include "production/ProductionLine.h"
#include "seed/SeedFile.h"
#include "seed/SeedProvider.h"
#include "seed/SeedSourceState.h"
#include "seed/WriteSeed.h"
#include "seed/oathcsv/OathCsv.h"
#include "seed/pskc/PskcSeedSource.h"

#include <QJsonArray>
#include <QJsonObject>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <optional>
#include <poll.h>
#include <pthread.h>

namespace tarvik::cli {

namespace {

// The serial-to-seed source the options name, bound as "Load from file" binds it. False after preparing
// the failure; nothing is burned from a file that did not load whole.
bool BindSource(Session& s, SeedSourceState& state, QString& shown,
                const std::optional<SeedSettings>& settings, std::shared_ptr<JournalSeedSource>& journal,
                std::shared_ptr<JournalOutage> outage) {
    QCommandLineParser& p = s.Options();
    const int given =
        (p.isSet(QStringLiteral("seed-file")) ? 1 : 0) + (p.isSet(QStringLiteral("provider")) ? 1 : 0) +
        (p.isSet(QStringLiteral("pskc")) ? 1 : 0) + (p.isSet(QStringLiteral("oath-csv")) ? 1 : 0) +
        (p.isSet(QStringLiteral("generate")) ? 1 : 0) + (p.isSet(QStringLiteral("pool")) ? 1 : 0);
    if (given == 0)
        return s.Fail(
            kExitUsage, STATUS_OK,
            QStringLiteral("give the seeds with one of --seed-file, --provider, --pskc, --oath-csv, "
                           "--generate or --pool"));
    if (given > 1)
        return s.Fail(kExitUsage, STATUS_OK,
                      QStringLiteral("%1 seed sources given: only one of --seed-file, --provider, --pskc, "
                                     "--oath-csv, --generate and --pool may be given")
                          .arg(given));
    const bool pool = p.isSet(QStringLiteral("pool"));
    if (pool) {
        // Each pool seed was issued with its settings, as a delivery's.
        for (const char* name : {"algorithm", "digits", "step", "secret-bytes"}) {
            if (p.isSet(QString::fromLatin1(name)))
                return s.Fail(kExitUsage, STATUS_OK,
                              QStringLiteral("--%1 cannot be given with --pool: each pool seed brings its "
                                             "own settings")
                                  .arg(QLatin1String(name)));
        }
    }
    if (p.isSet(QStringLiteral("generate")) || pool) {
        // --generate implies --verify, so the settings are there.
        journal =
            LoadGeneratingSource(s, settings.value_or(SeedSettings{"SHA1", 6, 30}), pool, std::move(outage));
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
            return s.Fail(kExitInput, STATUS_OK,
                          QStringLiteral("Failed to load seed file! (%1)").arg(SeedFileProblem(shown)));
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

// The bound source's name as its records carry it.
QString SourceName(const QCommandLineParser& p, const QString& shown) {
    for (const auto& [option, kind] :
         {std::pair{"seed-file", LineSourceKind::SeedFile}, std::pair{"provider", LineSourceKind::Provider},
          std::pair{"pskc", LineSourceKind::Pskc}, std::pair{"oath-csv", LineSourceKind::OathCsv}}) {
        if (p.isSet(QString::fromLatin1(option)))
            return JournalSourceName(kind, shown);
    }
    return shown;
}

// With --journal, a seed file's, a provider's or a delivery's seeds are recorded ahead of each write as
// generated ones are: the bound source is read through the journal. False after preparing the failure.
bool JournalTheSource(Session& s, SeedSourceState& state, const QString& shown,
                      const std::optional<SeedSettings>& settings,
                      std::shared_ptr<JournalSeedSource>& journal, std::shared_ptr<JournalOutage> outage) {
    if (journal || !s.Options().isSet(QStringLiteral("journal")))
        return true;
    const SeedInput bound = state.Snapshot(shown);
    journal = LoadJournaledSource(s, bound.bySerial, SourceName(s.Options(), shown),
                                  settings.value_or(SeedSettings{"SHA1", 6, 30}), std::move(outage));
    if (!journal)
        return false;
    state.Bind(SEED_SOURCE_FILE, journal);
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
void WaitForInterrupt(const ProductionLine& line) {
    pollfd fd{InterruptFd(), POLLIN, 0};
    while (!Interrupted() && !line.Stopped()) {
        if (fd.fd < 0) {
            poll(nullptr, 0, 100);
            continue;
        }
        if (poll(&fd, 1, -1) < 0 && errno != EINTR)
            break;
    }
}

// The readers of a line on several: every reader ("--reader all", an empty list), or each one --reader
// names. False after preparing the failure.
bool SelectLineReaders(Session& s, QStringList& wanted) {
    const QStringList given = s.Options().values(QStringLiteral("reader"));
    wanted.clear();
    if (given.contains(QStringLiteral("all")))
        return true;
    QStringList distinct = given;
    distinct.removeDuplicates();
    if (distinct.size() > kMaxLineReaders)
        return s.Fail(kExitUsage, STATUS_OK,
                      QStringLiteral("%1 readers chosen: pcsc-lite serves at most %2 readers at once")
                          .arg(distinct.size())
                          .arg(kMaxLineReaders));
    QStringList readers;
    if (!s.ListReaders(readers))
        return false;
    for (const QString& one : given) {
        QString named;
        if (!s.ResolveReader(readers, one, named))
            return false;
        if (!wanted.contains(named))
            wanted.append(named);
    }
    return true;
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
    parser.addOption(
        {QStringLiteral("pool"),
         QStringLiteral("Draw each token's seed from the journal's seed pool (see \"pool import\"), "
                        "with the settings it was imported with; no two stations draw the same "
                        "seed, and the draw is recorded with the token's serial number. An "
                        "empty pool stops the line. Always verified.")});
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
         QStringLiteral("SHA1|SHA256"), QStringLiteral("SHA1")});
    parser.addOption({QStringLiteral("digits"),
                      QStringLiteral("The profile's code length, 4 to 10 (see --algorithm). Default: 6."),
                      QStringLiteral("4-10"), QStringLiteral("6")});
    parser.addOption({QStringLiteral("step"),
                      QStringLiteral("The profile's time step, 30 or 60 (see --algorithm). Default: 30."),
                      QStringLiteral("30|60"), QStringLiteral("30")});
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
    const bool generate = p.isSet(QStringLiteral("generate")) || p.isSet(QStringLiteral("pool"));
    // A generated or pooled seed lives only in the journal and the token: it is always proven.
    const bool verify = p.isSet(QStringLiteral("verify")) || generate;
    // A journaled seed is recorded with the settings it is written with, so they are set too.
    const bool setSettings =
        !p.isSet(QStringLiteral("pskc")) && !p.isSet(QStringLiteral("oath-csv")) &&
        !p.isSet(QStringLiteral("pool")) &&
        (verify || p.isSet(QStringLiteral("journal")) || p.isSet(QStringLiteral("algorithm")) ||
         p.isSet(QStringLiteral("digits")) || p.isSet(QStringLiteral("step")));
    std::optional<SeedSettings> settings;
    std::shared_ptr<JournalSeedSource> journal;
    // Several readers at once with --reader all or --reader given more than once; otherwise the one reader.
    const QStringList readerOptions = p.values(QStringLiteral("reader"));
    const bool manyReaders = readerOptions.size() > 1 || readerOptions.contains(QStringLiteral("all"));
    QStringList wanted;
    // A shared journal that stops answering holds the line, said once, until it answers or the line ends.
    auto lineEnding = std::make_shared<std::atomic<bool>>(false);
    LineSink sink(s, manyReaders);
    std::shared_ptr<JournalOutage> outage =
        ProductionLine::OutageFor(sink, [lineEnding] { return Interrupted() || lineEnding->load(); });
    if (!s.ReadProfile() || (setSettings && !(settings = ProfileSettings(s))) ||
        !BindSource(s, state, shown, settings, journal, outage) ||
        !JournalTheSource(s, state, shown, settings, journal, outage) || !s.LoadKey() || !s.LoadLibrary() ||
        !(manyReaders ? SelectLineReaders(s, wanted) : s.SelectReader()))
        return s.FinishFailure();
    LogFile log;
    const QString logPath = s.Options().value(QStringLiteral("log"));
    if (!log.Open(logPath)) {
        s.Prompts().ShowMessage(QStringLiteral("Hints"), QStringLiteral("Can't open log file!"),
                                MsgIcon::Error);
        s.Fail(kExitInput, STATUS_LOG_NOT_WRITTEN, QStringLiteral("Can't open log file! (%1)").arg(logPath));
        return s.FinishFailure();
    }

    ProductionLineConfig config;
    config.api = &s.Api();
    config.key = s.Key();
    config.profile = s.Profile();
    config.readers = manyReaders ? wanted : QStringList{s.Reader()};
    config.followReaders = manyReaders;
    config.seeds = state.Snapshot(shown);
    config.settings = settings;
    config.journal = journal;
    config.verify = verify;
    config.log = &log;
    ProductionLine line(std::move(config), sink);
    InstallInterruptHandler();
    // The watchers' threads must not take the signal: it would cut a device call short.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    line.Start();
    pthread_sigmask(SIG_UNBLOCK, &stopSignals, nullptr);
    // For the operator at the terminal; a script reads the results.
    if (!s.Json()) {
        QString where = QStringLiteral("\"%1\"").arg(s.Reader());
        if (manyReaders && wanted.isEmpty())
            where = QStringLiteral("any reader");
        else if (manyReaders)
            where = QStringLiteral("\"%1\"").arg(wanted.join(QStringLiteral("\", \"")));
        s.Prompts().Note(MsgIcon::Information,
                         QStringLiteral("Burning profile %1 of every token plugged into %2; Ctrl+C stops.")
                             .arg(s.Profile())
                             .arg(where));
    }

    WaitForInterrupt(line);
    *lineEnding = true;
    // The tokens under way are finished, their lines written whole, before the watchers end.
    line.Stop();
    log.Close();

    const LineCounts totals = line.Totals();
    CommandResult summary = s.Result(STATUS_OK);
    summary.fields.insert("summary", true);
    summary.fields.insert("total", totals.total);
    summary.fields.insert("success", totals.success);
    summary.fields.insert("fail", totals.fail);
    summary.lines.append(QStringLiteral("Stopped: %1 tokens, %2 Success, %3 fail")
                             .arg(totals.total)
                             .arg(totals.success)
                             .arg(totals.fail));
    if (manyReaders) {
        QJsonArray perReader;
        for (const auto& [reader, counts] : line.PerReader()) {
            perReader.append(QJsonObject{{"reader", reader},
                                         {"total", counts.total},
                                         {"success", counts.success},
                                         {"fail", counts.fail}});
            summary.lines.append(QStringLiteral("  %1: %2 tokens, %3 Success, %4 fail")
                                     .arg(reader)
                                     .arg(counts.total)
                                     .arg(counts.success)
                                     .arg(counts.fail));
        }
        summary.fields.insert("readers", perReader);
    }
    if (line.JournalStopped()) {
        summary.status = StatusForExit(kExitInput);
        summary.exitCode = kExitInput;
        summary.error = QStringLiteral("stopped: %1").arg(line.JournalStopReason());
    } else if (line.LogFailed()) {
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
