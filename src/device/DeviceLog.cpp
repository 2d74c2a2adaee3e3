/*
 * Defines the device trace category with debug output off by default, and formats one debug line
 * for each traced library call.
 */
#include "device/DeviceLog.h"

#include <QString>

namespace tarvik {

Q_LOGGING_CATEGORY(lcDevice, "tarvik.device", QtWarningMsg)

void TraceDeviceCall(const char* entry, const char* reader, int profile, int32_t status,
                     std::chrono::steady_clock::duration took) {
    const double ms = std::chrono::duration<double, std::milli>(took).count();
    // A call with no reader name logs "(none)", and a negative profile adds no profile text.
    const QString where = reader != nullptr ? QString::fromLocal8Bit(reader) : QStringLiteral("(none)");
    const QString profileText = profile >= 0 ? QStringLiteral(" profile %1").arg(profile) : QString();
    // The status is printed as eight hex digits through an unsigned cast, so a negative status
    // shows its raw bits.
    qCDebug(lcDevice).noquote() << QStringLiteral("%1 reader \"%2\"%3: status %4 in %5 ms")
                                       .arg(QLatin1String(entry), where, profileText,
                                            QString::asprintf("%08X", static_cast<unsigned>(status)))
                                       .arg(ms, 0, 'f', 1);
}

} // namespace tarvik
