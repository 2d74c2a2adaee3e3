#pragma once

#include "device/DeviceApi.h"
#include "device/DeviceInfo.h"
#include "device/ReaderSession.h"

#include <QStringList>
#include <atomic>

namespace tarvik {

// What the watchers report to the front end that runs them, as values: the readers attached, the token in
// the watched reader, and their own end. Every call comes from a watcher's thread. The watchers keep none of
// the host's state: a host that shows what they report keeps its own copy and carries it over to its own
// thread.
class IPollerHost {
public:
    virtual ~IPollerHost() = default;
    // One ReaderMonitor pass: the listing status (0 or -1) and the reader names in PC/SC order.
    virtual void PostReaderList(int status, const QStringList& readers) = 0;
    // The token in the watched reader changed: a read (status 0, its serial number and clock), a read that
    // failed (its status, both texts empty), or the reader left empty (STATUS_NOT_CONNECTED, both empty).
    virtual void PostToken(const DeviceInfo& token) = 0;
    // CardPoller found a token present and read (token, status 0) that the armed burn has not yet tried; the
    // seed burn hooks in here, on the poller's thread. True when it was tried (whatever the outcome), so it
    // is not offered again until a token is plugged in anew or a burn is armed again.
    virtual bool OnTokenPresent(const DeviceInfo& token) {
        (void)token;
        return false;
    }
    // The card poller ended after RequestStop; its thread is about to return.
    virtual void PostCardPollerStopped() {}
};

// What a card poller works with. The front end owns all of it, and it outlives the poller.
struct PollerContext {
    IPollerHost* host = nullptr;
    const DeviceApi* api = nullptr;
    // The reader watched, and the connection the card poller watches it through.
    ReaderSession* session = nullptr;
    // The profile the token's clock is read for.
    const std::atomic<int>* profile = nullptr;
};

} // namespace tarvik
