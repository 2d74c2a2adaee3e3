#pragma once

#include <cstdint>

// Statuses of the device library that the tool tells apart; every other nonzero value is shown in hex.
namespace tarvik {
inline constexpr int32_t STATUS_OK = 0;
inline constexpr int32_t STATUS_NOT_CONNECTED = 2;
inline constexpr int32_t STATUS_WRONG_KEY_UNLIMITED = 0x1002;
inline constexpr int32_t STATUS_TIME_TEXT_EMPTY = 0x1006;
inline constexpr int32_t STATUS_KEY_LOCKED = 0x1007;
inline constexpr int32_t STATUS_WRONG_KEY_BASE = 0xC000; // low byte: tries left
inline constexpr int32_t STATUS_EMPTY_SEED = 0x3001;
inline constexpr int32_t STATUS_TIMEOUT = 0x3002;
inline constexpr int32_t STATUS_USER_CANCEL = 0x3003;
// Returned by the tool itself when an entry point the operation needs is missing from the library.
inline constexpr int32_t STATUS_ENTRY_MISSING = 0x7FFF0001;
// An operation that did nothing: no reader chosen, or another operation holds the device-busy flag.
inline constexpr int32_t STATUS_NO_READER = 0x7FFF0002;
inline constexpr int32_t STATUS_DEVICE_BUSY = 0x7FFF0003;
// The working access key is not 32 hex digits; it was not presented, so the token spent none of its tries.
inline constexpr int32_t STATUS_KEY_TEXT_INVALID = 0x7FFF0004;
// The token in the reader is not the one the operation started on (or none answers any more); nothing was
// written.
inline constexpr int32_t STATUS_TOKEN_CHANGED = 0x7FFF0005;
// The operation's input (a seed, a title) cannot be used; it was refused before any device call.
inline constexpr int32_t STATUS_INPUT_INVALID = 0x7FFF0006;
// The seed write wrote nothing: cancelled, no usable seed, or the seed source had none for this token.
inline constexpr int32_t STATUS_NOTHING_WRITTEN = 1;

inline constexpr bool IsWrongKeyWithTries(int32_t status) {
    return (static_cast<uint32_t>(status) >> 8) == 0xC0u;
}
inline constexpr int TriesLeft(int32_t status) {
    return static_cast<int>(static_cast<uint32_t>(status) & 0xFFu);
}
} // namespace tarvik
