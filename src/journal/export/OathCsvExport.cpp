#include "journal/export/OathCsvExport.h"

namespace tarvik {

QByteArray OathCsvDocument(const std::vector<JournalRecord>& records) {
    QByteArray out;
    for (const JournalRecord& r : records) {
        const JournalEntry& e = r.entry;
        out += e.serial.toUtf8() + ", " +
               QByteArray(reinterpret_cast<const char*>(e.secret.data()),
                          static_cast<qsizetype>(e.secret.size()))
                   .toHex() +
               ", TOTP, " + QByteArray::number(e.digits) + ", " + QByteArray::number(e.step);
        // The hash column only where the secret's length does not already say it: five columns are what
        // every server reads.
        const QByteArray implied = e.secret.size() == 20 ? "SHA1" : e.secret.size() == 32 ? "SHA256" : "";
        if (e.algorithm != implied)
            out += ", " + e.algorithm;
        out += "\n";
    }
    return out;
}

} // namespace tarvik
