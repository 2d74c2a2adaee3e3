// line: tokens plugged into the reader one after another, each burned once, until SIGINT; one output line
// and one whole log line per token.
#include "CliTestSupport.h"
#include "LineProcess.h"
#include "ProviderSeed.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>

namespace tarvik::testing {
namespace {
using testbed::TokenState;
using testbed::VirtualToken;

// A token's clock standing still at this computer's current second: its codes can be compared with
// oathtool's, and it is no further from the computer's clock than --verify allows while the token is in.
std::int64_t ClockNow() {
    return QDateTime::currentSecsSinceEpoch();
}

// Every test here uses reader 0 of the suite's test bed and the suite's key file.
class CliLineTest : public CliTestBase {
protected:
    // Appended to both the line run and the otp runs, so they all talk to the same reader with the
    // same key.
    QStringList Common() const {
        return {QStringLiteral("--reader"), QStringLiteral("0"), QStringLiteral("--key-file"), keyFile};
    }
    // Zero-padded to two digits, e.g. 3 gives TVK-LINE-03.
    static QString Serial(int i) { return QStringLiteral("TVK-LINE-%1").arg(i, 2, 10, QLatin1Char('0')); }
};

TEST_F(CliLineTest, BurnsTenTokensFromASeedFileUntilInterrupted) {
    QByteArray seeds;
    std::vector<QByteArray> secrets;
    // Secrets line-seed-1000 to line-seed-1009, each written as a CRLF-ended line with its serial
    // and Base32 text.
    for (int i = 0; i < 10; ++i) {
        secrets.push_back(QByteArray("line-seed-") + QByteArray::number(1000 + i));
        seeds += Serial(i).toLatin1() + ' ' + test::Base32Text(secrets.back()) + "\r\n";
    }
    const QString seedFile = WriteFile(QStringLiteral("seeds.txt"), seeds);

    LineProcess line(Common() + QStringList{QStringLiteral("--seed-file"), seedFile,
                                            QStringLiteral("--profile"), QStringLiteral("3"),
                                            QStringLiteral("--verify")},
                     dir.path());
    // Each VirtualToken is plugged in when it is built and pulled out at the end of its pass, so
    // the next token only goes in after the previous result.
    for (int i = 0; i < 10; ++i) {
        TokenState s;
        s.serial = Serial(i);
        s.clockFixedAt = ClockNow();
        VirtualToken token(0, s);
        ASSERT_TRUE(token.ok()) << token.error().toStdString();
        // The count is cumulative: after token i there must be i + 1 results.
        ASSERT_TRUE(line.WaitForResults(i + 1)) << i << "\n" << line.Dump();
        // Profile 3, as chosen with --profile.
        const testbed::Profile p = token.state().profiles[3];
        EXPECT_EQ(p.seed, secrets[static_cast<std::size_t>(i)]) << i;
        // The code the token now shows is oathtool's for the seed in the file.
        const CliRun otp = RunCli(QStringList{QStringLiteral("otp"), QStringLiteral("--profile"),
                                              QStringLiteral("3"), QStringLiteral("--json")} +
                                  Common());
        EXPECT_EQ(otp.Result().value("otp").toString(),
                  test::OathtoolTotp(secrets[static_cast<std::size_t>(i)], *s.clockFixedAt,
                                     QStringLiteral("SHA1"), 30, 6))
            << otp.Dump();
    } // each token is pulled out as it goes out of scope
    ASSERT_EQ(line.Interrupt(), 0) << line.Dump();

    const QList<QJsonObject>& results = line.Results();
    // Ten tokens and the summary.
    ASSERT_EQ(results.size(), 11) << line.Dump();
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(results[i].value("serial").toString(), Serial(i));
        EXPECT_TRUE(results[i].value("ok").toBool()) << line.Dump();
        EXPECT_TRUE(results[i].value("verified").toBool());
        EXPECT_EQ(results[i].value("log").toArray()[0].toObject().value("state").toString(),
                  QStringLiteral("3-Successful operation"));
    }
    EXPECT_TRUE(results[10].value("summary").toBool());
    EXPECT_EQ(results[10].value("total").toInt(), 10);
    EXPECT_EQ(results[10].value("success").toInt(), 10);

