#include "journal/Journal.h"

#include "journal/SecretCipher.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvik {

namespace {

// Every SQLite database file starts with these 16 bytes.
constexpr char kSqliteMagic[] = "SQLite format 3";
// Sealed under the journal key when the journal is made: a key that does not open it is not the journal's.
constexpr char kKeyCheckText[] = "tarvik journal key check";

std::atomic<int> connectionCount{0};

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

// The file is made owner-only before SQLite opens it; SQLite gives its -wal and -shm files the same mode.
bool PrepareFile(const QString& path, QString& error) {
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = QStringLiteral("cannot open the journal %1: %2")
                    .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!ok)
        error = QStringLiteral("the journal %1 is not a regular file").arg(path);
    char head[16] = {};
    if (ok && st.st_size > 0) {
        const ssize_t got = ::pread(fd, head, sizeof head, 0);
        if (got != static_cast<ssize_t>(sizeof head) || std::memcmp(head, kSqliteMagic, sizeof head) != 0) {
            error = QStringLiteral("the journal %1 is not an SQLite database").arg(path);
            ok = false;
        }
    }
    // The secrets are sealed, but the serial numbers and settings are not: nobody else reads them.
    if (ok && (st.st_mode & 0077) != 0 && ::fchmod(fd, 0600) != 0) {
        error = QStringLiteral("cannot make the journal %1 owner-only: %2")
                    .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        ok = false;
    }
    ::close(fd);
    return ok;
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

Journal::Journal(QString path, QString connection, SecretBytes key)
    : path_(std::move(path)), connection_(std::move(connection)), key_(std::move(key)) {}

Journal::~Journal() {
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(connection_);
}

std::unique_ptr<Journal> Journal::Open(const QString& path, SecretBytes key, QString& error) {
    if (key.size() != 32) {
        error = QStringLiteral("the journal key must be 32 bytes");
        return nullptr;
    }
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
        error = QStringLiteral("Qt's SQLite driver is missing (Debian package libqt6sql6-sqlite)");
        return nullptr;
    }
    if (!PrepareFile(path, error))
        return nullptr;
    std::unique_ptr<Journal> journal(new Journal(
        path, QStringLiteral("tarvik-journal-%1").arg(connectionCount.fetch_add(1)), std::move(key)));
    if (!journal->Prepare(error))
        return nullptr;
    return journal;
}

QString Journal::Failure(const QString& what, const QSqlError& e) const {
    const QString text = e.databaseText().isEmpty() ? e.text() : e.databaseText();
    // SQLITE_CORRUPT and SQLITE_NOTADB: say plainly what is wrong with the file.
    if (e.nativeErrorCode() == QLatin1String("11") || e.nativeErrorCode() == QLatin1String("26") ||
        text.contains(QLatin1String("malformed")) || text.contains(QLatin1String("not a database")))
        return QStringLiteral("the journal %1 is damaged (%2): %3").arg(path_, what, text);
    return QStringLiteral("the journal %1: %2 failed: %3").arg(path_, what, text);
}

bool Journal::Prepare(QString& error) {
    db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
    db_.setDatabaseName(path_);
    db_.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db_.open()) {
        error = Failure(QStringLiteral("opening"), db_.lastError());
        return false;
    }
    QSqlQuery q(db_);
    // Each commit is in the write-ahead log and synced before it returns: a record committed before a seed
    // goes to a token survives a crash or a power cut right after.
    if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !q.next()) {
        error = Failure(QStringLiteral("reading"), q.lastError());
        return false;
    }
    if (q.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
        error = QStringLiteral("the journal %1 cannot keep a write-ahead log").arg(path_);
        return false;
    }
    if (!q.exec(QStringLiteral("PRAGMA synchronous=FULL"))) {
        error = Failure(QStringLiteral("setting up"), q.lastError());
        return false;
    }
    if (!q.exec(QStringLiteral("PRAGMA quick_check")) || !q.next()) {
        error = Failure(QStringLiteral("checking"), q.lastError());
        return false;
    }
    if (q.value(0).toString() != QLatin1String("ok")) {
        error = QStringLiteral("the journal %1 is damaged: %2").arg(path_, q.value(0).toString());
        return false;
    }
    if (!db_.transaction()) {
        error = Failure(QStringLiteral("writing"), db_.lastError());
        return false;
    }
    const bool made =
        q.exec(
            QStringLiteral("CREATE TABLE IF NOT EXISTS meta (name TEXT PRIMARY KEY, value BLOB NOT NULL)")) &&
        q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS records ("
                              "id INTEGER PRIMARY KEY AUTOINCREMENT, serial TEXT NOT NULL, "
                              "profile INTEGER NOT NULL, algorithm TEXT NOT NULL, digits INTEGER NOT NULL, "
                              "step INTEGER NOT NULL, secret BLOB NOT NULL, time TEXT NOT NULL, "
                              "outcome TEXT NOT NULL, exported INTEGER NOT NULL DEFAULT 0)")) &&
        // Every burn looks up its token's records: a journal of many thousand tokens stays as quick.
        q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS records_token ON records (serial, profile)")) &&
        q.exec(QStringLiteral("SELECT value FROM meta WHERE name = 'key_check'"));
    if (!made) {
        error = Failure(QStringLiteral("reading"), q.lastError());
        db_.rollback();
        return false;
    }
    const QByteArray checkText(kKeyCheckText);
    if (q.next()) {
        const QByteArray sealed = q.value(0).toByteArray();
        SecretBytes plain;
        q.finish();
        db_.rollback();
        if (!OpenSecret(key_, Bytes(sealed), Bytes(QByteArray("key_check")), plain) ||
            QByteArray(reinterpret_cast<const char*>(plain.data()), static_cast<qsizetype>(plain.size())) !=
                checkText) {
            error = QStringLiteral("the journal key does not open the journal %1 (another key made it)")
                        .arg(path_);
            return false;
        }
        return true;
    }
    q.finish();
    q.prepare(QStringLiteral("INSERT INTO meta (name, value) VALUES ('key_check', ?)"));
    q.addBindValue(ToBlob(SealSecret(key_, Bytes(checkText), Bytes(QByteArray("key_check")))));
    if (!q.exec() || !db_.commit()) {
        error = Failure(QStringLiteral("writing"), q.lastError().isValid() ? q.lastError() : db_.lastError());
        db_.rollback();
        return false;
    }
    return true;
}

