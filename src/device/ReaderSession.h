#pragma once

#include "common/SharedString.h"
#include "device/ReaderAccess.h"

#include <QString>
#include <atomic>

namespace tarvik {

// One reader as a front end works with it: the reader chosen (empty until then, and every device operation
// waits for it), the device-busy flag of the operations on it, and the connection through which its poller
// watches the token. Each reader served has its own session, so operations on two readers never wait for
// each other. The name and the flag are safe from any thread; the connection belongs to the one thread that
// polls the reader.
class ReaderSession {
public:
    ReaderSession() = default;
    ReaderSession(const ReaderSession&) = delete;
    ReaderSession& operator=(const ReaderSession&) = delete;

    QString ReaderName() const { return readerName_.Get(); }
    void SetReaderName(const QString& name) { readerName_.Set(name); }
    bool HasReader() const { return !readerName_.IsEmpty(); }

    // True when the busy flag was free and is now the caller's. A request that finds it taken is dropped,
    // not queued.
    bool TryLock() { return !busy_.exchange(true); }
    void Unlock() { busy_.store(false); }
    bool IsBusy() const { return busy_.load(); }

    CardConnection& Connection() { return connection_; }

private:
    SharedString readerName_;
    CardConnection connection_;
    std::atomic<bool> busy_{false};
};

} // namespace tarvik