    const QStringList log = LogLines();
    // The log keeps plug order. Each line must be whole and equal to the result's time, the serial
    // and Success, so the JSON output and the log agree.
    ASSERT_EQ(log.size(), 10);
    const QRegularExpression whole(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d (TVK-LINE-\\d\\d) Success$"));
    for (int i = 0; i < 10; ++i) {
        const QRegularExpressionMatch m = whole.match(log[i]);
        ASSERT_TRUE(m.hasMatch()) << log[i].toStdString();
        EXPECT_EQ(m.captured(1), Serial(i));
        EXPECT_EQ(results[i].value("time").toString() + u' ' + Serial(i) + QStringLiteral(" Success"),
                  log[i]);
    }
}

TEST_F(CliLineTest, PskcBurnsTenTokensEachGivingOathtoolsCodeWithTheFilesSettings) {
    QStringList serials;
    for (int i = 0; i < 10; ++i)
        serials << Serial(i);
    const QString delivery = dir.filePath(QStringLiteral("delivery.pskcxml"));
    const QString key = dir.filePath(QStringLiteral("delivery.key"));
    // Writes the PSKC delivery and its key file for the ten serials, and returns each key's secret
    // and settings.
    const auto keys = MakeDelivery(delivery, QStringLiteral("key"), key, serials);
    ASSERT_EQ(keys.size(), 10u);

    LineProcess line(Common() + QStringList{QStringLiteral("--pskc"), delivery,
                                            QStringLiteral("--pskc-key-file"), key,
                                            QStringLiteral("--verify")},
                     dir.path());
    // In another order than the file's.
    for (int n = 0; n < 10; ++n) {
        // (n * 3) % 10 visits 0, 3, 6, 9, 2, 5, 8, 1, 4, 7, so every key is used once, in a
        // different order from the file's.
        const DeliveredKey& k = keys[static_cast<std::size_t>((n * 3) % 10)];
        TokenState s;
        s.serial = QString::fromLatin1(k.serial);
        s.clockFixedAt = ClockNow();
        VirtualToken token(0, s);
        ASSERT_TRUE(token.ok()) << token.error().toStdString();
        ASSERT_TRUE(line.WaitForResults(n + 1)) << n << "\n" << line.Dump();
        // The profile must carry the file's digits, step and hash as well as its secret.
        const testbed::Profile p = token.state().profiles[0];
        EXPECT_EQ(p.seed, k.secret);
        EXPECT_EQ(p.otpLength, k.digits);
        EXPECT_EQ(p.timeStep, k.step);
        EXPECT_EQ(p.algorithm, k.hash);
        // No --profile is given, so the otp run reads the same profile the line wrote.
        const CliRun otp = RunCli(QStringList{QStringLiteral("otp"), QStringLiteral("--json")} + Common());
        EXPECT_EQ(otp.Result().value("otp").toString(),
                  test::OathtoolTotp(k.secret, *s.clockFixedAt, k.hash, k.step, k.digits))
            << k.serial.toStdString() << otp.Dump();
    }
    ASSERT_EQ(line.Interrupt(), 0) << line.Dump();
    // Ten results and the summary, and one log line per token.
    EXPECT_EQ(line.Results().size(), 11);
    EXPECT_EQ(LogLines().size(), 10);
}

TEST_F(CliLineTest, FailedTokensAreLoggedAndCountedAndAProviderGivesEachItsSeed) {
    // good.so from the provider directory named in the environment.
    const QString provider = qEnvironmentVariable("TARVIK_SEED_PROVIDER_DIR") + QStringLiteral("/good.so");
    LineProcess line(Common() + QStringList{QStringLiteral("--provider"), provider}, dir.path());
    {
        TokenState s;
        s.serial = QStringLiteral("TVK-PROV-1");
        VirtualToken token(0, s);
        ASSERT_TRUE(line.WaitForResults(1)) << line.Dump();
        // The seed the good provider should give this serial, compared with the token's profile as
        // raw bytes.
        const auto expected = test::ProviderSeedFor("TVK-PROV-1");
        EXPECT_EQ(token.state().profiles[0].seed, QByteArray(reinterpret_cast<const char*>(expected.data()),
                                                             static_cast<qsizetype>(expected.size())));
    }
    {
        // A profile that holds a seed is not overwritten without --yes.
        TokenState s;
        s.serial = QStringLiteral("TVK-PROV-2");
        // Profile 0 already holds a seed, and the line runs without --yes, so this token must fail
        // and keep it.
        s.profiles[0].seed = QByteArray("keep-me");
        VirtualToken token(0, s);
        ASSERT_TRUE(line.WaitForResults(2)) << line.Dump();
        EXPECT_EQ(token.state().profiles[0].seed, QByteArray("keep-me"));
    }
    {
        TokenState s;
        s.serial = QStringLiteral("TVK-PROV-3");
        // CardBurnSeed fails with status 0x6A82, which the result must show as 00006A82.
        s.faults.push_back({QStringLiteral("CardBurnSeed"), 0x6A82, true});
        VirtualToken token(0, s);
        ASSERT_TRUE(line.WaitForResults(3)) << line.Dump();
    }
    // Exit code 1 because tokens failed.
    EXPECT_EQ(line.Interrupt(), 1) << line.Dump();
    const QList<QJsonObject>& r = line.Results();
    ASSERT_EQ(r.size(), 4) << line.Dump();
    EXPECT_TRUE(r[0].value("ok").toBool());
    EXPECT_FALSE(r[1].value("ok").toBool());
    EXPECT_TRUE(r[1].value("error").toString().contains(QStringLiteral("--yes"))) << line.Dump();
    EXPECT_EQ(r[2].value("statusHex").toString(), QStringLiteral("00006A82"));
    EXPECT_EQ(r[2].value("messages").toArray()[0].toObject().value("text").toString(),
              QStringLiteral("0-CardBurnSeed failed![00006A82]"));
    // Two failures: the refused overwrite and the failed write.
    EXPECT_EQ(r[3].value("fail").toInt(), 2);
    const QStringList log = LogLines();
    // Failed tokens are logged too, as "fail", in plug order.
    ASSERT_EQ(log.size(), 3);
    EXPECT_TRUE(log[0].endsWith(QStringLiteral(" TVK-PROV-1 Success")));
    EXPECT_TRUE(log[1].endsWith(QStringLiteral(" TVK-PROV-2 fail")));
    EXPECT_TRUE(log[2].endsWith(QStringLiteral(" TVK-PROV-3 fail")));
}

// Ctrl+C as a token arrives: its burn either has not begun, or it is finished and its line whole.
TEST_F(CliLineTest, AnInterruptAsATokenArrivesLeavesNoHalfLine) {
    // One seed line, and three rounds, because the moment of the interrupt varies between runs.
    const QString seedFile = WriteFile(QStringLiteral("seeds.txt"), "TVK-LINE-RACE GEZDGNBVGY3TQOJQ\n");
    for (int round = 0; round < 3; ++round) {
        // The log is removed each round, so only this round's lines are counted.
        QFile::remove(dir.filePath(QStringLiteral("Tarvik-Log.txt")));
        LineProcess line(Common() +
                             QStringList{QStringLiteral("--seed-file"), seedFile, QStringLiteral("--yes")},
                         dir.path());
        TokenState s;
        s.serial = QStringLiteral("TVK-LINE-RACE");
        VirtualToken token(0, s);
        ASSERT_TRUE(token.ok());
        // The interrupt follows the plug-in at once, racing the burn.
        EXPECT_EQ(line.Interrupt(), 0) << line.Dump();
        const QStringList log = LogLines();
        // Either no log line and only the summary, or one whole log line with the token's result
        // and the summary; nothing in between.
        ASSERT_EQ(log.size() + 1, line.Results().size()) << line.Dump();
        if (!log.isEmpty()) {
            EXPECT_TRUE(log[0].endsWith(QStringLiteral(" TVK-LINE-RACE Success"))) << log[0].toStdString();
        }
    }
}

// A closed terminal or a dropped SSH session ends the line as Ctrl+C does: the token whose seed is being
// written is finished, reported and logged before the line ends.
TEST_F(CliLineTest, AHangUpMidBurnFinishesTheTokenAndLogsIt) {
    const QString seedFile = WriteFile(QStringLiteral("seeds.txt"), "TVK-LINE-HUP GEZDGNBVGY3TQOJQ\n");
    LineProcess line(Common() + QStringList{QStringLiteral("--seed-file"), seedFile, QStringLiteral("--yes")},
                     dir.path());
    TokenState s;
    s.serial = QStringLiteral("TVK-LINE-HUP");
    // A Delay fault on CardBurnSeed with 4000, so the hang-up arrives during the seed write.
    s.faults.push_back({QStringLiteral("CardBurnSeed"), 0, true, testbed::FaultKind::Delay, 0, 4000});
    VirtualToken token(0, s);
    ASSERT_TRUE(token.ok()) << token.error().toStdString();
    // The token records a command once it has answered it: the seed flag is asked just before the slow write.
    QElapsedTimer waited;
    waited.start();
    // Polls every 50 ms for up to 30 s until the seed flag has been asked.
    while (token.state().callCounts["CardGetSeedFlag"] == 0 && waited.elapsed() < 30000)
        QThread::msleep(50);
    ASSERT_EQ(token.state().callCounts["CardGetSeedFlag"], 1) << line.Dump();
    // Gives the write time to start; the empty seed checks that it has not finished yet.
    QThread::msleep(500);
    ASSERT_TRUE(token.state().profiles[0].seed.isEmpty()) << "still writing";

    // SIGHUP instead of SIGINT, with up to 60000 to wait for the line to end.
    EXPECT_EQ(line.Interrupt(60000, SIGHUP), 0) << line.Dump();
    // The bytes of the file's seed; the hang-up did not cut the write short.
    EXPECT_EQ(token.state().profiles[0].seed, QByteArray("1234567890"));
    // The finished token and the summary.
    ASSERT_EQ(line.Results().size(), 2) << "the token and the summary\n" << line.Dump();
    EXPECT_TRUE(line.Results()[0].value("ok").toBool()) << line.Dump();
    const QStringList log = LogLines();
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].endsWith(QStringLiteral(" TVK-LINE-HUP Success"))) << log[0].toStdString();
}

