#pragma once

#include "common/Clock.h"
#include "common/SharedString.h"
#include "device/DeviceApi.h"
#include "device/ReaderSession.h"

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
    // CardPoller found the token present, its serial number read, and the armed burn not yet tried on it; the
    // seed burn hooks in here. True when it was tried (whatever the outcome), so it is not offered again
    // until a token is plugged in anew or a burn is armed again.
    virtual bool OnTokenPresent() { return false; }
    // The card poller ended after RequestStop; its thread is about to return.
    virtual void PostCardPollerStopped() {}
};

// The front end's state that the pollers read and write.
struct PollerContext {
    IPollerHost* host = nullptr;
    const DeviceApi* api = nullptr;
    const IClock* clock = nullptr;
    // The reader watched, and the connection the card poller watches it through.
    ReaderSession* session = nullptr;
    // The serial number and clock shown for the token in the reader (empty: none).
    SharedString* serialNumber = nullptr;
    SharedString* deviceTime = nullptr;
    const std::atomic<int>* profile = nullptr;
    // Nonzero while "Auto time" is chosen: the clock ticker then fills the "UTC Time:" text.
    const std::atomic<int>* autoTime = nullptr;
};

} // namespace tarvik
