/*
 * Opens and runs the serial-to-seed journal through a backend that supplies the dialect's
 * statements and sorts its failures into busy, no-space and no-answer. Open builds the object and
 * calls Prepare, which opens the connection and then, in one transaction, locks and prepares the
 * schema and checks the key, retrying a busy file. Writes run between Begin and Commit or Rollback
 * on the same connection. InsertRecord seals each secret under the key with the serial and profile
 * as associated data, and ReadRecord opens it with the same data. Export reads, hands out and
 * marks burned records within one transaction.
 */
#include "journal/Journal.h"

#include "journal/JournalLog.h"
#include "journal/JournalSql.h"
#include "journal/SecretCipher.h"
#include "journal/backend/JournalBackend.h"

#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <atomic>
#include <chrono>
#include <thread>

namespace tarvik {

using namespace journal_sql;

namespace {

// Each Journal takes its own Qt connection name from this counter; it is atomic because journals
// may be opened on different threads.
std::atomic<int> connectionCount{0};

// Opening a file that is busy with another process's work: tried this often, 0.1 s apart and doubling.
constexpr int kPassingAttempts = 6;
// Six attempts leave five waits of 100, 200, 400, 800 and 1600 ms, 3.1 s in all.
constexpr std::chrono::milliseconds kFirstPassingDelay{100};

} // namespace

// These texts are what the outcome column holds and what ReadBurned's query matches; Failed, and
// any value outside the enum, give "failed".
QString JournalOutcomeText(JournalOutcome outcome) {
    switch (outcome) {
    case JournalOutcome::Pending:
        return QStringLiteral("pending");
    case JournalOutcome::Burned:
        return QStringLiteral("burned");
    case JournalOutcome::Failed:
        break;
    }
    return QStringLiteral("failed");
}

Journal::Journal(std::unique_ptr<JournalBackend> backend, QString connection, SecretBytes key)
    : backend_(std::move(backend)), connection_(std::move(connection)), key_(std::move(key)) {}

// Close empties db_ before removing the named connection, so no handle of this object still refers
// to it when it goes.
Journal::~Journal() {
    Close();
}

const QString& Journal::Path() const {
    return backend_->Shown();
}

std::unique_ptr<Journal> Journal::Open(const QString& location, SecretBytes key, QString& error,
                                       bool* unreachable) {
    if (unreachable)
        *unreachable = false;
    // The key size is checked before a backend is made, so a key of the wrong size never touches
    // the location.
    if (key.size() != 32) {
        error = QStringLiteral("the journal key must be 32 bytes");
        return nullptr;
    }
    std::unique_ptr<JournalBackend> backend = MakeJournalBackend(location, error);
    if (!backend) {
        qCDebug(lcJournal).noquote() << "open refused:" << error;
        return nullptr;
    }
    QElapsedTimer took;
    took.start();
    std::unique_ptr<Journal> journal(
        new Journal(std::move(backend), QStringLiteral("tarvik-journal-%1").arg(connectionCount.fetch_add(1)),
                    std::move(key)));
    // A file busy with another process's work (a reader that has it locked, a page read short while it
    // folds its log in) is opened again a few times before the caller hears of it.
    std::chrono::milliseconds delay = kFirstPassingDelay;
    // Success returns at once. A failure that is not "no answer", any failure on a backend that
    // can reconnect, or the sixth attempt ends the loop; any other failure closes, sleeps and
    // doubles the delay.
    for (int attempt = 1;; ++attempt) {
        bool noAnswer = false;
        if (journal->Prepare(error, noAnswer)) {
            qCDebug(lcJournal).noquote() << "opened" << journal->Path() << "in" << took.elapsed() << "ms";
            return journal;
        }
        // unreachable is set only on the final failure, so an earlier busy attempt does not leave
        // it true.
        if (!noAnswer || journal->backend_->MayReconnect() || attempt == kPassingAttempts) {
            if (unreachable)
                *unreachable = noAnswer;
            qCDebug(lcJournal).noquote()
                << "cannot open" << journal->Path() << (noAnswer ? "(no answer):" : ":") << error;
            return nullptr;
        }
        qCDebug(lcJournal).noquote() << journal->Path() << "busy, opened again in" << delay.count()
                                     << "ms:" << error;
        // The connection is closed so that the next Prepare registers connection_ afresh.
        journal->Close();
        std::this_thread::sleep_for(delay);
        delay *= 2;
    }
}

void Journal::Close() {
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(connection_);
}

bool Journal::FailedInPassing() {
    return backend_->TakeTransient();
}

bool Journal::RanOutOfSpace() {
    return backend_->TakeNoSpace();
}

QString Journal::Failure(const QString& what, const QSqlError& e) const {
    return backend_->Failure(what, e);
}

bool Journal::Begin(QString& error) {
    QSqlQuery q(db_);
    // BeginWrite comes from the backend, since each database opens a write transaction with its
    // own statement.
    if (!q.exec(backend_->BeginWrite())) {
        error = Failure(QStringLiteral("writing"), q.lastError());
        return false;
    }
    return true;
}

void Journal::Rollback() {
    QSqlQuery q(db_);
    // The result is ignored: rolling back when no transaction is open does no harm here.
    q.exec(QStringLiteral("ROLLBACK"));
}

bool Journal::Commit(QString& error) {
    QSqlQuery q(db_);
    if (!q.exec(QStringLiteral("COMMIT"))) {
        error = Failure(QStringLiteral("committing"), q.lastError());
        // A failed commit is rolled back so the connection is not left inside a broken
        // transaction.
        Rollback();
        return false;
    }
    return true;
}

// Order: open, begin, take the backend's schema lock if it has one, prepare the schema, check the
// key, commit. Any failure after the open sets unreachable from TakeTransient, which also clears
// that flag, so a busy file counts as "no answer" and Open tries again.
bool Journal::Prepare(QString& error, bool& unreachable) {
    if (!backend_->Open(db_, connection_, error, unreachable))
        return false;
    // A statement that failed in passing is as good as no answer: tried again.
    auto failed = [&] {
        unreachable = backend_->TakeTransient();
        return false;
    };
    if (!Begin(error))
        return failed();
    QSqlQuery q(db_);
    if (!backend_->SchemaLock().isEmpty() && !q.exec(backend_->SchemaLock())) {
        error = Failure(QStringLiteral("locking the schema"), q.lastError());
        Rollback();
        return failed();
    }
    if (!PrepareSchema(q, error) || !CheckKey(q, error)) {
        // The query's result is released before the rollback.
        q.finish();
        Rollback();
        return failed();
    }
    q.finish();
    // A failed commit also goes through failed(), so a busy file at commit time is retried like
    // one at begin.
    return Commit(error) || failed();
}

bool Journal::Answers() {
    QSqlQuery q(db_);
    // A closed connection answers false without a statement being run.
    return db_.isOpen() && q.exec(QStringLiteral("SELECT 1")) && q.next();
}

bool Journal::MayReconnect() const {
    return backend_->MayReconnect();
}

bool Journal::Reconnect(QString& error) {
    if (!backend_->MayReconnect()) {
        error = QStringLiteral("the journal %1 cannot be reopened").arg(backend_->Shown());
        return false;
    }
    Close();
    bool unreachable = false;
    // Only the connection is remade; schema and key are not checked again, and the unreachable
    // flag is dropped.
    return backend_->Open(db_, connection_, error, unreachable);
}

bool Journal::InsertRecord(const JournalEntry& e, const QString& station, qint64& id, QString& error) {
    QSqlQuery q(db_);
    // Every new record starts pending and unexported; RETURNING id gives its id, which q.next()
    // must produce.
    q.prepare(QStringLiteral("INSERT INTO records (serial, profile, algorithm, digits, step, secret, time, "
                             "outcome, exported, station, source) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, 'pending', 0, ?, ?) RETURNING id"));
    q.addBindValue(e.serial);
    q.addBindValue(e.profile);
    q.addBindValue(QString::fromLatin1(e.algorithm));
    q.addBindValue(e.digits);
    q.addBindValue(e.step);
    // The associated data binds the sealed secret to this serial and profile; ReadRecord opens it
    // only with the same pair.
    q.addBindValue(ToBlob(SealSecret(key_, e.secret.view(), Bytes(AssociatedData(e.serial, e.profile)))));
    q.addBindValue(NowText());
    // Bound as text, never NULL: a record of no particular station has an empty name.
    q.addBindValue(station.isNull() ? QStringLiteral("") : station);
    q.addBindValue(e.source.isNull() ? QStringLiteral("") : e.source);
    if (!q.exec() || !q.next()) {
        error = Failure(QStringLiteral("writing a record"), q.lastError());
        return false;
    }
    id = q.value(0).toLongLong();
    return true;
}

bool Journal::SetOutcome(qint64 id, JournalOutcome outcome, QString& error) {
    QSqlQuery q(db_);
    q.prepare(QStringLiteral("UPDATE records SET outcome = ? WHERE id = ?"));
    q.addBindValue(JournalOutcomeText(outcome));
    q.addBindValue(id);
    if (!q.exec()) {
        error = Failure(QStringLiteral("recording the outcome"), q.lastError());
        qCDebug(lcJournal).noquote() << "record" << id << "outcome" << JournalOutcomeText(outcome)
                                     << "not recorded:" << error;
        return false;
    }
    qCDebug(lcJournal).noquote() << "record" << id << "outcome" << JournalOutcomeText(outcome);
    return true;
}

// Column indexes follow kRecordColumns as used here: id, serial, profile, algorithm, digits, step,
// secret, time, outcome, exported, station, source. The secret (column 6) is opened last because
// its associated data needs the serial and profile read first.
bool Journal::ReadRecord(const QSqlQuery& q, JournalRecord& r, QString& error) const {
    r.id = q.value(0).toLongLong();
    r.entry.serial = q.value(1).toString();
    r.entry.profile = q.value(2).toInt();
    r.entry.algorithm = q.value(3).toString().toLatin1();
    r.entry.digits = q.value(4).toInt();
    r.entry.step = q.value(5).toInt();
    r.time = QDateTime::fromString(q.value(7).toString(), Qt::ISODate);
    r.outcome = OutcomeFromText(q.value(8).toString());
    r.exported = q.value(9).toInt() != 0;
    r.station = q.value(10).toString();
    r.entry.source = q.value(11).toString();
    if (!OpenSecret(key_, Bytes(q.value(6).toByteArray()),
                    Bytes(AssociatedData(r.entry.serial, r.entry.profile)), r.entry.secret)) {
        error = QStringLiteral("the journal %1 is damaged: the secret of record %2 (%3) does not open")
                    .arg(backend_->Shown())
                    .arg(r.id)
                    .arg(r.entry.serial);
        return false;
    }
    return true;
}

bool Journal::ReadBurned(const QStringList& serials, bool onlyNew, bool lock,
                         std::vector<JournalRecord>& records, QString& error) {
    records.clear();
    QSqlQuery q(db_);
    // A token burned again with --force: its newest seed is the one it holds.
    q.prepare(QStringLiteral("SELECT %1 FROM records r WHERE outcome = 'burned' AND (? = 0 OR exported = 0) "
                             "AND id = (SELECT MAX(id) FROM records n WHERE n.serial = r.serial "
                             "AND n.profile = r.profile AND n.outcome = 'burned') ORDER BY id%2")
                  .arg(QLatin1String(kRecordColumns), lock ? backend_->RowLock() : QString()));
    q.addBindValue(onlyNew ? 1 : 0);
    if (!q.exec()) {
        error = Failure(QStringLiteral("reading"), q.lastError());
        return false;
    }
    while (q.next()) {
        // The serial filter is applied here on column 1 rather than in SQL; an empty list keeps
        // every serial.
        if (!serials.isEmpty() && !serials.contains(q.value(1).toString()))
            continue;
        JournalRecord r;
        if (!ReadRecord(q, r, error))
            return false;
        records.push_back(std::move(r));
    }
    // next() returns false both at the end and on an error; lastError tells the two apart.
    if (q.lastError().isValid()) {
        error = Failure(QStringLiteral("reading"), q.lastError());
        return false;
    }
    return true;
}

bool Journal::SetExported(const std::vector<qint64>& ids, QString& error) {
    QSqlQuery q(db_);
    // Prepared once and rebound for each id. It stops at the first failure and leaves the rollback
    // to the caller; no ids means nothing runs and the call succeeds.
    q.prepare(QStringLiteral("UPDATE records SET exported = 1 WHERE id = ?"));
    for (const qint64 id : ids) {
        q.addBindValue(id);
        if (!q.exec()) {
            error = Failure(QStringLiteral("marking records exported"), q.lastError());
            return false;
        }
    }
    return true;
}

bool Journal::Export(const QStringList& serials, bool onlyNew, const ExportWriter& write, QString& error) {
    if (!Begin(error))
        return false;
    std::vector<JournalRecord> records;
    // Rows are read with the backend's row lock, so a concurrent export waits. If the read or
    // write fails, nothing is marked.
    if (!ReadBurned(serials, onlyNew, true, records, error) || !write(records, error)) {
        Rollback();
        return false;
    }
    std::vector<qint64> ids;
    ids.reserve(records.size());
    for (const JournalRecord& r : records)
        ids.push_back(r.id);
    if (!SetExported(ids, error)) {
        Rollback();
        return false;
    }
    // An empty selection still reaches write and is committed.
    return Commit(error);
}

} // namespace tarvik
