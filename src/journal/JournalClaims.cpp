// A token's claim on the journal before its seed is written: fresh, resumed, refused, or drawn from the pool.
#include "journal/Journal.h"
#include "journal/JournalLog.h"
#include "journal/JournalSql.h"
#include "journal/SecretCipher.h"
#include "journal/backend/JournalBackend.h"

#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace tarvik {

using namespace journal_sql;

namespace {

// A claim as the trace tells it; result is null when the database failed it.
QString ClaimTraceText(const ClaimRequest& request, const ClaimResult* result, const QString& error) {
    // Example: claim T1 profile 1 station "A" from the pool forced: fresh record 7.
    QString text = QStringLiteral("claim %1 profile %2 station \"%3\"%4%5: ")
                       .arg(request.serial, QString::number(request.profile), request.station,
                            request.fromPool ? QStringLiteral(" from the pool") : QString(),
                            request.force ? QStringLiteral(" forced") : QString());
    if (result == nullptr)
        return text + QStringLiteral("failed: ") + error;
    switch (result->kind) {
    case ClaimResult::Kind::Fresh:
        return text + QStringLiteral("fresh record %1").arg(result->record.id);
    case ClaimResult::Kind::Resumed:
        return text + QStringLiteral("pending record %1 resumed").arg(result->record.id);
    case ClaimResult::Kind::PoolEmpty:
        return text + QStringLiteral("the pool is empty");
    case ClaimResult::Kind::Refused:
        break;
    }
    return text + QStringLiteral("refused: ") + result->refusal;
}

} // namespace

// The whole claim is one transaction. A database failure rolls back and returns false. Refused and
// PoolEmpty also roll back but return true, which undoes the claim row and any pool draw, so a
// refusal leaves nothing in the journal. Only Fresh and Resumed are committed.
bool Journal::Claim(const ClaimRequest& request, ClaimResult& result, QString& error, const QString& source) {
    QElapsedTimer took;
    took.start();
    const auto trace = [&](bool done) {
        qCDebug(lcJournal).noquote() << ClaimTraceText(request, done ? &result : nullptr, error) << "in"
                                     << took.elapsed() << "ms";
        return done;
    };
    // The result is reset so that a reused object carries no stale record; its default kind is
    // Refused.
    result = ClaimResult{};
    if (!Begin(error))
        return trace(false);
    if (!ClaimInside(request, source, result, error)) {
        Rollback();
        return trace(false);
    }
    if (result.kind == ClaimResult::Kind::Refused || result.kind == ClaimResult::Kind::PoolEmpty) {
        Rollback();
        return trace(true);
    }
    // A failed commit reaches trace as false, so the trace reports the error.
    return trace(Commit(error));
}

