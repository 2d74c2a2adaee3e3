#include "journal/backend/SqliteBackend.h"

#include <QFile>
#include <QSqlQuery>
#include <QVariant>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvik {

namespace {

// Every SQLite database file starts with these 16 bytes.
constexpr char kSqliteMagic[] = "SQLite format 3";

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

bool SqliteBackend::Open(QSqlDatabase& db, const QString& connection, QString& error, bool& unreachable) {
    unreachable = false;
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
        error = QStringLiteral("Qt's SQLite driver is missing (Debian package libqt6sql6-sqlite)");
        return false;
    }
    if (!PrepareFile(path_, error))
        return false;
    db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    db.setDatabaseName(path_);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open()) {
        error = Failure(QStringLiteral("opening"), db.lastError());
        return false;
    }
    QSqlQuery q(db);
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
    return true;
}

QString SqliteBackend::Failure(const QString& what, const QSqlError& e) const {
    const QString text = DatabaseText(e);
    // SQLITE_CORRUPT and SQLITE_NOTADB: say plainly what is wrong with the file.
    if (e.nativeErrorCode() == QLatin1String("11") || e.nativeErrorCode() == QLatin1String("26") ||
        text.contains(QLatin1String("malformed")) || text.contains(QLatin1String("not a database")))
        return QStringLiteral("the journal %1 is damaged (%2): %3").arg(path_, what, text);
    return QStringLiteral("the journal %1: %2 failed: %3").arg(path_, what, text);
}

} // namespace tarvik
