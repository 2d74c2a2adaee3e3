#pragma once

#include "cli/CliPrompts.h"
#include "device/DeviceApi.h"
#include "device/DeviceStatus.h"
#include "device/OperationContext.h"

#include <QCommandLineParser>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace tarvik::cli {

// Exit statuses of tarvik-config.
enum ExitCode : int {
    kExitOk = 0,
    kExitFailed = 1,       // the operation failed; the message ends with the status in hex
    kExitUsage = 2,        // unknown command, bad or missing option
    kExitVerify = 3,       // the written seed does not give the token's code
    kExitNoToken = 4,      // no reader, no such reader, or no token answering in it
    kExitInput = 5,        // a file, seed or key that cannot be used
    kExitLibrary = 6,      // the device library could not be loaded
    kExitNotConfirmed = 7, // a question (overwrite, remove) that needs --yes
};

// The outcome of one command (or of one token on the production line), printed for people or as one JSON
// object.
struct CommandResult {
    QString command;
    int32_t status = 0; // 0: success; else the device's or the tool's status
    int exitCode = kExitOk;
    QString error;      // why it failed; carries the status in hex where there is one
    QJsonObject fields; // the command's own values (serial number, code, ...)
    QStringList lines;  // what people see on stdout
};

// The exit status for a status: success, no token, a failed verification, or a failed operation.
int ExitCodeFor(int32_t status);

// The status of a failure that has none of the device's: found before any device call (a bad option, a
// file that cannot be used) or a run's summary. STATUS_EXIT_BASE plus the exit status, so that ok, status
// and statusHex always agree; a summary of codes that did not verify carries STATUS_VERIFY_MISMATCH.
int32_t StatusForExit(int exitCode);

// One run of a command: its options, the prompts and log the operations report to, the device library, and
// the reader, key, serial number and profile it works on. The steps below return false after preparing the
// failure result, which the command then hands to Finish.
class Session {
public:
    Session(QCommandLineParser& parser, QString command);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    QCommandLineParser& Options() { return parser_; }
    const QString& Command() const { return command_; }
    bool Json() const { return json_; }
    CliPrompts& Prompts() { return *prompts_; }
    CliLog& Log() { return log_; }

    // --profile, 0..99.
    bool ReadProfile();
    // The customer key from --key-file, --key-env or the settings file.
    bool LoadKey();
    // A key given to a command that uses none (info): checked all the same, as every other command checks
    // it, so a malformed key file, variable or settings file is refused (exit status 5) rather than ignored.
    bool CheckGivenKey();
    // The device library, beside the executable first (LoadDeviceLibrary).
    bool LoadLibrary();
    // The reader (--reader, the one whose token has the serial number --serial names, or the only one holding
    // a token) and the serial number and clock of its token.
    bool SelectToken();
    // The reader alone (--reader, or the only one attached), for commands that wait for tokens.
    bool SelectReader();
    // The key, the library and the token: the steps a command that works on a token starts with.
    bool OpenToken();
    // The attached readers; fails when there are none.
    bool ListReaders(QStringList& readers);

    const DeviceApi& Api() const;
    const QString& Reader() const { return reader_; }
    const QString& Key() const { return key_; }
    const QString& Serial() const { return serial_; }
    const QString& Clock() const { return clock_; }
    int Profile() const { return profile_; }
    // --force by that name (not --yes): also burns a token the journal has burned before.
    bool ForceGiven() const { return parser_.optionNames().contains(QStringLiteral("force")); }
    void SetKey(const QString& key) { key_ = key; }
    QString SettingsPath() const;

    OperationContext Context();

    // A result for this command carrying the serial number and profile (when known) and the status.
    CommandResult Result(int32_t status) const;
    // Prepares the failure result of a step.
    bool Fail(int exitCode, int32_t status, const QString& error);
    // The failure a step prepared.
    CommandResult TakeFailure();

    // Prints a result (with the messages and log rows gathered since the last one) and returns its exit code.
    int Emit(CommandResult result);
    // Prints a result with the messages and log rows gathered in prompts and log (a production-line worker's
    // own). Results printed from several threads come out whole, one after the other.
    int EmitWith(CommandResult result, CliPrompts& prompts, CliLog& log);
    // Prompts that answer as this run's do, for a worker that gathers its own messages.
    std::unique_ptr<CliPrompts> NewPrompts() const;
    // The reader wanted names in readers: a name as listed, or a number in the list. Fails when it names
    // none.
    bool ResolveReader(const QStringList& readers, const QString& wanted, QString& named);
    // Emit the failure a step prepared.
    int FinishFailure() { return Emit(TakeFailure()); }

private:
    // The reader --reader names (a name as listed, or a number in the list), empty when the option is not
    // given; fails when it names none.
    bool ReaderOption(const QStringList& readers, QString& named);
    // The first of readers whose token has this serial number; fails (exit status 4) when none has.
    bool SelectTokenBySerial(const QStringList& readers, const QString& serial);

    QCommandLineParser& parser_;
    QString command_;
    bool json_;
    std::unique_ptr<CliPrompts> prompts_;
    CliLog log_;
    std::unique_ptr<DeviceLibrary> library_;
    QString reader_;
    QString key_;
    QString serial_;
    QString clock_;
    int profile_ = 0;
    std::optional<CommandResult> failure_;
    bool assumeYes_ = false;
    std::mutex emitMutex_;
};

// Option groups shared by the commands.
void AddOutputOptions(QCommandLineParser& parser); // --json
void AddReaderOption(QCommandLineParser& parser);  // --reader
void AddSerialOption(QCommandLineParser& parser);  // --serial: the token by its serial number
void AddKeyOptions(QCommandLineParser& parser);    // --settings, --key-file, --key-env
void AddProfileOption(QCommandLineParser& parser); // --profile
void AddYesOption(QCommandLineParser& parser);     // --yes, --force

} // namespace tarvik::cli
