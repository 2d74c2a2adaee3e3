// "tarvik-config provision --verify" against a virtual token in reader 0 of the test bed: the whole process,
// from start to exit, beside the device calls that one run makes, made directly through libKorrin.so from
// this process (alternating with each run, so both see the same load). The difference is what the command
// line adds: process start, Qt, loading the library, listing the readers, the code check. A run of
// "tarvik-config --version" gives the start-up share alone. Run through bench/cli/run.sh, which starts the
// test bed.
//
//   tarvik_cli_bench [RUNS]     default 20 runs of each, after 3 unmeasured ones
#include "Testbed.h"
#include "device/KorrinApi.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <dlfcn.h>
#include <vector>

namespace tb = tarvik::testbed;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWarmUp = 3;
constexpr int kProfile = 7;
const char* const kSeedBase32 = "JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP";
const char* const kEntries[] = {"CardReadSnAndTime", "CardVerify",   "CardReadSeedInfo",  "CardConfig",
                                "CardGetSeedFlag",   "CardBurnSeed", "CardReadSnAndTime", "CardReadOTP"};
constexpr std::size_t kCalls = std::size(kEntries);

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

void Report(const char* what, const std::vector<double>& v) {
    std::printf("%-50s n=%-3zu median %8.3f ms   min %8.3f ms   max %8.3f ms\n", what, v.size(), Median(v),
                *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
}

int Fail(const QString& why) {
    std::fprintf(stderr, "tarvik_cli_bench: %s\n", qPrintable(why));
    return 1;
}

// The calls "provision --verify --reader" makes, in its order: the serial number (choosing the reader), the
// key, the profile's flags, the settings, the seed flag, the seed, then the clock and the code to check it.
class DirectCalls {
public:
    bool Load(const QString& binDir, QString& error) {
        const QByteArray path = (binDir + QStringLiteral("/libKorrin.so")).toLocal8Bit();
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
        const char* reader = tb::readerName(0);
        const QByteArray key = tb::defaultKeyHex().toLatin1();
        const QByteArray seed = QByteArray("Hello!\xde\xad\xbe\xef") + QByteArray("Hello!\xde\xad\xbe\xef");
        std::size_t i = 0;
        bool ok = true;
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

// Start to exit of one tarvik-config run; negative when it failed.
double RunCli(const QString& program, const QStringList& args, QString& output) {
    QProcess p;
    const auto t0 = Clock::now();
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        output = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
        return -1;
    }
    return Ms(Clock::now() - t0);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const QString binDir = qEnvironmentVariable("TARVIK_BIN_DIR");
    const QString cli = binDir + QStringLiteral("/tarvik-config");
    QTemporaryDir dir;
    const QString keyFile = dir.filePath(QStringLiteral("key"));
    {
        QFile f(keyFile);
        if (!f.open(QIODevice::WriteOnly))
            return Fail(QStringLiteral("cannot write the key file"));
        f.write(tb::defaultKeyHex().toLatin1());
    }
    QString error;
    DirectCalls direct;
    if (!direct.Load(binDir, error))
        return Fail(error);
    tb::VirtualToken token(0, tb::TokenState{});
    if (!token.ok())
        return Fail(token.error());

    const QStringList provision{QStringLiteral("provision"),
                                QStringLiteral("--reader"),
                                QStringLiteral("0"),
                                QStringLiteral("--key-file"),
                                keyFile,
                                QStringLiteral("--profile"),
                                QString::number(kProfile),
                                QStringLiteral("--seed"),
                                QString::fromLatin1(kSeedBase32),
                                QStringLiteral("--verify"),
                                QStringLiteral("--yes")};
    std::vector<double> whole;
    std::vector<double> startOnly;
    std::vector<double> directSum;
    std::array<std::vector<double>, kCalls> perCall;
    for (int i = 0; i < kWarmUp + runs; ++i) {
        const bool record = i >= kWarmUp;
        QString output;
        const double w = RunCli(cli, provision, output);
        if (w < 0)
            return Fail(QStringLiteral("provision failed: ") + output);
        std::array<double, kCalls> times{};
        if (!direct.Run(times))
            return Fail(QStringLiteral("a direct device call failed"));
        const double v = RunCli(cli, {QStringLiteral("--version")}, output);
        if (v < 0)
            return Fail(QStringLiteral("--version failed: ") + output);
        if (!record)
            continue;
        whole.push_back(w);
        startOnly.push_back(v);
        double sum = 0;
        for (std::size_t c = 0; c < kCalls; ++c) {
            perCall[c].push_back(times[c]);
            sum += times[c];
        }
        directSum.push_back(sum);
    }
    std::printf("tarvik-config provision --verify on the test bed, %d runs (after %d unmeasured)\n", runs,
                kWarmUp);
    Report("whole process (start to exit)", whole);
    Report("the same 8 device calls through libKorrin.so", directSum);
    for (std::size_t c = 0; c < kCalls; ++c)
        Report((QStringLiteral("  ") + QLatin1String(kEntries[c])).toLatin1().constData(), perCall[c]);
    Report("tarvik-config --version (start-up alone)", startOnly);
    std::printf("%-50s        median %8.3f ms\n", "process minus device calls",
                Median(whole) - Median(directSum));
    return 0;
}
