#include "cli/OtpAuthUri.h"

#include <QUrlQuery>

namespace tarvik::cli {

namespace {
const QString kScheme = QStringLiteral("otpauth://");

std::optional<int> NumberParameter(const QUrlQuery& query, const QString& name, bool& bad) {
    if (!query.hasQueryItem(name))
        return std::nullopt;
    bool ok = false;
    const int value = query.queryItemValue(name).trimmed().toInt(&ok);
    if (!ok)
        bad = true;
    return value;
}
} // namespace

bool HasOtpAuthUri(const QString& text) {
    return text.contains(kScheme, Qt::CaseInsensitive);
}

std::optional<OtpAuthSettings> ParseOtpAuthSettings(const QString& text, QString& error) {
    const qsizetype start = text.indexOf(kScheme, 0, Qt::CaseInsensitive);
    if (start < 0) {
        error = QStringLiteral("not an otpauth URI");
        return std::nullopt;
    }
    const QString uri = text.mid(start);
    const QString type = uri.mid(kScheme.size()).section(u'/', 0, 0).toLower();
    if (type != QLatin1String("totp")) {
        error = QStringLiteral("the token keeps time-based codes; an otpauth URI of type \"%1\" cannot be "
                               "written")
                    .arg(type);
        return std::nullopt;
    }
    const qsizetype question = uri.indexOf(u'?');
    const QUrlQuery query(question < 0 ? QString() : uri.mid(question + 1));

    OtpAuthSettings out;
    if (query.hasQueryItem(QStringLiteral("algorithm"))) {
        const QByteArray algorithm =
            query.queryItemValue(QStringLiteral("algorithm")).trimmed().toUpper().toLatin1();
        if (algorithm != "SHA1" && algorithm != "SHA256") {
            error = QStringLiteral("the token takes SHA1 or SHA256, not the URI's algorithm \"%1\"")
                        .arg(QString::fromLatin1(algorithm));
            return std::nullopt;
        }
        out.algorithm = algorithm;
    }
    bool bad = false;
    out.digits = NumberParameter(query, QStringLiteral("digits"), bad);
    out.period = NumberParameter(query, QStringLiteral("period"), bad);
    if (bad) {
        error = QStringLiteral("the URI's digits or period is not a number");
        return std::nullopt;
    }
    if (out.digits && (*out.digits < 4 || *out.digits > 10)) {
        error = QStringLiteral("the token shows 4 to 10 digits, not the URI's %1").arg(*out.digits);
        return std::nullopt;
    }
    if (out.period && *out.period != 30 && *out.period != 60) {
        error = QStringLiteral("the token steps every 30 or 60 seconds, not the URI's %1").arg(*out.period);
        return std::nullopt;
    }
    return out;
}

} // namespace tarvik::cli
