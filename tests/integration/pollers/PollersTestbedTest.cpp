// The token watchers on the real pcscd with virtual tokens, without the window: they sleep while nothing
// changes, wake at once when asked, follow a token swapped while they were busy, and stop promptly.
#include "QtWait.h"
#include "Testbed.h"
#include "device/DeviceApi.h"
#include "device/DeviceStatus.h"
#include "device/pollers/Pollers.h"
#include "device/pollers/WakeableWait.h"

#include <QStringList>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

using namespace tarvik;
using namespace std::chrono_literals;
namespace tb = tarvik::testbed;
using Clock = std::chrono::steady_clock;

namespace {

template <class Pred> bool Eventually(Pred pred, std::chrono::milliseconds limit = 5000ms) {
    const auto end = Clock::now() + limit;
    while (!pred()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Keeps what the pollers hand to a front end; can hold the card poller inside the burn's hook.
class RecordingHost final : public IPollerHost {
public:
    void PostReaderList(int status, const QStringList& readers) override {
        std::lock_guard lock(mutex);
        ++listings;
        lastStatus = status;
        lastReaders = readers;
    }
    void PostToken(const DeviceInfo& token) override {
        std::lock_guard lock(mutex);
        tokens.push_back(token);
    }
    // An offer counts as a burn attempt when `attempt` is set, as a burn that ran would.
    bool OnTokenPresent(const DeviceInfo& token) override {
        {
            std::lock_guard lock(mutex);
            offered.append(token.serialNumber);
        }
        ++offers;
        while (hold)
            std::this_thread::sleep_for(1ms);
        return attempt.load();
    }
    void PostCardPollerStopped() override { ++stops; }
    // The serial number of the token last reported (empty: none, or gone).
    QString Serial() {
        std::lock_guard lock(mutex);
        return tokens.empty() ? QString() : tokens.back().serialNumber;
    }
    DeviceInfo LastToken() {
        std::lock_guard lock(mutex);
        return tokens.empty() ? DeviceInfo{-1, {}, {}} : tokens.back();
    }
    QStringList Offered() {
        std::lock_guard lock(mutex);
        return offered;
    }
    std::mutex mutex;
    int listings = 0;
    int lastStatus = -2;
    QStringList lastReaders;
    std::vector<DeviceInfo> tokens;
    QStringList offered;
    std::atomic<int> offers{0};
    std::atomic<bool> hold{false};
    std::atomic<bool> attempt{false};
    std::atomic<int> stops{0};
};

class PollersTestbedTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(library.Load((qEnvironmentVariable("TARVIK_BIN_DIR") + "/libKorrin.so").toStdString()))
            << library.LastError();
        ctx.host = &host;
        ctx.api = &library.Api();
        ctx.session = &session;
        ctx.profile = &profile;
        session.SetReaderName(QString::fromLatin1(tb::readerName(0)));
    }

    static tb::TokenState Token(const char* serialNumber) {
        tb::TokenState state;
        state.serial = serialNumber;
        return state;
    }

    DeviceLibrary library;
    RecordingHost host;
    ReaderSession session;
    std::atomic<int> profile{0};
    PollerContext ctx;
};

TEST_F(PollersTestbedTest, AWaitEndsAtOnceWhenWokenHoweverTheWakeFallsAgainstIt) {
    SCARDCONTEXT context = 0;
    ASSERT_EQ(SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context), SCARD_S_SUCCESS);
    WakeableWait wait;
    // A wake that comes before the wait is kept for it.
    wait.Wake();
    SCARD_READERSTATE pnp{};
    pnp.szReader = kPnpNotificationReader;
    EXPECT_EQ(wait.Wait(context, &pnp, 1, std::nullopt).outcome, WakeableWait::Outcome::Woken);

    // Wakes at every point of the wait's start, including before pcsc-lite is ready to take a cancel.
    std::mt19937 random(8);
    std::uniform_int_distribution<int> delayUs(0, 3000);
    double slowestMs = 0;
    for (int i = 0; i < 200; ++i) {
        const auto delay = std::chrono::microseconds(delayUs(random));
        Clock::time_point woken{};
        std::thread waker([&] {
            std::this_thread::sleep_for(delay);
            woken = Clock::now();
            wait.Wake();
        });
        SCARD_READERSTATE state{};
        state.szReader = kPnpNotificationReader;
        // Capped, so a lost wake fails here instead of waiting for a reader that never changes.
        const WakeableWait::Result result = wait.Wait(context, &state, 1, 5000ms);
        const auto returned = Clock::now();
        waker.join();
        ASSERT_EQ(result.outcome, WakeableWait::Outcome::Woken)
            << i << " status " << std::hex << result.status << std::dec << " after "
            << std::chrono::duration<double, std::milli>(returned - woken).count()
            << " ms from the wake, delay " << delay.count();
        slowestMs = std::max(slowestMs, std::chrono::duration<double, std::milli>(returned - woken).count());
    }
    EXPECT_LT(slowestMs, 1000.0);
    SCardReleaseContext(context);
}

