#pragma once

#include "device/DeviceInfo.h"
#include "device/ReaderAccess.h"
#include "device/pollers/PollerContext.h"
#include "device/pollers/WakeableWait.h"

#include <QByteArray>
#include <atomic>
#include <thread>

namespace tarvik {

// While the PC/SC service cannot be reached, the watchers try again this often.
inline constexpr std::chrono::milliseconds kServiceRetryInterval{250};
// A token that is present but could not be read (or connected to) is tried again this often, as long as it
// stays so.
inline constexpr std::chrono::milliseconds kTokenRetryInterval{50};
// pcsc-lite reports a reader that arrives between a listing and the next wait only at the next change of
// the reader list, so a wait for the list to change is capped and the list taken again.
inline constexpr std::chrono::milliseconds kReaderListRecheck{1000};

// Follows the PC/SC readers: lists them, hands each changed listing to its host, and sleeps until pcsc-lite
// reports that the reader list changed.
class ReaderMonitor {
public:
    explicit ReaderMonitor(IPollerHost& host) : host_(host) {}
    ~ReaderMonitor() { Stop(); }
    ReaderMonitor(const ReaderMonitor&) = delete;
    ReaderMonitor& operator=(const ReaderMonitor&) = delete;

    void Start();
    // Ends the wait at once and joins the thread.
    void Stop();
    // Listings made so far.
    int Passes() const { return passes_; }

private:
    void Run();
    // One listing; a listing unchanged since the last one handed over is not handed over again.
    void RunPass();

    IPollerHost& host_;
    PcscContext pcsc_;
    WakeableWait wait_;
    std::atomic<bool> stop_{false};
    bool posted_ = false;
    int lastStatus_ = 0;
    QStringList lastReaders_;
    std::atomic<int> passes_{0};
    // Last, so it is joined before the state its passes use goes away.
    std::thread thread_;
};

// Watches its session's reader: notices insertion and removal, reads serial number and clock when it starts
// and once after each insertion, reports each read and each removal to its host, and offers a present token
// to the armed burn. Between passes it sleeps until the reader's state changes or it is woken. It watches
// through its session's connection, so one card poller runs per session at a time.
class CardPoller {
public:
    explicit CardPoller(PollerContext ctx) : ctx_(ctx) {}
    ~CardPoller() { Abort(); }
    CardPoller(const CardPoller&) = delete;
    CardPoller& operator=(const CardPoller&) = delete;

    void Start();
    // Ends the poller at the start of its next pass, so a pass under way (a burn, a question) finishes first;
    // the host hears PostCardPollerStopped when it has.
    void RequestStop();
    // Ends the poller at once (the front end shutting down), without telling the host.
    void Abort();
    void Join();
    // True from Start until the thread ends by a stop request or an abort.
    bool IsRunning() const { return running_.load(); }

    // Offers the token present to the burn again (a burn was armed): at once, not at the reader's next
    // change.
    void ArmBurn();
    // True while the token present has not yet had an attempt of the armed burn.
    bool BurnPending() const { return burnPending_.load(); }
    // Carries the previous poller's burn state over when the reader is connected again, so the token burned
    // there is not burned a second time.
    void SetBurnPending(bool pending) { burnPending_ = pending; }

private:
    // The reader's state as pcsc-lite reports it at the start of a pass.
    struct ReaderSample {
        bool ok = false;    // the service answered
        bool known = false; // the reader exists
        DWORD state = 0;    // dwEventState, the event counter in the high word
        bool Present() const { return known && (state & SCARD_STATE_PRESENT) != 0; }
        bool Mute() const { return (state & SCARD_STATE_MUTE) != 0; }
    };

    void Run();
    ReaderSample Sample(const QByteArray& reader);
    // Connect, read the token where needed, offer it to the burn, disconnect. True when a token answered.
    bool RunPass(const QString& reader);
    // Reads the token's serial number and clock and reports the read; true when it succeeded.
    bool ReadToken(const QString& reader);
    // The token is gone: flags as for an empty reader, and the host told once.
    void ForgetToken();
    void WaitForChange(const QByteArray& reader, const ReaderSample& sample, bool answered);
    PcscContext& Pcsc() { return ctx_.session->Connection().Context(); }

    PollerContext ctx_;
    WakeableWait wait_;
    std::atomic<bool> abort_{false};
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> running_{false};
    // Read serial number and clock after the next successful connect.
    std::atomic<bool> readDeviceInfo_{true};
    std::atomic<bool> burnPending_{true};
    ReaderSample last_;
    // The poller's thread alone: the last read reported (empty serial number: none succeeded since the token
    // came), and whether the last report was an empty reader, which is not repeated.
    DeviceInfo token_;
    bool reportedGone_ = false;
    std::thread thread_; // last: joined before the members its passes use are destroyed
};

} // namespace tarvik
