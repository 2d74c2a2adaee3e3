// "tarvik-config provision --verify" against a virtual token in reader 0 of the test bed: the whole process,
// from start to exit, beside the device calls that one run makes, made directly through libKorrin.so from
// this process (alternating with each run, so both see the same load). The difference is what the command
// line adds: process start, Qt, loading the library, listing the readers, the code check. A run of
// "tarvik-config --version" gives the start-up share alone. Run through bench/cli/run.sh, which starts the
// test bed.
//
//   tarvik_cli_bench [RUNS]     default 20 runs of each, after 3 unmeasured ones
#include "BenchSupport.h"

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

using namespace bench;

namespace {

constexpr int kWarmUp = 3;
const char* const kSeedBase32 = "JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP";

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