TEST_F(CliLineTest, RefusesSourcesThatDoNotLoad) {
    CliRun run = RunCli(QStringList{QStringLiteral("line"), QStringLiteral("--seed-file"),
                                    WriteFile(QStringLiteral("bad.txt"), "TVK-1 not-base32\n")} +
                        Common());
    // Exit code 5 and this message for a seed line that is not valid Base32.
    EXPECT_EQ(run.exitCode, 5) << run.Dump();
    EXPECT_TRUE(run.err.contains(QStringLiteral("Failed to load seed file!"))) << run.Dump();
    // The key file given as a provider cannot load as a library, which also ends with exit code 5.
    run = RunCli(QStringList{QStringLiteral("line"), QStringLiteral("--provider"), keyFile} + Common());
    EXPECT_EQ(run.exitCode, 5) << run.Dump();
    EXPECT_TRUE(run.err.contains(QStringLiteral("Failed to load dynamic library!"))) << run.Dump();
    // No seed source at all gives exit code 2.
    run = RunCli(QStringList{QStringLiteral("line")} + Common());
    EXPECT_EQ(run.exitCode, 2) << run.Dump();
    // Without --reader and with the suite's test bed serving two readers, the line refuses to
    // choose.
    run = RunCli({QStringLiteral("line"), QStringLiteral("--seed-file"), keyFile,
                  QStringLiteral("--key-file"), keyFile});
    EXPECT_EQ(run.exitCode, 2) << "two readers: one must be chosen\n" << run.Dump();
    // PCSCLITE_CSOCK_NAME points at a socket that does not exist, so no reader is found: exit code
    // 4.
    run = RunCli(QStringList{QStringLiteral("line"), QStringLiteral("--seed-file"), keyFile} + Common(),
                 {{QStringLiteral("PCSCLITE_CSOCK_NAME"), dir.filePath(QStringLiteral("no-pcscd.comm"))}});
    EXPECT_EQ(run.exitCode, 4) << run.Dump();
    EXPECT_TRUE(run.err.contains(QStringLiteral("No card reader found![7FFF0002]"))) << run.Dump();
}

