#pragma once

#include <QString>
#include <optional>

namespace tarvik {

// A libpq connection URI taken apart for Qt's QPSQL driver:
// postgresql://[user@][host][:port][/dbname][?param=value&...], where the host may be a Unix socket's
// folder, written percent-encoded in the host part or as ?host=/path.
struct PostgresUri {
    QString host;
    int port = -1;
    QString database;
    QString user;
    // The other parameters as libpq's "key='value'" pairs, ';'-separated for QSqlDatabase::setConnectOptions.
    QString options;
    // The URI as messages show it.
    QString shown;
};

// nullopt with a reason for a URI that is not one, names several hosts, or carries a password: a password
// in a command's arguments is readable by every user of the computer, so it comes from ~/.pgpass or
// PGPASSFILE instead; the reason never repeats it.
std::optional<PostgresUri> ParsePostgresUri(const QString& uri, QString& error);

} // namespace tarvik
