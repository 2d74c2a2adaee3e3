#pragma once

#include "journal/Journal.h"

#include <QByteArray>
#include <vector>

namespace tarvik {

// The OATH CSV that authentication servers import: "serial, hex secret, TOTP, digits, step" per token,
// the secrets in the clear; a sixth column names the hash where the secret's length does not imply it (20
// bytes SHA1, 32 SHA256).
QByteArray OathCsvDocument(const std::vector<JournalRecord>& records);

} // namespace tarvik