TEST_F(PollersTestbedTest, TheCardPollerSleepsWhileNothingChangesAndWakesWhenAsked) {
    tb::VirtualToken token(0, Token("TVK-POLLER-01"));
    ASSERT_TRUE(token.ok()) << token.error().toStdString();
    CardPoller poller(ctx);
    poller.Start();
    ASSERT_TRUE(Eventually([&] { return host.Serial() == "TVK-POLLER-01"; }));
    // The read comes with the token's clock, and the burn is offered the token read.
    EXPECT_EQ(host.LastToken().status, STATUS_OK);
    EXPECT_FALSE(host.LastToken().deviceTime.isEmpty());
    ASSERT_TRUE(Eventually([&] { return host.offers >= 1; }));
    EXPECT_EQ(host.Offered().value(0), "TVK-POLLER-01");
    const int reads = token.state().callCounts["CardReadSnAndTime"];
    // No passes while the token just sits there.
    std::this_thread::sleep_for(1000ms);
    const int offers = host.offers;
    EXPECT_LE(offers, 2);
    std::this_thread::sleep_for(1000ms);
    EXPECT_EQ(host.offers.load(), offers);
    EXPECT_EQ(token.state().callCounts["CardReadSnAndTime"], reads);
    // A burn armed makes one pass at once, without reading the token again; once tried, the token is not
    // offered again.
    host.attempt = true;
    const auto asked = Clock::now();
    poller.ArmBurn();
    ASSERT_TRUE(Eventually([&] { return host.offers > offers; }, 1000ms));
    EXPECT_LT(Clock::now() - asked, 200ms);
    EXPECT_EQ(token.state().callCounts["CardReadSnAndTime"], reads);
    ASSERT_TRUE(Eventually([&] { return !poller.BurnPending(); }, 1000ms));

    // Pulled: reported gone, with both texts empty, and pending again; plugged back: read again, with no
    // wake needed.
    ASSERT_TRUE(token.pull());
    ASSERT_TRUE(Eventually([&] { return host.Serial().isEmpty(); }, 2000ms));
    EXPECT_EQ(host.LastToken().status, STATUS_NOT_CONNECTED);
    EXPECT_TRUE(host.LastToken().deviceTime.isEmpty());
    EXPECT_TRUE(poller.BurnPending());
    host.attempt = false;
    ASSERT_TRUE(token.insert());
    ASSERT_TRUE(Eventually([&] { return host.Serial() == "TVK-POLLER-01"; }, 2000ms));

    // A stop request ends the poller at once, as "connect" does, and says so.
    const auto stopping = Clock::now();
    EXPECT_TRUE(poller.IsRunning());
    poller.RequestStop();
    ASSERT_TRUE(Eventually([&] { return !poller.IsRunning(); }, 1000ms));
    EXPECT_LT(Clock::now() - stopping, 200ms);
    EXPECT_EQ(host.stops.load(), 1);
    poller.Join();
}

TEST_F(PollersTestbedTest, ATokenSwappedWhileThePollerWasBusyIsReadAndOfferedAfresh) {
    std::optional<tb::VirtualToken> first(std::in_place, 0, Token("TVK-SWAP-FIRST"));
    ASSERT_TRUE(first->ok());
    CardPoller poller(ctx);
    poller.Start();
    ASSERT_TRUE(Eventually([&] { return host.Serial() == "TVK-SWAP-FIRST"; }));
    ASSERT_TRUE(Eventually([&] { return host.offers >= 1; }));

    // Hold the poller inside a pass while one token is pulled and another plugged in, as when a burn's
    // question stays open: it never sees the reader empty.
    host.attempt = true;
    host.hold = true;
    poller.ArmBurn();
    ASSERT_TRUE(Eventually([&] { return host.offers >= 2; }));
    first.reset();
    tb::VirtualToken second(0, Token("TVK-SWAP-SECOND"));
    ASSERT_TRUE(second.ok()) << second.error().toStdString();
    host.hold = false;
    ASSERT_TRUE(Eventually([&] { return host.Serial() == "TVK-SWAP-SECOND"; }, 3000ms))
        << host.Serial().toStdString();
    // The new token is offered to the armed burn afresh, though the one before was tried, and the burn is
    // handed the new token's serial number.
    EXPECT_TRUE(Eventually([&] { return host.offers >= 3; }, 3000ms));
    EXPECT_TRUE(Eventually([&] { return host.Offered().constLast() == "TVK-SWAP-SECOND"; }, 3000ms))
        << host.Offered().join(", ").toStdString();
    poller.Abort();
    // An abort is the window closing: nobody is told.
    EXPECT_EQ(host.stops.load(), 0);
}

TEST_F(PollersTestbedTest, AbortEndsAWaitThatNothingElseWouldEnd) {
    // No token: the poller waits for the reader to change, which it never does here. Its first pass reports
    // the reader empty, once, so a host still showing another reader's token forgets it.
    CardPoller poller(ctx);
    poller.Start();
    ASSERT_TRUE(Eventually([&] { return host.LastToken().status == STATUS_NOT_CONNECTED; }));
    std::this_thread::sleep_for(300ms);
    {
        std::lock_guard lock(host.mutex);
        EXPECT_EQ(host.tokens.size(), 1u);
    }
    const auto stopping = Clock::now();
    poller.Abort();
    EXPECT_LT(Clock::now() - stopping, 200ms);

    ReaderMonitor monitor(host);
    monitor.Start();
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard lock(host.mutex);
        return host.listings == 1;
    }));
    {
        std::lock_guard lock(host.mutex);
        EXPECT_EQ(host.lastStatus, 0);
        EXPECT_EQ(host.lastReaders, (QStringList{"Tarvik Token 00 00", "Tarvik Token 00 01"}));
    }
    // An unchanged reader list is handed over once, however long the monitor runs, and taken again only at
    // the occasional check for readers pcsc-lite might not have reported.
    const int passes = monitor.Passes();
    std::this_thread::sleep_for(2500ms);
    {
        std::lock_guard lock(host.mutex);
        EXPECT_EQ(host.listings, 1);
    }
    EXPECT_LE(monitor.Passes() - passes, 3);
    const auto monitorStopping = Clock::now();
    monitor.Stop();
    EXPECT_LT(Clock::now() - monitorStopping, 200ms);
}

} // namespace
