#pragma once

// What the journal's parts (its records, schema, claims and pool) share about its tables: how a secret is
// bound to its token, how times and outcomes are written. For src/journal's own files only.

#include "journal/Journal.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <span>
#include <vector>

namespace tarvik::journal_sql {

// Sealed under the journal key when the journal is made: a key that does not open it is not the journal's.
inline constexpr char kKeyCheckText[] = "tarvik journal key check";
// A pool seed belongs to no token yet; once drawn it is sealed again for its token's record.
inline constexpr char kPoolAssociatedData[] = "pool";
inline constexpr char kRecordColumns[] =
    "id, serial, profile, algorithm, digits, step, secret, time, outcome, exported, station, source";

inline std::span<const std::uint8_t> Bytes(const QByteArray& a) {
    return {reinterpret_cast<const std::uint8_t*>(a.constData()), static_cast<std::size_t>(a.size())};
}

// A secret is bound to its token's serial number and profile.
inline QByteArray AssociatedData(const QString& serial, int profile) {
    return serial.toUtf8() + '\n' + QByteArray::number(profile);
}

inline QByteArray ToBlob(const std::vector<std::uint8_t>& v) {
    return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
}

inline QString NowText() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

inline JournalOutcome OutcomeFromText(const QString& outcome) {
    return outcome == QLatin1String("pending")  ? JournalOutcome::Pending
           : outcome == QLatin1String("burned") ? JournalOutcome::Burned
                                                : JournalOutcome::Failed;
}

} // namespace tarvik::journal_sql
