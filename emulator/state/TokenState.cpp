/*
 * Converts a TokenState to and from a JSON object, and reads and writes it as a file. toJson
 * writes every scalar field, only the profiles that differ from a default Profile (each tagged
 * with its index), the fault list and the call counters. fromJson starts from a default
 * TokenState, lets each present key override the default, and rejects the whole object at the
 * first invalid field, putting a reason in error. loadState parses a file and hands the object to
 * fromJson; saveState serializes with toJson and replaces the file through a temporary file and a
 * rename.
 */
#include "TokenState.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <cctype>
#include <cstdio>
#include <unistd.h>

namespace tarvik::token {
namespace {
// Must match the size of TokenState::profiles, because indices up to kProfiles - 1 address that
// array.
constexpr int kProfiles = 100;

// Upper-case hex, so a 16-byte key becomes 32 characters.
QString hex(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex().toUpper());
}

// Every character is checked before decoding, so a malformed value is rejected instead of being
// partly converted.
std::optional<QByteArray> fromHex(const QJsonValue& v) {
    if (!v.isString())
        return std::nullopt;
    const QByteArray text = v.toString().toLatin1();
    if (text.size() % 2 != 0)
        return std::nullopt;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
    return QByteArray::fromHex(text);
}

// Only bytes 0x20..0x7E pass; where char is signed, bytes above 0x7F come out negative and fail
// the first test.
bool isPrintableAscii(const QByteArray& s) {
    for (char c : s)
        if (c < 0x20 || c > 0x7E)
            return false;
    return true;
}

// The index is stored with the profile because toJson leaves out blank slots, so the position in
// the array does not identify the slot.
QJsonObject profileToJson(int index, const Profile& p) {
    return QJsonObject{
        {"index", index},           {"seed", hex(p.seed)},      {"algorithm", p.algorithm},
        {"timeStep", p.timeStep},   {"otpLength", p.otpLength}, {"clearSeed", p.clearSeed},
        {"autoEnter", p.autoEnter}, {"reserve", p.reserve},     {"title", QString::fromLatin1(p.title)}};
}

// Accepts a null error pointer, and returns false so that a bool function can end with return
// fail(...).
bool fail(QString* error, const QString& why) {
    if (error)
        *error = why;
    return false;
}

// Fields missing from the object keep the value p already holds, except seed and title, which
// become empty when missing. On failure p may already hold some of the new values.
bool profileFromJson(const QJsonObject& o, Profile& p, QString* error) {
    const auto seed = fromHex(o.value("seed").toString(QString()));
    // The limit is 128 decoded bytes, so up to 256 hex digits.
    if (!seed || seed->size() > 128)
        return fail(error, QStringLiteral("profile seed must be hex text of at most 128 bytes"));
    p.seed = *seed;
    p.algorithm = o.value("algorithm").toString(p.algorithm);
    if (p.algorithm != QLatin1String("SHA1") && p.algorithm != QLatin1String("SHA256"))
        return fail(error, QStringLiteral("profile algorithm must be SHA1 or SHA256"));
    p.timeStep = o.value("timeStep").toInt(p.timeStep);
    if (p.timeStep != 30 && p.timeStep != 60)
        return fail(error, QStringLiteral("profile timeStep must be 30 or 60"));
    p.otpLength = o.value("otpLength").toInt(p.otpLength);
    if (p.otpLength < 4 || p.otpLength > 10)
        return fail(error, QStringLiteral("profile otpLength must be 4 to 10"));
    p.clearSeed = o.value("clearSeed").toBool(p.clearSeed);
    p.autoEnter = o.value("autoEnter").toBool(p.autoEnter);
    // reserve is taken as any integer, with no range check.
    p.reserve = o.value("reserve").toInt(p.reserve);
    p.title = o.value("title").toString().toLatin1();
    if (p.title.size() > 12 || !isPrintableAscii(p.title))
        return fail(error, QStringLiteral("profile title must be at most 12 ASCII characters"));
    return true;
}
} // namespace

// Decodes the TARVIK_DEFAULT_KEY_HEX macro on each call.
QByteArray defaultCustomerKey() {
    return QByteArray::fromHex(TARVIK_DEFAULT_KEY_HEX);
}

QString confirmationName(Confirmation c) {
    switch (c) {
    case Confirmation::Accept:
        return QStringLiteral("accept");
    case Confirmation::Timeout:
        return QStringLiteral("timeout");
    case Confirmation::Cancel:
        return QStringLiteral("cancel");
    }
    // Reached only for a value outside the three enumerators, and gives an empty name.
    return {};
}

