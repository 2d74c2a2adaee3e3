/*
 * Builds the OATH CSV text one line per journal record. It adds a hash column only when the
 * secret's length would imply a different hash.
 */
#include "journal/export/OathCsvExport.h"

namespace tarvik {

bool NeedsOathCsvHashColumn(const JournalEntry& entry) {
    // A 20-byte secret marked SHA256 gets the column. Any length other than 20 or 32 implies
    // nothing, so a non-empty algorithm always gets the column.
    const QByteArray implied = entry.secret.size() == 20   ? QByteArray("SHA1")
                               : entry.secret.size() == 32 ? QByteArray("SHA256")
                                                           : QByteArray();
    return entry.algorithm != implied;
}

QByteArray OathCsvDocument(const std::vector<JournalRecord>& records) {
    QByteArray out;
    for (const JournalRecord& r : records) {
        const JournalEntry& e = r.entry;
        out += e.serial.toUtf8() + ", " +
               QByteArray(reinterpret_cast<const char*>(e.secret.data()),
                          static_cast<qsizetype>(e.secret.size()))
                   .toHex() +
               ", TOTP, " + QByteArray::number(e.digits) + ", " + QByteArray::number(e.step);
        if (NeedsOathCsvHashColumn(e))
            out += ", " + e.algorithm;
        out += "\n";
    }
    return out;
}

} // namespace tarvik
