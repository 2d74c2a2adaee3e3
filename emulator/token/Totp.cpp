#include "Totp.h"

#include <QMessageAuthenticationCode>
#include <cstdio>

namespace tarvik::token {

std::string totp(const QByteArray& seed, const QString& algorithm, int64_t unixTime, int timeStep,
                 int digits) {
    const auto counter = static_cast<uint64_t>(unixTime < 0 ? 0 : unixTime / timeStep);
    QByteArray message(8, '\0');
    for (int i = 0; i < 8; ++i)
        message[7 - i] = static_cast<char>((counter >> (8 * i)) & 0xFF);
    const auto hash =
        algorithm == QLatin1String("SHA256") ? QCryptographicHash::Sha256 : QCryptographicHash::Sha1;
    const QByteArray mac = QMessageAuthenticationCode::hash(message, seed, hash);
    const auto byteAt = [&mac](int i) { return static_cast<uint32_t>(static_cast<uint8_t>(mac[i])); };
    const int offset = static_cast<int>(byteAt(static_cast<int>(mac.size()) - 1) & 0x0F);
    const uint32_t binary = ((byteAt(offset) & 0x7F) << 24) | (byteAt(offset + 1) << 16) |
                            (byteAt(offset + 2) << 8) | byteAt(offset + 3);
    uint64_t modulus = 1;
    for (int i = 0; i < digits; ++i)
        modulus *= 10;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*llu", digits, static_cast<unsigned long long>(binary % modulus));
    return buf;
}

} // namespace tarvik::token
