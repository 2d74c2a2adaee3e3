// The production line's workers on four readers inside this process, so that ThreadSanitizer sees every
// worker burn its reader's tokens while the others do, share the log, the output and the counters, and end
// together on Ctrl+C; and the line itself, driven as a front end drives it, reporting each token's outcome
// to its sink.
#include "FakePrompts.h"
#include "OtpReference.h"
#include "RunProgram.h"
#include "Testbed.h"
#include "cli/Commands.h"
#include "device/DeviceStatus.h"
#include "device/LoadDeviceLibrary.h"
#include "journal/JournalSeedSource.h"
#include "production/ProductionLine.h"
#include "seed/SeedFile.h"
#include "seed/SeedSourceState.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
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
        // One folder for every test of this process: pcsc-lite keeps the socket name it read first.
        static QTemporaryDir testbedHome;
        ASSERT_TRUE(testbedHome.isValid());
        testbedDir = testbedHome.filePath(QStringLiteral("testbed"));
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

// A front end's sink that keeps what the line tells it. Its channels answer every question OK.
class RecordingSink final : public IProductionSink {
public:
    class Channel final : public IReaderChannel {
    public:
        IUserPrompts& Prompts() override { return prompts; }
        IOperationLog& Rows() override { return rows; }
        test::FakePrompts prompts;
        struct : IOperationLog {
            void AddLogRow(const QString&, int, bool) override {}
        } rows;
    };

    std::unique_ptr<IReaderChannel> ReaderAttached(const QString& reader) override {
        std::lock_guard lock(mutex_);
        attached.append(reader);
        return std::make_unique<Channel>();
    }
    void ReaderStateChanged(const QString& reader, ReaderState state) override {
        std::lock_guard lock(mutex_);
        states[reader].push_back(state);
        changed_.notify_all();
    }
    void TokenFinished(IReaderChannel&, const TokenOutcome& outcome) override {
        std::lock_guard lock(mutex_);
        outcomes.push_back(outcome);
        changed_.notify_all();
    }

    // Waits until n outcomes have come, at most a minute.
    bool WaitForOutcomes(std::size_t n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::minutes(1), [&] { return outcomes.size() >= n; });
    }
    // Waits until reader has started burning its tokenth token.
    bool WaitForBurning(const QString& reader, int token) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::minutes(1), [&] {
            return std::count(states[reader].begin(), states[reader].end(), ReaderState::Burning) >= token;
        });
    }
    // The outcome of the tokenth token with this serial number, by the order they finished.
    std::optional<TokenOutcome> Outcome(const QString& serial, int token = 1) {
        std::lock_guard lock(mutex_);
        for (const TokenOutcome& o : outcomes) {
            if (o.serial == serial && --token == 0)
                return o;
        }
        return std::nullopt;
    }

    QStringList attached;
    std::map<QString, std::vector<ReaderState>> states;
    std::vector<TokenOutcome> outcomes;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
};

