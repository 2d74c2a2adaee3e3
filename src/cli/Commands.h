#pragma once

#include "cli/Session.h"
#include "config/ProfileConfig.h"
#include "production/JournalStep.h"
#include "seed/SeedSource.h"
#include "seed/pskc/PskcReader.h"
#include "seed/pskc/SecretBytes.h"

#include <QCommandLineParser>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace tarvik::cli {

struct OtpAuthSettings;
}
namespace tarvik {
class Journal;
class JournalOutage;
class JournalSeedSource;
enum class JournalOutcome;
class OathCsvSeedSource;
class PskcSeedSource;
} // namespace tarvik
namespace tarvik::cli {

// One command of tarvik-config: its name ("provision", "key change"), what it does, its positional
// arguments for the usage line, its options, and the run.
struct CommandSpec {
    QString name;
    QString summary;
    QString arguments;
    void (*addOptions)(QCommandLineParser&);
    int (*run)(Session&);
};

// Every command, in the order the help lists them.
const std::vector<CommandSpec>& AllCommands();

// Runs tarvik-config with its arguments (the program's name first); returns the exit status.
int RunCommandLine(const QStringList& arguments);

// The profile settings options shared by provision, config and the production line, with their defaults
// (a "keep" default leaves the token's value).
struct ConfigDefaults {
    const char* algorithm;
    const char* digits;
    const char* step;
    const char* enter;
    const char* clearSeed;
    const char* time;
};
inline constexpr ConfigDefaults kProvisionDefaults{"SHA1", "6", "30", "yes", "no", "now"};
inline constexpr ConfigDefaults kConfigDefaults{"keep", "keep", "keep", "keep", "keep", "keep"};

void AddConfigOptions(QCommandLineParser& parser, const ConfigDefaults& defaults);
// The request the options ask for. An otpauth URI's algorithm, digits and period count where the option
// was not given. False after preparing the usage failure.
bool BuildConfigRequest(Session& s, const OtpAuthSettings* fromUri, ProfileConfigRequest& request);

// A secret given as an option value: the value itself, "-" for standard input, "@path" for a file's
// content; trimmed. nullopt and a reason when it cannot be read.
std::optional<QString> ReadSecretArgument(const QString& value, QString& error);

// --pskc, --pskc-key-file, --pskc-password-file.
void AddPskcOptions(QCommandLineParser& parser);
// The delivery named by --pskc, unlocked with the key or password file given. Null after preparing the
// failure (a file that cannot be read, a wrong key or password, a refused key package).
std::shared_ptr<const PskcSeedSource> LoadPskcSource(Session& s);
// What unlocks a PSKC file: --pskc-key-file, --pskc-password-file, or neither (its secrets in the clear).
// nullopt after preparing the failure (both given, a file that cannot be read).
std::optional<PskcUnlock> ReadPskcUnlock(Session& s);

// --journal, --journal-key-file.
void AddJournalOptions(QCommandLineParser& parser);
// --generate, --secret-bytes, the journal's options, and --oath-csv.
void AddGenerateOptions(QCommandLineParser& parser);
// The generated secrets' length: --secret-bytes, or the algorithm's default. nullopt after preparing the
// failure.
std::optional<std::size_t> SecretBytesOption(Session& s, const QByteArray& algorithm);
// The key named by --journal-key-file; nullopt after preparing the failure.
std::optional<SecretBytes> ReadJournalKey(Session& s);
// The journal --journal names, opened under its key. Null after preparing the failure (no key, a wrong key,
// a file that is not a journal or is damaged).
std::unique_ptr<Journal> OpenJournal(Session& s);
// --station, or the host name.
QString StationName(Session& s);
// Generated seeds for the profile, fresh ones with these settings (or the pool's, fromPool), recorded in the
// journal. The journal is opened once here so that a wrong key or a bad file is refused before any token is
// touched. With an outage, a journal that stops answering is waited for. Null after preparing the failure.
std::shared_ptr<JournalSeedSource> LoadGeneratingSource(Session& s, const SeedSettings& settings,
                                                        bool fromPool = false,
                                                        std::shared_ptr<JournalOutage> outage = nullptr);
// Seeds from a bound source (a seed file, a provider, a delivery) recorded in the journal ahead of each
// write, as generated ones are, with the source's name and its settings (a delivery's own, else these).
// Null after preparing the failure.
std::shared_ptr<JournalSeedSource>
LoadJournaledSource(Session& s, std::shared_ptr<const ISerialSeedSource> source, const QString& sourceName,
                    const SeedSettings& settings, std::shared_ptr<JournalOutage> outage);
// The verdict on the token's journaled seed: its record becomes burned or failed, or stays pending, and the
// result says which record it was; a pending record finished with its own secret is said to be. False,
// with the failure on the result, when the journal refuses the outcome.
bool FinishJournalRecord(Session& s, JournalSeedSource& journal, JournalOutcome verdict, CommandResult& r);
// Puts the journal's verdict on a token's record on the result as FinishJournalRecord does, with the outcome
// rows kept in log (a production-line reader's own); nothing when no record was handed out.
bool WordJournalRecord(CliLog& log, const std::optional<TokenRecord>& record, CommandResult& r);
// The OATH CSV file --oath-csv names. Null after preparing the failure (naming a refused line).
std::shared_ptr<const OathCsvSeedSource> LoadOathCsvSource(Session& s);

// The commands.
void AddReadersOptions(QCommandLineParser& parser);
int RunReaders(Session& s);
void AddInfoOptions(QCommandLineParser& parser);
int RunInfo(Session& s);
void AddProvisionOptions(QCommandLineParser& parser);
int RunProvision(Session& s);
void AddOtpOptions(QCommandLineParser& parser);
int RunOtp(Session& s);
void AddRemoveOptions(QCommandLineParser& parser);
int RunRemove(Session& s);
void AddTitleOptions(QCommandLineParser& parser);
int RunTitle(Session& s);
void AddConfigCommandOptions(QCommandLineParser& parser);
int RunConfig(Session& s);
void AddKeyChangeOptions(QCommandLineParser& parser);
int RunKeyChange(Session& s);
void AddKeyResetOptions(QCommandLineParser& parser);
int RunKeyReset(Session& s);
void AddDisplayOffOptions(QCommandLineParser& parser);
int RunDisplayOff(Session& s);
void AddKeypadOptions(QCommandLineParser& parser);
int RunKeypad(Session& s);
void AddBulkOptions(QCommandLineParser& parser);
int RunBulk(Session& s);
void AddLineOptions(QCommandLineParser& parser);
int RunLine(Session& s);
void AddExportOptions(QCommandLineParser& parser);
int RunExport(Session& s);
void AddPoolImportOptions(QCommandLineParser& parser);
int RunPoolImport(Session& s);

} // namespace tarvik::cli
