// The profile settings options and the secret arguments shared by several commands.
#include "cli/Commands.h"
#include "cli/OtpAuthUri.h"
#include "config/ProfileInput.h"
#include "device/DeviceInfo.h"

#include <QFile>
#include <chrono>

namespace tarvik::cli {

namespace {
// Compared after lowercasing in most places, so "Keep" and "KEEP" also mean keep there.
const QString kKeep = QStringLiteral("keep");

// The option's value, else the URI's, else the option's default.
QString Pick(QCommandLineParser& p, const QString& name, const std::optional<QString>& fromUri) {
    if (!p.isSet(name) && fromUri)
        return *fromUri;
    return p.value(name).trimmed();
}

// Case-insensitive; yes gives 1, no 0, keep -1, and anything else nullopt, which the caller turns
// into a usage failure.
std::optional<int32_t> YesNoKeep(const QString& value) {
    const QString v = value.toLower();
    if (v == QLatin1String("yes"))
        return 1;
    if (v == QLatin1String("no"))
        return 0;
    if (v == kKeep)
        return -1;
    return std::nullopt;
}
} // namespace

// The default is appended to each description and registered as the option's default value, so
// with kConfigDefaults every option reads "Default: keep." and value() yields "keep" when the
// option is absent.
void AddConfigOptions(QCommandLineParser& parser, const ConfigDefaults& d) {
    const auto add = [&parser](const char* name, const QString& text, const char* valueName,
                               const char* def) {
        parser.addOption({QString::fromLatin1(name),
                          text + QStringLiteral(" Default: %1.").arg(QLatin1String(def)),
                          QString::fromLatin1(valueName), QString::fromLatin1(def)});
    };
    add("algorithm", QStringLiteral("Hash of the codes: SHA1, SHA256 or keep."), "SHA1|SHA256|keep",
        d.algorithm);
    add("digits", QStringLiteral("Length of the codes: 4 to 10, or keep."), "4-10|keep", d.digits);
    add("step", QStringLiteral("Time step in seconds: 30, 60 or keep."), "30|60|keep", d.step);
    add("enter", QStringLiteral("The token types Enter after the code: yes, no or keep."), "yes|no", d.enter);
    add("clear-seed",
        QStringLiteral("The token drops the seed when the step or algorithm changes: yes, no or keep."),
        "yes|no", d.clearSeed);
    add("time",
        QStringLiteral("Set the token's clock: now (this computer's UTC time, sent at the start of the "
                       "next second), keep, or a time text YYYY/MM/DD/hh/mm/ss (UTC)."),
        "when", d.time);
}

// Checks the settings in order and stops at the first invalid one, returning Fail's result with
// the usage status; fields before it are already filled in request, so a caller must not use
// request after false.
bool BuildConfigRequest(Session& s, const OtpAuthSettings* fromUri, ProfileConfigRequest& request) {
    QCommandLineParser& p = s.Options();
    const auto bad = [&s](const QString& what) { return s.Fail(kExitUsage, 0, what); };

    // Uppercased before comparison, so "sha256" is accepted and "keep" arrives as "KEEP"; an empty
    // algorithm in the request means keep.
    const QString algorithm =
        Pick(p, QStringLiteral("algorithm"),
             fromUri && fromUri->algorithm ? std::optional<QString>(QString::fromLatin1(*fromUri->algorithm))
                                           : std::nullopt)
            .toUpper();
    if (algorithm == QLatin1String("SHA1") || algorithm == QLatin1String("SHA256"))
        request.algorithm = algorithm.toLatin1();
    else if (algorithm.toLower() == kKeep)
        request.algorithm.clear();
    else
        return bad(QStringLiteral("--algorithm takes SHA1, SHA256 or keep, not \"%1\"").arg(algorithm));

    const QString digits =
        Pick(p, QStringLiteral("digits"),
             fromUri && fromUri->digits ? std::optional<QString>(QString::number(*fromUri->digits))
                                        : std::nullopt);
    bool ok = false;
    // toInt sets ok only for a whole number; with the inclusive range 4 to 10, "3" and "11" fail,
    // and -1 stands for keep.
    const int n = digits.toInt(&ok);
    if (digits == kKeep)
        request.otpLength = -1;
    else if (ok && n >= 4 && n <= 10)
        request.otpLength = n;
    else
        return bad(QStringLiteral("--digits takes 4 to 10 or keep, not \"%1\"").arg(digits));

    const QString step =
        Pick(p, QStringLiteral("step"),
             fromUri && fromUri->period ? std::optional<QString>(QString::number(*fromUri->period))
                                        : std::nullopt);
    // Compared as text, so "030" or "30.0" is refused even though it would read as 30.
    if (step == kKeep)
        request.timeStep = -1;
    else if (step == QLatin1String("30") || step == QLatin1String("60"))
        request.timeStep = step.toInt();
    else
        return bad(QStringLiteral("--step takes 30, 60 or keep, not \"%1\"").arg(step));

    // Unlike algorithm, digits and step, these two take no value from the URI.
    const std::optional<int32_t> enter = YesNoKeep(p.value(QStringLiteral("enter")).trimmed());
    if (!enter)
        return bad(QStringLiteral("--enter takes yes, no or keep"));
    request.autoEnter = *enter;
    const std::optional<int32_t> clearSeed = YesNoKeep(p.value(QStringLiteral("clear-seed")).trimmed());
    if (!clearSeed)
        return bad(QStringLiteral("--clear-seed takes yes, no or keep"));
    request.clearSeed = *clearSeed;

    const QString time = p.value(QStringLiteral("time"));
    if (time.trimmed().toLower() == kKeep) {
        request.setTime = false;
        request.timeText.clear();
    } else if (time.trimmed().toLower() == QLatin1String("now")) {
        request.setTime = true;
        // The text is this computer's current UTC time; timeFromClock marks that it came from the
        // clock rather than from the user.
        request.timeText = UtcClockText(std::chrono::system_clock::now());
        request.timeFromClock = true;
    } else if (IsUtcTimeText(time.trimmed())) {
        request.setTime = true;
        request.timeText = time.trimmed();
    } else {
        return bad(QStringLiteral("--time takes now, keep or a time YYYY/MM/DD/hh/mm/ss (UTC), not \"%1\"")
                       .arg(time));
    }
    return true;
}

// Only "-" and values starting with '@' are read from somewhere; any other value is returned
// unchanged.
std::optional<QString> ReadSecretArgument(const QString& value, QString& error) {
    // A seed is at most a few kilobytes of text; a larger input is not one.
    constexpr qint64 kMaxSecretBytes = qint64{64} * 1024;
    const bool fromStdin = value == QLatin1String("-");
    if (!fromStdin && !value.startsWith(u'@'))
        return value;
    const QString name = fromStdin ? QStringLiteral("standard input") : value.mid(1);
    // For standard input the QFile gets no name and wraps the already open stdin stream instead.
    QFile in(fromStdin ? QString() : name);
    if (!(fromStdin ? in.open(stdin, QIODevice::ReadOnly) : in.open(QIODevice::ReadOnly))) {
        error = fromStdin ? QStringLiteral("cannot read standard input")
                          : QStringLiteral("cannot read %1: %2").arg(name, in.errorString());
        return std::nullopt;
    }
    // A pipe hands its text over in pieces as the writer sends them: read to its end, not only the first.
    QByteArray content;
    // Each read asks for at most the remaining room plus one byte, so content never exceeds 65537
    // bytes; a 70000-byte file stops at 65537 and is refused below, while an empty read ends the
    // loop at end of input.
    while (content.size() <= kMaxSecretBytes) {
        const QByteArray piece = in.read(kMaxSecretBytes + 1 - content.size());
        if (piece.isEmpty())
            break;
        content += piece;
    }
    if (content.size() > kMaxSecretBytes) {
        error = QStringLiteral("%1 is too long for a seed").arg(name);
        return std::nullopt;
    }
    // Decoded in the local 8-bit encoding and trimmed, so the trailing newline of a file or of
    // echo does not become part of the secret.
    return QString::fromLocal8Bit(content).trimmed();
}

} // namespace tarvik::cli