std::optional<qint64> Journal::AddPending(const JournalEntry& e, QString& error) {
    QSqlQuery q(db_);
    q.prepare(QStringLiteral("INSERT INTO records (serial, profile, algorithm, digits, step, secret, time, "
                             "outcome, exported) VALUES (?, ?, ?, ?, ?, ?, ?, 'pending', 0)"));
    q.addBindValue(e.serial);
    q.addBindValue(e.profile);
    q.addBindValue(QString::fromLatin1(e.algorithm));
    q.addBindValue(e.digits);
    q.addBindValue(e.step);
    q.addBindValue(ToBlob(SealSecret(key_, e.secret.view(), Bytes(AssociatedData(e.serial, e.profile)))));
    q.addBindValue(QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    // Outside a transaction the insert is its own commit, synced before exec returns.
    if (!q.exec()) {
        error = Failure(QStringLiteral("writing a record"), q.lastError());
        return std::nullopt;
    }
    return q.lastInsertId().toLongLong();
}

bool Journal::SetOutcome(qint64 id, JournalOutcome outcome, QString& error) {
    QSqlQuery q(db_);
    q.prepare(QStringLiteral("UPDATE records SET outcome = ? WHERE id = ?"));
    q.addBindValue(JournalOutcomeText(outcome));
    q.addBindValue(id);
    if (!q.exec()) {
        error = Failure(QStringLiteral("recording the outcome"), q.lastError());
        return false;
    }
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
    const QString outcome = q.value(8).toString();
    r.outcome = outcome == QLatin1String("pending")  ? JournalOutcome::Pending
                : outcome == QLatin1String("burned") ? JournalOutcome::Burned
                                                     : JournalOutcome::Failed;
    r.exported = q.value(9).toInt() != 0;
    if (!OpenSecret(key_, Bytes(q.value(6).toByteArray()),
                    Bytes(AssociatedData(r.entry.serial, r.entry.profile)), r.entry.secret)) {
        error = QStringLiteral("the journal %1 is damaged: the secret of record %2 (%3) does not open")
                    .arg(path_)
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
        QStringLiteral("SELECT id, serial, profile, algorithm, digits, step, secret, time, outcome, exported "
                       "FROM records WHERE serial = ? AND profile = ? AND outcome = 'pending' "
                       "ORDER BY id DESC LIMIT 1"));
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

bool Journal::BurnedRecords(const QStringList& serials, bool onlyNew, std::vector<JournalRecord>& records,
                            QString& error) {
    records.clear();
    QSqlQuery q(db_);
    // A token burned again with --force: its newest seed is the one it holds.
    if (!q.exec(QStringLiteral(
            "SELECT id, serial, profile, algorithm, digits, step, secret, time, outcome, exported FROM "
            "records r "
            "WHERE outcome = 'burned' AND id = (SELECT MAX(id) FROM records n WHERE n.serial = r.serial "
            "AND n.profile = r.profile AND n.outcome = 'burned') ORDER BY id"))) {
        error = Failure(QStringLiteral("reading"), q.lastError());
        return false;
    }
    while (q.next()) {
        if (!serials.isEmpty() && !serials.contains(q.value(1).toString()))
            continue;
        if (onlyNew && q.value(9).toInt() != 0)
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

bool Journal::MarkExported(const std::vector<qint64>& ids, QString& error) {
    if (!db_.transaction()) {
        error = Failure(QStringLiteral("writing"), db_.lastError());
        return false;
    }
    QSqlQuery q(db_);
    q.prepare(QStringLiteral("UPDATE records SET exported = 1 WHERE id = ?"));
    for (const qint64 id : ids) {
        q.addBindValue(id);
        if (!q.exec()) {
            error = Failure(QStringLiteral("marking records exported"), q.lastError());
            db_.rollback();
            return false;
        }
    }
    if (!db_.commit()) {
        error = Failure(QStringLiteral("marking records exported"), db_.lastError());
        return false;
    }
    return true;
}

} // namespace tarvik
