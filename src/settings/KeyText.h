#pragma once

#include <QString>
#include <QStringView>

namespace tarvik {

// A customer key is 16 bytes, written as 32 hex digits. The token counts every other text as a wrong key and
// spends one of its tries on it, so no such text is ever presented.
inline constexpr int kCustomerKeyHexDigits = 32;

// True for exactly 32 characters of 0-9, a-f, A-F.
bool IsCustomerKeyText(QStringView text);

// A typed key as it is checked and used: white space at both ends and every space inside removed, so a key
// typed (or pasted) in groups keeps all its digits.
QString CompactKeyText(QStringView text);

// How many characters a key edit takes: a whole key typed in groups of two digits with a space between.
inline constexpr int kMaxTypedKeyChars = 2 * kCustomerKeyHexDigits;

} // namespace tarvik