TEST_F(CliLineTest, AWrongKeyFailsEachTokenWithItsTriesLeft) {
    const QString seedFile = WriteFile(QStringLiteral("seeds.txt"), "TVK-LINE-KEY GEZDGNBVGY3TQOJQ\n");
    // A key of 32 hex digits that does not match the token's.
    const QString wrongKey = WriteFile(QStringLiteral("wrong"), "00000000000000000000000000000001");
    LineProcess line({QStringLiteral("--reader"), QStringLiteral("0"), QStringLiteral("--key-file"), wrongKey,
                      QStringLiteral("--seed-file"), seedFile},
                     dir.path());
    {
        TokenState s;
        s.serial = QStringLiteral("TVK-LINE-KEY");
        VirtualToken token(0, s);
        ASSERT_TRUE(line.WaitForResults(1)) << line.Dump();
        // Authentication fails before the write, so the profile stays empty.
        EXPECT_TRUE(token.state().profiles[0].seed.isEmpty());
    }
    EXPECT_EQ(line.Interrupt(), 1) << line.Dump();
    ASSERT_FALSE(line.Results().isEmpty());
    const QJsonObject r = line.Results().first();
    // Status C004 and the tries left; the token is logged as "fail".
    EXPECT_EQ(r.value("statusHex").toString(), QStringLiteral("0000C004"));
    EXPECT_EQ(r.value("messages").toArray()[0].toObject().value("text").toString(),
              QStringLiteral("0-Authentication failed, remaining 4 times"));
    const QStringList log = LogLines();
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].endsWith(QStringLiteral(" TVK-LINE-KEY fail")));
}

