/*
 * Splits a libpq connection URI into the host, port, database, user and extra options that Qt's
 * QPSQL driver takes, and refuses any form the driver could not carry. The scheme is stripped,
 * then the query, the path and the user part are cut off in turn, so what remains is host and
 * port. Query parameters are applied last and override what the URI's body set. Every refusal
 * fills error and returns nullopt.
 */
#include "journal/backend/PostgresUri.h"

#include <QByteArray>
#include <QStringList>
#include <QUrl>

namespace tarvik {

namespace {

QString Decode(const QString& part) {
    return QUrl::fromPercentEncoding(part.toUtf8());
}

// libpq's quoting of a conninfo value.
QString Quoted(QString value) {
    // Backslashes are doubled before quotes are escaped; in the other order, the backslash added
    // before each quote would itself be doubled. For example, it's becomes 'it\'s'.
    value.replace(u'\\', QStringLiteral("\\\\"));
    value.replace(u'\'', QStringLiteral("\\'"));
    return u'\'' + value + u'\'';
}

// Both places a password can appear use this message, and it does not echo the password.
QString PasswordRefused() {
    return QStringLiteral("the journal's URI carries a password: give it through ~/.pgpass or PGPASSFILE "
                          "instead, where other users cannot read it");
}

} // namespace

std::optional<PostgresUri> ParsePostgresUri(const QString& uri, QString& error) {
    QString rest;
    for (const QLatin1String scheme : {QLatin1String("postgresql://"), QLatin1String("postgres://")}) {
        if (uri.startsWith(scheme))
            rest = uri.mid(scheme.size());
    }
    // A URI with neither scheme leaves rest null.
    if (rest.isNull()) {
        error = QStringLiteral("not a PostgreSQL URI (postgresql://...)");
        return std::nullopt;
    }
    PostgresUri out;
    QString query;
    // The query is cut off first, so a '/' or '@' inside a parameter value cannot be taken for the
    // path or the user part.
    if (const qsizetype q = rest.indexOf(u'?'); q >= 0) {
        query = rest.mid(q + 1);
        rest.truncate(q);
    }
    QString authority = rest;
    if (const qsizetype slash = rest.indexOf(u'/'); slash >= 0) {
        authority = rest.left(slash);
        out.database = Decode(rest.mid(slash + 1));
    }
    // The last '@' separates user from host, so an unencoded '@' in the user name stays with the
    // user. Any ':' in the user part means a password, and the URI is refused.
    if (const qsizetype at = authority.lastIndexOf(u'@'); at >= 0) {
        const QString userInfo = authority.left(at);
        authority = authority.mid(at + 1);
        if (userInfo.contains(u':')) {
            error = PasswordRefused();
            return std::nullopt;
        }
        out.user = Decode(userInfo);
    }
    if (authority.contains(u',')) {
        error = QStringLiteral("the journal's URI names several hosts; give one");
        return std::nullopt;
    }
    QString hostPart = authority;
    QString portPart;
    // A bracketed host such as [::1]:5433 keeps its colons: hostPart becomes ::1 and portPart
    // 5433. Anything after ']' that does not start with ':' is dropped.
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        if (close < 0) {
            error = QStringLiteral("the journal's URI has an unclosed [ in its host");
            return std::nullopt;
        }
        hostPart = authority.mid(1, close - 1);
        if (authority.mid(close + 1).startsWith(u':'))
            portPart = authority.mid(close + 2);
    } else if (const qsizetype colon = authority.lastIndexOf(u':'); colon >= 0) {
        // Otherwise the last ':' divides host from port.
        hostPart = authority.left(colon);
        portPart = authority.mid(colon + 1);
    }
    out.host = Decode(hostPart);
    // Port 0, a port over 65535, or text such as abc is refused. With no port part, port stays -1,
    // which Open does not pass to the driver.
    if (!portPart.isEmpty()) {
        bool ok = false;
        out.port = portPart.toInt(&ok);
        if (!ok || out.port <= 0 || out.port > 65535) {
            error = QStringLiteral("the journal's URI has no valid port (\"%1\")").arg(portPart);
            return std::nullopt;
        }
    }
    QStringList options;
    // For example, ?sslmode=require&host=%2Ftmp yields the option sslmode='require' and the host
    // /tmp, which replaces the host taken from the authority.
    for (const QString& pair : query.split(u'&', Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf(u'=');
        const QString key = Decode(eq < 0 ? pair : pair.left(eq));
        const QString value = eq < 0 ? QString() : Decode(pair.mid(eq + 1));
        if (key == QLatin1String("password")) {
            error = PasswordRefused();
            return std::nullopt;
        }
        // Keys may hold only letters, digits and '_', because each key is written bare before '='
        // in the connect options.
        if (key.isEmpty() ||
            !std::all_of(key.begin(), key.end(), [](QChar c) { return c.isLetterOrNumber() || c == u'_'; })) {
            error = QStringLiteral("the journal's URI has a parameter that is not a name (\"%1\")").arg(key);
            return std::nullopt;
        }
        // Qt splits the options at ';'.
        if (value.contains(u';')) {
            error = QStringLiteral("the journal's URI parameter %1 cannot hold a ';'").arg(key);
            return std::nullopt;
        }
        if (key == QLatin1String("host"))
            out.host = value;
        else if (key == QLatin1String("dbname"))
            out.database = value;
        else if (key == QLatin1String("user"))
            out.user = value;
        else if (key == QLatin1String("port")) {
            bool ok = false;
            out.port = value.toInt(&ok);
            if (!ok || out.port <= 0 || out.port > 65535) {
                error = QStringLiteral("the journal's URI has no valid port (\"%1\")").arg(value);
                return std::nullopt;
            }
        } else
            options.append(key + u'=' + Quoted(value));
    }
    // This is empty when no extra parameters were given; Open tests for that before appending them
    // to connect_timeout.
    out.options = options.join(u';');
    out.shown = uri;
    return out;
}

} // namespace tarvik
