#pragma once

// What tests compare the token's codes and the tool's seeds with, computed without the tool's own code:
// base32 text, oathtool's TOTP codes, and RFC 4226 truncation for the lengths oathtool does not give.

#include "RunProgram.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace tarvik::test {

// RFC 4648 base32, upper case, without padding.
inline QByteArray Base32Text(const QByteArray& bytes) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    QByteArray out;
    unsigned buffer = 0;
    int bits = 0;
    for (const char c : bytes) {
        buffer = (buffer << 8) | static_cast<unsigned char>(c);
        bits += 8;
        while (bits >= 5) {
            out += kAlphabet[(buffer >> (bits - 5)) & 31u];
            bits -= 5;
        }
    }
    if (bits > 0)
        out += kAlphabet[(buffer << (5 - bits)) & 31u];
    return out;
}

enum class SeedText { Raw, Base32 };

// oathtool's TOTP code at a Unix time, for the seed's bytes (Raw) or its base32 text (Base32). When oathtool
// gives none, "oathtool failed: " and its error, so the comparison fails and says why.
inline QString OathtoolTotp(const QByteArray& seed, std::int64_t unixTime, const QString& algorithm, int step,
                            int digits, SeedText form = SeedText::Raw) {
    QStringList args{QStringLiteral("--totp=%1").arg(algorithm.toLower()),
                     QStringLiteral("-d"),
                     QString::number(digits),
                     QStringLiteral("-s"),
                     QStringLiteral("%1s").arg(step),
                     QStringLiteral("--now"),
                     QStringLiteral("@%1").arg(unixTime)};
    if (form == SeedText::Base32)
        args << QStringLiteral("-b") << QString::fromLatin1(seed);
    else
        args << QString::fromLatin1(seed.toHex());
    const ProgramRun run = RunProgram(QStringLiteral("oathtool"), args, 10000);
    if (run.exitCode != 0)
        return QStringLiteral("oathtool failed: ") + QString::fromLocal8Bit(run.errors);
    return QString::fromLatin1(run.output).trimmed();
}

// RFC 4226: the HMAC of the counter, dynamically truncated, its low `digits` decimal digits.
inline QString Rfc4226(const QByteArray& seed, std::uint64_t counter, QCryptographicHash::Algorithm hash,
                       int digits) {
    QByteArray message(8, '\0');
    for (int i = 7; i >= 0; --i, counter >>= 8)
        message[i] = static_cast<char>(counter & 0xFF);
    const QByteArray mac = QMessageAuthenticationCode::hash(message, seed, hash);
    const auto b = [&mac](qsizetype i) {
        return static_cast<std::uint32_t>(static_cast<std::uint8_t>(mac.at(i)));
    };
    const qsizetype offset = b(mac.size() - 1) & 0xF;
    const std::uint64_t binary =
        (b(offset) & 0x7F) << 24 | b(offset + 1) << 16 | b(offset + 2) << 8 | b(offset + 3);
    std::uint64_t modulus = 1;
    for (int i = 0; i < digits; ++i)
        modulus *= 10;
    return QStringLiteral("%1").arg(binary % modulus, digits, 10, QLatin1Char('0'));
}

// RFC 6238 over RFC 4226, for any number of digits; algorithm "SHA1" or "SHA256".
inline QString ReferenceTotp(const QByteArray& seed, const QString& algorithm, std::int64_t unixTime,
                             int step, int digits) {
    const auto hash = algorithm.compare(QLatin1String("SHA256"), Qt::CaseInsensitive) == 0
                          ? QCryptographicHash::Sha256
                          : QCryptographicHash::Sha1;
    return Rfc4226(seed, static_cast<std::uint64_t>(unixTime / step), hash, digits);
}

} // namespace tarvik::test
