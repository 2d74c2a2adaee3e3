// Generated seeds and their journal (--generate, --journal...), and OATH CSV files as a seed source, for
// provision and the production line.
#include "cli/Commands.h"
#include "device/DeviceStatus.h"
#include "journal/JournalKey.h"
#include "journal/JournalSeedSource.h"
#include "production/JournalBinding.h"
#include "seed/GeneratedSeed.h"
#include "seed/oathcsv/OathCsv.h"

namespace tarvik::cli {

// The journal is named by one option, either a file path or a PostgreSQL URI. Without it,
// Tarvik-Journal.sqlite in the working folder is used.
void AddJournalOptions(QCommandLineParser& parser) {
    parser.addOption(
        {QStringLiteral("journal"),
         QStringLiteral(
             "The journal of generated seeds (with line, also of a seed file's, a provider's or a "
             "delivery's seeds, each recorded before it is written): an SQLite file (mode 0600), or a "
             "PostgreSQL database "
             "that several stations share, as a connection URI (postgresql://[user@]host[:port]/db, "
             "or postgresql:///db?host=/run/postgresql over a Unix socket). The password comes from "
             "~/.pgpass or PGPASSFILE, never from the URI. Default: Tarvik-Journal.sqlite in the "
             "working folder."),
         QStringLiteral("path|uri"), QStringLiteral("Tarvik-Journal.sqlite")});
    // No default is given, so an absent key file reaches ReadChoiceKey as an empty path.
    parser.addOption({QStringLiteral("journal-key-file"),
                      QStringLiteral("The journal's key: a file holding 32 bytes as 64 hex digits. The "
                                     "secrets in the journal are sealed under it (AES-256-GCM)."),
                      QStringLiteral("path")});
}

void AddGenerateOptions(QCommandLineParser& parser) {
    parser.addOption(
        {QStringLiteral("generate"),
         QStringLiteral("Give each token a fresh secret from this computer's random source, recorded in the "
                        "journal before it is written and always verified. A token the journal has burned "
                        "before is refused unless --force; a record left pending is finished with its own "
                        "secret.")});
    parser.addOption({QStringLiteral("secret-bytes"),
                      QStringLiteral("The generated secret's length, 16 to 64 bytes. Default: 20 for SHA1, "
                                     "32 for SHA256."),
                      QStringLiteral("n")});
    // The generating commands take the same journal options as export.
    AddJournalOptions(parser);
    parser.addOption({QStringLiteral("station"),
                      QStringLiteral("This station's name, recorded with each token it claims and named when "
                                     "another station finds the token taken. Default: the host name."),
                      QStringLiteral("name")});
    // This --oath-csv names an input file of seeds, unlike export's option of the same name, which
    // names an output file.
    parser.addOption({QStringLiteral("oath-csv"),
                      QStringLiteral("Take each token's secret, digits and step from this OATH CSV file "
                                     "(serial, hex secret, TOTP, digits, step[, hash]), by serial number; "
                                     "--algorithm, --digits and --step cannot be given with it."),
                      QStringLiteral("file")});
}

// When --secret-bytes is not set, the length follows from the algorithm via DefaultSecretBytes.
// When it is set, it must parse as an integer within kMinGeneratedSecretBytes to
// kMaxGeneratedSecretBytes. A value below the minimum or "20x" is a usage failure, and nullopt is
// returned after preparing it.
std::optional<std::size_t> SecretBytesOption(Session& s, const QByteArray& algorithm) {
    QCommandLineParser& p = s.Options();
    if (!p.isSet(QStringLiteral("secret-bytes")))
        return DefaultSecretBytes(algorithm);
    bool ok = false;
    const int n = p.value(QStringLiteral("secret-bytes")).toInt(&ok);
    if (!ok || n < static_cast<int>(kMinGeneratedSecretBytes) ||
        n > static_cast<int>(kMaxGeneratedSecretBytes)) {
        s.Fail(kExitUsage, STATUS_OK,
               QStringLiteral("--secret-bytes takes a number from %1 to %2, not \"%3\"")
                   .arg(kMinGeneratedSecretBytes)
                   .arg(kMaxGeneratedSecretBytes)
                   .arg(p.value(QStringLiteral("secret-bytes"))));
        return std::nullopt;
    }
    // The cast is sound because n has been checked against the minimum, which is never negative.
    return static_cast<std::size_t>(n);
}

namespace {

// A binding that failed, in the command line's words (the key's option named), after the warning about a
// key file other users can read. False when it failed.
bool ReportBinding(Session& s, const QString& keyFile, const JournalBinding& binding) {
    // Taken all the same, as an access-key file is, but the operator hears of it.
    if (binding.keyReadableByOthers)
        s.Prompts().Note(MsgIcon::Warning,
                         QStringLiteral("the journal key file %1 can be read by other users").arg(keyFile));
    // None passes and a missing key file is a usage error. KeyUnreadable and JournalRefused break
    // out to the input failure below, which carries the binding's own detail.
    switch (binding.failure) {
    case JournalBindFailure::None:
        return true;
    case JournalBindFailure::NoKeyFile:
        return s.Fail(kExitUsage, STATUS_OK,
                      QStringLiteral("give the journal's key with --journal-key-file"));
    case JournalBindFailure::KeyUnreadable:
    case JournalBindFailure::JournalRefused:
        break;
    }
    return s.Fail(kExitInput, STATUS_OK, binding.detail);
}

} // namespace

// The key is returned only when ReportBinding accepts the binding. Otherwise the failure is
// already prepared and nullopt is returned.
std::optional<SecretBytes> ReadJournalKey(Session& s) {
    const QString keyFile = s.Options().value(QStringLiteral("journal-key-file"));
    SecretBytes key;
    JournalBinding binding;
    ReadChoiceKey(keyFile, key, binding);
    if (!ReportBinding(s, keyFile, binding))
        return std::nullopt;
    return key;
}

// The key is moved into Journal::Open. A null journal means the location could not be opened, and
// the error from Open becomes an input failure.
std::unique_ptr<Journal> OpenJournal(Session& s) {
    std::optional<SecretBytes> key = ReadJournalKey(s);
    if (!key)
        return nullptr;
    QString error;
    std::unique_ptr<Journal> journal =
        Journal::Open(s.Options().value(QStringLiteral("journal")), std::move(*key), error);
    if (!journal)
        s.Fail(kExitInput, STATUS_OK, error);
    return journal;
}

QString StationName(Session& s) {
    return StationNameOrHost(s.Options().value(QStringLiteral("station")));
}

namespace {

// A refused claim, with what the command line offers about it.
QString ClaimRefusalText(const ClaimResult& claim) {
    // Each refusal kind gets a hint naming the command-line remedy appended to the journal's own
    // text. Refusal::None returns that text unchanged.
    switch (claim.refusedAs) {
    case ClaimResult::Refusal::BeingBurnedElsewhere:
        return claim.refusal + QStringLiteral("; --force finishes that station's record here");
    case ClaimResult::Refusal::AlreadyBurned:
        return claim.refusal + QStringLiteral("; --force burns a new one and keeps both records");
    case ClaimResult::Refusal::PoolEmpty:
        return claim.refusal + QStringLiteral("; fill it with \"tarvik-config pool import\"");
    case ClaimResult::Refusal::None:
        break;
    }
    return claim.refusal;
}

// The journal --journal names under the key --journal-key-file names, as the options choose it.
JournalChoice ChosenJournal(Session& s, std::shared_ptr<JournalOutage> outage) {
    // This collects every journal-related option into one choice. wordRefusal carries
    // ClaimRefusalText, so refusals met during claims come back in the command line's words. The
    // outage pointer is shared with the caller.
    JournalChoice choice;
    choice.location = s.Options().value(QStringLiteral("journal"));
    choice.keyFile = s.Options().value(QStringLiteral("journal-key-file"));
    choice.station = s.Options().value(QStringLiteral("station"));
    choice.profile = s.Profile();
    choice.force = s.ForceGiven();
    choice.outage = std::move(outage);
    choice.wordRefusal = ClaimRefusalText;
    return choice;
}

// Null after preparing the failure: a wrong key, a file that is not a journal or a damaged one is refused
// before any token is touched.
std::shared_ptr<JournalSeedSource> Bound(Session& s, const JournalChoice& choice, JournalBinding binding) {
    // The binding's warning and failure are reported first. The source is moved out only when the
    // binding succeeded.
    if (!ReportBinding(s, choice.keyFile, binding))
        return nullptr;
    return std::move(binding.source);
}

} // namespace

std::shared_ptr<JournalSeedSource> LoadGeneratingSource(Session& s, const SeedSettings& settings,
                                                        bool fromPool,
                                                        std::shared_ptr<JournalOutage> outage) {
    // --secret-bytes is checked before the journal is bound, so a bad length fails without opening
    // the journal.
    const std::optional<std::size_t> bytes = SecretBytesOption(s, settings.algorithm);
    if (!bytes)
        return nullptr;
    const JournalChoice choice = ChosenJournal(s, std::move(outage));
    return Bound(s, choice, BindGeneratingJournal(choice, settings, *bytes, fromPool));
}

std::shared_ptr<JournalSeedSource>
LoadJournaledSource(Session& s, std::shared_ptr<const ISerialSeedSource> source, const QString& sourceName,
                    const SeedSettings& settings, std::shared_ptr<JournalOutage> outage) {
    // No secret length is needed here: the seeds come from the wrapped source, and the journal
    // records each one before it is written.
    const JournalChoice choice = ChosenJournal(s, std::move(outage));
    return Bound(s, choice, BindJournaledSource(choice, std::move(source), sourceName, settings));
}

bool FinishJournalRecord(Session& s, JournalSeedSource& journal, JournalOutcome verdict, CommandResult& r) {
    // The record's outcome is finished in the journal first, and the result is then worded into r.
    return WordJournalRecord(s.Log(), FinishTokenRecord(journal, verdict), r);
}

bool WordJournalRecord(CliLog& log, const std::optional<TokenRecord>& record, CommandResult& r) {
    // Without a record there is nothing to report and the token's result stands.
    if (!record)
        return true;
    r.fields.insert("journalRecord", record->id);
    r.fields.insert("resumed", record->resumed);
    if (record->resumed)
        r.lines.append(QStringLiteral("%1: finished the journal's pending record of %2 with its own secret")
                           .arg(QString::fromUtf8(record->serial), record->recordTime.toString(Qt::ISODate)));
    // An unfinished record turns the result into an input failure and marks the log failed, even
    // if the token itself succeeded.
    if (!record->finished) {
        r.status = StatusForExit(kExitInput);
        r.exitCode = kExitInput;
        r.error = record->error;
        log.MarkFailed();
        return false;
    }
    // A pending verdict still counts as finished: true is returned, with a line saying the next
    // burn of that token completes it.
    if (record->verdict == JournalOutcome::Pending)
        r.lines.append(
            QStringLiteral("%1: the journal's record %2 stays pending: the token may hold its seed, "
                           "and its next burn finishes it")
                .arg(QString::fromUtf8(record->serial))
                .arg(record->id));
    // journalOutcome is added only for finished records.
    r.fields.insert("journalOutcome", JournalOutcomeText(record->verdict));
    return true;
}

std::shared_ptr<const OathCsvSeedSource> LoadOathCsvSource(Session& s) {
    QCommandLineParser& p = s.Options();
    // The file says which settings each secret was issued for, as a delivery does.
    for (const char* name : {"algorithm", "digits", "step"}) {
        if (p.isSet(QString::fromLatin1(name))) {
            s.Fail(kExitUsage, STATUS_OK,
                   QStringLiteral("--%1 cannot be given with --oath-csv: the file gives each token's "
                                  "digits and step, and its hash")
                       .arg(QLatin1String(name)));
            return nullptr;
        }
    }
    QString error;
    // A load failure leaves its reason in error, which becomes an input failure. The null source
    // is returned for the caller to stop on.
    std::shared_ptr<const OathCsvSeedSource> source =
        OathCsvSeedSource::Load(p.value(QStringLiteral("oath-csv")), error);
    if (!source)
        s.Fail(kExitInput, STATUS_OK, error);
    return source;
}

} // namespace tarvik::cli