QJsonObject toJson(const TokenState& s) {
    QJsonObject o{{"serial", s.serial},
                  {"generation", s.generation},
                  {"clockOffset", static_cast<double>(s.clockOffset)},
                  {"key", hex(s.key)},
                  {"retryLimit", s.retryLimit},
                  {"maxTries", s.maxTries},
                  {"triesLeft", s.triesLeft},
                  {"locked", s.locked},
                  {"confirmation", confirmationName(s.confirmation)},
                  {"confirmationDelayMs", s.confirmationDelayMs},
                  {"commandLatencyMs", s.commandLatencyMs},
                  {"standbySeconds", s.standbySeconds},
                  {"keypad", s.keypad},
                  {"sealed", s.sealed},
                  {"pin", QString::fromLatin1(s.pin)}};
    // Written only when set, so fromJson's absent-or-null test restores an empty optional.
    if (s.clockFixedAt)
        o.insert("clockFixedAt", static_cast<double>(*s.clockFixedAt));
    QJsonArray profiles;
    // A slot is written whenever any field differs from a default Profile, even if only its title
    // has changed.
    const Profile blank;
    for (int i = 0; i < kProfiles; ++i)
        if (!(s.profiles[static_cast<size_t>(i)] == blank))
            profiles.append(profileToJson(i, s.profiles[static_cast<size_t>(i)]));
    o.insert("profiles", profiles);
    QJsonArray faults;
    for (const Fault& f : s.faults) {
        QJsonObject fo{{"entry", f.entry}, {"status", f.status}, {"once", f.once}};
        // The Status kind writes no kind key; fromJson reads a missing kind as status.
        if (f.kind == FaultKind::WrongSeed)
            fo.insert("kind", QStringLiteral("wrongSeed"));
        if (f.kind == FaultKind::Delay)
            fo.insert("kind", QStringLiteral("delay"));
        // skip and delayMs are written only when non-zero; fromJson reads missing ones as 0.
        if (f.skip != 0)
            fo.insert("skip", f.skip);
        if (f.delayMs != 0)
            fo.insert("delayMs", f.delayMs);
        faults.append(fo);
    }
    o.insert("faults", faults);
    QJsonObject counts;
    for (const auto& [name, n] : s.callCounts)
        counts.insert(name, n);
    o.insert("callCounts", counts);
    return o;
}

