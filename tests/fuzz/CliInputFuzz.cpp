// The parsers of outside text: an otpauth URI's settings (typed, or from a QR code), the
// token's clock text (read from the device library), and a key file's text.
#include "cli/KeySource.h"
#include "cli/OtpAuthUri.h"
#include "production/Totp.h"
#include "settings/KeyText.h"

#include <QString>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    QString error;
    if (const auto settings = tarvik::cli::ParseOtpAuthSettings(text, error)) {
        // Only what the token can keep comes through.
        if (settings->algorithm && *settings->algorithm != "SHA1" && *settings->algorithm != "SHA256")
            std::abort();
        if (settings->digits && (*settings->digits < 4 || *settings->digits > 10))
            std::abort();
        if (settings->period && *settings->period != 30 && *settings->period != 60)
            std::abort();
        if (!tarvik::cli::HasOtpAuthUri(text))
            std::abort();
    } else if (error.isEmpty()) {
        std::abort();
    }

    if (const auto clock = tarvik::ParseTokenClock(text)) {
        // Six numbers from 1970 on, nothing else: no more than 4+5*2 digits and 5 separators.
        if (*clock < 0 || text.size() > 19 || text.size() < 14)
            std::abort();
    }

    error.clear();
    if (const auto key = tarvik::cli::NormalizeKeyText(text, QStringLiteral("input"), error)) {
        if (!tarvik::IsCustomerKeyText(*key))
            std::abort();
    } else if (error.isEmpty()) {
        std::abort();
    }
    return 0;
}
