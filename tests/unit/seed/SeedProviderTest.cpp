// Seed-provider libraries built by the tests (support/SeedProviderLib.cpp): loading by full path, the
// GetSeed call with its bounds, and what a failed load leaves bound.
#include "seed/SeedProvider.h"

#include "FakeDevice.h"
#include "FakePrompts.h"
#include "ProviderCallLog.h"
#include "ProviderSeed.h"
#include "device/DeviceStatus.h"
#include "seed/WriteSeed.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tarvik {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds the path of a provider library that the test build places in TARVIK_SEED_PROVIDER_DIR, so
// "good" gives ".../good.so".
QString Provider(const char* variant) {
    return QStringLiteral(TARVIK_SEED_PROVIDER_DIR "/%1.so").arg(QLatin1String(variant));
}

// Asks the source through the ISerialSeedSource interface and returns only the bytes. When
// supplied is given it receives SeedFor's result, so a refusal that returns an empty vector can be
// told apart from a real seed.
Bytes SeedFrom(const ISerialSeedSource& source, const QByteArray& serial, bool* supplied = nullptr) {
    Bytes seed;
    const bool ok = source.SeedFor(serial, seed);
    if (supplied != nullptr)
        *supplied = ok;
    return seed;
}

TEST(SeedProvider, TheGoodProviderGivesEachTokenItsOwnSeed) {
    SeedProviderLibrary::Error error = SeedProviderLibrary::Error::CannotLoad;
    const auto provider = SeedProviderLibrary::Load(Provider("good"), error);
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(error, SeedProviderLibrary::Error::None);
    // "A" is the shortest non-empty serial number, and the 31-character one is the longest a
    // source is ever asked for (WriteSeedTest shows 32 bytes cut to 31). Each serial must get the
    // seed the test helper derives for it.
    for (const char* serial : {"TVK-01", "TVK-02", "A", "1234567890123456789012345678901"})
        EXPECT_EQ(SeedFrom(*provider, serial), test::ProviderSeedFor(serial)) << serial;
    bool supplied = true;
    // The provider refuses an empty serial number with a status of its own.
    EXPECT_EQ(SeedFrom(*provider, "", &supplied), Bytes{});
    EXPECT_FALSE(supplied);
}

TEST(SeedProvider, StatusesAndLengthsOutsideTheCapacityAreNoSeed) {
    // Each variant loads, but its GetSeed answer is refused, either by status or by a length
    // outside the seed capacity. The load must still succeed so that the refusal comes from the
    // call itself.
    for (const char* variant : {"failing", "overlong", "empty"}) {
        // The call log is created anew for each variant, so Serials() holds only this iteration's
        // calls.
        const test::ProviderCallLog calls;
        SeedProviderLibrary::Error error = SeedProviderLibrary::Error::CannotLoad;
        const auto provider = SeedProviderLibrary::Load(Provider(variant), error);
        ASSERT_NE(provider, nullptr) << variant;
        bool supplied = true;
        EXPECT_EQ(SeedFrom(*provider, "TVK-01", &supplied), Bytes{}) << variant;
        EXPECT_FALSE(supplied) << variant;
        // The library was asked, and its refusal is no failure of the source.
        EXPECT_EQ(calls.Serials(), QStringList{QStringLiteral("TVK-01")}) << variant;
        // SeedOrFailure returns false with an empty failure text for a refusal. This keeps a
        // refusal apart from a crash or timeout, which SeedProviderHostTest shows filling failure
        // with a message.
        QString failure;
        std::vector<std::uint8_t> seed;
        EXPECT_FALSE(provider->SeedOrFailure("TVK-02", seed, failure)) << variant;
        EXPECT_EQ(failure, QString()) << variant;
    }
}

