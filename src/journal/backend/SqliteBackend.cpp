#include "journal/backend/SqliteBackend.h"

#include <QFile>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QVariant>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvik {

namespace {

// SQLite's result codes that matter here (the low byte of an extended code is its primary code).
constexpr int kSqliteBusy = 5;
constexpr int kSqliteLocked = 6;
constexpr int kSqliteIoErr = 10;
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteFull = 13;
constexpr int kSqliteNotADb = 26;

int PrimaryCode(int code) {
    return code & 0xff;
}

int NativeCode(const QSqlError& e) {
    bool ok = false;
    const int code = e.nativeErrorCode().toInt(&ok);
    return ok ? code : 0;
}

// The file is made owner-only before SQLite opens it; SQLite gives its -wal and -shm files the same mode.
// A journal that exists is never opened here: the locks SQLite holds on a file belong to the process, and
// closing any other descriptor of it drops the locks of every connection this process has to it. Another
// process would then take itself for the last one, fold the write-ahead log into the file and delete it
// under this process's connections, whose next commits would go to a deleted file.
bool PrepareFile(const QString& path, QString& error) {
    const QByteArray native = QFile::encodeName(path);
    auto cannotOpen = [&](int err) {
        error = QStringLiteral("cannot open the journal %1: %2")
                    .arg(path, QString::fromLocal8Bit(std::strerror(err)));
        return false;
    };
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0) {
        if (errno != ENOENT)
            return cannotOpen(errno);
        // A new file: no connection holds a lock on it yet.
        const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        if (errno != EEXIST)
            return cannotOpen(errno);
        if (::lstat(native.constData(), &st) != 0)
            return cannotOpen(errno);
    }
    if (S_ISLNK(st.st_mode))
        return cannotOpen(ELOOP);
    if (!S_ISREG(st.st_mode)) {
        error = QStringLiteral("the journal %1 is not a regular file").arg(path);
        return false;
    }
    // The secrets are sealed, but the serial numbers and settings are not: nobody else reads them.
    if ((st.st_mode & 0077) != 0 && ::chmod(native.constData(), 0600) != 0) {
        error = QStringLiteral("cannot make the journal %1 owner-only: %2")
                    .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}

} // namespace

bool IsTransientSqliteCode(int code) {
    const int primary = PrimaryCode(code);
    return primary == kSqliteBusy || primary == kSqliteLocked || primary == kSqliteIoErr;
}

bool IsPassingCheckFailure(const QString& checkOutput) {
    // "Page 8: unable to get the page. error code=522": the check could not read a page at that moment,
    // which says nothing about the file. Any other finding is damage.
    static const QRegularExpression codeOf(QStringLiteral("error code=(\\d+)"));
    bool sawCode = false;
    for (const QString& line : checkOutput.split(u'\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1String("*** in database")))
            continue;
        const QRegularExpressionMatch m = codeOf.match(line);
        if (!m.hasMatch() || !IsTransientSqliteCode(m.captured(1).toInt()))
            return false;
        sawCode = true;
    }
    return sawCode;
}

bool SqliteBackend::Open(QSqlDatabase& db, const QString& connection, QString& error, bool& unreachable) {
    unreachable = false;
    transient_ = false;
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
        error = QStringLiteral("Qt's SQLite driver is missing (Debian package libqt6sql6-sqlite)");
        return false;
    }
    if (!PrepareFile(path_, error))
        return false;
    db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    db.setDatabaseName(path_);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    auto failed = [&](const QString& what, const QSqlError& e) {
        if (PrimaryCode(NativeCode(e)) == kSqliteNotADb)
            error = QStringLiteral("the journal %1 is not an SQLite database").arg(path_);
        else
            error = Failure(what, e);
        unreachable = TakeTransient();
        return false;
    };
    if (!db.open())
        return failed(QStringLiteral("opening"), db.lastError());
    QSqlQuery q(db);
    // Each commit is in the write-ahead log and synced before it returns: a record committed before a seed
    // goes to a token survives a crash or a power cut right after.
    if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !q.next())
        return failed(QStringLiteral("reading"), q.lastError());
    if (q.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
        error = QStringLiteral("the journal %1 cannot keep a write-ahead log").arg(path_);
        return false;
    }
    if (!q.exec(QStringLiteral("PRAGMA synchronous=FULL")))
        return failed(QStringLiteral("setting up"), q.lastError());
    if (!q.exec(QStringLiteral("PRAGMA quick_check")))
        return failed(QStringLiteral("checking"), q.lastError());
    QStringList findings;
    while (q.next())
        findings << q.value(0).toString();
    if (q.lastError().isValid())
        return failed(QStringLiteral("checking"), q.lastError());
    const QString found = findings.join(u'\n');
    if (found == QLatin1String("ok"))
        return true;
    if (IsPassingCheckFailure(found)) {
        error = QStringLiteral("the journal %1: checking failed: %2").arg(path_, found.simplified());
        unreachable = true;
        return false;
    }
    error = QStringLiteral("the journal %1 is damaged: %2").arg(path_, found.simplified());
    return false;
}

QString SqliteBackend::Failure(const QString& what, const QSqlError& e) const {
    const QString text = DatabaseText(e);
    const int code = NativeCode(e);
    // SQLITE_CORRUPT and SQLITE_NOTADB: say plainly what is wrong with the file.
    if (PrimaryCode(code) == kSqliteCorrupt || PrimaryCode(code) == kSqliteNotADb ||
        text.contains(QLatin1String("malformed")) || text.contains(QLatin1String("not a database")))
        return QStringLiteral("the journal %1 is damaged (%2): %3").arg(path_, what, text);
    // Busy, locked or a read that came back short: another process at work on the file, not damage.
    if (IsTransientSqliteCode(code))
        transient_ = true;
    if (PrimaryCode(code) == kSqliteFull)
        noSpace_ = true;
    return QStringLiteral("the journal %1: %2 failed: %3").arg(path_, what, text);
}

bool SqliteBackend::TakeTransient() {
    return std::exchange(transient_, false);
}

} // namespace tarvik
