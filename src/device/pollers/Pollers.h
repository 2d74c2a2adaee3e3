#pragma once

#include "device/ReaderAccess.h"
#include "device/pollers/PeriodicWorker.h"
#include "device/pollers/PollerContext.h"

namespace tarvik {

inline constexpr std::chrono::milliseconds kReaderMonitorInterval{50};
inline constexpr std::chrono::milliseconds kCardPollerInterval{50};
inline constexpr std::chrono::milliseconds kClockTickerInterval{1000};
// Pause between reading the token and asking the window to show what was read.
inline constexpr std::chrono::milliseconds kDeviceInfoRefreshDelay{50};

// Reads serial number and clock of the token on the reader into the context's strings (both empty on
// failure), then asks the window to show them. 1 when the read succeeded, else 0.
int ReadDeviceInfo(const PollerContext& ctx, const QString& reader, int profile);

// The "UTC Time:" text of a moment: year/month/day/hour/minute/second.
QString UtcClockText(std::chrono::system_clock::time_point now);

// Keeps the reader combo box equal to the PC/SC readers: lists them every pass and hands the list to the
// window.
class ReaderMonitor {
public:
    explicit ReaderMonitor(PollerContext ctx) : ctx_(ctx) {}
    void Start() {
        worker_.Start(kReaderMonitorInterval, [this] { return RunPass(); });
    }
    void Stop() {
        worker_.RequestStop();
        worker_.Join();
    }
    bool RunPass();

private:
    PollerContext ctx_;
    PcscContext pcsc_;
    // What the window was last told; an unchanged listing is not handed over again.
    bool posted_ = false;
    int lastStatus_ = 0;
    QStringList lastReaders_;
    // Last, so it is destroyed first: its thread is joined before the state its passes use goes away.
    PeriodicWorker worker_;
};

// Watches the reader chosen with "connect": notices insertion and removal, reads serial number and clock once
// after each insertion, and offers a present token to the armed burn. Ends at the start of the pass that
// finds g_nPollerState at 2, setting it to 0.
class CardPoller {
public:
    explicit CardPoller(PollerContext ctx) : ctx_(ctx) {}
    void Start() {
        worker_.Start(kCardPollerInterval, [this] { return RunPass(); });
    }
    // Ends the poller at once (window closing), whatever g_nPollerState says.
    void Abort() {
        worker_.RequestStop();
        worker_.Join();
    }
    void Join() { worker_.Join(); }
    bool RunPass();

private:
    PollerContext ctx_;
    PcscContext pcsc_;
    PeriodicWorker worker_; // last: joined before the members its passes use are destroyed
};

// Writes the UTC time into the "UTC Time:" edit once a second while "Auto time" is chosen.
class ClockTicker {
public:
    explicit ClockTicker(PollerContext ctx) : ctx_(ctx) {}
    void Start() {
        worker_.Start(kClockTickerInterval, [this] { return Tick(); });
    }
    void Stop() {
        worker_.RequestStop();
        worker_.Join();
    }
    // One tick (ClockTick); always keeps the ticker going.
    bool Tick();

private:
    PollerContext ctx_;
    PeriodicWorker worker_;
};

} // namespace tarvik
