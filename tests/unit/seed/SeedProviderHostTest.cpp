// Seed-provider libraries that crash, hang or end the process they run in: they run in the helper
// (tarvik-seed-provider-host), so each fault fails that one call with a message naming the library, leaves
// no process behind, and the next call is answered by a fresh helper.
#include "FakeDevice.h"
#include "FakePrompts.h"
#include "ProviderCallLog.h"
#include "ProviderSeed.h"
#include "device/DeviceStatus.h"
#include "operations/SeedBurn.h"
#include "seed/SeedProvider.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace tarvik {
namespace {

using Bytes = std::vector<std::uint8_t>;

QString Provider(const char* variant) {
    return QStringLiteral(TARVIK_SEED_PROVIDER_DIR "/%1.so").arg(QLatin1String(variant));
}

std::shared_ptr<const SeedProviderLibrary> Load(const char* variant, const SeedProviderOptions& options) {
    SeedProviderLibrary::Error error = SeedProviderLibrary::Error::CannotLoad;
    auto provider = SeedProviderLibrary::Load(Provider(variant), error, options);
    EXPECT_EQ(error, SeedProviderLibrary::Error::None) << variant;
    return provider;
}

// The helper processes this test process has started and not yet reaped (zombies included).
int HelperProcesses() {
    int count = 0;
    for (const QString& task :
         QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(QStringLiteral("/proc/self/task/%1/children").arg(task));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& pid : children.readAll().split(' ')) {
            QFile comm(QStringLiteral("/proc/%1/comm").arg(QString::fromLatin1(pid.trimmed())));
            if (!pid.trimmed().isEmpty() && comm.open(QIODevice::ReadOnly) &&
                comm.readAll().startsWith("tarvik-seed"))
                ++count;
        }
    }
    return count;
}

struct Outcome {
    bool found = false;
    Bytes seed;
    QString failure;
};

Outcome Ask(const SeedProviderLibrary& provider, const char* serial) {
    Outcome o;
    o.found = provider.SeedOrFailure(serial, o.seed, o.failure);
    return o;
}

