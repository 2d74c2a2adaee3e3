/*
 * Finds the customer key for the command line in one of three places: a file, an environment
 * variable, or the settings file the window stores it in. LoadCustomerKeyFrom picks the place; a
 * named file or variable goes through ReadKeyFrom, and both of those paths end in
 * NormalizeKeyText, so a key read that way has passed IsCustomerKeyText. Every failure fills error
 * and returns nullopt.
 */
#include "cli/KeySource.h"

#include "settings/KeyText.h"
#include "settings/SettingsFile.h"

#include <QFile>
#include <QFileInfo>

namespace tarvik::cli {

namespace {
// A key file holds one short line; anything much longer is not one.
constexpr qint64 kMaxKeyFileBytes = 4096;
} // namespace

std::optional<QString> NormalizeKeyText(const QString& text, const QString& from, QString& error) {
    const QString key = CompactKeyText(text);
    if (!IsCustomerKeyText(key)) {
        error = QStringLiteral("the key in %1 is not a key: it must be 32 hex digits").arg(from);
        return std::nullopt;
    }
    return key;
}

// The variable is looked at first. With neither one named, the empty file name reaches the open
// below and fails there.
std::optional<QString> ReadKeyFrom(const KeySource& source, QString& error, QString* warning) {
    if (!source.file.isEmpty() && !source.envName.isEmpty()) {
        error = QStringLiteral("give the key either in a file or in an environment variable, not both");
        return std::nullopt;
    }
    if (!source.envName.isEmpty()) {
        // This checks only that the variable is set. A set but empty value still goes on to
        // NormalizeKeyText to be judged.
        if (!qEnvironmentVariableIsSet(source.envName.toLocal8Bit().constData())) {
            error = QStringLiteral("the environment variable %1 is not set").arg(source.envName);
            return std::nullopt;
        }
        return NormalizeKeyText(qEnvironmentVariable(source.envName.toLocal8Bit().constData()),
                                QStringLiteral("the environment variable %1").arg(source.envName), error);
    }
    // A folder is reported as a folder before any open is tried.
    if (QFileInfo(source.file).isDir()) {
        error = QStringLiteral("the key file %1 is a folder").arg(source.file);
        return std::nullopt;
    }
    QFile file(source.file);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read the key file %1: %2").arg(source.file, file.errorString());
        return std::nullopt;
    }
    // Reading one byte past the limit lets a file of exactly 4096 bytes through and stops a
    // 4097-byte one. A 10 MB file is never read beyond 4097 bytes.
    const QByteArray content = file.read(kMaxKeyFileBytes + 1);
    if (content.size() > kMaxKeyFileBytes) {
        error = QStringLiteral("the key file %1 is too long for a key").arg(source.file);
        return std::nullopt;
    }
    // The warning is only given when the caller asks for it, and it does not hold back the key.
    if (warning != nullptr &&
        (QFileInfo(source.file).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther)))
        *warning = QStringLiteral("the key file %1 can be read by other users").arg(source.file);
    return NormalizeKeyText(QString::fromLocal8Bit(content),
                            QStringLiteral("the key file %1").arg(source.file), error);
}

std::optional<QString> LoadCustomerKeyFrom(const KeySource& source, const QString& settingsPath,
                                           QString& error, QString* warning) {
    if (!source.file.isEmpty() || !source.envName.isEmpty())
        return ReadKeyFrom(source, error, warning);
    const QString howToGiveIt =
        QStringLiteral("store it with the window first, or give it with --key-file or --key-env");
    // A missing settings file is refused here, before the stored-key loader is called.
    if (!QFileInfo::exists(settingsPath)) {
        error = QStringLiteral("no settings file %1: %2").arg(settingsPath, howToGiveIt);
        return std::nullopt;
    }
    StoredKeyProblem problem = StoredKeyProblem::None;
    std::optional<QString> key = LoadStoredCustomerKey(settingsPath, error, &problem);
    // Only NoneStored gets the hint on how to give the key. Other problems keep the loader's own
    // reason.
    if (problem == StoredKeyProblem::NoneStored)
        error = QStringLiteral("%1: %2").arg(error, howToGiveIt);
    return key;
}

} // namespace tarvik::cli
