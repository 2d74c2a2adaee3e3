// The journal's tables: made on first use, brought up to date, and bound to the journal key.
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

bool Journal::PrepareSchema(QSqlQuery& q, QString& error) {
    const QString blob = backend_->BlobType();
    const QString idColumn = backend_->IdColumn();
    // A journal made before its schema carried a version has the records table and no version: version 1.
    const bool hasRecords = db_.tables().contains(QStringLiteral("records"));
    if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS meta (name TEXT PRIMARY KEY, value %1 NOT NULL)")
                    .arg(blob)) ||
        !q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)")) ||
        !q.exec(QStringLiteral("SELECT MAX(version) FROM schema_version")) || !q.next()) {
        error = Failure(QStringLiteral("reading"), q.lastError());
        return false;
    }
    // An empty schema_version makes MAX return NULL, which is read as version 0: a new journal,
    // unless records already exists.
    int version = q.value(0).isNull() ? 0 : q.value(0).toInt();
    // Releases the SELECT's result before q is reused for the steps.
    q.finish();
    if (version == 0 && hasRecords)
        version = 1;
    // A journal newer than this code is refused before anything is written to it.
    if (version > kJournalSchemaVersion) {
        error = QStringLiteral("the journal %1 has schema version %2, newer than this release knows (%3): "
                               "use the release that made it")
                    .arg(backend_->Shown())
                    .arg(version)
                    .arg(kJournalSchemaVersion);
        return false;
    }
    if (version == kJournalSchemaVersion)
        return true;
    // Example, from version 1: add station, create claims and pool, fill claims from records, add
    // source, then rewrite the version. From 0, records is created with station and source
    // already, so neither ALTER runs, and the claims copy finds nothing.
    QStringList steps;
    if (version < 1)
        steps << QStringLiteral(
                     "CREATE TABLE records (id %1, serial TEXT NOT NULL, profile INTEGER NOT NULL, "
                     "algorithm TEXT NOT NULL, digits INTEGER NOT NULL, step INTEGER NOT NULL, "
                     "secret %2 NOT NULL, time TEXT NOT NULL, outcome TEXT NOT NULL, "
                     "exported INTEGER NOT NULL DEFAULT 0, station TEXT NOT NULL DEFAULT '', "
                     "source TEXT NOT NULL DEFAULT '')")
                     .arg(idColumn, blob)
              // Every burn looks up its token's records: a journal of many thousand tokens stays as quick.
              << QStringLiteral("CREATE INDEX records_token ON records (serial, profile)");
    else if (version < 2)
        steps << QStringLiteral("ALTER TABLE records ADD COLUMN station TEXT NOT NULL DEFAULT ''");
    // The copy takes each token's newest record whose outcome is not failed, so a token whose
    // records all failed gets no claim and stays free to burn.
    if (version < 2)
        // One claim per token's profile: the unique key that lets only one station burn it.
        steps << QStringLiteral("CREATE TABLE claims (serial TEXT NOT NULL, profile INTEGER NOT NULL, "
                                "station TEXT NOT NULL, time TEXT NOT NULL, record_id BIGINT, "
                                "PRIMARY KEY (serial, profile))")
              << QStringLiteral("CREATE TABLE pool (id %1, algorithm TEXT NOT NULL, digits INTEGER NOT NULL, "
                                "step INTEGER NOT NULL, secret %2 NOT NULL, imported TEXT NOT NULL)")
                     .arg(idColumn, blob)
              // The tokens an older journal already holds are claimed by their newest record.
              << QStringLiteral(
                     "INSERT INTO claims (serial, profile, station, time, record_id) "
                     "SELECT serial, profile, station, time, id FROM records r WHERE outcome <> 'failed' "
                     "AND id = (SELECT MAX(id) FROM records n WHERE n.serial = r.serial AND "
                     "n.profile = r.profile AND n.outcome <> 'failed')");
    // Where each seed came from (a seed file, a provider, a delivery); generated ones name none.
    if (version >= 1)
        steps << QStringLiteral("ALTER TABLE records ADD COLUMN source TEXT NOT NULL DEFAULT ''");
    // The table is emptied before the insert so that it holds one row, which MAX reads on the next
    // open.
    steps << QStringLiteral("DELETE FROM schema_version")
          << QStringLiteral("INSERT INTO schema_version (version) VALUES (%1)").arg(kJournalSchemaVersion);
    // Steps run in list order; the first one refused returns false, and the later steps are not
    // tried.
    for (const QString& step : steps) {
        if (!q.exec(step)) {
            error = Failure(QStringLiteral("making its tables"), q.lastError());
            return false;
        }
    }
    return true;
}

// An existing key_check row must open under this key, with associated data key_check, and give
// back kKeyCheckText. A journal without the row gets one sealed under this key, so every later
// open must bring the same key.
bool Journal::CheckKey(QSqlQuery& q, QString& error) {
    if (!q.exec(QStringLiteral("SELECT value FROM meta WHERE name = 'key_check'"))) {
        error = Failure(QStringLiteral("reading"), q.lastError());
        return false;
    }
    // Built from a C string, so the terminating NUL is not part of the text that is sealed and
    // compared.
    const QByteArray checkText(kKeyCheckText);
    if (q.next()) {
        const QByteArray sealed = q.value(0).toByteArray();
        // Releases the result before q is reused, on either path.
        q.finish();
        SecretBytes plain;
        // A failed open and a wrong plaintext are reported the same way, as a different key.
        if (!OpenSecret(key_, Bytes(sealed), Bytes(QByteArray("key_check")), plain) ||
            QByteArray(reinterpret_cast<const char*>(plain.data()), static_cast<qsizetype>(plain.size())) !=
                checkText) {
            error = QStringLiteral("the journal key does not open the journal %1 (another key made it)")
                        .arg(backend_->Shown());
            return false;
        }
        return true;
    }
    q.finish();
    // The meta table is created by PrepareSchema, so this insert expects that call to have run
    // first.
    q.prepare(QStringLiteral("INSERT INTO meta (name, value) VALUES ('key_check', ?)"));
    q.addBindValue(ToBlob(SealSecret(key_, Bytes(checkText), Bytes(QByteArray("key_check")))));
    if (!q.exec()) {
        error = Failure(QStringLiteral("writing"), q.lastError());
        return false;
    }
    return true;
}

} // namespace tarvik
