// The secret extraction on arbitrary decoded texts: the input's lines are the symbols' texts, read as 8-bit
// text the way the scanner's results are. Each result is checked against a plain restatement of the rules:
// the first "secret=", up to the next "&", ASCII letters upper-cased, "%3D" removed, then A-Z and 2-7 kept.
#include "qr/QrText.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

QString ReferenceClean(const QString& raw) {
    QString upper;
    for (QChar c : raw)
        upper += (c.unicode() >= u'a' && c.unicode() <= u'z') ? QChar(c.unicode() - 32) : c;
    // Non-overlapping occurrences, left to right, in the upper-cased text; what their removal joins stays.
    QString unescaped;
    for (qsizetype i = 0; i < upper.size();) {
        if (upper.mid(i, 3) == QLatin1String("%3D")) {
            i += 3;
            continue;
        }
        unescaped += upper[i++];
    }
    QString kept;
    for (QChar c : unescaped) {
        const char16_t u = c.unicode();
        if ((u >= u'A' && u <= u'Z') || (u >= u'2' && u <= u'7'))
            kept += c;
    }
    return kept;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QStringList symbols;
    if (!bytes.isEmpty())
        for (const QByteArray& line : bytes.split('\n'))
            symbols << QString::fromLocal8Bit(line);

    const QString collected = tarvik::JoinSymbolTexts(symbols);
    if (collected.size() != [&] {
            qsizetype n = 0;
            for (const QString& s : symbols)
                n += s.size() + 1;
            return n;
        }())
        std::abort();

    const tarvik::QrSecret found = tarvik::ExtractSecret(collected);
    const qsizetype at = collected.indexOf(QLatin1String("secret="));
    if (symbols.isEmpty()) {
        if (found.status != tarvik::QrSecretStatus::NoCode || !found.secret.isEmpty())
            std::abort();
        return 0;
    }
    if (at < 0) {
        if (found.status != tarvik::QrSecretStatus::NoSecret || !found.secret.isEmpty())
            std::abort();
        return 0;
    }
    if (found.status != tarvik::QrSecretStatus::Found)
        std::abort();
    const qsizetype from = at + 7;
    const qsizetype end = collected.indexOf(QLatin1Char('&'), from); // always found: every text ends in '&'
    if (end < 0)
        std::abort();
    if (found.secret != ReferenceClean(collected.mid(from, end - from)))
        std::abort();

    // Cleaning a clean secret changes nothing.
    QString again = found.secret;
    tarvik::CleanSecret(again);
    if (again != found.secret)
        std::abort();
    return 0;
}
