#pragma once

#include "journal/backend/JournalBackend.h"
#include "journal/backend/PostgresUri.h"

#include <utility>

namespace tarvik {

// The journal several stations share: a PostgreSQL database through Qt's QPSQL driver (libpq). The
// password, where one is needed, comes from libpq's own means (~/.pgpass, PGPASSFILE), never from us.
class PostgresBackend final : public JournalBackend {
public:
    explicit PostgresBackend(PostgresUri uri) : uri_(std::move(uri)) {}

    const QString& Shown() const override { return uri_.shown; }
    bool Open(QSqlDatabase& db, const QString& connection, QString& error, bool& unreachable) override;
    bool MayReconnect() const override { return true; }
    QString BeginWrite() const override { return QStringLiteral("BEGIN"); }
    // Any fixed number shared by every station; the lock ends with the transaction.
    QString SchemaLock() const override { return QStringLiteral("SELECT pg_advisory_xact_lock(7372616)"); }
    QString IdColumn() const override { return QStringLiteral("BIGSERIAL PRIMARY KEY"); }
    QString BlobType() const override { return QStringLiteral("BYTEA"); }
    QString RowLock() const override { return QStringLiteral(" FOR UPDATE"); }
    QString RowLockSkipping() const override { return QStringLiteral(" FOR UPDATE SKIP LOCKED"); }
    QString Failure(const QString& what, const QSqlError& e) const override;
    bool TakeNoSpace() override { return std::exchange(noSpace_, false); }

private:
    const PostgresUri uri_;
    mutable bool noSpace_ = false; // the last failure was the server's disk full
};

} // namespace tarvik
