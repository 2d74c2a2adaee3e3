#pragma once

#include "journal/backend/JournalBackend.h"

#include <utility>

namespace tarvik {

// The embedded journal of one station: an SQLite file, owner-only, with a write-ahead log whose every
// commit is synced before it returns.
class SqliteBackend final : public JournalBackend {
public:
    explicit SqliteBackend(QString path) : path_(std::move(path)) {}

    const QString& Shown() const override { return path_; }
    bool Open(QSqlDatabase& db, const QString& connection, QString& error, bool& unreachable) override;
    bool MayReconnect() const override { return false; }
    // IMMEDIATE takes the write lock at once: two workers never both read and then both wait to write.
    QString BeginWrite() const override { return QStringLiteral("BEGIN IMMEDIATE"); }
    QString SchemaLock() const override { return {}; }
    QString IdColumn() const override { return QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT"); }
    QString BlobType() const override { return QStringLiteral("BLOB"); }
    // The write lock is the whole file's already.
    QString RowLock() const override { return {}; }
    QString RowLockSkipping() const override { return {}; }
    QString Failure(const QString& what, const QSqlError& e) const override;
    bool TakeTransient() override;
    bool TakeNoSpace() override { return std::exchange(noSpace_, false); }

private:
    const QString path_;
    mutable bool transient_ = false; // the last failure was busy, locked or a short read
    mutable bool noSpace_ = false;   // the last failure was SQLITE_FULL
};

// SQLite's busy, locked and I/O results (a read that came back short while another process worked on the
// file): they pass, and the file is not damaged.
bool IsTransientSqliteCode(int code);
// Whether what "PRAGMA quick_check" found is only pages it could not read at that moment.
bool IsPassingCheckFailure(const QString& checkOutput);

} // namespace tarvik
