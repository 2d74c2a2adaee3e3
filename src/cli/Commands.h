#pragma once

#include "cli/Session.h"
#include "config/ProfileConfig.h"

#include <QCommandLineParser>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace tarvik::cli {

struct OtpAuthSettings;
}
namespace tarvik {
class PskcSeedSource;
}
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

} // namespace tarvik::cli
