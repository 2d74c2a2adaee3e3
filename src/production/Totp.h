#pragma once

#include <QByteArray>
#include <QStringView>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tarvik {

// RFC 6238 (over RFC 4226's dynamic truncation) with OpenSSL's HMAC: the code of seed at unixTime for the
// given step, zero-padded to digits. algorithm is "SHA1" or "SHA256"; digits 4..10; step > 0; unixTime >= 0.
// Empty when an argument is outside those ranges.
std::string ComputeTotp(std::span<const std::uint8_t> seed, const QByteArray& algorithm,
                        std::int64_t unixTime, int step, int digits);

// The token's clock text, UTC: six numbers year, month, day, hour, minute, second, each pair separated by one
// character that is not a digit ("2024/05/01/09/05/03", "2024/05/01 09:05:03"). nullopt for anything else.
std::optional<std::int64_t> ParseTokenClock(QStringView text);

} // namespace tarvik
