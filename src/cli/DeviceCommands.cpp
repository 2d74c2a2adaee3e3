// The token-wide commands: readers, info, display-off, keypad, key change, key reset.
#include "cli/Commands.h"
#include "cli/KeySource.h"
#include "config/DeviceSettings.h"
#include "config/KeyManagement.h"
#include "device/DeviceInfo.h"
#include "device/DeviceStatus.h"
#include "device/ReaderAccess.h"
#include "settings/SettingsFile.h"

#include <QJsonArray>

namespace tarvik::cli {

namespace {

// TokenResult builds the command's result from a token status. On STATUS_OK it adds nothing. Any
// other status gets an error naming the command ("<command> failed"), with WithStatus adding the
// status to it.
CommandResult TokenResult(Session& s, int32_t status) {
    CommandResult r = s.Result(status);
    if (status != STATUS_OK)
        r.error = WithStatus(QStringLiteral("%1 failed").arg(s.Command()), status);
    return r;
}

// --save: the working key after a change or reset also goes into the settings file, as the window's
// "Access Key" menu would store it.
void AddSaveOption(QCommandLineParser& parser) {
    parser.addOption({QStringLiteral("save"),
                      QStringLiteral("Also store the token's new key in the settings file (--settings).")});
}

void SaveWorkingKey(Session& s, CommandResult& r) {
    // This does nothing unless --save was given and the token call returned STATUS_OK, so a
    // refused change or reset never writes a key to the settings file.
    if (!s.Options().isSet(QStringLiteral("save")) || r.status != STATUS_OK)
        return;
    const QString path = s.SettingsPath();
    // s.Key() is the key the ChangeKey or FactoryReset callback last passed to SetKey, so this
    // stores the token's new key and not the one the run started with.
    if (SaveCustomerKey(path, s.Key())) {
        r.fields.insert("savedTo", path);
    } else {
        // The status stays STATUS_OK, because the token already holds the new key. Only the exit
        // code and the error tell the operator that the settings file lags behind it.
        r.exitCode = kExitInput;
        r.error = QStringLiteral("the token took the key, but it could not be stored in %1").arg(path);
    }
}

} // namespace

void AddReadersOptions(QCommandLineParser&) {}

int RunReaders(Session& s) {
    QStringList readers;
    // If the readers cannot be listed, the failure is still emitted with an empty "readers" array,
    // so JSON output always carries the field.
    if (!s.ListReaders(readers)) {
        CommandResult r = s.TakeFailure();
        r.fields.insert("readers", QJsonArray());
        return s.Emit(r);
    }
    CommandResult r = s.Result(STATUS_OK);
    // Without the device library the names are still worth listing; which reader holds a token is not known.
    const bool library = s.LoadLibrary();
    // TakeFailure consumes the prepared failure, so a missing library becomes a warning and does
    // not end the listing.
    if (!library)
        s.Prompts().Note(MsgIcon::Warning, s.TakeFailure().error);
    QJsonArray list;
    for (qsizetype i = 0; i < readers.size(); ++i) {
        // The index is the reader's position in the list from ListReaders. The text line is
        // tab-separated: index and name, then serial and clock, or "-" when no token answered.
        QJsonObject o{{"index", static_cast<int>(i)}, {"name", readers[i]}};
        QString line = QStringLiteral("%1\t%2").arg(i).arg(readers[i]);
        if (library) {
            // Each reader is asked on its own. "token" is true only when that reader's read
            // returned STATUS_OK, and serial and clock are added only then.
            const DeviceInfo info = ReadDeviceInfoFromToken(s.Api(), readers[i], 0);
            o.insert("token", info.status == STATUS_OK);
            if (info.status == STATUS_OK) {
                o.insert("serial", info.serialNumber);
                o.insert("clock", info.deviceTime);
                line += QStringLiteral("\t%1\t%2").arg(info.serialNumber, info.deviceTime);
            } else {
                line += QStringLiteral("\t-");
            }
        }
        list.append(o);
        r.lines.append(line);
    }
    r.fields.insert("readers", list);
    return s.Emit(r);
}

void AddInfoOptions(QCommandLineParser&) {}

int RunInfo(Session& s) {
    // The steps run in order and stop at the first failure: the given key is checked, then the
    // library is loaded, then a token is selected. Whichever step fails has already prepared the
    // failure that FinishFailure reports.
    if (!s.CheckGivenKey() || !s.LoadLibrary() || !s.SelectToken())
        return s.FinishFailure();
    CommandResult r = s.Result(STATUS_OK);
    r.fields.insert("clock", s.Clock());
    r.lines.append(QStringLiteral("Serial number: %1").arg(s.Serial()));
    r.lines.append(QStringLiteral("Clock (UTC):   %1").arg(s.Clock()));
    r.lines.append(QStringLiteral("Reader:        %1").arg(s.Reader()));
    return s.Emit(r);
}

void AddDisplayOffOptions(QCommandLineParser&) {}

int RunDisplayOff(Session& s) {
    const QStringList args = s.Options().positionalArguments();
    bool ok = false;
    // Exactly one positional argument is accepted; otherwise ok stays false. "45" parses but is
    // refused because it is not in kDisplayOffSeconds. "abc" fails to parse.
    const int seconds = args.size() == 1 ? args.front().toInt(&ok) : 0;
    if (!ok || std::find(kDisplayOffSeconds.begin(), kDisplayOffSeconds.end(), seconds) ==
                   kDisplayOffSeconds.end()) {
        // STATUS_OK is passed because no device call was made; the refusal is a usage error only.
        s.Fail(kExitUsage, STATUS_OK, QStringLiteral("give the display-off time: 15, 30, 60 or 120 seconds"));
        return s.FinishFailure();
    }
    // The token is opened only after the argument is checked, so a bad argument never touches a
    // token.
    if (!s.OpenToken())
        return s.FinishFailure();
    CommandResult r = TokenResult(s, ChangeDisplayOff(s.Context(), seconds));
    r.fields.insert("seconds", seconds);
    return s.Emit(r);
}

void AddKeypadOptions(QCommandLineParser&) {}

int RunKeypad(Session& s) {
    const QStringList args = s.Options().positionalArguments();
    // The comparison ignores case: "ON" becomes "on". With zero or several arguments the state is
    // empty and is refused.
    const QString state = args.size() == 1 ? args.front().toLower() : QString();
    if (state != QLatin1String("on") && state != QLatin1String("off")) {
        s.Fail(kExitUsage, STATUS_OK, QStringLiteral("give the keypad state: on or off"));
        return s.FinishFailure();
    }
    if (!s.OpenToken())
        return s.FinishFailure();
    const bool on = state == QLatin1String("on");
    CommandResult r = TokenResult(s, SetKeypad(s.Context(), on));
    r.fields.insert("keypad", on);
    return s.Emit(r);
}

void AddKeyChangeOptions(QCommandLineParser& parser) {
    parser.addOption({QStringLiteral("new-key-file"),
                      QStringLiteral("Read the new key (hex) from this file."), QStringLiteral("path")});
    parser.addOption({QStringLiteral("new-key-env"),
                      QStringLiteral("Read the new key (hex) from this environment variable."),
                      QStringLiteral("name")});
    AddSaveOption(parser);
}

int RunKeyChange(Session& s) {
    const KeySource source{s.Options().value(QStringLiteral("new-key-file")),
                           s.Options().value(QStringLiteral("new-key-env"))};
    // At least one source must be named. Which source wins when both are given is left to
    // ReadKeyFrom.
    if (source.file.isEmpty() && source.envName.isEmpty()) {
        s.Fail(kExitUsage, STATUS_OK,
               QStringLiteral("give the new key with --new-key-file or --new-key-env"));
        return s.FinishFailure();
    }
    QString error;
    QString warning;
    const std::optional<QString> newKey = ReadKeyFrom(source, error, &warning);
    // The warning is shown even when the key then fails to read.
    if (!warning.isEmpty())
        s.Prompts().Note(MsgIcon::Warning, warning);
    if (!newKey) {
        s.Fail(kExitInput, STATUS_OK, error);
        return s.FinishFailure();
    }
    if (!s.OpenToken())
        return s.FinishFailure();
    // ChangeKey reports the key the session should use through the callback. SaveWorkingKey later
    // stores that key.
    const int32_t status = ChangeKey(s.Context(), *newKey, [&s](const QString& key) { s.SetKey(key); });
    CommandResult r = TokenResult(s, status);
    if (status == STATUS_NOTHING_WRITTEN)
        r.exitCode = kExitInput; // the format check refused the new key before any device call
    SaveWorkingKey(s, r);
    return s.Emit(r);
}

void AddKeyResetOptions(QCommandLineParser& parser) {
    AddSaveOption(parser);
}

int RunKeyReset(Session& s) {
    // The reset needs no key: it is what an operator does when the key is lost.
    if (!s.LoadLibrary() || !s.SelectToken())
        return s.FinishFailure();
    // FactoryReset hands the resulting key back through the same callback. Unlike info, no given
    // key is checked beforehand.
    const int32_t status = FactoryReset(s.Context(), [&s](const QString& key) { s.SetKey(key); });
    CommandResult r = TokenResult(s, status);
    SaveWorkingKey(s, r);
    return s.Emit(r);
}

} // namespace tarvik::cli
