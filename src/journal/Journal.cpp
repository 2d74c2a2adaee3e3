#include "journal/Journal.h"

#include "journal/JournalLog.h"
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

namespace {

// Sealed under the journal key when the journal is made: a key that does not open it is not the journal's.
constexpr char kKeyCheckText[] = "tarvik journal key check";
// A pool seed belongs to no token yet; once drawn it is sealed again for its token's record.
constexpr char kPoolAssociatedData[] = "pool";
constexpr char kRecordColumns[] =
    "id, serial, profile, algorithm, digits, step, secret, time, outcome, exported, station, source";

std::atomic<int> connectionCount{0};

// Opening a file that is busy with another process's work: tried this often, 0.1 s apart and doubling.
constexpr int kPassingAttempts = 6;
constexpr std::chrono::milliseconds kFirstPassingDelay{100};

std::span<const std::uint8_t> Bytes(const QByteArray& a) {
    return {reinterpret_cast<const std::uint8_t*>(a.constData()), static_cast<std::size_t>(a.size())};
}

// A secret is bound to its token's serial number and profile.
QByteArray AssociatedData(const QString& serial, int profile) {
    return serial.toUtf8() + '\n' + QByteArray::number(profile);
}

QByteArray ToBlob(const std::vector<std::uint8_t>& v) {
    return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
}

QString NowText() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

JournalOutcome OutcomeFromText(const QString& outcome) {
    return outcome == QLatin1String("pending")  ? JournalOutcome::Pending
           : outcome == QLatin1String("burned") ? JournalOutcome::Burned
                                                : JournalOutcome::Failed;
}

// A claim as the trace tells it; result is null when the database failed it.
QString ClaimTraceText(const ClaimRequest& request, const ClaimResult* result, const QString& error) {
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
    for (int attempt = 1;; ++attempt) {
        bool noAnswer = false;
        if (journal->Prepare(error, noAnswer)) {
            qCDebug(lcJournal).noquote() << "opened" << journal->Path() << "in" << took.elapsed() << "ms";
            return journal;
        }
        if (!noAnswer || journal->backend_->MayReconnect() || attempt == kPassingAttempts) {
            if (unreachable)
                *unreachable = noAnswer;
            qCDebug(lcJournal).noquote()
                << "cannot open" << journal->Path() << (noAnswer ? "(no answer):" : ":") << error;
            return nullptr;
        }
        qCDebug(lcJournal).noquote() << journal->Path() << "busy, opened again in" << delay.count()
                                     << "ms:" << error;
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
    if (!q.exec(backend_->BeginWrite())) {
        error = Failure(QStringLiteral("writing"), q.lastError());
        return false;
    }
    return true;
}

void Journal::Rollback() {
    QSqlQuery q(db_);
    q.exec(QStringLiteral("ROLLBACK"));
}

bool Journal::Commit(QString& error) {
    QSqlQuery q(db_);
    if (!q.exec(QStringLiteral("COMMIT"))) {
        error = Failure(QStringLiteral("committing"), q.lastError());
        Rollback();
        return false;
    }
    return true;
}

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
        q.finish();
        Rollback();
        return failed();
    }
    q.finish();
    return Commit(error) || failed();
}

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
    int version = q.value(0).isNull() ? 0 : q.value(0).toInt();
    q.finish();
    if (version == 0 && hasRecords)
        version = 1;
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
    steps << QStringLiteral("DELETE FROM schema_version")
          << QStringLiteral("INSERT INTO schema_version (version) VALUES (%1)").arg(kJournalSchemaVersion);
    for (const QString& step : steps) {
        if (!q.exec(step)) {
            error = Failure(QStringLiteral("making its tables"), q.lastError());
            return false;
        }
    }
    return true;
}

