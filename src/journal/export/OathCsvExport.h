#pragma once

#include "journal/Journal.h"

#include <QByteArray>
#include <vector>

namespace tarvik {

// Whether the record's line needs a sixth column naming its hash: its secret's length does not say it (20
// bytes SHA1, 32 SHA256). The servers that read five columns would import such a line with another hash.
bool NeedsOathCsvHashColumn(const JournalEntry& entry);

// The OATH CSV that authentication servers import: "serial, hex secret, TOTP, digits, step" per token,
// the secrets in the clear; a sixth column names the hash where NeedsOathCsvHashColumn says so.
QByteArray OathCsvDocument(const std::vector<JournalRecord>& records);

} // namespace tarvik
