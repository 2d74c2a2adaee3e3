#pragma once

#include <QString>
#include <array>
#include <cstdint>

namespace tarvik {

// The fixed key that enciphers the customer key in the settings file (a build setting).
const std::array<std::uint8_t, 16>& ProgramKey();

// The customer key of a token after a factory reset, as 32 hex digits (a build setting).
QString DefaultCustomerKey();

} // namespace tarvik
