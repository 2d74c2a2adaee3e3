#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace tarvik::cli {

// The profile settings an otpauth URI carries besides its secret (Key Uri Format: algorithm, digits, period).
// Absent parameters stay unset; the secret itself is taken out by the QR code's secret extraction.
struct OtpAuthSettings {
    std::optional<QByteArray> algorithm; // "SHA1" or "SHA256"
    std::optional<int> digits;
    std::optional<int> period;
};

// True when text holds an otpauth URI ("otpauth://", any case).
bool HasOtpAuthUri(const QString& text);

// The settings of the first otpauth URI in text. nullopt and a reason for what the token cannot take: an
// "hotp" URI, an algorithm other than SHA1 and SHA256, digits outside 4..10, a period other than 30 or 60,
// or a parameter that is not a number where one belongs.
std::optional<OtpAuthSettings> ParseOtpAuthSettings(const QString& text, QString& error);

} // namespace tarvik::cli