// Example: an empty object {} yields the default state, with the default key, 5 of 5 tries and
// accept.
std::optional<TokenState> fromJson(const QJsonObject& o, QString* error) {
    TokenState s;
    s.serial = o.value("serial").toString(s.serial);
    if (s.serial.size() > 31 || !isPrintableAscii(s.serial.toLatin1())) {
        fail(error, QStringLiteral("serial must be at most 31 ASCII characters"));
        return std::nullopt;
    }
    s.generation = o.value("generation").toInt(s.generation);
    // A missing clockOffset becomes 0 instead of keeping the field's current value.
    s.clockOffset = static_cast<int64_t>(o.value("clockOffset").toDouble(0));
    if (o.contains("clockFixedAt") && !o.value("clockFixedAt").isNull())
        s.clockFixedAt = static_cast<int64_t>(o.value("clockFixedAt").toDouble());
    // Without a key entry the default customer key stays.
    if (o.contains("key")) {
        const auto key = fromHex(o.value("key"));
        if (!key || key->size() != 16) {
            fail(error, QStringLiteral("key must be 32 hex digits"));
            return std::nullopt;
        }
        s.key = *key;
    }
    s.retryLimit = o.value("retryLimit").toBool(s.retryLimit);
    s.maxTries = o.value("maxTries").toInt(s.maxTries);
    // A missing triesLeft defaults to the maxTries just read: maxTries 3 and no triesLeft gives 3
    // tries, not 5.
    s.triesLeft = o.value("triesLeft").toInt(s.maxTries);
    if (s.maxTries < 1 || s.maxTries > 255 || s.triesLeft < 0 || s.triesLeft > s.maxTries) {
        fail(error, QStringLiteral("maxTries must be 1..255 and triesLeft 0..maxTries"));
        return std::nullopt;
    }
    s.locked = o.value("locked").toBool(s.locked);
    const QString confirmation = o.value("confirmation").toString(QStringLiteral("accept"));
    if (confirmation == QLatin1String("accept"))
        s.confirmation = Confirmation::Accept;
    else if (confirmation == QLatin1String("timeout"))
        s.confirmation = Confirmation::Timeout;
    else if (confirmation == QLatin1String("cancel"))
        s.confirmation = Confirmation::Cancel;
    else {
        fail(error, QStringLiteral("confirmation must be accept, timeout or cancel"));
        return std::nullopt;
    }
    // confirmationDelayMs has no range check here; Token::confirm waits only when it is positive.
    s.confirmationDelayMs = o.value("confirmationDelayMs").toInt(0);
    s.commandLatencyMs = o.value("commandLatencyMs").toInt(0);
    if (s.commandLatencyMs < 0 || s.commandLatencyMs > 60000) {
        fail(error, QStringLiteral("commandLatencyMs must be 0..60000"));
        return std::nullopt;
    }
    s.standbySeconds = o.value("standbySeconds").toInt(s.standbySeconds);
    s.keypad = o.value("keypad").toBool(s.keypad);
    s.sealed = o.value("sealed").toBool(s.sealed);
    // The PIN is stored as given, without the digit and length checks that onSetPin applies.
    s.pin = o.value("pin").toString().toLatin1();

    // Profiles may come in any order; a repeated index is parsed into the same slot again, over
    // the values the earlier entry left.
    for (const QJsonValue v : o.value("profiles").toArray()) {
        const QJsonObject po = v.toObject();
        const int index = po.value("index").toInt(-1);
        if (index < 0 || index >= kProfiles) {
            fail(error, QStringLiteral("profile index must be 0..99"));
            return std::nullopt;
        }
        if (!profileFromJson(po, s.profiles[static_cast<size_t>(index)], error))
            return std::nullopt;
    }
    // Faults keep their file order, which is the order Token::run checks them in.
    for (const QJsonValue v : o.value("faults").toArray()) {
        const QJsonObject fo = v.toObject();
        const QString kind = fo.value("kind").toString(QStringLiteral("status"));
        FaultKind faultKind = FaultKind::Status;
        if (kind == QLatin1String("wrongSeed"))
            faultKind = FaultKind::WrongSeed;
        else if (kind == QLatin1String("delay"))
            faultKind = FaultKind::Delay;
        else if (kind != QLatin1String("status")) {
            fail(error, QStringLiteral("fault kind must be status, wrongSeed or delay"));
            return std::nullopt;
        }
        const int skip = fo.value("skip").toInt();
        const int delayMs = fo.value("delayMs").toInt();
        if (skip < 0 || delayMs < 0 || delayMs > 60000) {
            fail(error, QStringLiteral("fault skip must be 0 or more, delayMs 0..60000"));
            return std::nullopt;
        }
        // once defaults to true, so a fault without it fires a single time; entry is not checked
        // against known names.
        s.faults.push_back(Fault{fo.value("entry").toString(), fo.value("status").toInt(),
                                 fo.value("once").toBool(true), faultKind, skip, delayMs});
    }
    // Counts that are not numbers become 0.
    const QJsonObject counts = o.value("callCounts").toObject();
    for (auto it = counts.begin(); it != counts.end(); ++it)
        s.callCounts[it.key()] = it.value().toInt();
    return s;
}

// A missing or unreadable file and a document whose top level is not an object are both errors.
std::optional<TokenState> loadState(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(error, QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
        return std::nullopt;
    }
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (!doc.isObject()) {
        fail(error, QStringLiteral("%1 is not a JSON object: %2").arg(path, parseError.errorString()));
        return std::nullopt;
    }
    return fromJson(doc.object(), error);
}

bool saveState(const QString& path, const TokenState& state, QString* error) {
    // The temporary name includes the process id, so two processes saving the same path do not
    // write into one temp file.
    const QString temp = path + QStringLiteral(".tmp%1").arg(::getpid());
    QFile file(temp);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(error, QStringLiteral("cannot write %1: %2").arg(temp, file.errorString()));
    const QByteArray bytes = QJsonDocument(toJson(state)).toJson(QJsonDocument::Indented);
    if (file.write(bytes) != bytes.size()) {
        // A short write removes the partial temp file.
        file.remove();
        return fail(error, QStringLiteral("cannot write %1: %2").arg(temp, file.errorString()));
    }
    // Closed before the rename so that all buffered bytes are in the file first.
    file.close();
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(temp);
        return fail(error, QStringLiteral("cannot rename %1 to %2").arg(temp, path));
    }
    return true;
}

} // namespace tarvik::token
