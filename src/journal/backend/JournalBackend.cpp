/*
 * Chooses the journal's database from how its location is spelled, checks that the driver needed
 * for PostgreSQL is present, and picks the clearest text of an SQL failure.
 */
#include "journal/backend/JournalBackend.h"

#include "journal/backend/PostgresBackend.h"
#include "journal/backend/SqliteBackend.h"

namespace tarvik {

bool IsPostgresLocation(const QString& location) {
    // Only these two schemes count; any other text, a relative path included, is taken as an
    // SQLite file.
    return location.startsWith(QLatin1String("postgresql://")) ||
           location.startsWith(QLatin1String("postgres://"));
}

std::unique_ptr<JournalBackend> MakeJournalBackend(const QString& location, QString& error) {
    if (!IsPostgresLocation(location))
        return std::make_unique<SqliteBackend>(location);
    std::optional<PostgresUri> uri = ParsePostgresUri(location, error);
    if (!uri)
        return nullptr;
    // The URI is parsed before the driver is checked, so a malformed URI is reported first.
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
        error = QStringLiteral("Qt's PostgreSQL driver is missing (Debian package libqt6sql6-psql)");
        return nullptr;
    }
    return std::make_unique<PostgresBackend>(std::move(*uri));
}

QString DatabaseText(const QSqlError& e) {
    // Falls back to Qt's text when the driver gave none of its own.
    return e.databaseText().isEmpty() ? e.text() : e.databaseText();
}

} // namespace tarvik
