#include "journal/backend/PostgresBackend.h"

#include <QSqlQuery>

namespace tarvik {

bool PostgresBackend::Open(QSqlDatabase& db, const QString& connection, QString& error, bool& unreachable) {
    unreachable = false;
    db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
    db.setHostName(uri_.host);
    if (uri_.port > 0)
        db.setPort(uri_.port);
    db.setDatabaseName(uri_.database);
    db.setUserName(uri_.user);
    // A server that does not answer is given up on after a while, not waited for forever.
    QString options = QStringLiteral("connect_timeout=5");
    if (!uri_.options.isEmpty())
        options += u';' + uri_.options;
    db.setConnectOptions(options);
    if (db.open()) {
        // "relation already exists, skipping" and the like would reach the operator's terminal.
        QSqlQuery(db).exec(QStringLiteral("SET client_min_messages TO warning"));
        return true;
    }
    const QString text = DatabaseText(db.lastError());
    // A refused login or a missing database is the operator's to mend; no answer at all may pass.
    unreachable = text.contains(QLatin1String("could not connect")) ||
                  text.contains(QLatin1String("Connection refused")) ||
                  text.contains(QLatin1String("No such file or directory")) ||
                  text.contains(QLatin1String("the database system is")) ||
                  text.contains(QLatin1String("timeout expired"));
    error = QStringLiteral("cannot open the journal %1: %2").arg(uri_.shown, text.trimmed());
    return false;
}

QString PostgresBackend::Failure(const QString& what, const QSqlError& e) const {
    // SQLSTATE 53100, disk_full.
    if (e.nativeErrorCode() == QLatin1String("53100"))
        noSpace_ = true;
    return QStringLiteral("the journal %1: %2 failed: %3").arg(uri_.shown, what, DatabaseText(e).trimmed());
}

} // namespace tarvik