bool Journal::CheckKey(QSqlQuery& q, QString& error) {
    if (!q.exec(QStringLiteral("SELECT value FROM meta WHERE name = 'key_check'"))) {
        error = Failure(QStringLiteral("reading"), q.lastError());
        return false;
    }
    const QByteArray checkText(kKeyCheckText);
    if (q.next()) {
        const QByteArray sealed = q.value(0).toByteArray();
        q.finish();
        SecretBytes plain;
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
    q.prepare(QStringLiteral("INSERT INTO meta (name, value) VALUES ('key_check', ?)"));
    q.addBindValue(ToBlob(SealSecret(key_, Bytes(checkText), Bytes(QByteArray("key_check")))));
    if (!q.exec()) {
        error = Failure(QStringLiteral("writing"), q.lastError());
        return false;
    }
    return true;
}

bool Journal::Answers() {
    QSqlQuery q(db_);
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
    return backend_->Open(db_, connection_, error, unreachable);
}

bool Journal::InsertRecord(const JournalEntry& e, const QString& station, qint64& id, QString& error) {
    QSqlQuery q(db_);
    q.prepare(QStringLiteral("INSERT INTO records (serial, profile, algorithm, digits, step, secret, time, "
                             "outcome, exported, station, source) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, 'pending', 0, ?, ?) RETURNING id"));
    q.addBindValue(e.serial);
    q.addBindValue(e.profile);
    q.addBindValue(QString::fromLatin1(e.algorithm));
    q.addBindValue(e.digits);
    q.addBindValue(e.step);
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

std::optional<qint64> Journal::AddPending(const JournalEntry& e, QString& error) {
    // Outside a transaction the insert is its own commit, synced before it returns.
    qint64 id = 0;
    if (!InsertRecord(e, QString(), id, error))
        return std::nullopt;
    return id;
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

std::optional<JournalRecord> Journal::NewestPending(const QString& serial, int profile, QString& error) {
    error.clear();
    QSqlQuery q(db_);
    q.prepare(
        QStringLiteral("SELECT %1 FROM records WHERE serial = ? AND profile = ? AND outcome = 'pending' "
                       "ORDER BY id DESC LIMIT 1")
            .arg(QLatin1String(kRecordColumns)));
    q.addBindValue(serial);
    q.addBindValue(profile);
    if (!q.exec()) {
        error = Failure(QStringLiteral("reading"), q.lastError());
        return std::nullopt;
    }
    if (!q.next())
        return std::nullopt;
    JournalRecord r;
    if (!ReadRecord(q, r, error))
        return std::nullopt;
    return r;
}

bool Journal::HasBurned(const QString& serial, int profile, QString& error, bool& burned) {
    QSqlQuery q(db_);
    q.prepare(QStringLiteral(
        "SELECT COUNT(*) FROM records WHERE serial = ? AND profile = ? AND outcome = 'burned'"));
    q.addBindValue(serial);
    q.addBindValue(profile);
    if (!q.exec() || !q.next()) {
        error = Failure(QStringLiteral("reading"), q.lastError());
        return false;
    }
    burned = q.value(0).toLongLong() > 0;
    return true;
}

bool Journal::Claim(const ClaimRequest& request, ClaimResult& result, QString& error, const QString& source) {
    QElapsedTimer took;
    took.start();
    const auto trace = [&](bool done) {
        qCDebug(lcJournal).noquote() << ClaimTraceText(request, done ? &result : nullptr, error) << "in"
                                     << took.elapsed() << "ms";
        return done;
    };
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
    if (!q.exec()) {
        error = Failure(QStringLiteral("claiming the token"), q.lastError());
        return false;
    }
    const bool claimedNow = q.next();
    q.finish();
    if (!claimedNow) {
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
    if (request.fromPool) {
        // Each station passes over the seeds another is drawing this moment: no seed is drawn twice, and
        // no station waits for another's commit.
        q.prepare(QStringLiteral("SELECT id, algorithm, digits, step, secret FROM pool ORDER BY id LIMIT 1%1")
                      .arg(backend_->RowLockSkipping()));
        if (!q.exec()) {
            error = Failure(QStringLiteral("drawing from the pool"), q.lastError());
            return false;
        }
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
        if (!OpenSecret(key_, Bytes(q.value(4).toByteArray()), Bytes(QByteArray(kPoolAssociatedData)),
                        entry.secret)) {
            error = QStringLiteral("the journal %1 is damaged: the secret of pool seed %2 does not open")
                        .arg(backend_->Shown())
                        .arg(poolId);
            return false;
        }
        q.finish();
        q.prepare(QStringLiteral("DELETE FROM pool WHERE id = ?"));
        q.addBindValue(poolId);
        if (!q.exec()) {
            error = Failure(QStringLiteral("drawing from the pool"), q.lastError());
            return false;
        }
    } else {
        entry.secret = request.fresh.secret.Copy();
    }
    qint64 id = 0;
    if (!InsertRecord(entry, request.station, id, error))
        return false;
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
    result.record.time = QDateTime::fromString(now, Qt::ISODate);
    result.record.station = request.station;
    result.record.entry = std::move(entry);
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
        if (!serials.isEmpty() && !serials.contains(q.value(1).toString()))
            continue;
        JournalRecord r;
        if (!ReadRecord(q, r, error))
            return false;
        records.push_back(std::move(r));
    }
    if (q.lastError().isValid()) {
        error = Failure(QStringLiteral("reading"), q.lastError());
        return false;
    }
    return true;
}

bool Journal::BurnedRecords(const QStringList& serials, bool onlyNew, std::vector<JournalRecord>& records,
                            QString& error) {
    return ReadBurned(serials, onlyNew, false, records, error);
}

bool Journal::SetExported(const std::vector<qint64>& ids, QString& error) {
    QSqlQuery q(db_);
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

bool Journal::MarkExported(const std::vector<qint64>& ids, QString& error) {
    if (!Begin(error))
        return false;
    if (!SetExported(ids, error)) {
        Rollback();
        return false;
    }
    return Commit(error);
}

bool Journal::Export(const QStringList& serials, bool onlyNew, const ExportWriter& write, QString& error) {
    if (!Begin(error))
        return false;
    std::vector<JournalRecord> records;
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
    return Commit(error);
}

bool Journal::AddToPool(const std::vector<PoolSeed>& seeds, QString& error) {
    if (!Begin(error))
        return false;
    QSqlQuery q(db_);
    q.prepare(QStringLiteral(
        "INSERT INTO pool (algorithm, digits, step, secret, imported) VALUES (?, ?, ?, ?, ?)"));
    const QString now = NowText();
    for (const PoolSeed& s : seeds) {
        q.addBindValue(QString::fromLatin1(s.algorithm));
        q.addBindValue(s.digits);
        q.addBindValue(s.step);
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
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM pool")) || !q.next()) {
        error = Failure(QStringLiteral("reading"), q.lastError());
        return false;
    }
    size = q.value(0).toLongLong();
    return true;
}

} // namespace tarvik
