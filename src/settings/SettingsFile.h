#pragma once

#include "settings/ProgramKey.h"

#include <QString>
#include <array>
#include <cstdint>
#include <optional>

namespace tarvik {

// "TarvikCfg.ini" in the given folder: the settings folder (DefaultSettingsDir) unless told another.
QString SettingsFilePath(const QString& directory);

// Writes the default file, replacing any content: "[CONFIG]", "CUSTOMER_KEY=" and 32 zeros, CR LF after each
// line. A new file is created owner-only. Returns 1 when written, 0 when it could not be.
int CreateSettingsFile(const QString& path);

// The working key from the stored value: read with a default of 32 zeros, at most 63 characters used,
// deciphered when it decodes to a non-zero multiple of 16 bytes, returned as upper-case hex. Never fails.
QString LoadCustomerKey(const QString& path, const std::array<std::uint8_t, 16>& cipherKey = ProgramKey());

// Why a settings file gave no key.
enum class StoredKeyProblem {
    None,
    NoneStored, // the file holds the value written before anyone entered a key
    Unusable,   // not a readable regular text file, or no stored key of 32 hex digits in it
};

// The stored key, for presenting to a token: nothing, and the reason naming the file, when the file is not
// a regular file, cannot be read, is larger than 64 KiB, is not text, is empty, holds the value written
// before any key was entered, or does not hold a stored key of 32 hex digits. A key that cannot be right
// never reaches the token: the first value deciphers to some key, but never to the token's.
std::optional<QString> LoadStoredCustomerKey(const QString& path, QString& error,
                                             StoredKeyProblem* problem = nullptr,
                                             const std::array<std::uint8_t, 16>& cipherKey = ProgramKey());

// Stores a key text: decoded as hex (an odd last character is dropped), enciphered when it is a multiple of
// 16 bytes, written as upper-case hex into the file's one value. Returns whether the file was written.
bool SaveCustomerKey(const QString& path, const QString& key,
                     const std::array<std::uint8_t, 16>& cipherKey = ProgramKey());

} // namespace tarvik
