/*
 * Carries one command run from parsed options to the printed result. A command calls the step
 * methods in order: ReadProfile, then LoadKey, LoadLibrary and SelectToken or SelectReader, or
 * OpenToken for the usual three. Each step fills members that later steps read (key_, library_,
 * reader_, serial_, clock_, profile_). On failure a step records a CommandResult through Fail and
 * returns false. Context bundles those members for device operations, and Emit and EmitWith print
 * a result together with the prompt messages and log rows gathered since the last one, either as
 * text lines or as one compact JSON object.
 */
#include "cli/Session.h"

#include "cli/KeySource.h"
#include "device/DeviceInfo.h"
#include "device/DeviceStatus.h"
#include "device/LoadDeviceLibrary.h"
#include "device/ReaderAccess.h"
#include "device/ReaderList.h"
#include "settings/SettingsDir.h"
#include "settings/SettingsFile.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <cstdio>

namespace tarvik::cli {

namespace {
// Valid profiles are 0 to kProfileCount - 1; ReadProfile's message writes the upper bound as 99.
constexpr int kProfileCount = 100;
} // namespace

void AddOutputOptions(QCommandLineParser& parser) {
    parser.addOption({QStringLiteral("json"), QStringLiteral("Print one JSON object per result.")});
}

void AddReaderOption(QCommandLineParser& parser) {
    parser.addOption({QStringLiteral("reader"),
                      QStringLiteral("The token's reader: its name, or its number in the 'readers' list. "
                                     "Default: the only reader holding a token (for line: the only reader). "
                                     "line takes it more than once, or \"all\" for every reader attached "
                                     "now and later, and burns on each at once."),
                      QStringLiteral("name|N")});
}

void AddSerialOption(QCommandLineParser& parser) {
    parser.addOption({QStringLiteral("serial"),
                      QStringLiteral("The token with this serial number, in whichever reader holds it (or in "
                                     "the one --reader names). No token with it: exit status 4."),
                      QStringLiteral("serial")});
}

void AddKeyOptions(QCommandLineParser& parser) {
    parser.addOption({QStringLiteral("settings"),
                      QStringLiteral("Settings file holding the stored access key (default: the window's "
                                     "TarvikCfg.ini, in ~/.config/tarvik-usb-config/ for an installed "
                                     "executable)."),
                      QStringLiteral("path")});
    parser.addOption({QStringLiteral("key-file"),
                      QStringLiteral("Read the access key (hex) from this file instead."),
                      QStringLiteral("path")});
    parser.addOption({QStringLiteral("key-env"),
                      QStringLiteral("Read the access key (hex) from this environment variable instead."),
                      QStringLiteral("name")});
}

void AddProfileOption(QCommandLineParser& parser) {
    // The default "0" lets ReadProfile succeed when --profile is not given.
    parser.addOption({QStringLiteral("profile"), QStringLiteral("Profile number, 0 to 99 (default 0)."),
                      QStringLiteral("n"), QStringLiteral("0")});
}

void AddYesOption(QCommandLineParser& parser) {
    // Both names set one option. The constructor treats either as assume-yes, while ForceGiven
    // looks for "force" alone.
    parser.addOption({{QStringLiteral("yes"), QStringLiteral("force")},
                      QStringLiteral("Answer yes to the questions (overwrite or remove a seed). --force "
                                     "also gives a new generated seed to a token the journal has burned "
                                     "before, keeping both records.")});
}

// The order of tests matters: no-token statuses first, then statuses refused before any device
// call, then verification failures. Anything unlisted ends as kExitFailed.
int ExitCodeFor(int32_t status) {
    if (status == STATUS_OK)
        return kExitOk;
    if (status == STATUS_NOT_CONNECTED || status == STATUS_NO_READER || status == STATUS_TOKEN_CHANGED)
        return kExitNoToken;
    // Refused here before any device call.
    if (status == STATUS_INPUT_INVALID || status == STATUS_KEY_TEXT_INVALID)
        return kExitInput;
    if (IsVerifyFailure(status))
        return kExitVerify;
    if (status == STATUS_LOG_NOT_WRITTEN)
        return kExitInput;
    return kExitFailed;
}

// Maps only one way: kExitVerify becomes STATUS_VERIFY_MISMATCH, and every other nonzero code
// becomes STATUS_EXIT_BASE plus the code, so kExitUsage (2) gives STATUS_EXIT_BASE + 2.
int32_t StatusForExit(int exitCode) {
    if (exitCode == kExitOk)
        return STATUS_OK;
    if (exitCode == kExitVerify)
        return STATUS_VERIFY_MISMATCH;
    return STATUS_EXIT_BASE + exitCode;
}

Session::Session(QCommandLineParser& parser, QString command)
    : parser_(parser), command_(std::move(command)),
      json_(parser.optionNames().contains(QStringLiteral("json"))) {
    // optionNames() holds the names as given, so either name of --yes counts.
    const QStringList given = parser.optionNames();
    assumeYes_ = given.contains(QStringLiteral("yes")) || given.contains(QStringLiteral("force"));
    // NewPrompts reads assumeYes_ and json_, so both must be set before this call. json_ is set in
    // the initializer list, and assumeYes_ on the line above.
    prompts_ = NewPrompts();
}

Session::~Session() = default;

std::unique_ptr<CliPrompts> Session::NewPrompts() const {
    // Passes the session's own assumeYes_ and !json_, so prompts made for a worker behave as this
    // run's do.
    return std::make_unique<CliPrompts>(assumeYes_, !json_);
}

bool Session::ReadProfile() {
    bool ok = false;
    // A non-number such as "abc" leaves ok false, and "100" parses but is out of range; both are
    // refused.
    const int n = parser_.value(QStringLiteral("profile")).toInt(&ok);
    // The status stays STATUS_OK here; EmitWith later replaces it with StatusForExit(kExitUsage).
    if (!ok || n < 0 || n >= kProfileCount)
        return Fail(kExitUsage, STATUS_OK,
                    QStringLiteral("--profile takes a number from 0 to 99, not \"%1\"")
                        .arg(parser_.value(QStringLiteral("profile"))));
    profile_ = n;
    return true;
}

QString Session::SettingsPath() const {
    const QString given = parser_.value(QStringLiteral("settings"));
    // Without --settings, the default file lies in a directory derived from the executable's
    // directory.
    return given.isEmpty() ? SettingsFilePath(DefaultSettingsDir(QCoreApplication::applicationDirPath()))
                           : given;
}

bool Session::LoadKey() {
    const KeySource source{parser_.value(QStringLiteral("key-file")),
                           parser_.value(QStringLiteral("key-env"))};
    QString error;
    QString warning;
    // A warning is noted even when the key loads; error is used only when no key comes back.
    const std::optional<QString> key = LoadCustomerKeyFrom(source, SettingsPath(), error, &warning);
    if (!warning.isEmpty())
        prompts_->Note(MsgIcon::Warning, warning);
    if (!key)
        return Fail(kExitInput, STATUS_OK, error);
    key_ = *key;
    return true;
}

bool Session::CheckGivenKey() {
    // Any one of the three options triggers a full LoadKey. When none is given, nothing is read
    // and the step succeeds.
    for (const char* name : {"key-file", "key-env", "settings"}) {
        if (parser_.isSet(QString::fromLatin1(name)))
            return LoadKey();
    }
    return true;
}

bool Session::LoadLibrary() {
    // library_ is created before loading so that its LastError can be read on failure. Until this
    // runs, Api() returns an empty DeviceApi.
    library_ = std::make_unique<DeviceLibrary>();
    if (!LoadDeviceLibrary(*library_, QCoreApplication::applicationDirPath()))
        return Fail(kExitLibrary, STATUS_OK,
                    QStringLiteral("%1 (%2)").arg(LoadLibraryFailedText(),
                                                  QString::fromLocal8Bit(library_->LastError())));
    return true;
}

const DeviceApi& Session::Api() const {
    // A static default, so callers get a valid reference before LoadLibrary or after it fails.
    static const DeviceApi kNone;
    return library_ ? library_->Api() : kNone;
}

bool Session::ListReaders(QStringList& readers) {
    QString listText;
    // A nonzero result from BuildReaderList is treated the same as an empty list.
    readers = BuildReaderList(listText) == 0 ? SplitReaderList(listText) : QStringList();
    // Fail runs only when the list is empty, and its false becomes the result.
    return !readers.isEmpty() || Fail(kExitNoToken, STATUS_NO_READER,
                                      WithStatus(QStringLiteral("No card reader found"), STATUS_NO_READER));
}

bool Session::ReaderOption(const QStringList& readers, QString& named) {
    return ResolveReader(readers, parser_.value(QStringLiteral("reader")), named);
}

bool Session::ResolveReader(const QStringList& readers, const QString& wanted, QString& named) {
    named.clear();
    // An exact name is tried before a number, so a reader literally named "1" is matched by its
    // name. An empty wanted yields an empty named, meaning no reader was asked for.
    if (wanted.isEmpty() || readers.contains(wanted)) {
        named = wanted;
        return true;
    }
    bool isNumber = false;
    const int index = wanted.toInt(&isNumber);
    // The index counts from 0 in the listed order, so --reader 1 with two readers picks the
    // second.
    if (isNumber && index >= 0 && index < readers.size()) {
        named = readers[index];
        return true;
    }
    return Fail(
        kExitNoToken, STATUS_NO_READER,
        WithStatus(QStringLiteral("No reader \"%1\" ('readers' lists them)").arg(wanted), STATUS_NO_READER));
}

bool Session::SelectReader() {
    QStringList readers;
    QString named;
    if (!ListReaders(readers) || !ReaderOption(readers, named))
        return false;
    // With no --reader and several readers, the step refuses rather than guessing; a single reader
    // is taken as is.
    if (named.isEmpty() && readers.size() > 1)
        return Fail(kExitUsage, STATUS_OK,
                    QStringLiteral("%1 readers are attached: choose one with --reader").arg(readers.size()));
    reader_ = named.isEmpty() ? readers.front() : named;
    return true;
}

bool Session::SelectToken() {
    QStringList readers;
    QString named;
    if (!ListReaders(readers) || !ReaderOption(readers, named))
        return false;
    // optionNames holds only the options given, so an unset --serial leaves wantedSerial empty.
    const QString wantedSerial = parser_.optionNames().contains(QStringLiteral("serial"))
                                     ? parser_.value(QStringLiteral("serial"))
                                     : QString();
    if (!wantedSerial.isEmpty())
        return SelectTokenBySerial(named.isEmpty() ? readers : QStringList{named}, wantedSerial);
    if (!named.isEmpty()) {
        const DeviceInfo info = ReadDeviceInfoFromToken(Api(), named, profile_);
        if (info.status != STATUS_OK)
            return Fail(info.status == STATUS_ENTRY_MISSING ? kExitLibrary : kExitNoToken, info.status,
                        WithStatus(QStringLiteral("No token answers in \"%1\"").arg(named), info.status));
        reader_ = named;
        serial_ = info.serialNumber;
        clock_ = info.deviceTime;
        return true;
    }
    QStringList holding;
    DeviceInfo chosen;
    // Every reader is queried. chosen keeps the last token that answered and is used only when
    // exactly one answered.
    for (const QString& name : readers) {
        const DeviceInfo info = ReadDeviceInfoFromToken(Api(), name, profile_);
        if (info.status == STATUS_OK) {
            holding.append(name);
            chosen = info;
        }
    }
    if (holding.isEmpty())
        return Fail(kExitNoToken, STATUS_NOT_CONNECTED,
                    WithStatus(QStringLiteral("No token in any reader"), STATUS_NOT_CONNECTED));
    // Tokens in several readers are refused as a usage error, asking for --reader.
    if (holding.size() > 1)
        return Fail(kExitUsage, STATUS_OK,
                    QStringLiteral("Tokens in %1 readers: choose one with --reader").arg(holding.size()));
    reader_ = holding.front();
    serial_ = chosen.serialNumber;
    clock_ = chosen.deviceTime;
    return true;
}

bool Session::SelectTokenBySerial(const QStringList& readers, const QString& serial) {
    for (const QString& name : readers) {
        const DeviceInfo info = ReadDeviceInfoFromToken(Api(), name, profile_);
        // STATUS_ENTRY_MISSING ends the whole search at once, without trying the remaining
        // readers.
        if (info.status == STATUS_ENTRY_MISSING)
            return Fail(kExitLibrary, info.status,
                        WithStatus(QStringLiteral("No token answers in \"%1\"").arg(name), info.status));
        // The first reader whose token answers with this serial wins; readers that do not answer
        // are skipped.
        if (info.status == STATUS_OK && info.serialNumber == serial) {
            reader_ = name;
            serial_ = info.serialNumber;
            clock_ = info.deviceTime;
            return true;
        }
    }
    // The message names the reader when the search covered exactly one.
    const QString where = readers.size() == 1 ? QStringLiteral("in \"%1\"").arg(readers.front())
                                              : QStringLiteral("in any reader");
    return Fail(kExitNoToken, STATUS_NOT_CONNECTED,
                WithStatus(QStringLiteral("No token with the serial number %1 %2").arg(serial, where),
                           STATUS_NOT_CONNECTED));
}

bool Session::OpenToken() {
    // Short-circuits, so the key is checked before the library is loaded and the token is sought
    // last. The first failure's result is the one kept.
    return LoadKey() && LoadLibrary() && SelectToken();
}

OperationContext Session::Context() {
    // Built from the current reader_, key_, serial_ and profile_, so it is meant to be called
    // after OpenToken has filled them.
    return OperationContext{Api(), *prompts_, log_, reader_, key_, serial_, profile_};
}

CommandResult Session::Result(int32_t status) const {
    CommandResult r;
    r.command = command_;
    r.status = status;
    r.exitCode = ExitCodeFor(status);
    // Reader and serial appear in the fields only once a step has set them.
    if (!reader_.isEmpty())
        r.fields.insert("reader", reader_);
    if (!serial_.isEmpty())
        r.fields.insert("serial", serial_);
    return r;
}

bool Session::Fail(int exitCode, int32_t status, const QString& error) {
    CommandResult r = Result(status);
    // The exit code given here overrides the one Result derived, because the status passed may be
    // STATUS_OK.
    r.exitCode = exitCode;
    r.error = error;
    // A later Fail replaces any failure prepared earlier.
    failure_ = std::move(r);
    return false;
}

CommandResult Session::TakeFailure() {
    // With no prepared failure, this yields an OK result for the command. The reset keeps a second
    // call from returning the same failure.
    CommandResult r = failure_.value_or(Result(STATUS_OK));
    failure_.reset();
    return r;
}

int Session::Emit(CommandResult result) {
    return EmitWith(std::move(result), *prompts_, log_);
}

int Session::EmitWith(CommandResult result, CliPrompts& prompts, CliLog& log) {
    // The lock covers the taking of messages and rows as well as the printing, so results from
    // worker threads are neither mixed nor interleaved.
    std::lock_guard lock(emitMutex_);
    const QJsonArray messages = prompts.TakeMessages();
    const QJsonArray rows = log.TakeRows();
    // A failure that has no status of its own gets StatusForExit, so exit 2 shows STATUS_EXIT_BASE
    // + 2, and ok, status and statusHex agree.
    if (result.exitCode != kExitOk && result.status == STATUS_OK)
        result.status = StatusForExit(result.exitCode);
    if (json_) {
        QJsonObject o = result.fields;
        o.insert("command", result.command);
        o.insert("ok", result.exitCode == kExitOk);
        o.insert("exitCode", result.exitCode);
        // The status is widened through uint32_t so that a negative int32_t prints as the same
        // unsigned value statusHex shows.
        o.insert("status", static_cast<qint64>(static_cast<uint32_t>(result.status)));
        o.insert("statusHex", QString::asprintf("%08X", static_cast<unsigned>(result.status)));
        if (!result.error.isEmpty())
            o.insert("error", OneLine(result.error));
        o.insert("messages", messages);
        if (!rows.isEmpty())
            o.insert("log", rows);
        PrintLine(stdout, QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
    } else {
        // In text mode the gathered messages and rows are still taken above, so they do not carry
        // over into the next result.
        for (const QString& line : result.lines)
            PrintLine(stdout, line);
        if (!result.error.isEmpty())
            PrintLine(stderr, QStringLiteral("tarvik-config: %1: %2").arg(result.command, result.error));
    }
    return result.exitCode;
}

} // namespace tarvik::cli
