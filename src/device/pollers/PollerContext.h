#pragma once

#include "common/Clock.h"
#include "common/SharedString.h"
#include "device/DeviceApi.h"

#include <QStringList>
#include <atomic>

namespace tarvik {

// What the pollers do to the window. Every call comes from a poller's thread; the window carries the
// change out on its own thread.
class IPollerHost {
public:
    virtual ~IPollerHost() = default;
    // One ReaderMonitor pass: the listing status (0 or -1) and the reader names in PC/SC order.
    virtual void PostReaderList(int status, const QStringList& readers) = 0;
    // The serial number, clock or status text changed: copy them into their static texts.
    virtual void PostRefreshView() = 0;
    // A new text for the "UTC Time:" edit.
    virtual void PostUtcTime(const QString& text) = 0;
    // CardPoller found the token present and its serial number read; the armed seed burn hooks in here.
    virtual void OnTokenPresent() {}
};

// The window's state that the pollers read and write.
struct PollerContext {
    IPollerHost* host = nullptr;
    const DeviceApi* api = nullptr;
    const IClock* clock = nullptr;
    SharedString* readerName = nullptr;         // g_strReaderName
    SharedString* serialNumber = nullptr;       // m_strSerialNumber
    SharedString* deviceTime = nullptr;         // m_strDeviceTime
    const std::atomic<int>* profile = nullptr;  // m_nProfile
    const std::atomic<int>* autoTime = nullptr; // m_bAutoTime
};

} // namespace tarvik
