// The seed pool: seeds imported ahead, sealed, drawn one per token by the claims.
#include "journal/Journal.h"
#include "journal/JournalLog.h"
#include "journal/JournalSql.h"
#include "journal/SecretCipher.h"
#include "journal/backend/JournalBackend.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace tarvik {

using namespace journal_sql;

// Adds the whole batch in one transaction, so the first insert that fails rolls back every seed of
// the call.
bool Journal::AddToPool(const std::vector<PoolSeed>& seeds, QString& error) {
    if (!Begin(error))
        return false;
    QSqlQuery q(db_);
    q.prepare(QStringLiteral(
        "INSERT INTO pool (algorithm, digits, step, secret, imported) VALUES (?, ?, ?, ?, ?)"));
    // Every seed of one call gets the same import time.
    const QString now = NowText();
    for (const PoolSeed& s : seeds) {
        q.addBindValue(QString::fromLatin1(s.algorithm));
        q.addBindValue(s.digits);
        q.addBindValue(s.step);
        // A pooled secret is sealed with the fixed pool associated data, not a serial, because no
        // token owns it until a claim draws it.
        q.addBindValue(ToBlob(SealSecret(key_, s.secret.view(), Bytes(QByteArray(kPoolAssociatedData)))));
        q.addBindValue(now);
        if (!q.exec()) {
            error = Failure(QStringLiteral("filling the pool"), q.lastError());
            Rollback();
            return false;
        }
    }
    return Commit(error);
}

bool Journal::PoolSize(qint64& size, QString& error) {
    QSqlQuery q(db_);
    // A query that runs but yields no row is also reported as a failure.
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM pool")) || !q.next()) {
        error = Failure(QStringLiteral("reading"), q.lastError());
        return false;
    }
    size = q.value(0).toLongLong();
    return true;
}

} // namespace tarvik
