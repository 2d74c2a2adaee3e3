// A seed source loaded on the window's thread while the poller's thread burns from it: every burn sees one
// whole source, the seed file's or the provider's, never a half-loaded one. Run under ThreadSanitizer too.
#include "FakeDevice.h"
#include "FakePrompts.h"
#include "ProviderSeed.h"
#include "device/DeviceStatus.h"
#include "operations/SeedBurn.h"
#include "seed/SeedFile.h"
#include "seed/SeedProvider.h"

#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <set>
#include <thread>

namespace tarvik {
namespace {

// At least this many of each, and burns go on for as long as loads do.
constexpr int kBurns = 300;
constexpr int kLoads = 30;

QString WriteFile(const QTemporaryDir& dir, const char* name, const QByteArray& text) {
    QFile file(dir.filePath(QString::fromLatin1(name)));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    return file.fileName();
}

TEST(SeedBurnThreads, LoadingANewSourceDuringAnArmedBurnNeverRaces) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Many lines, so a load takes long enough to overlap burns.
    QByteArray first, second;
    for (int i = 0; i < 2000; ++i) {
        first += QStringLiteral("TVK-%1 AAAAAAAA\n").arg(i).toLatin1();
        second += QStringLiteral("TVK-%1 77777777\n").arg(i).toLatin1();
    }
    const QString firstPath = WriteFile(dir, "first.txt", first + "TVK-THREADS AAAAAAAA\n");
    const QString secondPath = WriteFile(dir, "second.txt", second + "TVK-THREADS 77777777\n");
    const QString provider = QStringLiteral(TARVIK_SEED_PROVIDER_DIR "/good.so");

    test::FakeDevice device;
    device.serial = "TVK-THREADS";
    test::FakePrompts prompts; // only ever called on the burning thread, and not at all when all goes well
    test::RecordingLog log;
    SystemClock clock;
    LogFile logFile;
    ASSERT_TRUE(logFile.Open(dir.filePath("Tarvik-Log.txt")));
    SeedSourceState state;
    ASSERT_EQ(LoadSeedFile(firstPath, state), 1);

    std::atomic<int> burns{0};
    std::atomic<bool> loading{true};
    std::thread poller([&] {
        const OperationContext ctx{device.Api(),
                                   prompts,
                                   log,
                                   QStringLiteral("Tarvik Token 00 00"),
                                   QStringLiteral("00112233445566778899AABBCCDDEEFF"),
                                   QStringLiteral("TVK-THREADS"),
                                   0};
        while (loading || burns.load() < kBurns) {
            RunSeedBurn(ctx, state.Snapshot(QString()), logFile, clock, {});
            ++burns;
        }
    });
    int loads = 0;
    while (loads < kLoads) {
        switch (loads++ % 3) {
        case 0:
            EXPECT_EQ(LoadSeedFile(secondPath, state), 1);
            break;
        case 1:
            EXPECT_EQ(LoadSeedProvider(provider, state), SeedProviderLoad::Loaded);
            break;
        default:
            EXPECT_EQ(LoadSeedFile(firstPath, state), 1);
            break;
        }
    }
    loading = false;
    poller.join();

    EXPECT_TRUE(prompts.messages.empty());
    const auto written = device.CallsOf("CardBurnSeed");
    ASSERT_EQ(written.size(), static_cast<std::size_t>(burns.load()));
    const auto providerSeed = test::ProviderSeedFor("TVK-THREADS");
    const std::string providerHex =
        QByteArray(reinterpret_cast<const char*>(providerSeed.data()), test::kProviderSeedBytes)
            .toHex()
            .toUpper()
            .toStdString();
    const std::set<std::string> whole{"0000000000", "FFFFFFFFFF", providerHex};
    for (const auto& call : written)
        EXPECT_EQ(whole.count(call.args[3]), 1u) << call.args[3];
    const auto rows = log.Rows();
    EXPECT_EQ(rows.size(), written.size());
    for (const auto& row : rows)
        EXPECT_TRUE(row.success);
}

} // namespace
} // namespace tarvik
