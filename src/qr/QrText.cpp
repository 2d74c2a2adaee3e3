#include "qr/QrText.h"

namespace tarvik {

QString JoinSymbolTexts(const QStringList& texts) {
    QString collected;
    for (const QString& text : texts) {
        collected += text;
        collected += QLatin1Char('&');
    }
    return collected;
}

QrSecret ExtractSecret(const QString& collected) {
    QrSecret result;
    if (collected.isEmpty())
        return result;
    static const QString kKey = QStringLiteral("secret=");
    const qsizetype start = collected.indexOf(kKey);
    if (start < 0) {
        result.status = QrSecretStatus::NoSecret;
        return result;
    }
    const qsizetype from = start + kKey.size();
    const qsizetype end = collected.indexOf(QLatin1Char('&'), from);
    result.secret = collected.mid(from, end < 0 ? -1 : end - from);
    CleanSecret(result.secret);
    result.status = QrSecretStatus::Found;
    return result;
}

void CleanSecret(QString& secret) {
    for (QChar& c : secret) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - u'a' + u'A');
    }
    secret.remove(QStringLiteral("%3D"));
    secret.removeIf([](QChar c) {
        return !((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                 (c >= QLatin1Char('2') && c <= QLatin1Char('7')));
    });
}

} // namespace tarvik
