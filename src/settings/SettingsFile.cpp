#include "settings/SettingsFile.h"

#include "settings/HexText.h"
#include "settings/IniFile.h"
#include "settings/KeyText.h"
#include "settings/Sm4.h"

#include <QDir>
#include <QFile>

namespace tarvik {
namespace {

constexpr QStringView kSection = u"CONFIG";
constexpr QStringView kKeyName = u"CUSTOMER_KEY";
// The stored form of the key before anyone entered one; it deciphers like any other value.
const QString kDefaultStoredValue(32, u'0');
// Longest stored value that is used; the rest of a longer one is ignored.
constexpr qsizetype kMaxStoredChars = 63;
// Key bytes are worked on in a buffer of this size (a 16-byte key enciphered, or up to 31 raw bytes).
constexpr std::size_t kKeyBufferSize = 32;

} // namespace

QString SettingsFilePath(const QString& directory) {
    return QDir(directory).filePath(QStringLiteral("TarvikCfg.ini"));
}

int CreateSettingsFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        return 0;
    }
    const QByteArray content =
        QByteArrayLiteral("[CONFIG]\r\nCUSTOMER_KEY=") + kDefaultStoredValue.toLatin1() + "\r\n";
    const bool written = file.write(content) == content.size();
    file.close();
    return written && file.error() == QFileDevice::NoError ? 1 : 0;
}

// The working key from a stored value: at most 63 characters used, deciphered when it decodes to a non-zero
// multiple of 16 bytes.
namespace {
QString DecipherStoredKey(const QString& storedValue, const std::array<std::uint8_t, 16>& cipherKey) {
    const QString stored = storedValue.left(kMaxStoredChars);
    std::uint8_t keyBytes[kKeyBufferSize] = {};
    const std::size_t count = HexToBytes(stored, keyBytes, sizeof keyBytes);
    std::uint32_t capacity = kKeyBufferSize;
    // Only a whole number of blocks is enciphered; the cipher refuses anything else and the bytes stay as
    // they were stored.
    Sm4Crypt(cipherKey.data(), keyBytes, static_cast<std::uint32_t>(count), keyBytes, &capacity,
             kSm4Decipher);
    return BytesToHex(keyBytes, count);
}
} // namespace

QString LoadCustomerKey(const QString& path, const std::array<std::uint8_t, 16>& cipherKey) {
    return DecipherStoredKey(ReadIniValue(path, kSection, kKeyName).value_or(kDefaultStoredValue), cipherKey);
}

std::optional<QString> LoadStoredCustomerKey(const QString& path, QString& error, StoredKeyProblem* problem,
                                             const std::array<std::uint8_t, 16>& cipherKey) {
    const auto fail = [&](StoredKeyProblem why) -> std::optional<QString> {
        if (problem != nullptr)
            *problem = why;
        return std::nullopt;
    };
    if (problem != nullptr)
        *problem = StoredKeyProblem::None;
    const std::optional<QByteArray> data = ReadIniFile(path, error);
    if (!data)
        return fail(StoredKeyProblem::Unusable);
    if (data->trimmed().isEmpty()) {
        error = QStringLiteral("the settings file %1 is empty").arg(path);
        return fail(StoredKeyProblem::Unusable);
    }
    const std::optional<QString> stored = IniValue(*data, kSection, kKeyName);
    if (!stored) {
        error = QStringLiteral("the settings file %1 holds no access key (%2 in [%3])")
                    .arg(path, kKeyName.toString(), kSection.toString());
        return fail(StoredKeyProblem::Unusable);
    }
    // A start whose key dialog was cancelled leaves the file as it was created; presenting what that value
    // deciphers to would only cost the token a try each time.
    if (*stored == kDefaultStoredValue) {
        error = QStringLiteral("no access key is stored in %1").arg(path);
        return fail(StoredKeyProblem::NoneStored);
    }
    // A stored key is always one enciphered block of 16 bytes.
    if (!IsCustomerKeyText(*stored)) {
        error = QStringLiteral("the settings file %1 holds no valid access key: %2 must be 32 hex digits")
                    .arg(path, kKeyName.toString());
        return fail(StoredKeyProblem::Unusable);
    }
    return DecipherStoredKey(*stored, cipherKey);
}

bool SaveCustomerKey(const QString& path, const QString& key, const std::array<std::uint8_t, 16>& cipherKey) {
    std::uint8_t keyBytes[kKeyBufferSize] = {};
    const std::size_t count = HexToBytes(key, keyBytes, sizeof keyBytes);
    std::uint32_t capacity = kKeyBufferSize;
    Sm4Crypt(cipherKey.data(), keyBytes, static_cast<std::uint32_t>(count), keyBytes, &capacity,
             kSm4Encipher);
    return WriteIniValue(path, kSection, kKeyName, BytesToHex(keyBytes, count));
}

} // namespace tarvik
