/*
 * Defines the pollers' logging category, which shows only warnings and above by default.
 */
#include "device/pollers/PollerLog.h"

namespace tarvik {

Q_LOGGING_CATEGORY(lcPollers, "tarvik.pollers", QtWarningMsg)

} // namespace tarvik
