#include "production/OutcomeWords.h"

#include "device/DeviceStatus.h"

namespace tarvik {

QString BurnFailureWords(const TokenOutcome& o, bool questionRefused) {
    // The order decides the words: a refused overwrite, then the source's failure, then a missing
    // seed; for example, profile 7, serial TVK0001 and no source failure give "7-no seed for
    // TVK0001".
    if (o.burnStatus == STATUS_NOTHING_WRITTEN && questionRefused)
        return QStringLiteral("%1-not confirmed: the profile holds a seed").arg(o.profile);
    if (o.burnStatus == STATUS_NOTHING_WRITTEN && !o.sourceFailure.isEmpty())
        return QStringLiteral("%1-%2").arg(o.profile).arg(o.sourceFailure);
    if (o.burnStatus == STATUS_NOTHING_WRITTEN)
        return QStringLiteral("%1-no seed for %2").arg(o.profile).arg(o.serial);
    if (o.burnStatus != STATUS_OK)
        return QStringLiteral("%1-burn failed").arg(o.profile);
    return QString();
}

} // namespace tarvik
