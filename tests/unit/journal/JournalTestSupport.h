#pragma once

#include "journal/Journal.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

namespace tarvik::testing {

inline SecretBytes BytesOf(const QByteArray& a) {
    return SecretBytes(a.constData(), static_cast<std::size_t>(a.size()));
}

inline QByteArray TextOf(const SecretBytes& s) {
    return QByteArray(reinterpret_cast<const char*>(s.data()), static_cast<qsizetype>(s.size()));
}

inline SecretBytes JournalKey(char fill = 'k') {
    return BytesOf(QByteArray(32, fill));
}

inline JournalEntry Entry(const QString& serial, const QByteArray& secret, QByteArray algorithm = "SHA1",
                          int digits = 6, int step = 30, int profile = 0) {
    return JournalEntry{serial, profile, std::move(algorithm), digits, step, BytesOf(secret), {}};
}

// A token's claim as the line makes it: a fresh secret with the entry's settings for its profile (forced over
// a burned one when force), committed as pending unless the journal refuses it or resumes the token's own.
inline ClaimResult ClaimFresh(Journal& journal, const JournalEntry& e, bool force = false) {
    ClaimResult result;
    QString error;
    EXPECT_TRUE(journal.Claim(ClaimRequest{e.serial, e.profile, QStringLiteral("station"), force, false,
                                           PoolSeed{e.algorithm, e.digits, e.step, e.secret.Copy()}},
                              result, error))
        << error.toStdString();
    return result;
}

// The records an export of these serial numbers (all when none) writes, newest burned one per token's
// profile, oldest first; only those never exported when onlyNew. They are marked exported.
inline std::vector<JournalRecord> Exported(Journal& journal, const QStringList& serials, bool onlyNew) {
    std::vector<JournalRecord> written;
    QString error;
    EXPECT_TRUE(journal.Export(
        serials, onlyNew,
        [&](const std::vector<JournalRecord>& records, QString&) {
            for (const JournalRecord& r : records) {
                const JournalEntry& e = r.entry;
                written.push_back(JournalRecord{r.id,
                                                JournalEntry{e.serial, e.profile, e.algorithm, e.digits,
                                                             e.step, e.secret.Copy(), e.source},
                                                r.time, r.outcome, r.exported, r.station});
            }
            return true;
        },
        error))
        << error.toStdString();
    return written;
}

inline QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace tarvik::testing
