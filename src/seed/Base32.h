#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvik {

// The longest base32 text accepted: (64 MiB * 8 + 4) / 5 characters.
inline constexpr std::size_t BASE32_MAX_INPUT = 107374183;

// Buffers of the seed's callers: a seed write, and a seed-file or bulk-file line.
inline constexpr std::size_t kSeedWriteBufferSize = 1280;
inline constexpr std::size_t kSeedLineBufferSize = 512;

// Decodes a base32 seed (A-Z, 2-7; '=' and spaces ignored) into out and returns the decoded length, or 0
// when the text is refused: absent, empty, no data characters, another character (lower case, tab, line
// break, a zero before the last of the length characters...), longer than BASE32_MAX_INPUT, or decoding to
// more than outCapacity bytes. A trailing partial group of 3 or 6 characters (and some of 1) counts one byte
// more than its bits complete; that byte is 0. '=' is never a data character, wherever it stands. Pure:
// callable from any thread.
int Base32Decode(const char* text, std::size_t length, std::uint8_t* out, std::size_t outCapacity);

// True when each of the first length characters is an alphabet letter or '=', a terminating zero in the
// last of them counting as accepted.
bool IsValidBase32(const char* text, std::size_t length);

// 0..31 for an alphabet letter, -1 for anything else (including '=').
int Base32Index(char ch);

// Removes every ch from the NUL-terminated text in place; returns how many were removed.
int RemoveChar(char* text, char ch);

} // namespace tarvik
