#include "settings/SettingsFile.h"

#include "settings/HexText.h"
#include "settings/IniFile.h"
#include "settings/Sm4.h"

#include <QDir>
#include <QFile>

namespace tarvik {
namespace {

constexpr auto kSection = u"CONFIG";
constexpr auto kKeyName = u"CUSTOMER_KEY";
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

QString LoadCustomerKey(const QString& path, const std::array<std::uint8_t, 16>& cipherKey) {
    const QString stored =
        ReadIniValue(path, kSection, kKeyName).value_or(kDefaultStoredValue).left(kMaxStoredChars);

    std::uint8_t keyBytes[kKeyBufferSize] = {};
    const std::size_t count = HexToBytes(stored, keyBytes, sizeof keyBytes);
    std::uint32_t capacity = kKeyBufferSize;
    // Only a whole number of blocks is enciphered; the cipher refuses anything else and the bytes stay as
    // they were stored.
    Sm4Crypt(cipherKey.data(), keyBytes, static_cast<std::uint32_t>(count), keyBytes, &capacity,
             kSm4Decipher);
    return BytesToHex(keyBytes, count);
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
