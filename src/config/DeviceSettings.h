#pragma once

#include "device/OperationContext.h"

#include <array>
#include <cstdint>

namespace tarvik {

// The token-wide settings of the "System Configuration" group. Nothing is read back from the token; each
// operation sends the operator's choice. Neither writes a log row.

// The display-off times offered, in the order of the "Display off time:" list.
inline constexpr std::array<int32_t, 4> kDisplayOffSeconds = {15, 30, 60, 120};

// Seconds for a "Display off time:" selection: 15, 30, 60, and 120 for any other index.
int32_t DisplayOffSeconds(int index);

// "change": sends the display-off time. No busy flag. Does nothing without a reader (STATUS_NO_READER);
// otherwise returns the authentication's refusal or the device's status.
int32_t ChangeDisplayOff(const OperationContext& ctx, int32_t seconds);

// "Set": turns the numeric keypad on or off. Takes the device-busy flag (STATUS_DEVICE_BUSY when taken).
int32_t SetKeypad(const OperationContext& ctx, bool keypadOn);

} // namespace tarvik
