/*
 * Shared helpers for the command-line benchmarks: timing in milliseconds, median and min/max
 * reporting, and a loader that binds libKorrin.so's entry points at run time. DirectCalls must get
 * a successful Load before Run, since Run calls the bound pointers with no null check. Run fills
 * one time per entry of kEntries, in that array's order, so kCalls, kEntries and the timed calls
 * have to stay in step. Fail and Report write straight to stderr and stdout.
 */
#pragma once

// What the command line's benchmarks share: timing and reporting, and the device calls one seed burn with
// --verify makes, made directly through libKorrin.so from the benchmark's own process.

#include "Testbed.h"
#include "device/KorrinApi.h"

#include <QString>
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <dlfcn.h>
#include <vector>

namespace tb = tarvik::testbed;

namespace bench {

using Clock = std::chrono::steady_clock;
// Profile used by every direct call and passed to the command line by the benchmarks.
inline constexpr int kProfile = 7;
// Labels for Run's timed calls, index for index; CardReadSnAndTime appears twice because it is
// called twice, giving eight slots.
inline const char* const kEntries[] = {"CardReadSnAndTime", "CardVerify",      "CardReadSeedInfo",
                                       "CardConfig",        "CardGetSeedFlag", "CardBurnSeed",
                                       "CardReadSnAndTime", "CardReadOTP"};
inline constexpr std::size_t kCalls = std::size(kEntries);

// Converts a steady-clock duration to fractional milliseconds.
inline double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Takes its vector by value so sorting leaves the caller's data alone; it needs at least one
// value. For example {3,1,2,4} sorts to 1,2,3,4 and, n being even, gives (2+3)/2 = 2.5.
inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

// Needs a non-empty vector, as Median and min_element/max_element dereference its elements.
inline void Report(const char* what, const std::vector<double>& v) {
    std::printf("%-50s n=%-3zu median %8.3f ms   min %8.3f ms   max %8.3f ms\n", what, v.size(), Median(v),
                *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
}

inline int Fail(const QString& why) {
    // program_invocation_short_name is the GNU name of the running program, declared through
    // <cerrno>.
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, qPrintable(why));
    return 1;
}

// The calls "provision --verify --reader" makes, in its order: the serial number (choosing the reader), the
// key, the profile's flags, the settings, the seed flag, the seed, then the clock and the code to check it.
class DirectCalls {
public:
    // Returns false when dlopen fails, with dlerror's text in error, or when any of the seven
    // symbols is missing.
    bool Load(const QString& binDir, QString& error) {
        const QByteArray path = (binDir + QStringLiteral("/libKorrin.so")).toLocal8Bit();
        // RTLD_NOW resolves every symbol at load time; RTLD_LOCAL keeps them out of the global
        // symbol table.
        void* lib = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
        if (lib == nullptr) {
            error = QString::fromLocal8Bit(dlerror());
            return false;
        }
        snAndTime_ = reinterpret_cast<PFN_CardReadSnAndTime>(dlsym(lib, "CardReadSnAndTime"));
        verify_ = reinterpret_cast<PFN_CardVerify>(dlsym(lib, "CardVerify"));
        readSeedInfo_ = reinterpret_cast<PFN_CardReadSeedInfo>(dlsym(lib, "CardReadSeedInfo"));
        config_ = reinterpret_cast<PFN_CardConfig>(dlsym(lib, "CardConfig"));
        getSeedFlag_ = reinterpret_cast<PFN_CardGetSeedFlag>(dlsym(lib, "CardGetSeedFlag"));
        burnSeed_ = reinterpret_cast<PFN_CardBurnSeed>(dlsym(lib, "CardBurnSeed"));
        readOtp_ = reinterpret_cast<PFN_CardReadOTP>(dlsym(lib, "CardReadOTP"));
        return snAndTime_ && verify_ && readSeedInfo_ && config_ && getSeedFlag_ && burnSeed_ && readOtp_;
    }

    // Each call's time; false when one fails.
    bool Run(std::array<double, kCalls>& times) const {
        // Every call goes to the token in reader 0.
        const char* reader = tb::readerName(0);
        const QByteArray key = tb::defaultKeyHex().toLatin1();
        // The seed is the same run of bytes written twice.
        const QByteArray seed = QByteArray("Hello!\xde\xad\xbe\xef") + QByteArray("Hello!\xde\xad\xbe\xef");
        std::size_t i = 0;
        bool ok = true;
        // Once a call fails, ok short-circuits and the later calls are skipped, but their slots
        // still get a near-zero time.
        const auto timed = [&](auto call) {
            const auto t0 = Clock::now();
            ok = ok && call() == 0;
            times[i++] = Ms(Clock::now() - t0);
        };
        std::array<char, 32> serial{};
        std::array<char, 64> clock{};
        int32_t serialSize = 32;
        int32_t clockSize = 64;
        timed([&] {
            return snAndTime_(reader, kProfile, serial.data(), &serialSize, clock.data(), &clockSize);
        });
        timed([&] { return verify_(reader, key.constData()); });
        // These three values come back from CardReadSeedInfo and are passed unchanged into
        // CardConfig.
        int32_t clearSeed = 0;
        int32_t autoEnter = 0;
        int32_t reserve = 0;
        timed([&] { return readSeedInfo_(reader, kProfile, &clearSeed, &autoEnter, &reserve); });
        std::array<char, 16> algorithm{"SHA1"};
        timed([&] {
            return config_(reader, key.constData(), kProfile, algorithm.data(), 30, 6, clearSeed,
                           "2026/12/13/10/00/00", "", autoEnter, reserve);
        });
        int32_t hasSeed = 0;
        timed([&] { return getSeedFlag_(reader, kProfile, &hasSeed); });
        timed([&] {
            return burnSeed_(reader, key.constData(), kProfile,
                             reinterpret_cast<const unsigned char*>(seed.constData()),
                             static_cast<int32_t>(seed.size()));
        });
        // The sizes are reset to the full buffers before the second read, in case the first call
        // wrote new values through their pointers.
        serialSize = 32;
        clockSize = 64;
        timed([&] {
            return snAndTime_(reader, kProfile, serial.data(), &serialSize, clock.data(), &clockSize);
        });
        std::array<char, 16> otp{};
        timed([&] { return readOtp_(reader, key.constData(), kProfile, otp.data()); });
        return ok;
    }

private:
    PFN_CardReadSnAndTime snAndTime_ = nullptr;
    PFN_CardVerify verify_ = nullptr;
    PFN_CardReadSeedInfo readSeedInfo_ = nullptr;
    PFN_CardConfig config_ = nullptr;
    PFN_CardGetSeedFlag getSeedFlag_ = nullptr;
    PFN_CardBurnSeed burnSeed_ = nullptr;
    PFN_CardReadOTP readOtp_ = nullptr;
};

} // namespace bench
