#pragma once

#include "journal/Journal.h"
#include "journal/JournalSeedSource.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>

namespace tarvik {

// What the journal says of a token's seed after its burn: burned once the write succeeded and, when it was
// verified, the token's code proved it; pending while the token may hold it (the write was sent and no
// answer came, or it was written and the verify could not run, or found only the clock off); failed when
// the token is known not to hold it.
JournalOutcome SeedVerdict(int32_t burnStatus, bool seedMayBeWritten, bool verified, int32_t verifyStatus);

// The token's journal record once its verdict is given.
struct TokenRecord {
    QByteArray serial;
    qint64 id = 0;
    bool resumed = false; // a pending record of an earlier run, finished with its own secret
    QDateTime recordTime; // when the record was first made
    JournalOutcome verdict = JournalOutcome::Pending;
    bool finished = true; // false: the journal refused the verdict, for the reason in error
    QString error;
};

// Gives the verdict on the record the journal handed out for the token under way; nullopt when it handed out
// none (the token was refused, or its seed could not be had).
std::optional<TokenRecord> FinishTokenRecord(JournalSeedSource& journal, JournalOutcome verdict);

} // namespace tarvik