bool Journal::ClaimInside(const ClaimRequest& request, const QString& source, ClaimResult& result,
                          QString& error) {
    const QString now = NowText();
    QSqlQuery q(db_);
    // Two stations inserting the same claim: the second waits for the first's commit, then inserts nothing.
    q.prepare(QStringLiteral("INSERT INTO claims (serial, profile, station, time, record_id) "
                             "VALUES (?, ?, ?, ?, NULL) ON CONFLICT DO NOTHING RETURNING serial"));
    q.addBindValue(request.serial);
    q.addBindValue(request.profile);
    q.addBindValue(request.station);
    q.addBindValue(now);
    // The claim row is inserted first; the conflict on the claims' unique key makes a second claim
    // on the same token insert nothing.
    if (!q.exec()) {
        error = Failure(QStringLiteral("claiming the token"), q.lastError());
        return false;
    }
    // A returned row means this station made the claim just now, with no record yet, so the lookup
    // is skipped and a fresh record follows.
    const bool claimedNow = q.next();
    q.finish();
    if (!claimedNow) {
        // The LEFT JOIN yields a null record id for a claim without a record. Where the backend
        // has a row lock, "OF c" locks only the claims row.
        q.prepare(
            QStringLiteral("SELECT c.station, c.time, r.outcome, r.id FROM claims c LEFT JOIN records r "
                           "ON r.id = c.record_id WHERE c.serial = ? AND c.profile = ?%1")
                .arg(backend_->RowLock().isEmpty() ? QString() : backend_->RowLock() + " OF c"));
        q.addBindValue(request.serial);
        q.addBindValue(request.profile);
        if (!q.exec() || !q.next()) {
            error = Failure(QStringLiteral("reading the token's claim"), q.lastError());
            return false;
        }
        const QString station = q.value(0).toString();
        const QString since = q.value(1).toString();
        const bool hasRecord = !q.value(3).isNull();
        const JournalOutcome outcome = OutcomeFromText(q.value(2).toString());
        const qint64 recordId = q.value(3).toLongLong();
        q.finish();
        // A claim from before stations were named belongs to nobody else.
        const bool elsewhere = !station.isEmpty() && station != request.station;
        const QString where = station.isEmpty() ? QString() : QStringLiteral(" at station %1").arg(station);
        // A refusal names the claim it found: its station and since when.
        result.record.station = station;
        result.record.time = QDateTime::fromString(since, Qt::ISODate);
        // Example: the claim is at station A with a pending record. A request from B without force
        // is refused as being burned elsewhere; a request from A, or a forced one from B, resumes
        // the record with its own secret.
        if (hasRecord && outcome == JournalOutcome::Pending) {
            if (elsewhere && !request.force) {
                result.kind = ClaimResult::Kind::Refused;
                result.refusedAs = ClaimResult::Refusal::BeingBurnedElsewhere;
                result.refusal = QStringLiteral("the token %1, profile %2 is being burned%3 (since %4)")
                                     .arg(request.serial)
                                     .arg(request.profile)
                                     .arg(where, since);
                return true;
            }
            q.prepare(
                QStringLiteral("SELECT %1 FROM records WHERE id = ?").arg(QLatin1String(kRecordColumns)));
            q.addBindValue(recordId);
            if (!q.exec() || !q.next()) {
                error = Failure(QStringLiteral("reading"), q.lastError());
                return false;
            }
            if (!ReadRecord(q, result.record, error))
                return false;
            q.finish();
            // Only the station moves to this one; the claim keeps its original time.
            q.prepare(QStringLiteral("UPDATE claims SET station = ? WHERE serial = ? AND profile = ?"));
            q.addBindValue(request.station);
            q.addBindValue(request.serial);
            q.addBindValue(request.profile);
            if (!q.exec()) {
                error = Failure(QStringLiteral("claiming the token"), q.lastError());
                return false;
            }
            result.kind = ClaimResult::Kind::Resumed;
            return true;
        }
        // A burned token is refused unless forced. A failed record, a claim without a record, or a
        // forced burned token falls through to a fresh record.
        if (hasRecord && outcome == JournalOutcome::Burned && !request.force) {
            result.kind = ClaimResult::Kind::Refused;
            result.refusedAs = ClaimResult::Refusal::AlreadyBurned;
            result.refusal =
                QStringLiteral("the journal already holds a burned seed for the token %1, profile "
                               "%2 (burned%3 at %4)")
                    .arg(request.serial)
                    .arg(request.profile)
                    .arg(where, since);
            return true;
        }
    }
    // A fresh record: the claim is new, its last record failed, or a burned token is forced.
    JournalEntry entry{request.serial,
                       request.profile,
                       request.fresh.algorithm,
                       request.fresh.digits,
                       request.fresh.step,
                       {},
                       source};
    // The oldest pool seed, the lowest id, is drawn, with the backend's skipping row lock
    // appended.
    if (request.fromPool) {
        // Each station passes over the seeds another is drawing this moment: no seed is drawn twice, and
        // no station waits for another's commit.
        q.prepare(QStringLiteral("SELECT id, algorithm, digits, step, secret FROM pool ORDER BY id LIMIT 1%1")
                      .arg(backend_->RowLockSkipping()));
        if (!q.exec()) {
            error = Failure(QStringLiteral("drawing from the pool"), q.lastError());
            return false;
        }
        // PoolEmpty makes Claim roll back, which removes the claim row inserted above.
        if (!q.next()) {
            result.kind = ClaimResult::Kind::PoolEmpty;
            result.refusedAs = ClaimResult::Refusal::PoolEmpty;
            result.refusal =
                QStringLiteral("the seed pool of the journal %1 is empty").arg(backend_->Shown());
            return true;
        }
        const qint64 poolId = q.value(0).toLongLong();
        entry.algorithm = q.value(1).toString().toLatin1();
        entry.digits = q.value(2).toInt();
        entry.step = q.value(3).toInt();
        // Pool seeds are sealed under fixed associated data because no token is bound to them yet;
        // InsertRecord seals the secret again under the record's serial and profile.
        if (!OpenSecret(key_, Bytes(q.value(4).toByteArray()), Bytes(QByteArray(kPoolAssociatedData)),
                        entry.secret)) {
            error = QStringLiteral("the journal %1 is damaged: the secret of pool seed %2 does not open")
                        .arg(backend_->Shown())
                        .arg(poolId);
            return false;
        }
        q.finish();
        // The delete is in the claim's transaction, so a rollback puts the seed back in the pool.
        q.prepare(QStringLiteral("DELETE FROM pool WHERE id = ?"));
        q.addBindValue(poolId);
        if (!q.exec()) {
            error = Failure(QStringLiteral("drawing from the pool"), q.lastError());
            return false;
        }
    } else {
        // request is const, so its secret is copied into the entry rather than moved.
        entry.secret = request.fresh.secret.Copy();
    }
    qint64 id = 0;
    if (!InsertRecord(entry, request.station, id, error))
        return false;
    // Station, time and record_id now point at the new record, so a later claim finds it through
    // the join; the claim's time restarts at now.
    q.prepare(QStringLiteral(
        "UPDATE claims SET station = ?, time = ?, record_id = ? WHERE serial = ? AND profile = ?"));
    q.addBindValue(request.station);
    q.addBindValue(now);
    q.addBindValue(id);
    q.addBindValue(request.serial);
    q.addBindValue(request.profile);
    if (!q.exec()) {
        error = Failure(QStringLiteral("claiming the token"), q.lastError());
        return false;
    }
    result.kind = ClaimResult::Kind::Fresh;
    result.record.id = id;
    // The time is parsed from the same text that was stored.
    result.record.time = QDateTime::fromString(now, Qt::ISODate);
    result.record.station = request.station;
    result.record.entry = std::move(entry);
    return true;
}

} // namespace tarvik
