#pragma once

#include "seed/pskc/SecretBytes.h"

#include <QByteArray>
#include <QString>
#include <cstddef>

namespace tarvik {

// The secret sizes a generated seed may have: at least the 128 bits RFC 4226 asks for, at most what a
// profile is meant to hold.
inline constexpr std::size_t kMinGeneratedSecretBytes = 16;
inline constexpr std::size_t kMaxGeneratedSecretBytes = 64;

// The HMAC's own output size: 20 bytes for SHA1, 32 for SHA256.
std::size_t DefaultSecretBytes(const QByteArray& algorithm);

// A fresh secret from the operating system's random source (getrandom). False with a reason when the
// source fails.
bool GenerateSecret(std::size_t bytes, SecretBytes& secret, QString& error);

} // namespace tarvik
