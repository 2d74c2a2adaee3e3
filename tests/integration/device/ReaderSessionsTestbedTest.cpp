// Two reader sessions serve two readers of the test bed at the same time, each with its own key and its own
// card poller: operations on one never wait for the other, and neither sees the other's state. Runs under
// ThreadSanitizer too.
#include "FakeDevice.h"
#include "FakePrompts.h"
#include "QtPrinters.h"
#include "Testbed.h"
#include "common/SharedString.h"
#include "device/DeviceStatus.h"
#include "device/OperationContext.h"
#include "device/ReaderSession.h"
#include "device/pollers/Pollers.h"
#include "operations/ProfileOperations.h"

#include <QThread>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace tarvik;
namespace tb = tarvik::testbed;

namespace {

constexpr int kProfile = 3;
constexpr int kRounds = 15;

// Keeps the serial number of the token last reported, as a front end does.
class TokenHost final : public IPollerHost {
public:
    void PostReaderList(int, const QStringList&) override {}
    void PostToken(const DeviceInfo& token) override { serial.Set(token.serialNumber); }
    SharedString serial;
};

// One reader as a front end serves it: its session, key, prompts, log and watcher.
struct Station {
    Station(const DeviceApi& api, int slot, QString workingKey) : key(std::move(workingKey)) {
        session.SetReaderName(QString::fromLatin1(tb::readerName(slot)));
        PollerContext ctx;
        ctx.host = &host;
        ctx.api = &api;
        ctx.session = &session;
        ctx.profile = &profile;
        poller.emplace(ctx);
    }
    OperationContext Context(const DeviceApi& api) {
        OperationContext ctx{api, prompts, log, session.ReaderName(), key, host.serial.Get(), kProfile};
        ctx.session = &session;
        return ctx;
    }

    ReaderSession session;
    const QString key;
    test::FakePrompts prompts;
    test::RecordingLog log;
    TokenHost host;
    std::atomic<int> profile{kProfile};
    std::optional<CardPoller> poller;
};

bool Eventually(const std::function<bool()>& pred) {
    for (int i = 0; i < 2500; ++i) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

TEST(ReaderSessionsTestbed, TwoReadersWorkAtOnceEachWithItsOwnKeyAndState) {
    DeviceLibrary library;
    ASSERT_TRUE(library.Load((qEnvironmentVariable("TARVIK_BIN_DIR") + "/libKorrin.so").toStdString()))
        << library.LastError();
    const DeviceApi& api = library.Api();
    const QString keyA = QStringLiteral("00112233445566778899AABBCCDDEEFF");
    const QString keyB = QStringLiteral("FFEEDDCCBBAA99887766554433221100");
    tb::TokenState a;
    a.serial = QStringLiteral("TVK-SESSION-A");
    a.key = QByteArray::fromHex(keyA.toLatin1());
    a.profiles[kProfile].seed = QByteArray("12345678901234567890");
    tb::TokenState b = a;
    b.serial = QStringLiteral("TVK-SESSION-B");
    b.key = QByteArray::fromHex(keyB.toLatin1());
    tb::VirtualToken tokenA(0, a);
    tb::VirtualToken tokenB(1, b);
    ASSERT_TRUE(tokenA.ok() && tokenB.ok());

    Station first(api, 0, keyA);
    Station second(api, 1, keyB);
    first.poller->Start();
    second.poller->Start();
    ASSERT_TRUE(Eventually(
        [&] { return first.host.serial.Get() == a.serial && second.host.serial.Get() == b.serial; }));

    // Each station works on its own reader with its own key, both at once.
    const auto work = [&api](Station& station, const QString& prefix) {
        for (int i = 0; i < kRounds; ++i) {
            const OperationContext ctx = station.Context(api);
            EXPECT_EQ(SetTitle(ctx, prefix + QString::number(i)), STATUS_OK);
            QString otp;
            EXPECT_EQ(CopyOtp(ctx, [&otp](const QString& code) { otp = code; }), STATUS_OK);
            EXPECT_EQ(otp.size(), 6);
        }
    };
    std::thread workerA(work, std::ref(first), QStringLiteral("A"));
    std::thread workerB(work, std::ref(second), QStringLiteral("B"));
    workerA.join();
    workerB.join();

    // A held busy flag stops its own reader's operations only.
    ASSERT_TRUE(first.session.TryLock());
    EXPECT_EQ(RemoveSeed(first.Context(api)), STATUS_DEVICE_BUSY);
    second.prompts.answers.push_back(MsgResult::Cancel); // the removal's question, declined
    EXPECT_EQ(RemoveSeed(second.Context(api)), STATUS_NOTHING_WRITTEN);
    first.session.Unlock();

    first.poller->Abort();
    second.poller->Abort();
    EXPECT_EQ(tokenA.state().profiles[kProfile].title, "A" + QString::number(kRounds - 1));
    EXPECT_EQ(tokenB.state().profiles[kProfile].title, "B" + QString::number(kRounds - 1));
    // No wrong key reached either token.
    EXPECT_EQ(tokenA.state().triesLeft, 5);
    EXPECT_EQ(tokenB.state().triesLeft, 5);
    for (const Station* s : {&first, &second}) {
        const QString serial = s == &first ? a.serial : b.serial;
        EXPECT_EQ(s->host.serial.Get(), serial);
        for (const test::RecordingLog::Row& row : s->log.Rows())
            EXPECT_EQ(row.serial, serial);
        EXPECT_EQ(s->log.Rows().size(), static_cast<size_t>(kRounds)); // one row per code read
    }
    EXPECT_TRUE(first.prompts.Texts().filter("failed").isEmpty())
        << first.prompts.Texts().join('|').toStdString();
    EXPECT_TRUE(second.prompts.Texts().filter("failed").isEmpty())
        << second.prompts.Texts().join('|').toStdString();
}

} // namespace
