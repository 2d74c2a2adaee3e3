// tarvik-config on a test bed of its own with pcsc-lite's sixteen readers, beside the suite's two-reader test
// bed (another state folder, other ports): every reader is listed under its own name and reaches its own
// token, and a token's command latency holds each answer back.
#include "CliRunner.h"
#include "RunProgram.h"
#include "Testbed.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <optional>

namespace tarvik::testing {
namespace {

using testbed::TokenState;

// Ports clear of the suite's test bed (0x8C7B and up).
constexpr int kPortBase = 0x8C7B + 16;

class CliManyReadersTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        testbedDir = dir.filePath(QStringLiteral("testbed"));
    }
    void TearDown() override { Script(QStringLiteral("stop.sh"), {}, QStringLiteral("16")); }

    // One of the test bed's scripts with this test bed's folder, ports and reader count.
    test::ProgramRun Script(const QString& name, const QStringList& args, const QString& readers) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TARVIK_TESTBED_DIR"), testbedDir);
        env.insert(QStringLiteral("TARVIK_TESTBED_PORT_BASE"), QString::number(kPortBase));
        env.insert(QStringLiteral("TARVIK_TESTBED_READERS"), readers);
        const QString path =
            qEnvironmentVariable("TARVIK_SOURCE_DIR") + QStringLiteral("/scripts/testbed/") + name;
        return test::RunProgram(path, args, 30000, env.toStringList(), true);
    }

    bool Insert(int reader, const TokenState& state) {
        const QString file = dir.filePath(QStringLiteral("token-%1.json").arg(reader));
        if (!testbed::writeState(file, state))
            return false;
        const test::ProgramRun run =
            Script(QStringLiteral("insert.sh"), {QString::number(reader), file}, QStringLiteral("16"));
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
        return run.exitCode == 0;
    }

    // tarvik-config talking to this test bed's pcscd.
    CliRun Cli(const QStringList& args) {
        return RunCli(args,
                      {{QStringLiteral("PCSCLITE_CSOCK_NAME"), testbedDir + QStringLiteral("/pcscd.comm")}});
    }

    QTemporaryDir dir;
    QString testbedDir;
};

TEST_F(CliManyReadersTest, SixteenReadersEachReachTheirOwnToken) {
    const test::ProgramRun started = Script(QStringLiteral("start.sh"), {}, QStringLiteral("16"));
    ASSERT_EQ(started.exitCode, 0) << started.output.toStdString();
    const QList<int> plugged{0, 1, 2, 9, 15};
    for (const int reader : plugged) {
        TokenState s;
        s.serial = QStringLiteral("TVK-READER-%1").arg(reader);
        ASSERT_TRUE(Insert(reader, s));
    }

    const CliRun run = Cli({QStringLiteral("readers"), QStringLiteral("--json")});
    ASSERT_EQ(run.exitCode, 0) << run.Dump();
    const QJsonArray readers = run.Result().value("readers").toArray();
    ASSERT_EQ(readers.size(), 16);
    for (int n = 0; n < 16; ++n) {
        SCOPED_TRACE(n);
        const QJsonObject reader = readers[n].toObject();
        // Today's two names stay; each later pair of readers is a vpcd entry of its own.
        EXPECT_EQ(reader.value("name").toString(), QString::fromLatin1(testbed::readerName(n)));
        EXPECT_EQ(reader.value("token").toBool(), plugged.contains(n));
        if (plugged.contains(n)) {
            EXPECT_EQ(reader.value("serial").toString(), QStringLiteral("TVK-READER-%1").arg(n));
        }
    }
    EXPECT_EQ(readers[2].toObject().value("name").toString(), QStringLiteral("Tarvik Token 1 00 00"));
    EXPECT_EQ(readers[15].toObject().value("name").toString(), QStringLiteral("Tarvik Token 7 00 01"));

    // A token pulled out of one reader leaves the others in theirs.
    const test::ProgramRun pulled =
        Script(QStringLiteral("pull.sh"), {QStringLiteral("9")}, QStringLiteral("16"));
    ASSERT_EQ(pulled.exitCode, 0) << pulled.output.toStdString();
    const CliRun after = Cli({QStringLiteral("readers"), QStringLiteral("--json")});
    const QJsonArray left = after.Result().value("readers").toArray();
    ASSERT_EQ(left.size(), 16);
    EXPECT_FALSE(left[9].toObject().value("token").toBool());
    EXPECT_EQ(left[15].toObject().value("serial").toString(), QStringLiteral("TVK-READER-15"));
}

TEST_F(CliManyReadersTest, ATokensCommandLatencyHoldsEveryAnswerBack) {
    const test::ProgramRun started = Script(QStringLiteral("start.sh"), {}, QStringLiteral("4"));
    ASSERT_EQ(started.exitCode, 0) << started.output.toStdString();
    TokenState s;
    s.serial = QStringLiteral("TVK-SLOW");
    s.commandLatencyMs = 300;
    ASSERT_TRUE(Insert(3, s));

    QElapsedTimer timer;
    timer.start();
    const CliRun run = Cli(
        {QStringLiteral("info"), QStringLiteral("--reader"), QStringLiteral("3"), QStringLiteral("--json")});
    const qint64 elapsed = timer.elapsed();
    ASSERT_EQ(run.exitCode, 0) << run.Dump();
    EXPECT_EQ(run.Result().value("serial").toString(), QStringLiteral("TVK-SLOW"));
    const std::optional<TokenState> after = testbed::readState(dir.filePath(QStringLiteral("token-3.json")));
    ASSERT_TRUE(after.has_value());
    int commands = 0;
    for (const auto& [entry, count] : after->callCounts)
        commands += count;
    ASSERT_GT(commands, 0);
    EXPECT_GE(elapsed, 300 * commands) << commands << " commands";
}

TEST_F(CliManyReadersTest, MoreReadersThanPcscLiteServesAreRefused) {
    for (const char* count : {"17", "0", "x"}) {
        SCOPED_TRACE(count);
        const test::ProgramRun refused = Script(QStringLiteral("start.sh"), {}, QString::fromLatin1(count));
        EXPECT_NE(refused.exitCode, 0);
        EXPECT_TRUE(refused.output.contains("pcsc-lite's limit")) << refused.output.toStdString();
        EXPECT_FALSE(QDir(testbedDir).exists(QStringLiteral("pcscd.comm")));
    }
}

} // namespace
} // namespace tarvik::testing
