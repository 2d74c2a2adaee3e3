#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <memory>

namespace tarvik {

// What differs between the journal's two databases: how a connection is made and named, and the few words
// of SQL each spells its own way. The statements themselves are the same for both (Journal.cpp).
class JournalBackend {
public:
    virtual ~JournalBackend() = default;

    // The journal as messages name it: the file's path, or the URI (which never carries a password).
    virtual const QString& Shown() const = 0;
    // Adds the connection under the given name and opens it. False with a reason; unreachable is set when
    // the database could not be reached at all (a server down), as opposed to a file or key that is wrong.
    virtual bool Open(QSqlDatabase& db, const QString& connection, QString& error, bool& unreachable) = 0;
    // Whether a connection that failed a statement may come back by itself (a server restarting).
    virtual bool MayReconnect() const = 0;

    // Starts a transaction that writes; it holds its locks until the commit.
    virtual QString BeginWrite() const = 0;
    // Inside the schema's transaction: keeps two stations that start at once from making it twice.
    virtual QString SchemaLock() const = 0;
    virtual QString IdColumn() const = 0; // an id that counts up by itself, the table's primary key
    virtual QString BlobType() const = 0;
    // After a SELECT inside a write: locks the rows read; the skipping form passes rows another holds.
    virtual QString RowLock() const = 0;
    virtual QString RowLockSkipping() const = 0;

    // A failed statement, worded for the operator.
    virtual QString Failure(const QString& what, const QSqlError& e) const = 0;
    // Whether the last failure worded (or open that failed) may pass by itself with the same connection
    // made anew: the file busy with another process's work. Asking forgets it.
    virtual bool TakeTransient() { return false; }
    // Whether the last failure worded was the disk (or the database's space) running full. Asking forgets it.
    virtual bool TakeNoSpace() { return false; }
};

// A PostgreSQL connection URI (postgresql://... or postgres://...) or else an SQLite file's path.
bool IsPostgresLocation(const QString& location);
// The back end for the location; null with a reason when it cannot be used (no driver, a URI with a
// password in it).
std::unique_ptr<JournalBackend> MakeJournalBackend(const QString& location, QString& error);

// The database's own text of a failure, else Qt's.
QString DatabaseText(const QSqlError& e);

} // namespace tarvik
