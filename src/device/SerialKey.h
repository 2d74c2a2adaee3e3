#pragma once

#include <QString>
#include <string>

namespace tarvik {

// The longest serial number, in bytes of 8-bit text, that the tool keys a token by: its log lines and the
// lookups of its seed in seed files and PSKC deliveries.
inline constexpr int kSerialKeyMaxBytes = 31;

// The serial number as 8-bit text, cut to kSerialKeyMaxBytes without splitting a character.
std::string SerialKey(const QString& serial);

} // namespace tarvik
