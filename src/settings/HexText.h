#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <cstddef>
#include <cstdint>

namespace tarvik {

// Upper bound of BytesToHex: longer input is cut to this many bytes.
inline constexpr std::size_t kMaxHexBytes = 1023;

// Value of one hex digit, 0 to 15, from the character's low 8 bits; 0xFF for anything else.
std::uint8_t HexDigitValue(QChar ch);

// Decodes pairs of digits, length / 2 bytes. Never refuses: a non-digit counts as 0xFF, so the byte is the
// low 8 bits of 16 * high + low (a trailing odd character is dropped).
QByteArray HexToBytes(QStringView text);
// The same into a caller's buffer; writes at most `capacity` bytes and returns how many it wrote.
std::size_t HexToBytes(QStringView text, std::uint8_t* out, std::size_t capacity);

// Two upper-case digits per byte, high nibble first; at most kMaxHexBytes bytes are encoded.
QString BytesToHex(const std::uint8_t* bytes, std::size_t count);
QString BytesToHex(const QByteArray& bytes);

// True for a non-empty text of even length made only of 0-9, a-f, A-F.
bool IsHexText(QStringView text);

// The text in the locale's 8-bit encoding, as handed to the device and seed libraries.
QByteArray WideToAnsi(const QString& text);
// Bounded form for fixed buffers: copies what fits and always ends with a NUL (when capacity > 0). Returns
// false when the text and its terminator did not fit, so callers can refuse it instead of using a cut text.
bool WideToAnsi(const QString& text, char* buffer, std::size_t capacity);

} // namespace tarvik