// A full disk: the token under way is burned and reported, the lost log line is told, and the line ends by
// itself before another token is taken. With --verify the line writes the log line itself, after the verdict.
TEST_F(CliLineTest, ALogLineThatCannotBeWrittenStopsTheLineBeforeTheNextToken) {
    const QString seedFile = WriteFile(QStringLiteral("seeds.txt"), "TVK-LINE-FULL GEZDGNBVGY3TQOJQ\n");
    // Two passes: without --verify, and with it, where the line writes the log line itself after
    // the verdict.
    for (const QStringList& extra : {QStringList{}, QStringList{QStringLiteral("--verify")}}) {
        // Writes to /dev/full fail with "No space left on device", so the log line is lost.
        LineProcess line(Common() + extra +
                             QStringList{QStringLiteral("--seed-file"), seedFile, QStringLiteral("--log"),
                                         QStringLiteral("/dev/full"), QStringLiteral("--yes")},
                         dir.path());
        TokenState s;
        s.serial = QStringLiteral("TVK-LINE-FULL");
        VirtualToken token(0, s);
        ASSERT_TRUE(token.ok()) << token.error().toStdString();
        // The line ends by itself with exit code 5, and no Ctrl+C is sent.
        ASSERT_EQ(line.WaitForExit(), 5) << "no Ctrl+C needed\n" << line.Dump();
        EXPECT_EQ(token.state().profiles[0].seed, QByteArray("1234567890"));

        const QList<QJsonObject>& r = line.Results();
        // Only the token and the summary; no other token was taken.
        ASSERT_EQ(r.size(), 2) << "the token and the summary, nothing more\n" << line.Dump();
        EXPECT_TRUE(r[0].value("ok").toBool()) << "the token itself was burned";
        EXPECT_FALSE(r[0].value("logged").toBool());
        const QJsonArray messages = r[0].value("messages").toArray();
        ASSERT_EQ(messages.size(), 1) << line.Dump();
        EXPECT_EQ(messages[0].toObject().value("text").toString(),
                  QStringLiteral("Can't write log file! (/dev/full: No space left on device)"));
        EXPECT_TRUE(r[1].value("summary").toBool());
        EXPECT_FALSE(r[1].value("ok").toBool());
        // The summary carries status 7FFF0103 and the reason the line stopped.
        EXPECT_EQ(r[1].value("statusHex").toString(), QStringLiteral("7FFF0103"));
        EXPECT_EQ(r[1].value("error").toString(),
                  QStringLiteral("stopped before the next token: Can't write log file! (/dev/full: No space "
                                 "left on device)"));
        EXPECT_EQ(r[1].value("total").toInt(), 1);
    }
}

