// One seed provider asked from two threads while its GetSeed crashes for some serial numbers: the calls take
// turns, each crash fails only its own call, and the helper a finished thread started serves on. Run under
// ThreadSanitizer too.
#include "ProviderSeed.h"
#include "seed/SeedProvider.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace tarvik {
namespace {

constexpr int kCallsPerThread = 12;

TEST(SeedProviderThreads, CrashesFailOnlyTheirOwnCallsWhateverThreadAsks) {
    SeedProviderLibrary::Error error = SeedProviderLibrary::Error::CannotLoad;
    const auto provider =
        SeedProviderLibrary::Load(QStringLiteral(TARVIK_SEED_PROVIDER_DIR "/crashing.so"), error);
    ASSERT_NE(provider, nullptr);
    const QString crashed = QStringLiteral("The seed provider crashing.so crashed: Segmentation fault");

    const auto ask = [&](const std::string& serial) {
        std::vector<std::uint8_t> seed;
        QString failure;
        const bool found = provider->SeedOrFailure(QByteArray::fromStdString(serial), seed, failure);
        const bool bad = serial.starts_with("BAD");
        EXPECT_EQ(found, !bad) << serial;
        EXPECT_EQ(failure, bad ? crashed : QString()) << serial;
        EXPECT_EQ(seed, bad ? std::vector<std::uint8_t>{} : test::ProviderSeedFor(serial)) << serial;
    };
    std::thread good([&] {
        for (int i = 0; i < kCallsPerThread; ++i)
            ask("TVK-A-" + std::to_string(i));
    });
    std::thread mixed([&] {
        for (int i = 0; i < kCallsPerThread; ++i)
            ask((i % 3 == 0 ? "BAD-B-" : "TVK-B-") + std::to_string(i));
    });
    good.join();
    mixed.join();
    // Whichever thread started the helper that runs now has ended.
    ask("TVK-MAIN");
}

} // namespace
} // namespace tarvik
