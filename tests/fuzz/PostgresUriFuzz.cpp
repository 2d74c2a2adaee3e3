// A journal URI through ParsePostgresUri, checked against its promises: a URI that carries a password (in
// its user part or as a parameter) is never taken, nor one of another scheme; a URI taken gives a port in
// range or none, and options that libpq reads back as the same pairs (each value quoted whole).
#include "journal/backend/PostgresUri.h"

#include <QString>
#include <QUrl>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void Require(bool condition) {
    if (!condition)
        std::abort();
}

// Whether the options are key='value' pairs joined by ';', each value quoted with only \\ and \' escaped.
bool WellQuoted(const QString& options) {
    qsizetype i = 0;
    while (i < options.size()) {
        while (i < options.size() && (options[i].isLetterOrNumber() || options[i] == u'_'))
            ++i;
        if (i + 1 >= options.size() || options[i] != u'=' || options[i + 1] != u'\'')
            return false;
        i += 2;
        for (;; ++i) {
            if (i >= options.size())
                return false;
            if (options[i] == u'\\') {
                ++i;
                if (i >= options.size() || (options[i] != u'\\' && options[i] != u'\''))
                    return false;
                continue;
            }
            if (options[i] == u'\'')
                break;
        }
        ++i;
        if (i == options.size())
            return true;
        if (options[i] != u';')
            return false;
        ++i;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString error;
    const std::optional<tarvik::PostgresUri> uri = tarvik::ParsePostgresUri(text, error);
    // The parts as libpq reads them: the query after the first '?', the authority before the first '/'.
    const bool hasScheme =
        text.startsWith(QLatin1String("postgresql://")) || text.startsWith(QLatin1String("postgres://"));
    QString rest = hasScheme ? text.mid(text.indexOf(QLatin1String("://")) + 3) : QString();
    QString query;
    if (const qsizetype q = rest.indexOf(u'?'); q >= 0) {
        query = rest.mid(q + 1);
        rest.truncate(q);
    }
    const QString authority = rest.left(rest.indexOf(u'/') < 0 ? rest.size() : rest.indexOf(u'/'));
    const qsizetype at = authority.lastIndexOf(u'@');
    bool password = at >= 0 && authority.left(at).contains(u':');
    for (const QString& pair : query.split(u'&')) {
        const QString key = pair.left(pair.indexOf(u'=') < 0 ? pair.size() : pair.indexOf(u'='));
        password = password || QUrl::fromPercentEncoding(key.toUtf8()) == QLatin1String("password");
    }
    if (!uri) {
        Require(!error.isEmpty());
        return 0;
    }
    Require(hasScheme && !password);
    Require(uri->port == -1 || (uri->port > 0 && uri->port <= 65535));
    Require(WellQuoted(uri->options));
    Require(uri->shown == text);
    return 0;
}
