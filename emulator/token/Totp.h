#pragma once

// RFC 6238 time-based one-time passwords over RFC 4226's dynamic truncation.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <string>

namespace tarvik::token {

// `algorithm` is "SHA1" or "SHA256"; `digits` 4..10; `unixTime` >= 0. The code is zero-padded to `digits`.
std::string totp(const QByteArray& seed, const QString& algorithm, int64_t unixTime, int timeStep,
                 int digits);

} // namespace tarvik::token
