#pragma once

#include <cstdint>

// Every status the tool tells apart, in one list: the device library's, then the tool's own. Each operation
// returns one of these (0 for success); any other nonzero value came from the device library and is shown
// in hex. The front ends word them their own way.
namespace tarvik {

// ---- The device library's statuses ----
inline constexpr int32_t STATUS_OK = 0;
// No token answers in the reader.
inline constexpr int32_t STATUS_NOT_CONNECTED = 2;
// The access key was refused; this token counts no tries.
inline constexpr int32_t STATUS_WRONG_KEY_UNLIMITED = 0x1002;
// A time source is chosen but the UTC time text is empty; the tool's own refusal, in the library's range.
inline constexpr int32_t STATUS_TIME_TEXT_EMPTY = 0x1006;
// The token locked itself after the last wrong key.
inline constexpr int32_t STATUS_KEY_LOCKED = 0x1007;
// The access key was refused; the low byte says how many tries are left (IsWrongKeyWithTries, TriesLeft).
inline constexpr int32_t STATUS_WRONG_KEY_BASE = 0xC000;
// The profile holds no seed.
inline constexpr int32_t STATUS_EMPTY_SEED = 0x3001;
// Nobody pressed the token's button in time.
inline constexpr int32_t STATUS_TIMEOUT = 0x3002;
// The person at the token cancelled on it.
inline constexpr int32_t STATUS_USER_CANCEL = 0x3003;

// ---- The tool's own statuses: 7FFF00xx for any operation, 7FFF01xx for the command line's checks ----
// The seed write wrote nothing: cancelled, no usable seed, or the seed source had none for this token.
inline constexpr int32_t STATUS_NOTHING_WRITTEN = 1;
// An entry point the operation needs is missing from the library.
inline constexpr int32_t STATUS_ENTRY_MISSING = 0x7FFF0001;
// An operation that did nothing: no reader chosen (or none that was named), or another operation holds the
// device-busy flag.
inline constexpr int32_t STATUS_NO_READER = 0x7FFF0002;
inline constexpr int32_t STATUS_DEVICE_BUSY = 0x7FFF0003;
// The working access key is not 32 hex digits; it was not presented, so the token spent none of its tries.
inline constexpr int32_t STATUS_KEY_TEXT_INVALID = 0x7FFF0004;
// The token in the reader is not the one the operation started on (or none answers any more); nothing was
// written.
inline constexpr int32_t STATUS_TOKEN_CHANGED = 0x7FFF0005;
// The operation's input (a seed, a title) cannot be used; it was refused before any device call.
inline constexpr int32_t STATUS_INPUT_INVALID = 0x7FFF0006;
// The token's code is not the one its written seed should give.
inline constexpr int32_t STATUS_VERIFY_MISMATCH = 0x7FFF0101;
// The token's clock is more than one time step away from this computer's, so its codes will not match a
// server's.
inline constexpr int32_t STATUS_VERIFY_CLOCK = 0x7FFF0102;
// The log file cannot be opened or refused a line.
inline constexpr int32_t STATUS_LOG_NOT_WRITTEN = 0x7FFF0103;
// A command-line failure that has no status of its own (found before any device call, or a run's summary)
// carries this plus its exit status, so its status and exit status always agree.
inline constexpr int32_t STATUS_EXIT_BASE = 0x7FFF0110;

inline constexpr bool IsWrongKeyWithTries(int32_t status) {
    return (static_cast<uint32_t>(status) >> 8) == (static_cast<uint32_t>(STATUS_WRONG_KEY_BASE) >> 8);
}
inline constexpr int TriesLeft(int32_t status) {
    return static_cast<int>(static_cast<uint32_t>(status) & 0xFFu);
}
// One of the tool's own 7FFFxxxx statuses, as opposed to one the device library returned.
inline constexpr bool IsToolStatus(int32_t status) {
    return (static_cast<uint32_t>(status) & 0xFFFF0000u) == 0x7FFF0000u;
}
// Either way the written seed does not give the codes a server expects.
inline constexpr bool IsVerifyFailure(int32_t status) {
    return status == STATUS_VERIFY_MISMATCH || status == STATUS_VERIFY_CLOCK;
}
} // namespace tarvik