TEST(SeedProvider, LoadFailuresLeaveWhatTheTableSays) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A plain text file given a ".so" name exists but is not a loadable library, so the load fails
    // because of its content, not its name.
    const QString text = dir.filePath("text.so");
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("TVK-01 JBSWY3DPEHPK3PXP\n");
    }
    // ".dll" selects a provider just as ".so" does; the loader does not care for the name.
    const QString asDll = dir.filePath("good.DLL");
    ASSERT_TRUE(QFile::copy(Provider("good"), asDll));

    // state holds both the source kind and the bound serial source, and LoadSeedProvider updates
    // them together.
    SeedSourceState state;
    ASSERT_EQ(LoadSeedProvider(asDll, state), SeedProviderLoad::Loaded);
    const auto good = state.BySerial();
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(SeedFrom(*good, "TVK-07"), test::ProviderSeedFor("TVK-07"));

    // A library that cannot be loaded leaves the earlier GetSeed bound.
    for (const QString& path : {text, dir.filePath("missing.so"), dir.path(), QString()}) {
        // Kind is set to typed first, so the next check shows that even a failed load sets the
        // kind back to plugin.
        state.SetKind(SEED_SOURCE_TYPED);
        EXPECT_EQ(LoadSeedProvider(path, state), SeedProviderLoad::CannotLoad) << path.toStdString();
        EXPECT_EQ(state.Kind(), SEED_SOURCE_PLUGIN);
        // Comparing pointers shows the very same library object stays bound, not a reload of it.
        EXPECT_EQ(state.BySerial(), good);
    }
    // One without GetSeed leaves none bound.
    EXPECT_EQ(LoadSeedProvider(Provider("nogetseed"), state), SeedProviderLoad::NoGetSeed);
    EXPECT_EQ(state.Kind(), SEED_SOURCE_PLUGIN);
    EXPECT_EQ(state.BySerial(), nullptr);
    // A provider held by a write under way still works after another load replaced it.
    EXPECT_EQ(SeedFrom(*good, "TVK-08"), test::ProviderSeedFor("TVK-08"));
}

TEST(SeedProvider, AWriteWithoutAProviderOrAProviderSeedWritesNothingAndSaysNothing) {
    test::FakeDevice device;
    test::FakePrompts prompts;
    test::RecordingLog log;
    const OperationContext ctx{device.Api(),
                               prompts,
                               log,
                               QStringLiteral("Tarvik Token 00 00"),
                               QStringLiteral("00112233445566778899AABBCCDDEEFF"),
                               QStringLiteral("TVK-01"),
                               3};
    device.serial = "TVK-01";
    SeedProviderLibrary::Error error = SeedProviderLibrary::Error::CannotLoad;
    // Each input is a plugin source that yields no seed: no library at all, then three that load
    // but refuse. error is reused and not checked here.
    const SeedInput inputs[] = {
        {SEED_SOURCE_PLUGIN, QString(), nullptr},
        {SEED_SOURCE_PLUGIN, QString(), SeedProviderLibrary::Load(Provider("failing"), error)},
        {SEED_SOURCE_PLUGIN, QString(), SeedProviderLibrary::Load(Provider("overlong"), error)},
        {SEED_SOURCE_PLUGIN, QString(), SeedProviderLibrary::Load(Provider("empty"), error)},
    };
    // All inputs share one device and one prompts object, so the empty checks after each input
    // also prove that the earlier inputs left nothing behind.
    for (const SeedInput& input : inputs) {
        EXPECT_EQ(WriteSeedToProfile(ctx, input), STATUS_NOTHING_WRITTEN);
        EXPECT_TRUE(device.Calls().empty());
        EXPECT_TRUE(prompts.messages.empty());
    }
    const SeedInput good{SEED_SOURCE_PLUGIN, QString(), SeedProviderLibrary::Load(Provider("good"), error)};
    EXPECT_EQ(WriteSeedToProfile(ctx, good), STATUS_OK);
    const auto burns = device.CallsOf("CardBurnSeed");
    ASSERT_EQ(burns.size(), 1u);
    const Bytes expected = test::ProviderSeedFor("TVK-01");
    EXPECT_EQ(burns[0].args[3], QByteArray(reinterpret_cast<const char*>(expected.data()),
                                           static_cast<qsizetype>(expected.size()))
                                    .toHex()
                                    .toUpper()
                                    .toStdString());
    // The fifth CardBurnSeed argument is the seed length in decimal bytes, as WriteSeedTest shows
    // with three bytes giving "3". Here the provider's seed for TVK-01 must therefore be 20 bytes.
    EXPECT_EQ(burns[0].args[4], "20");
}

} // namespace
} // namespace tarvik
