#pragma once

#include <QString>
#include <QStringList>

namespace tarvik {

// What the texts decoded from one image say about a TOTP secret.
enum class QrSecretStatus {
    NoCode,   // nothing was decoded
    NoSecret, // decoded text without "secret="
    Found,    // secret holds the cleaned value, possibly empty
};

struct QrSecret {
    QrSecretStatus status = QrSecretStatus::NoCode;
    QString secret;
};

// The decoded symbols' texts in the scanner's order, each followed by "&". The separator is also the URI's
// parameter separator, so a secret at the end of one symbol's URI ends at its symbol's "&".
QString JoinSymbolTexts(const QStringList& texts);

// The value of the first "secret=" (case-sensitive) up to the next "&" (or the end of the text), cleaned.
QrSecret ExtractSecret(const QString& collected);

// Upper-cases the ASCII letters, removes every "%3D" (URL-encoded '=' padding), then keeps only A-Z and 2-7.
// Only ASCII letters are upper-cased so that no non-ASCII character can turn into a base32 letter.
void CleanSecret(QString& secret);

} // namespace tarvik
