// The production line's workers on four readers inside this process, so that ThreadSanitizer sees every
// worker burn its reader's tokens while the others do, share the log, the output and the counters, and end
// together on Ctrl+C.
#include "OtpReference.h"
#include "RunProgram.h"
#include "Testbed.h"
#include "cli/Commands.h"

#include <QDateTime>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <thread>

namespace tarvik::testing {
namespace {

using testbed::TokenState;

// Ports clear of the suite's test bed and of the other many-reader tests'.
constexpr int kPortBase = 0x8C7B + 80;
constexpr int kReaders = 4;
constexpr int kRounds = 2;

class LineWorkersThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        testbedDir = dir.filePath(QStringLiteral("testbed"));
        const test::ProgramRun started = Script(QStringLiteral("start.sh"), {});
        ASSERT_EQ(started.exitCode, 0) << started.output.toStdString();
        // pcsc-lite reads the service's socket name when this process first talks to it.
        qputenv("PCSCLITE_CSOCK_NAME", (testbedDir + QStringLiteral("/pcscd.comm")).toLocal8Bit());
    }
    void TearDown() override { Script(QStringLiteral("stop.sh"), {}); }

    test::ProgramRun Script(const QString& name, const QStringList& args) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TARVIK_TESTBED_DIR"), testbedDir);
        env.insert(QStringLiteral("TARVIK_TESTBED_PORT_BASE"), QString::number(kPortBase));
        env.insert(QStringLiteral("TARVIK_TESTBED_READERS"), QString::number(kReaders));
        env.remove(QStringLiteral("PCSCLITE_CSOCK_NAME"));
        const QString path =
            qEnvironmentVariable("TARVIK_SOURCE_DIR") + QStringLiteral("/scripts/testbed/") + name;
        return test::RunProgram(path, args, 30000, env.toStringList(), true);
    }
    QString Write(const QString& name, const QByteArray& content) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return f.fileName();
    }
    int LogLines() const {
        QFile f(dir.filePath(QStringLiteral("line.log")));
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        return static_cast<int>(f.readAll().count("\r\n"));
    }
    static QString Serial(int i) { return QStringLiteral("TVK-TSAN-%1").arg(i, 2, 10, QLatin1Char('0')); }
    static QByteArray Secret(int i) { return QByteArray("thread-seed-") + QByteArray::number(100 + i); }

    QTemporaryDir dir;
    QString testbedDir;
};

TEST_F(LineWorkersThreadTest, FourReadersBurnAtOnceAndEndTogether) {
    QByteArray seeds;
    for (int i = 0; i < kReaders * kRounds; ++i)
        seeds += Serial(i).toLatin1() + ' ' + test::Base32Text(Secret(i)) + "\r\n";
    const QString seedFile = Write(QStringLiteral("seeds.txt"), seeds);
    const QString keyFile = Write(QStringLiteral("key"), testbed::defaultKeyHex().toLatin1() + "\n");

    int exitCode = -1;
    std::thread line([&] {
        exitCode = cli::RunCommandLine({QStringLiteral("tarvik-config"), QStringLiteral("line"),
                                        QStringLiteral("--json"), QStringLiteral("--reader"),
                                        QStringLiteral("all"), QStringLiteral("--key-file"), keyFile,
                                        QStringLiteral("--seed-file"), seedFile, QStringLiteral("--verify"),
                                        QStringLiteral("--log"), dir.filePath(QStringLiteral("line.log"))});
    });
    for (int round = 0; round < kRounds; ++round) {
        // A token in every reader at once.
        for (int r = 0; r < kReaders; ++r) {
            const int token = round * kReaders + r;
            TokenState s;
            s.serial = Serial(token);
            s.clockFixedAt = QDateTime::currentSecsSinceEpoch();
            const QString file = dir.filePath(Serial(token) + QStringLiteral(".json"));
            ASSERT_TRUE(testbed::writeState(file, s));
            ASSERT_EQ(Script(QStringLiteral("insert.sh"), {QString::number(r), file}).exitCode, 0);
        }
        for (int waited = 0; LogLines() < (round + 1) * kReaders && waited < 600; ++waited)
            QThread::msleep(100);
        ASSERT_EQ(LogLines(), (round + 1) * kReaders);
        for (int r = 0; r < kReaders; ++r)
            ASSERT_EQ(Script(QStringLiteral("pull.sh"), {QString::number(r)}).exitCode, 0);
    }
    // Ctrl+C: the handler the line installed takes it.
    ::kill(::getpid(), SIGINT);
    line.join();
    EXPECT_EQ(exitCode, 0);
    for (int i = 0; i < kReaders * kRounds; ++i) {
        const std::optional<TokenState> after =
            testbed::readState(dir.filePath(Serial(i) + QStringLiteral(".json")));
        ASSERT_TRUE(after.has_value());
        EXPECT_EQ(after->profiles[0].seed, Secret(i)) << i;
    }
}

} // namespace
} // namespace tarvik::testing
