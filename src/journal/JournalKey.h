#pragma once

#include "seed/pskc/SecretBytes.h"

#include <QString>
#include <cstddef>

namespace tarvik {

// The journal key: 32 bytes, kept in a file as 64 hex digits (spaces and line ends between them are
// dropped). It never comes from an argument, which other users could read in the process list.
inline constexpr std::size_t kJournalKeyBytes = 32;

// Reads the key file. False with a reason naming the file when it cannot be read or does not hold exactly
// 64 hex digits.
bool ReadJournalKeyFile(const QString& path, SecretBytes& key, QString& error);

} // namespace tarvik