// The line on three readers at once with a seed file journaled ahead: each kind of outcome reaches the
// sink typed, with what a front end shows of it, and the tokens that follow on the same readers are still
// taken. A token burned before is refused by the journal; a token pulled mid-write leaves its record
// pending, and plugged in again finishes it.
TEST_F(LineWorkersThreadTest, TheLineReportsEachTokensOutcomeToItsSink) {
    const QString good = QStringLiteral("TVK-SINK-GOOD"), pulled = QStringLiteral("TVK-SINK-PULL"),
                  wrong = QStringLiteral("TVK-SINK-WRONG");
    const QString seedFile = Write(QStringLiteral("sink-seeds.txt"),
                                   good.toLatin1() + ' ' + test::Base32Text(Secret(0)) + "\r\n" +
                                       pulled.toLatin1() + ' ' + test::Base32Text(Secret(1)) + "\r\n" +
                                       wrong.toLatin1() + ' ' + test::Base32Text(Secret(2)) + "\r\n");
    SeedSourceState seeds;
    ASSERT_EQ(LoadSeedFile(seedFile, seeds), 1);
    DeviceLibrary library;
    ASSERT_TRUE(LoadDeviceLibrary(library, QCoreApplication::applicationDirPath()));
    LogFile log;
    ASSERT_TRUE(log.Open(dir.filePath(QStringLiteral("sink.log"))));

    JournalSeedSource::Options options;
    options.journalPath = dir.filePath(QStringLiteral("sink-journal.sqlite"));
    options.settings = SeedSettings{"SHA1", 6, 30};
    options.station = QStringLiteral("station-sink");
    options.source = seeds.Snapshot(seedFile).bySerial;
    options.sourceName = QStringLiteral("seed file");
    RecordingSink sink;
    ProductionLineConfig config;
    config.api = &library.Api();
    config.key = testbed::defaultKeyHex();
    config.readers = {QString::fromLatin1(testbed::readerName(0)),
                      QString::fromLatin1(testbed::readerName(1)),
                      QString::fromLatin1(testbed::readerName(2))};
    config.followReaders = true;
    config.seeds = seeds.Snapshot(seedFile);
    config.settings = SeedSettings{"SHA1", 6, 30};
    config.journal =
        std::make_shared<JournalSeedSource>(std::move(options), SecretBytes(std::string(32, 'k').data(), 32));
    config.verify = true;
    config.log = &log;
    ProductionLine line(std::move(config), sink);
    line.Start();

    auto plug = [&](int slot, const QString& serial, std::optional<testbed::Fault> fault,
                    const QString& name) {
        TokenState s;
        s.serial = serial;
        s.clockFixedAt = QDateTime::currentSecsSinceEpoch();
        if (fault)
            s.faults.push_back(*fault);
        const QString file = dir.filePath(name);
        EXPECT_TRUE(testbed::writeState(file, s));
        EXPECT_EQ(Script(QStringLiteral("insert.sh"), {QString::number(slot), file}).exitCode, 0);
        return file;
    };
    const QString reader1 = QString::fromLatin1(testbed::readerName(1));
    plug(0, good, std::nullopt, QStringLiteral("good.json"));
    const QString pulledFile =
        plug(1, pulled,
             testbed::Fault{QStringLiteral("CardBurnSeed"), 0, true, testbed::FaultKind::Delay, 0, 3000},
             QStringLiteral("pulled.json"));
    plug(2, wrong,
         testbed::Fault{QStringLiteral("CardBurnSeed"), 0, true, testbed::FaultKind::WrongSeed, 0, 0},
         QStringLiteral("wrong.json"));
    // The seed write follows the seed-flag read at once and is held by the token for 3 s: pulled within it.
    ASSERT_TRUE(sink.WaitForBurning(reader1, 1));
    for (int waited = 0; waited < 300; ++waited) {
        const std::optional<TokenState> now = testbed::readState(pulledFile);
        if (now && now->callCounts.count(QStringLiteral("CardGetSeedFlag")) > 0)
            break;
        QThread::msleep(50);
    }
    QThread::msleep(500);
    ASSERT_EQ(Script(QStringLiteral("pull.sh"), {QStringLiteral("1")}).exitCode, 0);
    ASSERT_TRUE(sink.WaitForOutcomes(3));

    const std::optional<TokenOutcome> burned = sink.Outcome(good);
    ASSERT_TRUE(burned);
    EXPECT_EQ(burned->result, TokenResult::BurnedAndVerified);
    EXPECT_TRUE(burned->success);
    EXPECT_TRUE(burned->logged);
    ASSERT_TRUE(burned->verify);
    EXPECT_EQ(burned->verify->status, STATUS_OK);
    ASSERT_TRUE(burned->record);
    EXPECT_EQ(burned->record->verdict, JournalOutcome::Burned);
    EXPECT_FALSE(burned->Resumed());

    const std::optional<TokenOutcome> gone = sink.Outcome(pulled);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->result, TokenResult::PulledOut);
    EXPECT_FALSE(gone->success);
    EXPECT_TRUE(gone->seedMayBeWritten);
    EXPECT_EQ(gone->reader, reader1);
    ASSERT_TRUE(gone->record);
    EXPECT_EQ(gone->record->verdict, JournalOutcome::Pending);

    const std::optional<TokenOutcome> mismatch = sink.Outcome(wrong);
    ASSERT_TRUE(mismatch);
    EXPECT_EQ(mismatch->result, TokenResult::VerifyMismatch);
    ASSERT_TRUE(mismatch->record);
    EXPECT_EQ(mismatch->record->verdict, JournalOutcome::Failed);

    // The next tokens on the same readers: the one burned before again, and the pulled one back.
    ASSERT_EQ(Script(QStringLiteral("pull.sh"), {QStringLiteral("0")}).exitCode, 0);
    plug(0, good, std::nullopt, QStringLiteral("good-again.json"));
    ASSERT_EQ(Script(QStringLiteral("insert.sh"), {QStringLiteral("1"), pulledFile}).exitCode, 0);
    ASSERT_TRUE(sink.WaitForOutcomes(5));
    line.Stop();

    const std::optional<TokenOutcome> refused = sink.Outcome(good, 2);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->result, TokenResult::RefusedByJournal);
    EXPECT_EQ(refused->burnStatus, STATUS_NOTHING_WRITTEN);
    ASSERT_TRUE(refused->refusal);
    EXPECT_EQ(refused->refusal->kind, ClaimResult::Refusal::AlreadyBurned);
    EXPECT_EQ(refused->refusal->station, QStringLiteral("station-sink"));
    EXPECT_TRUE(refused->refusal->time.isValid());
    EXPECT_FALSE(refused->verify);

    const std::optional<TokenOutcome> resumed = sink.Outcome(pulled, 2);
    ASSERT_TRUE(resumed);
    EXPECT_EQ(resumed->result, TokenResult::BurnedAndVerified);
    EXPECT_TRUE(resumed->Resumed());
    EXPECT_EQ(resumed->record->id, gone->record->id);
    const std::optional<TokenState> after = testbed::readState(pulledFile);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->profiles[0].seed, Secret(1));

    const LineCounts totals = line.Totals();
    EXPECT_EQ(totals.total, 5);
    EXPECT_EQ(totals.success, 2);
    EXPECT_EQ(totals.fail, 3);
    EXPECT_EQ(totals.mismatch, 1);
    EXPECT_FALSE(line.Stopped());
    // Each reader's outcome came between its burn and the next: done after a good token, failed after others.
    EXPECT_EQ(sink.states[reader1].back(), ReaderState::Done);
    EXPECT_EQ(sink.states[QString::fromLatin1(testbed::readerName(2))].back(), ReaderState::Failed);
}

} // namespace
} // namespace tarvik::testing
