#pragma once

#include <QLoggingCategory>
#include <chrono>
#include <cstdint>

namespace tarvik {

// Trace of the device library: its loading and every call into its table. Off unless enabled
// (QT_LOGGING_RULES="tarvik.device=true"). A call is traced by its entry name, reader, profile, status and
// duration only: keys and seeds travel in other arguments, which are never looked at.
Q_DECLARE_LOGGING_CATEGORY(lcDevice)

inline bool DeviceTraceEnabled() {
    return lcDevice().isDebugEnabled();
}

// profile: -1 for an entry that takes none.
void TraceDeviceCall(const char* entry, const char* reader, int profile, int32_t status,
                     std::chrono::steady_clock::duration took);

} // namespace tarvik
