#include "device/pollers/Pollers.h"

#include "device/DeviceStatus.h"
#include "device/ReaderAccess.h"
#include "device/ReaderList.h"
#include "device/pollers/PollerLog.h"

#include <pthread.h>

namespace tarvik {

namespace {
// Bits that change when anyone connects to or leaves the card; the watch is for the card itself.
constexpr DWORD kSharingBits = SCARD_STATE_INUSE | SCARD_STATE_EXCLUSIVE | SCARD_STATE_CHANGED;

DWORD EventCounter(DWORD state) {
    return state >> 16;
}

// Threads named as the watchers are, so tools that list a process's threads tell them apart.
void NameThread(std::thread& thread, const char* name) {
#ifdef __linux__
    pthread_setname_np(thread.native_handle(), name);
#else
    (void)thread;
    (void)name;
#endif
}
} // namespace

void ReaderMonitor::Start() {
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
    NameThread(thread_, "ReaderMonitor");
}

void ReaderMonitor::Stop() {
    stop_ = true;
    wait_.Wake();
    if (thread_.joinable())
        thread_.join();
}

void ReaderMonitor::RunPass() {
    ++passes_;
    QString text;
    const int status = BuildReaderList(text, pcsc_);
    QStringList readers = status == 0 ? SplitReaderList(text) : QStringList{};
    // The host already has an unchanged listing; the pass has nothing to hand over.
    if (posted_ && status == lastStatus_ && readers == lastReaders_)
        return;
    posted_ = true;
    lastStatus_ = status;
    lastReaders_ = readers;
    if (status == 0)
        qCDebug(lcPollers).noquote() << "readers:" << readers.size()
                                     << (readers.isEmpty() ? QString() : "(" + readers.join(", ") + ")");
    else
        qCDebug(lcPollers) << "the readers cannot be listed: status" << status;
    host_.PostReaderList(status, readers);
}

void ReaderMonitor::Run() {
    while (!stop_) {
        RunPass();
        if (stop_)
            break;
        SCARDCONTEXT context = 0;
        if (!pcsc_.Acquire(context)) {
            wait_.Sleep(kServiceRetryInterval);
            continue;
        }
        SCARD_READERSTATE pnp{};
        pnp.szReader = kPnpNotificationReader;
        pnp.dwCurrentState = SCARD_STATE_UNAWARE;
        const WakeableWait::Result result = wait_.Wait(context, &pnp, 1, kReaderListRecheck);
        if (result.outcome == WakeableWait::Outcome::Failed) {
            // A service that went away is set up again by the next listing; nothing is retried at full speed.
            pcsc_.DropAfter(result.status);
            wait_.Sleep(kServiceRetryInterval);
        }
    }
}

void CardPoller::Start() {
    abort_ = false;
    stopRequested_ = false;
    // Whatever was read before came from the reader watched until now (or from none): a token found on this
    // one is read afresh, so a burn never takes it for the one before.
    readDeviceInfo_ = true;
    // Nothing is reported yet from this reader: an empty one is reported at the first pass, so a host still
    // showing another reader's token forgets it.
    token_ = DeviceInfo{};
    reportedGone_ = false;
    running_ = true;
    thread_ = std::thread([this] {
        qCDebug(lcPollers).noquote() << "card poller watches" << ctx_.session->ReaderName();
        Run();
        qCDebug(lcPollers).noquote() << "card poller of" << ctx_.session->ReaderName()
                                     << (abort_ ? "aborted" : "stopped");
        // The next poller of this session runs on another thread, which must not inherit this one's context.
        ctx_.session->Connection().Close();
        running_ = false;
        if (stopRequested_ && !abort_)
            ctx_.host->PostCardPollerStopped();
    });
    NameThread(thread_, "CardPoller");
}

void CardPoller::RequestStop() {
    stopRequested_ = true;
    // The poller sleeps until its reader changes; the request must not wait for that.
    wait_.Wake();
}

void CardPoller::Abort() {
    abort_ = true;
    wait_.Wake();
    Join();
}

void CardPoller::ArmBurn() {
    burnPending_ = true;
    wait_.Wake();
}

void CardPoller::Join() {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

void CardPoller::Run() {
    while (!abort_ && !stopRequested_) {
        const QString reader = ctx_.session->ReaderName();
        const QByteArray readerName = reader.toUtf8();
        const ReaderSample sample = Sample(readerName);
        // pcsc-lite counts insertions and removals: a token pulled and another plugged in while the last pass
        // was under way is a removal first, so the new one is read and offered to the burn.
        if (sample.Present() && last_.Present() && EventCounter(sample.state) != EventCounter(last_.state))
            ForgetToken();
        last_ = sample;
        const bool answered = RunPass(reader);
        if (abort_ || stopRequested_)
            break;
        WaitForChange(readerName, sample, answered);
    }
}

CardPoller::ReaderSample CardPoller::Sample(const QByteArray& reader) {
    ReaderSample sample;
    SCARDCONTEXT context = 0;
    if (!Pcsc().Acquire(context))
        return sample;
    SCARD_READERSTATE state{};
    state.szReader = reader.constData();
    state.dwCurrentState = SCARD_STATE_UNAWARE;
    const LONG status = SCardGetStatusChange(context, 0, &state, 1);
    if (status == SCARD_S_SUCCESS || status == SCARD_E_TIMEOUT) {
        sample.ok = true;
        sample.known = (state.dwEventState & SCARD_STATE_UNKNOWN) == 0;
        sample.state = state.dwEventState;
    } else if (status == SCARD_E_UNKNOWN_READER) {
        sample.ok = true;
    } else {
        Pcsc().DropAfter(status);
    }
    return sample;
}

bool CardPoller::RunPass(const QString& reader) {
    CardConnection& connection = ctx_.session->Connection();
    const int64_t connected = connection.Connect(reader);
    if (connected == -1) {
        ForgetToken();
    } else {
        if (readDeviceInfo_ && ReadToken(reader))
            readDeviceInfo_ = false;
        if (burnPending_ && !token_.serialNumber.isEmpty()) {
            const bool tried = ctx_.host->OnTokenPresent(token_);
            qCDebug(lcPollers).noquote() << "token" << token_.serialNumber
                                         << "offered to the burn:" << (tried ? "tried" : "not tried");
            if (tried)
                burnPending_ = false;
        }
    }
    connection.Disconnect();
    return connected != -1;
}

bool CardPoller::ReadToken(const QString& reader) {
    token_ = ReadDeviceInfoFromToken(*ctx_.api, reader, ctx_.profile->load());
    reportedGone_ = false;
    ctx_.host->PostToken(token_);
    if (token_.status != STATUS_OK)
        return false;
    qCDebug(lcPollers).noquote() << "token" << token_.serialNumber << "in" << reader;
    return true;
}

void CardPoller::ForgetToken() {
    readDeviceInfo_ = true;
    burnPending_ = true;
    // An empty reader is reported once, not at every pass that finds it so.
    if (reportedGone_)
        return;
    if (!token_.serialNumber.isEmpty())
        qCDebug(lcPollers).noquote() << "token" << token_.serialNumber << "gone from"
                                     << ctx_.session->ReaderName();
    token_ = DeviceInfo{STATUS_NOT_CONNECTED, QString(), QString()};
    reportedGone_ = true;
    ctx_.host->PostToken(token_);
}

void CardPoller::WaitForChange(const QByteArray& reader, const ReaderSample& sample, bool answered) {
    if (!sample.ok) {
        // The service is away; a failed sample also forgets the event counter, which a new service restarts.
        last_ = ReaderSample{};
        wait_.Sleep(kServiceRetryInterval);
        return;
    }
    // A token that answers but could not be read, or one pcsc-lite shows but that refused the connection, is
    // tried again soon: neither ends with a change of the reader's state.
    if ((answered && readDeviceInfo_) || (!answered && sample.Present() && !sample.Mute())) {
        wait_.Sleep(kTokenRetryInterval);
        return;
    }
    SCARDCONTEXT context = 0;
    if (!Pcsc().Acquire(context)) {
        wait_.Sleep(kServiceRetryInterval);
        return;
    }
    SCARD_READERSTATE state{};
    std::optional<std::chrono::milliseconds> timeout;
    if (sample.known) {
        state.szReader = reader.constData();
        state.dwCurrentState = sample.state & ~kSharingBits;
    } else {
        // The reader itself is away (a token that is its own reader was pulled): wait for readers to come.
        state.szReader = kPnpNotificationReader;
        state.dwCurrentState = SCARD_STATE_UNAWARE;
        timeout = kReaderListRecheck;
    }
    const WakeableWait::Result result = wait_.Wait(context, &state, 1, timeout);
    if (result.outcome == WakeableWait::Outcome::Failed && result.status != SCARD_E_UNKNOWN_READER) {
        Pcsc().DropAfter(result.status);
        last_ = ReaderSample{};
        wait_.Sleep(kServiceRetryInterval);
    }
}

} // namespace tarvik