TEST(SeedProviderHost, EachFaultFailsItsCallWithAMessageAndTheNextCallIsAnswered) {
    struct Case {
        const char* variant;
        QString failure;
    };
    const Case cases[] = {
        {"crashing", QStringLiteral("The seed provider crashing.so crashed: Segmentation fault")},
        {"hanging", QStringLiteral("The seed provider hanging.so did not answer within 1 s")},
        {"exiting", QStringLiteral("The seed provider exiting.so ended (exit status 0)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        const test::ProviderCallLog calls;
        SeedProviderOptions options;
        options.timeoutMs = 1000;
        {
            const auto provider = Load(c.variant, options);
            ASSERT_NE(provider, nullptr);
            EXPECT_EQ(HelperProcesses(), 1);
            // These libraries print every call to standard output; the answers stay whole.
            Outcome o = Ask(*provider, "TVK-01");
            EXPECT_TRUE(o.found);
            EXPECT_EQ(o.seed, test::ProviderSeedFor("TVK-01"));
            EXPECT_EQ(o.failure, QString());

            o = Ask(*provider, "BAD-1");
            EXPECT_FALSE(o.found);
            EXPECT_EQ(o.failure, c.failure);
            // The helper that failed is gone, not left hanging or unreaped.
            EXPECT_EQ(HelperProcesses(), 0);

            for (const char* serial : {"TVK-02", "BAD-2", "TVK-03"}) {
                const bool bad = QString(serial).startsWith("BAD");
                o = Ask(*provider, serial);
                EXPECT_EQ(o.failure, bad ? c.failure : QString()) << serial;
                EXPECT_EQ(o.seed, bad ? Bytes{} : test::ProviderSeedFor(serial)) << serial;
            }
        }
        EXPECT_EQ(HelperProcesses(), 0) << "the helper ends with its library";
        EXPECT_EQ(calls.Serials(), (QStringList{"TVK-01", "BAD-1", "TVK-02", "BAD-2", "TVK-03"}));
    }
}

TEST(SeedProviderHost, TheCancelDescriptorStopsTheCallUnderWayOnly) {
    const test::ProviderCallLog calls;
    int cancel[2] = {-1, -1};
    ASSERT_EQ(pipe(cancel), 0);
    SeedProviderOptions options;
    options.timeoutMs = 600000; // only the cancel can end this call
    options.cancelFd = cancel[0];
    const auto provider = Load("hanging", options);
    ASSERT_NE(provider, nullptr);
    std::thread stopper([&] {
        // Once GetSeed has been entered, as Ctrl+C would come.
        while (!calls.Serials().contains(QStringLiteral("BAD-STOP")))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const char byte = 1;
        EXPECT_EQ(write(cancel[1], &byte, 1), 1);
    });
    const Outcome o = Ask(*provider, "BAD-STOP");
    stopper.join();
    EXPECT_FALSE(o.found);
    EXPECT_EQ(o.failure, QStringLiteral("The seed provider hanging.so was stopped before it answered"));
    EXPECT_EQ(HelperProcesses(), 0);
    // A call that begins after the stop (the verification of the token under way) is answered as usual.
    const Outcome after = Ask(*provider, "TVK-AFTER");
    EXPECT_EQ(after.failure, QString());
    EXPECT_EQ(after.seed, test::ProviderSeedFor("TVK-AFTER"));
    close(cancel[0]);
    close(cancel[1]);
}

TEST(SeedProviderHost, WithoutItsHelperAProviderDoesNotLoad) {
    SeedProviderOptions options;
    options.hostPath = QStringLiteral("/nonexistent/tarvik-seed-provider-host");
    SeedProviderLibrary::Error error = SeedProviderLibrary::Error::None;
    EXPECT_EQ(SeedProviderLibrary::Load(Provider("good"), error, options), nullptr);
    EXPECT_EQ(error, SeedProviderLibrary::Error::CannotLoad);
    // The tool's own helper is found beside the running executable.
    EXPECT_TRUE(QFile::exists(DefaultProviderHostPath())) << DefaultProviderHostPath().toStdString();
}

// The burn as the window and the production line run it: the token whose provider call crashed fails with
// the message shown and logged as a failure; the next token is burned.
TEST(SeedProviderHost, ACrashFailsThatTokensBurnWithItsMessageAndTheNextTokenBurns) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    test::FakeDevice device;
    test::FakePrompts prompts;
    test::RecordingLog log;
    LogFile logFile;
    ASSERT_TRUE(logFile.Open(dir.filePath("Tarvik-Log.txt")));
    const SystemClock clock;
    const SeedInput input{SEED_SOURCE_PLUGIN, QString(), Load("crashing", {})};
    const auto burn = [&](const char* serial) {
        const OperationContext ctx{device.Api(),
                                   prompts,
                                   log,
                                   QStringLiteral("Tarvik Token 00 00"),
                                   QStringLiteral("00112233445566778899AABBCCDDEEFF"),
                                   QString::fromLatin1(serial),
                                   4};
        return RunSeedBurn(ctx, input, logFile, clock, {});
    };

    const SeedBurnOutcome bad = burn("BAD-7");
    EXPECT_EQ(bad.status, STATUS_NOTHING_WRITTEN);
    EXPECT_EQ(bad.sourceFailure, QStringLiteral("The seed provider crashing.so crashed: Segmentation fault"));
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].caption, QStringLiteral("Hints"));
    EXPECT_EQ(prompts.messages[0].text, bad.sourceFailure);
    EXPECT_EQ(prompts.messages[0].icon, MsgIcon::Error);
    EXPECT_TRUE(device.CallsOf("CardBurnSeed").empty());

    device.serial = "TVK-08";
    const SeedBurnOutcome good = burn("TVK-08");
    EXPECT_EQ(good.status, STATUS_OK);
    EXPECT_EQ(good.sourceFailure, QString());
    EXPECT_EQ(prompts.messages.size(), 1u);
    const auto burns = device.CallsOf("CardBurnSeed");
    ASSERT_EQ(burns.size(), 1u);
    const Bytes expected = test::ProviderSeedFor("TVK-08");
    EXPECT_EQ(burns[0].args[3], QByteArray(reinterpret_cast<const char*>(expected.data()),
                                           static_cast<qsizetype>(expected.size()))
                                    .toHex()
                                    .toUpper()
                                    .toStdString());
    EXPECT_EQ(log.Rows(), (std::vector<test::RecordingLog::Row>{{"BAD-7", 4, false}, {"TVK-08", 4, true}}));
    logFile.Close();
    QFile written(dir.filePath("Tarvik-Log.txt"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = written.readAll().split('\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith(" BAD-7 fail\r")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(" TVK-08 Success\r")) << lines[1].toStdString();
}

} // namespace
} // namespace tarvik