// A seed file carries no settings: with --verify --digits 8 the line sets them in the profile before the
// seed, and the token then gives oathtool's 8-digit code.
TEST_F(CliLineTest, TheSettingsItVerifiesAgainstAreSetBeforeTheSeed) {
    const QByteArray secret("line-settings-seed");
    const QString seedFile =
        WriteFile(QStringLiteral("seeds.txt"), "TVK-LINE-SET " + test::Base32Text(secret) + "\n");
    LineProcess line(
        Common() + QStringList{QStringLiteral("--seed-file"), seedFile, QStringLiteral("--verify"),
                               QStringLiteral("--digits"), QStringLiteral("8"), QStringLiteral("--step"),
                               QStringLiteral("60"), QStringLiteral("--profile"), QStringLiteral("4")},
        dir.path());
    TokenState s;
    s.serial = QStringLiteral("TVK-LINE-SET");
    s.clockFixedAt = ClockNow();
    // A title on profile 4 checks that the line changes only the settings, not the rest of the
    // profile. The default length of 6 shows that 8 comes from the line.
    s.profiles[4].title = QByteArray("Kept");
    ASSERT_EQ(s.profiles[4].otpLength, 6);
    VirtualToken token(0, s);
    ASSERT_TRUE(line.WaitForResults(1)) << line.Dump();
    const QJsonObject r = line.Results().first();
    EXPECT_TRUE(r.value("ok").toBool()) << line.Dump();
    EXPECT_TRUE(r.value("verified").toBool());
    const testbed::Profile p = token.state().profiles[4];
    EXPECT_EQ(p.seed, secret);
    // Digits and step come from the command line; the hash stays SHA1 and the title is kept.
    EXPECT_EQ(p.otpLength, 8);
    EXPECT_EQ(p.timeStep, 60);
    EXPECT_EQ(p.algorithm, QStringLiteral("SHA1"));
    EXPECT_EQ(p.title, QByteArray("Kept"));
    const CliRun otp = RunCli(QStringList{QStringLiteral("otp"), QStringLiteral("--profile"),
                                          QStringLiteral("4"), QStringLiteral("--json")} +
                              Common());
    // The token's 8-digit, 60-second code must match oathtool's for the same fixed clock.
    EXPECT_EQ(otp.Result().value("otp").toString(),
              test::OathtoolTotp(secret, *s.clockFixedAt, QStringLiteral("SHA1"), 60, 8));
    EXPECT_EQ(line.Interrupt(), 0) << line.Dump();
}

} // namespace
} // namespace tarvik::testing
