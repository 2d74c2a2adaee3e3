#include "device/pollers/Pollers.h"

#include "device/DeviceInfo.h"
#include "device/ReaderAccess.h"
#include "device/ReaderList.h"
#include "device/pollers/PollerFlags.h"

#include <thread>

namespace tarvik {

int ReadDeviceInfo(const PollerContext& ctx, const QString& reader, int profile) {
    const DeviceInfo info = ReadDeviceInfoFromToken(*ctx.api, reader, profile);
    ctx.serialNumber->Set(info.serialNumber);
    ctx.deviceTime->Set(info.deviceTime);
    std::this_thread::sleep_for(kDeviceInfoRefreshDelay);
    ctx.host->PostRefreshView();
    return info.status == 0 ? 1 : 0;
}

QString UtcClockText(std::chrono::system_clock::time_point now) {
    return FormatClockText(ToUtc(now));
}

bool ReaderMonitor::RunPass() {
    QString text;
    const int status = BuildReaderList(text, pcsc_);
    QStringList readers = status == 0 ? SplitReaderList(text) : QStringList{};
    // The window's combo box and texts already show an unchanged listing; the pass has nothing to hand over.
    if (posted_ && status == lastStatus_ && readers == lastReaders_)
        return true;
    posted_ = true;
    lastStatus_ = status;
    lastReaders_ = readers;
    ctx_.host->PostReaderList(status, readers);
    return true;
}

bool CardPoller::RunPass() {
    int expected = POLLER_STOP_REQUESTED;
    if (g_nPollerState.compare_exchange_strong(expected, POLLER_NONE))
        return false;

    DisconnectCard();
    const QString reader = ctx_.readerName->Get();
    if (ConnectReader(reader, pcsc_) == -1) {
        g_bReadDeviceInfo = 1;
        g_bBurnPending = 1;
        // Only a change is worth a repaint; a pulled-out token stays pulled out for many passes.
        if (!ctx_.serialNumber->IsEmpty() || !ctx_.deviceTime->IsEmpty()) {
            ctx_.serialNumber->Set(QString());
            ctx_.deviceTime->Set(QString());
            ctx_.host->PostRefreshView();
        }
    } else {
        if (g_bReadDeviceInfo == 1 && ReadDeviceInfo(ctx_, reader, ctx_.profile->load()) == 1)
            g_bReadDeviceInfo = 0;
        if (!ctx_.serialNumber->IsEmpty())
            ctx_.host->OnTokenPresent();
    }
    DisconnectCard();
    return true;
}

bool ClockTicker::Tick() {
    if (ctx_.autoTime->load() != 0)
        ctx_.host->PostUtcTime(UtcClockText(ctx_.clock->Now()));
    return true;
}

} // namespace tarvik
