// Every command of tarvik-config through the real executable, the stand-in device library, pcscd and the
// virtual token: the main path, and the errors (no reader, wrong key, locked token, empty profile, bad file).
#include "CliTestSupport.h"
#include "FakePrompts.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsStartup.h"

#include <QRegularExpression>
#include <sys/stat.h>

namespace tarvik::testing {
namespace {
using testbed::TokenState;
using testbed::VirtualToken;

// "12345678901234567890" in base32.
const QString kSeedBase32 = QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");
// The raw bytes that kSeedBase32 decodes to, used to check what the token stored.
const QByteArray kSeed("12345678901234567890");
// Pins the token's clock, and gives OathtoolTotp the same time, so the expected code is fixed.
constexpr std::int64_t kFixedClock = 1797156000; // 2026/12/13 10:00:00 UTC
// What key change and key reset say while the token waits for its button.
const QString kButtonCue = QStringLiteral("Press the button on the token to confirm\u2026");

// Uses the CliTestBase helpers unchanged; each test plugs its own virtual token.
class CliTest : public CliTestBase {};

TEST_F(CliTest, ReadersListsEveryReaderAndTheTokenInIt) {
    TokenState s;
    s.serial = QStringLiteral("TVK-CLI-READ");
    // Plugs the token into reader 1, leaving reader 0 present but empty.
    auto token = Plug(s, 1);
    const CliRun run = RunCli({QStringLiteral("readers"), QStringLiteral("--json")});
    ASSERT_EQ(run.exitCode, 0) << run.Dump();
    const QJsonArray readers = run.Result().value("readers").toArray();
    // Readers come in index order, and an empty reader reports token false and no serial.
    ASSERT_EQ(readers.size(), 2);
    EXPECT_EQ(readers[0].toObject().value("name").toString(), QStringLiteral("Tarvik Token 00 00"));
    EXPECT_FALSE(readers[0].toObject().value("token").toBool());
    EXPECT_EQ(readers[1].toObject().value("name").toString(), QStringLiteral("Tarvik Token 00 01"));
    EXPECT_TRUE(readers[1].toObject().value("token").toBool());
    EXPECT_EQ(readers[1].toObject().value("serial").toString(), QStringLiteral("TVK-CLI-READ"));

    const CliRun people = RunCli({QStringLiteral("readers")});
    EXPECT_EQ(people.exitCode, 0);
    // Human form: index, reader name and serial, separated by tabs.
    EXPECT_TRUE(people.out.contains(QStringLiteral("1\tTarvik Token 00 01\tTVK-CLI-READ"))) << people.Dump();
}

TEST_F(CliTest, InfoFindsTheOnlyTokenAndReadsItsSerialAndClock) {
    TokenState s;
    s.serial = QStringLiteral("TVK-CLI-INFO");
    s.clockFixedAt = kFixedClock;
    // Only reader 1 holds a token, so info finds it without --reader.
    auto token = Plug(s, 1);
    CliRun run = RunCli({QStringLiteral("info"), QStringLiteral("--json")});
    ASSERT_EQ(run.exitCode, 0) << run.Dump();
    QJsonObject r = run.Result();
    EXPECT_EQ(r.value("serial").toString(), QStringLiteral("TVK-CLI-INFO"));
    // The token clock is shown as yyyy/MM/dd HH:mm:ss.
    EXPECT_EQ(r.value("clock").toString(), QStringLiteral("2026/12/13 10:00:00"));
    EXPECT_EQ(r.value("reader").toString(), QStringLiteral("Tarvik Token 00 01"));

    // The empty reader, and a reader that does not exist.
    run = RunCli({QStringLiteral("info"), QStringLiteral("--reader"), QStringLiteral("Tarvik Token 00 00"),
                  QStringLiteral("--json")});
    // Naming the empty reader gives exit code 4 with status 00000002.
    EXPECT_EQ(run.exitCode, 4) << run.Dump();
    EXPECT_EQ(run.Result().value("statusHex").toString(), QStringLiteral("00000002"));
    // An unknown reader name is also exit code 4, and the name is quoted in the message.
    run = RunCli({QStringLiteral("info"), QStringLiteral("--reader"), QStringLiteral("Nowhere")});
    EXPECT_EQ(run.exitCode, 4) << run.Dump();
    EXPECT_TRUE(run.err.contains(QStringLiteral("No reader \"Nowhere\""))) << run.Dump();
}

TEST_F(CliTest, WithTwoReadersTheReaderMustBeChosen) {
    TokenState a;
    a.serial = QStringLiteral("TVK-CLI-A");
    TokenState b;
    b.serial = QStringLiteral("TVK-CLI-B");
    auto first = Plug(a, 0);
    auto second = Plug(b, 1);
    CliRun run = RunCli({QStringLiteral("info")});
    // With tokens in two readers, info will not guess one: this is a usage error, exit code 2.
    EXPECT_EQ(run.exitCode, 2) << run.Dump();
    EXPECT_TRUE(run.err.contains(QStringLiteral("Tokens in 2 readers: choose one with --reader")))
        << run.Dump();

    // By its number in the list.
    run = RunCli(
        {QStringLiteral("info"), QStringLiteral("--reader"), QStringLiteral("1"), QStringLiteral("--json")});
    // --reader also takes the reader's index. Index 1 picks the second token, and index 2 is past
    // the end of the list.
    ASSERT_EQ(run.exitCode, 0) << run.Dump();
    EXPECT_EQ(run.Result().value("serial").toString(), QStringLiteral("TVK-CLI-B"));
    run = RunCli({QStringLiteral("info"), QStringLiteral("--reader"), QStringLiteral("2")});
    EXPECT_EQ(run.exitCode, 4) << run.Dump();

    // The production line waits for tokens, so it needs a reader, not a token.
    const QString seeds =
        WriteFile(QStringLiteral("seeds.txt"), "TVK-CLI-C " + kSeedBase32.toLatin1() + "\r\n");
    // The line command counts attached readers rather than tokens, so its message differs from the
    // one info gives.
    run = RunCli({QStringLiteral("line"), QStringLiteral("--key-file"), keyFile,
                  QStringLiteral("--seed-file"), seeds});
    EXPECT_EQ(run.exitCode, 2) << run.Dump();
    EXPECT_TRUE(run.err.contains(QStringLiteral("2 readers are attached: choose one with --reader")))
        << run.Dump();
}

// Points pcsc-lite at a socket path where no pcscd listens, so reader listing fails.
TEST_F(CliTest, WithoutAPcscServiceThereIsNoReader) {
    const QList<QPair<QString, QString>> noService{
        {QStringLiteral("PCSCLITE_CSOCK_NAME"), dir.filePath(QStringLiteral("no-pcscd.comm"))}};
    CliRun run = RunCli({QStringLiteral("readers"), QStringLiteral("--json")}, noService);
    // No service gives exit code 4 and the library status 7FFF0002.
    EXPECT_EQ(run.exitCode, 4) << run.Dump();
    EXPECT_EQ(run.Result().value("error").toString(), QStringLiteral("No card reader found![7FFF0002]"));
    // Provision fails the same way before it does anything else with the token.
    run = RunCli({QStringLiteral("provision"), QStringLiteral("--key-file"), keyFile,
                  QStringLiteral("--seed"), kSeedBase32},
                 noService);
    EXPECT_EQ(run.exitCode, 4) << run.Dump();
    EXPECT_TRUE(run.err.contains(QStringLiteral("No card reader found![7FFF0002]"))) << run.Dump();
}

TEST_F(CliTest, ProvisionConfiguresTitlesWritesAndVerifies) {
    auto token = Plug(TokenState{});
    // The algorithm is given in lowercase and is stored as SHA256.
    const CliRun run = Run({QStringLiteral("provision"), QStringLiteral("--profile"), QStringLiteral("7"),
                            QStringLiteral("--seed"), kSeedBase32, QStringLiteral("--algorithm"),
                            QStringLiteral("sha256"), QStringLiteral("--digits"), QStringLiteral("8"),
                            QStringLiteral("--step"), QStringLiteral("60"), QStringLiteral("--title"),
                            QStringLiteral("Mail"), QStringLiteral("--verify"), QStringLiteral("--json")});
    ASSERT_EQ(run.exitCode, 0) << run.Dump();
    const QJsonObject r = run.Result();
    EXPECT_TRUE(r.value("ok").toBool());
    EXPECT_TRUE(r.value("verified").toBool());
    EXPECT_EQ(r.value("serial").toString(), QStringLiteral("TVK0000000001"));
    EXPECT_EQ(r.value("profile").toInt(), 7);
    const QJsonArray log = r.value("log").toArray();
    ASSERT_EQ(log.size(), 1) << "exactly one log row per provisioning";
    EXPECT_EQ(log[0].toObject().value("state").toString(), QStringLiteral("7-Successful operation"));

    // Options given reach the profile. autoEnter ends up on and clearSeed off although neither was
    // passed.
    const testbed::Profile p = token->state().profiles[7];
    EXPECT_EQ(p.seed, kSeed);
    EXPECT_EQ(p.algorithm, QStringLiteral("SHA256"));
    EXPECT_EQ(p.otpLength, 8);
    EXPECT_EQ(p.timeStep, 60);
    EXPECT_EQ(p.title, QByteArray("Mail"));
    EXPECT_TRUE(p.autoEnter);
    EXPECT_FALSE(p.clearSeed);

    // For people: the log row on the output.
    const CliRun again = Run({QStringLiteral("provision"), QStringLiteral("--profile"), QStringLiteral("8"),
                              QStringLiteral("--seed"), kSeedBase32, QStringLiteral("--verify")});
    EXPECT_EQ(again.exitCode, 0) << again.Dump();
    // Human form: serial, the log state and the word verified, on one line.
    EXPECT_EQ(again.out.trimmed(), QStringLiteral("TVK0000000001 8-Successful operation verified"));
}

TEST_F(CliTest, ProvisionTakesTheSeedFromStandardInputOrAFile) {
    auto token = Plug(TokenState{});
    // "-" makes provision read the seed from standard input. The trailing newline in the piped
    // text is accepted. The empty list is the extra environment.
    CliRun run =
        RunCli({QStringLiteral("provision"), QStringLiteral("--key-file"), keyFile, QStringLiteral("--seed"),
                QStringLiteral("-"), QStringLiteral("--profile"), QStringLiteral("1")},
               {}, kSeedBase32.toLatin1() + "\n");
    EXPECT_EQ(run.exitCode, 0) << run.Dump();
    // A leading '@' makes the rest of the value a path, and the seed is read from that file.
    run = Run({QStringLiteral("provision"), QStringLiteral("--seed"),
               QLatin1Char('@') + WriteFile(QStringLiteral("seed"), "MFRGGZDFMZTWQ2LK\n"),
               QStringLiteral("--profile"), QStringLiteral("2")});
    EXPECT_EQ(run.exitCode, 0) << run.Dump();
    EXPECT_EQ(token->state().profiles[1].seed, kSeed);
    EXPECT_EQ(token->state().profiles[2].seed, QByteArray("abcdefghij"));
}

// Checks the token's code against OathtoolTotp for the same seed and profile settings at the
// token's pinned clock.
TEST_F(CliTest, OtpGivesOathtoolsCodeAtTheTokensClock) {
    TokenState s;
    s.clockFixedAt = kFixedClock;
    s.profiles[2].seed = kSeed;
    s.profiles[2].algorithm = QStringLiteral("SHA256");
    s.profiles[2].otpLength = 7;
    s.profiles[2].timeStep = 60;
    auto token = Plug(s);
    CliRun run = Run(
        {QStringLiteral("otp"), QStringLiteral("--profile"), QStringLiteral("2"), QStringLiteral("--json")});
    ASSERT_EQ(run.exitCode, 0) << run.Dump();
    EXPECT_EQ(run.Result().value("otp").toString(),
              test::OathtoolTotp(kSeed, kFixedClock, QStringLiteral("SHA256"), 60, 7));

    // Without --json only the code itself is printed.
    run = Run({QStringLiteral("otp"), QStringLiteral("--profile"), QStringLiteral("2")});
    EXPECT_EQ(run.out.trimmed(), test::OathtoolTotp(kSeed, kFixedClock, QStringLiteral("SHA256"), 60, 7))
        << run.Dump();

    // An empty profile.
    run = Run(
        {QStringLiteral("otp"), QStringLiteral("--profile"), QStringLiteral("3"), QStringLiteral("--json")});
    // An empty profile makes otp fail with exit code 1 and status 00003001. The error text is
    // prefixed with the profile number.
    EXPECT_EQ(run.exitCode, 1) << run.Dump();
    const QJsonObject r = run.Result();
    EXPECT_EQ(r.value("statusHex").toString(), QStringLiteral("00003001"));
    EXPECT_EQ(r.value("error").toString(), QStringLiteral("3-otp failed![00003001]"));
    EXPECT_EQ(r.value("messages").toArray()[0].toObject().value("text").toString(),
              QStringLiteral("Warning,empty seed under profile #3."));
}

// The write succeeds, but the token keeps a seed other than the one sent: only --verify notices.
TEST_F(CliTest, VerifyCatchesATokenThatStoredAnotherSeed) {
    TokenState s;
    // The seed write reports success while storing a different seed.
    s.faults.push_back({QStringLiteral("CardBurnSeed"), 0, true, token::FaultKind::WrongSeed});
    auto token = Plug(s);
    const QStringList provision{QStringLiteral("provision"),
                                QStringLiteral("--profile"),
                                QStringLiteral("4"),
                                QStringLiteral("--seed"),
                                kSeedBase32,
                                QStringLiteral("--json")};
    CliRun run = Run(provision + QStringList{QStringLiteral("--verify")});
    // A verify mismatch gives exit code 3, ok false and status 7FFF0101.
    EXPECT_EQ(run.exitCode, 3) << run.Dump();
    QJsonObject r = run.Result();
    EXPECT_FALSE(r.value("ok").toBool());
    EXPECT_FALSE(r.value("verified").toBool());
    EXPECT_EQ(r.value("statusHex").toString(), QStringLiteral("7FFF0101"));
    EXPECT_TRUE(r.value("error").toString().startsWith(QStringLiteral("4-Verify failed"))) << run.Dump();
    EXPECT_NE(token->state().profiles[4].seed, kSeed) << "the fault stored another seed";
    // The write went through, but the provisioning did not: its one log row is a failure.
    const QJsonArray rows = r.value("log").toArray();
    // A single row for the provisioning, marked as failed although the write itself succeeded.
    ASSERT_EQ(rows.size(), 1) << run.Dump();
    EXPECT_FALSE(rows[0].toObject().value("success").toBool());
    EXPECT_EQ(rows[0].toObject().value("state").toString(), QStringLiteral("4-Operation failed"));

    // The same fault without --verify goes unnoticed.
    s.faults.front().once = true;
    // The fault now fires once; the next provision uses it up.
    ASSERT_TRUE(token->setState(s));
    // --yes is needed because profile 4 now holds a seed, and overwriting it asks a question.
    run = Run(provision + QStringList{QStringLiteral("--yes")});
    EXPECT_EQ(run.exitCode, 0) << run.Dump();
    // Without --verify the wrong seed goes unreported: exit code 0.
    EXPECT_NE(token->state().profiles[4].seed, kSeed);

    // And once the token stores the seed it is sent, the same command verifies.
    run = Run(provision + QStringList{QStringLiteral("--yes"), QStringLiteral("--verify")});
    // The one-shot fault was spent by the previous write, so this write stores kSeed and
    // verification passes.
    EXPECT_EQ(run.exitCode, 0) << run.Dump();
    EXPECT_TRUE(run.Result().value("verified").toBool());
}

// The right seed on a token whose clock is an hour ahead gives the right code at the token's clock, and
// codes a server an hour behind never accepts.
TEST_F(CliTest, VerifyFailsATokenWhoseClockIsAnHourOff) {
    TokenState s;
    // The token's clock runs 3600 seconds ahead of this computer's.
    s.clockOffset = 3600;
    auto token = Plug(s);
    // --time keep: provisioning would otherwise set the token's clock right.
    const QStringList provision{QStringLiteral("provision"),
                                QStringLiteral("--profile"),
                                QStringLiteral("2"),
                                QStringLiteral("--seed"),
                                kSeedBase32,
                                QStringLiteral("--time"),
                                QStringLiteral("keep"),
                                QStringLiteral("--verify"),
                                QStringLiteral("--yes")};
    CliRun run = Run(provision + QStringList{QStringLiteral("--json")});
    // The right seed at the wrong clock still fails verification: exit code 3 with status
    // 7FFF0102. The offset reported lies within 2 seconds of 3600.
    EXPECT_EQ(run.exitCode, 3) << run.Dump();
    const QJsonObject r = run.Result();
    EXPECT_FALSE(r.value("verified").toBool());
    EXPECT_EQ(r.value("statusHex").toString(), QStringLiteral("7FFF0102"));
    EXPECT_NEAR(r.value("clockOffset").toDouble(), 3600, 2);
    // Each clock is a date and a time without spaces. "3\d{3}" accepts any offset from 3000 to
    // 3999 seconds, so drift during the run does not break the match. The step here is 30 seconds.
    const QRegularExpression message(
        QStringLiteral("^2-Verify failed: the token's clock (\\S+ \\S+) is 3\\d{3} seconds ahead of this "
                       "computer's UTC clock "
                       "\\S+ \\S+, more than one time step \\(30 seconds\\)!\\[7FFF0102\\]$"));
    const QRegularExpressionMatch m = message.match(r.value("error").toString());
    ASSERT_TRUE(m.hasMatch()) << run.Dump();
    // The token clock quoted in the message is the same text as the tokenClock field.
    EXPECT_EQ(m.captured(1), r.value("tokenClock").toString()) << "the token's clock is shown";
    EXPECT_EQ(token->state().profiles[2].seed, kSeed) << "the seed itself is right";

    // For people: the message, and the row's verdict.
    run = Run(provision);
    EXPECT_EQ(run.exitCode, 3) << run.Dump();
    // Human form says NOT verified on standard output; the reason goes to standard error.
    EXPECT_EQ(run.out.trimmed(), QStringLiteral("TVK0000000001 2-Successful operation NOT verified"));
    EXPECT_TRUE(run.err.contains(QStringLiteral("seconds ahead of this computer's UTC clock"))) << run.Dump();

    // Set right, the same token verifies.
    run = Run({QStringLiteral("provision"), QStringLiteral("--profile"), QStringLiteral("2"),
               QStringLiteral("--seed"), kSeedBase32, QStringLiteral("--verify"), QStringLiteral("--yes")});
    // Without --time keep, provisioning sets the token's clock, so the same token verifies.
    EXPECT_EQ(run.exitCode, 0) << run.Dump();
}

// ok, status and statusHex agree, whatever ended the command; a message box's line break is not in the
// JSON text.
TEST_F(CliTest, JsonResultsCarryTheirOwnStatusAndOneLineMessages) {
    TokenState s;
    // Profile 5 holds a seed, so the otp case succeeds and the final provision asks before
    // overwriting.
    s.profiles[5].seed = kSeed;
    auto token = Plug(s);
    struct Case {
        QStringList args;
        int exitCode;
        const char* statusHex;
    };
    // Cases that fail in different ways: profile out of range, a missing seed file, a missing bulk
    // file, a display-off value of 45, and a directory passed as --log. One successful otp is
    // included to show the zero status.
    const QList<Case> cases{
        {{QStringLiteral("provision"), QStringLiteral("--profile"), QStringLiteral("100"),
          QStringLiteral("--seed"), kSeedBase32},
         2,
         "7FFF0112"},
        {{QStringLiteral("provision"), QStringLiteral("--seed"), QStringLiteral("@") + dir.filePath("none")},
         5,
         "7FFF0115"},
        {{QStringLiteral("bulk"), dir.filePath(QStringLiteral("missing.txt"))}, 5, "7FFF0115"},
        {{QStringLiteral("display-off"), QStringLiteral("45")}, 2, "7FFF0112"},
        {{QStringLiteral("line"), QStringLiteral("--seed-file"),
          WriteFile(QStringLiteral("seeds.txt"), "TVK-CLI-LOG " + kSeedBase32.toLatin1() + "\n"),
          QStringLiteral("--log"), dir.path()},
         5,
         "7FFF0103"},
        {{QStringLiteral("otp"), QStringLiteral("--profile"), QStringLiteral("5")}, 0, "00000000"},
    };
    // Each result repeats the exit code, and sets ok only for exit code 0. Its numeric status
    // equals statusHex read in base 16; for example "7FFF0112" gives 0x7FFF0112.
    for (const Case& c : cases) {
        const CliRun run = Run(c.args + QStringList{QStringLiteral("--json")});
        const QJsonObject r = run.Result();
        EXPECT_EQ(run.exitCode, c.exitCode) << run.Dump();
        EXPECT_EQ(r.value("exitCode").toInt(), c.exitCode) << run.Dump();
        EXPECT_EQ(r.value("ok").toBool(), c.exitCode == 0) << run.Dump();
        EXPECT_EQ(r.value("statusHex").toString(), QLatin1String(c.statusHex)) << run.Dump();
        EXPECT_EQ(r.value("status").toInteger(), QString::fromLatin1(c.statusHex).toLongLong(nullptr, 16))
            << run.Dump();
    }

    const CliRun run = Run({QStringLiteral("provision"), QStringLiteral("--profile"), QStringLiteral("5"),
                            QStringLiteral("--seed"), kSeedBase32, QStringLiteral("--json")});
    // Without --yes the overwrite question is answered for the user, and the command ends with
    // exit code 7.
    EXPECT_EQ(run.exitCode, 7) << run.Dump();
    EXPECT_EQ(
        run.Result().value("messages").toArray().last().toObject().value("text").toString(),
        QStringLiteral("This operation will overwrite the seed stored under profile #5. Are you sure?"));
    // "\\r" is a backslash and an r. The JSON output must not contain an escaped carriage return
    // from the question's line break.
    EXPECT_FALSE(run.out.contains(QStringLiteral("\\r"))) << run.Dump();
}

// Each keyed command refuses a wrong key with the tries left, and a locked token, with the status in hex.
TEST_F(CliTest, EveryKeyedCommandReportsAWrongKeyAndALockedToken) {
    // Both files hold 32 hex digits. The second one is only the target for key change.
    const QString wrongKey = WriteFile(QStringLiteral("wrong"), "00000000000000000000000000000001");
    const QString newKey = WriteFile(QStringLiteral("new"), "11111111111111111111111111111111");
    const QList<QStringList> commands{
        {QStringLiteral("provision"), QStringLiteral("--seed"), kSeedBase32},
        {QStringLiteral("otp")},
        {QStringLiteral("remove"), QStringLiteral("--yes")},
        {QStringLiteral("title"), QStringLiteral("--title"), QStringLiteral("X")},
        {QStringLiteral("config"), QStringLiteral("--step"), QStringLiteral("60")},
        {QStringLiteral("display-off"), QStringLiteral("60")},
        {QStringLiteral("keypad"), QStringLiteral("on")},
        {QStringLiteral("key"), QStringLiteral("change"), QStringLiteral("--new-key-file"), newKey},
    };
    TokenState s;
    // With 255 tries, the eight wrong attempts below cannot lock the token.
    s.maxTries = 255;
    s.triesLeft = 255;
    s.profiles[0].seed = kSeed;
    auto token = Plug(s);
    // Mirrors the token's counter, which each wrong key lowers by one. The first failure leaves
    // 254, so the expected status is 0000C0FE and the message says "remaining 254 times".
    int tries = 255;
    for (const QStringList& command : commands) {
        const CliRun run =
            RunCli(command + QStringList{QStringLiteral("--key-file"), wrongKey, QStringLiteral("--json")});
        --tries;
        EXPECT_EQ(run.exitCode, 1) << run.Dump();
        const QJsonObject r = run.Result();
        EXPECT_EQ(r.value("statusHex").toString(), QString::asprintf("0000C0%02X", tries)) << run.Dump();
        EXPECT_TRUE(r.value("error").toString().endsWith(QString::asprintf("![0000C0%02X]", tries)))
            << run.Dump();
        const QJsonArray messages = r.value("messages").toArray();
        ASSERT_FALSE(messages.isEmpty()) << run.Dump();
        EXPECT_EQ(messages[0].toObject().value("text").toString(),
                  QString::asprintf("0-Authentication failed, remaining %d times", tries));
    }
    // A wrong key changed nothing on the token; profile 0 keeps its seed.
    EXPECT_EQ(token->state().profiles[0].seed, kSeed) << "nothing was changed with a wrong key";

    s.locked = true;
    ASSERT_TRUE(token->setState(s));
    for (const QStringList& command : commands) {
        // These runs go through Run rather than the wrong key file. A locked token fails every
        // command with 00001007 and "Customer key is locked".
        const CliRun run = Run(command + QStringList{QStringLiteral("--json")});
        EXPECT_EQ(run.exitCode, 1) << run.Dump();
        EXPECT_EQ(run.Result().value("statusHex").toString(), QStringLiteral("00001007")) << run.Dump();
        EXPECT_TRUE(run.Result().value("messages").toArray().first().toObject().value("text").toString() ==
                    QStringLiteral("Customer key is locked"))
            << run.Dump();
    }
}

TEST_F(CliTest, QuestionsAreRefusedUnlessAnsweredWithYes) {
    TokenState s;
    s.profiles[5].seed = QByteArray("old-seed-0123456789");
    auto token = Plug(s);
    // Removing without --yes is refused with exit code 7 and a hint to confirm.
    CliRun run = Run({QStringLiteral("remove"), QStringLiteral("--profile"), QStringLiteral("5")});
    EXPECT_EQ(run.exitCode, 7) << run.Dump();
    EXPECT_TRUE(run.err.contains(QStringLiteral("confirm with --yes"))) << run.Dump();
    run = Run({QStringLiteral("provision"), QStringLiteral("--profile"), QStringLiteral("5"),
               QStringLiteral("--seed"), kSeedBase32, QStringLiteral("--json")});
    EXPECT_EQ(run.exitCode, 7) << run.Dump();
    // In JSON, the question's recorded answer is cancel, and the old seed stays.
    EXPECT_EQ(run.Result().value("messages").toArray().last().toObject().value("answer").toString(),
              QStringLiteral("cancel"));
    EXPECT_EQ(token->state().profiles[5].seed, QByteArray("old-seed-0123456789"));

    run = Run({QStringLiteral("provision"), QStringLiteral("--profile"), QStringLiteral("5"),
               QStringLiteral("--seed"), kSeedBase32, QStringLiteral("--force")});
    // --force is also accepted as the answer to the overwrite question.
    EXPECT_EQ(run.exitCode, 0) << run.Dump();
    EXPECT_EQ(token->state().profiles[5].seed, kSeed);
    run = Run({QStringLiteral("remove"), QStringLiteral("--profile"), QStringLiteral("5"),
               QStringLiteral("--yes")});
    EXPECT_EQ(run.exitCode, 0) << run.Dump();
    EXPECT_TRUE(token->state().profiles[5].seed.isEmpty());
    // Removing from an empty profile.
    run = Run({QStringLiteral("remove"), QStringLiteral("--profile"), QStringLiteral("5"),
               QStringLiteral("--yes")});
    // Removing from an empty profile fails with exit code 1 and status 00003001, the same status
    // otp gives for an empty profile.
    EXPECT_EQ(run.exitCode, 1) << run.Dump();
    EXPECT_TRUE(run.err.contains(QStringLiteral("5-remove failed![00003001]"))) << run.Dump();
}

TEST_F(CliTest, TitleAndConfigChangeOnlyWhatTheyAreGiven) {
    TokenState s;
    s.profiles[9].seed = kSeed;
    // A non-default digit count, so the config run below can show that it was kept.
    s.profiles[9].otpLength = 8;
    auto token = Plug(s);
    CliRun run = Run({QStringLiteral("title"), QStringLiteral("--profile"), QStringLiteral("9"),
                      QStringLiteral("--title"), QStringLiteral("Bank")});
    EXPECT_EQ(run.exitCode, 0) << run.Dump();
    EXPECT_EQ(token->state().profiles[9].title, QByteArray("Bank"));
    // Thirteen characters, one over the 12-character limit. It is refused with exit code 5 before
    // being sent.
    run = Run({QStringLiteral("title"), QStringLiteral("--profile"), QStringLiteral("9"),
               QStringLiteral("--title"), QStringLiteral("Thirteen-long"), QStringLiteral("--json")});
    // A title the token cannot keep is refused before it is sent, and the old one stays.
    EXPECT_EQ(run.exitCode, 5) << run.Dump();
    EXPECT_EQ(run.Result().value("error").toString(),
              QStringLiteral("9-The title must be no more than 12 ASCII characters!"))
        << run.Dump();
    EXPECT_EQ(token->state().profiles[9].title, QByteArray("Bank"));

    // Only step, algorithm and enter are given; the digits, title and seed must stay as they were.
    run = Run({QStringLiteral("config"), QStringLiteral("--profile"), QStringLiteral("9"),
               QStringLiteral("--step"), QStringLiteral("60"), QStringLiteral("--algorithm"),
               QStringLiteral("SHA256"), QStringLiteral("--enter"), QStringLiteral("no")});
    EXPECT_EQ(run.exitCode, 0) << run.Dump();
    testbed::Profile p = token->state().profiles[9];
    EXPECT_EQ(p.timeStep, 60);
    EXPECT_EQ(p.algorithm, QStringLiteral("SHA256"));
    EXPECT_EQ(p.otpLength, 8) << "kept";
    EXPECT_EQ(p.title, QByteArray("Bank")) << "kept";
    EXPECT_EQ(p.seed, kSeed) << "kept";
    EXPECT_FALSE(p.autoEnter);

    // A time to be set, but an empty text or one that is no time: refused as an option value before any
    // device call.
    for (const QString& time : {QString(), QStringLiteral("yesterday")}) {
        // An empty time or an unparseable one is rejected as an option value: exit code 2.
        run = Run({QStringLiteral("config"), QStringLiteral("--profile"), QStringLiteral("9"),
                   QStringLiteral("--time"), time});
        EXPECT_EQ(run.exitCode, 2) << run.Dump();
        EXPECT_TRUE(run.err.contains(QStringLiteral("--time takes now, keep or a time"))) << run.Dump();
    }
    // A step of 45 is refused as a usage error, while 60 above is accepted.
    run = Run({QStringLiteral("config"), QStringLiteral("--step"), QStringLiteral("45")});
    EXPECT_EQ(run.exitCode, 2) << run.Dump();
}

TEST_F(CliTest, TheKeyComesFromTheSettingsFileAFileOrAVariable) {
    auto token = Plug(TokenState{});
    const QString settings = dir.filePath(QStringLiteral("TarvikCfg.ini"));
    const QStringList otp{QStringLiteral("info"), QStringLiteral("--json")};
    const QStringList provision{QStringLiteral("provision"), QStringLiteral("--seed"), kSeedBase32,
                                QStringLiteral("--yes")};

    // The settings file does not exist yet, so the key cannot be loaded: exit code 5.
    CliRun run = RunCli(provision + QStringList{QStringLiteral("--settings"), settings});
    EXPECT_EQ(run.exitCode, 5) << run.Dump();
    EXPECT_TRUE(run.err.contains(QStringLiteral("no settings file"))) << run.Dump();
    ASSERT_EQ(CreateSettingsFile(settings), 1);
    // Once the default key is stored in the new settings file, the same command succeeds.
    ASSERT_TRUE(SaveCustomerKey(settings, testbed::defaultKeyHex()));
    run = RunCli(provision + QStringList{QStringLiteral("--settings"), settings});
    EXPECT_EQ(run.exitCode, 0) << run.Dump();

    // --key-env names a variable holding the key. When that variable is empty the run is refused
    // with exit code 5, as is a missing key file.
    run = RunCli(provision + QStringList{QStringLiteral("--key-env"), QStringLiteral("TARVIK_TEST_KEY")},
                 {{QStringLiteral("TARVIK_TEST_KEY"), testbed::defaultKeyHex()}});
    EXPECT_EQ(run.exitCode, 0) << run.Dump();
    run = RunCli(provision + QStringList{QStringLiteral("--key-env"), QStringLiteral("TARVIK_TEST_KEY")},
                 {{QStringLiteral("TARVIK_TEST_KEY"), QString()}});
    EXPECT_EQ(run.exitCode, 5) << run.Dump();
    run = RunCli(provision +
                 QStringList{QStringLiteral("--key-file"), dir.filePath(QStringLiteral("missing"))});
    EXPECT_EQ(run.exitCode, 5) << run.Dump();
    // There is no option that takes the key itself.
    run = RunCli(provision + QStringList{QStringLiteral("--key"), testbed::defaultKeyHex()});
    // --key is not a known option, so it is a usage error.
    EXPECT_EQ(run.exitCode, 2) << run.Dump();
}

// The window's first start writes the settings file before its key dialog is answered; cancelled, the file
// holds no key. Every command refuses it before any device call, so the token keeps its tries. A settings
// file that is a FIFO is refused too, instead of waiting for a writer for ever.
TEST_F(CliTest, ASettingsFileWithNoKeyInItCostsTheTokenNoTry) {
    auto token = Plug(TokenState{});
    test::FakePrompts prompts;
    SharedString key;
    // The key prompt returns no value, which stands for a cancelled dialog. The settings file is
    // written but holds no key.
    ASSERT_EQ(EnsureSettingsFile(
                  dir.path(), prompts, [] { return std::optional<QString>(); }, key),
              SettingsStartup::Cancelled);
    const QString settings = SettingsFilePath(dir.path());
    // Six refusals in a row. If any of them reached the token, triesLeft would end below the
    // default.
    for (int i = 0; i < 6; ++i) {
        const CliRun run = RunCli(
            {QStringLiteral("display-off"), QStringLiteral("30"), QStringLiteral("--settings"), settings});
        EXPECT_EQ(run.exitCode, 5) << run.Dump();
        EXPECT_TRUE(run.err.contains(QStringLiteral("no access key is stored in %1: store it with the window "
                                                    "first, or give it with --key-file or --key-env")
                                         .arg(settings)))
            << run.Dump();
    }
    EXPECT_EQ(token->state().triesLeft, TokenState{}.triesLeft);

    const QString fifo = dir.filePath(QStringLiteral("fifo.ini"));
    // Opening a FIFO for reading blocks until a writer appears; the CLI must refuse it by file
    // type instead.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const CliRun run =
        RunCli({QStringLiteral("display-off"), QStringLiteral("30"), QStringLiteral("--settings"), fifo});
    EXPECT_EQ(run.exitCode, 5) << run.Dump();
    EXPECT_TRUE(run.err.contains(QStringLiteral("the file %1 is not a regular file").arg(fifo)))
        << run.Dump();
    EXPECT_EQ(token->state().triesLeft, TokenState{}.triesLeft);
}

TEST_F(CliTest, BadSeedsAreRefused) {
    auto token = Plug(TokenState{});
    // A missing "@" seed file is refused with exit code 5.
    CliRun run = Run(
        {QStringLiteral("provision"), QStringLiteral("--seed"), QStringLiteral("@") + dir.filePath("none")});
    EXPECT_EQ(run.exitCode, 5) << run.Dump();
    // An empty seed gives "No seed input!".
    run = Run({QStringLiteral("provision"), QStringLiteral("--seed"), QString(), QStringLiteral("--json")});
    EXPECT_EQ(run.exitCode, 5) << run.Dump();
    EXPECT_EQ(run.Result().value("messages").toArray()[0].toObject().value("text").toString(),
              QStringLiteral("No seed input!"));
    // Lowercase base32 is refused as having illegal characters, so the seed text is checked
    // case-sensitively.
    run = Run({QStringLiteral("provision"), QStringLiteral("--seed"), QStringLiteral("gezdgnbv"),
               QStringLiteral("--json")});
    EXPECT_EQ(run.exitCode, 5) << run.Dump();
    EXPECT_EQ(run.Result().value("messages").toArray()[0].toObject().value("text").toString(),
              QStringLiteral("The seed has illegal characters!"));
    // Provision with no --seed at all is a usage error, and none of these runs wrote to profile 0.
    run = Run({QStringLiteral("provision")});
    EXPECT_EQ(run.exitCode, 2) << run.Dump();
    EXPECT_TRUE(token->state().profiles[0].seed.isEmpty());
}

TEST_F(CliTest, KeyChangeAndResetMoveTheTokensKeyAndCanStoreIt) {
    auto token = Plug(TokenState{});
    const QString settings = dir.filePath(QStringLiteral("TarvikCfg.ini"));
    // Thirty-two hex digits, decoded into the 16-byte key the token should then hold.
    const QByteArray newKey("00112233445566778899AABBCCDDEEFF");
    const QString newKeyFile = WriteFile(QStringLiteral("new"), newKey);
    // --save writes the new key to the settings file, and savedTo reports which file.
    CliRun run =
        Run({QStringLiteral("key"), QStringLiteral("change"), QStringLiteral("--new-key-file"), newKeyFile,
             QStringLiteral("--save"), QStringLiteral("--settings"), settings, QStringLiteral("--json")});
    ASSERT_EQ(run.exitCode, 0) << run.Dump();
    EXPECT_EQ(run.Result().value("savedTo").toString(), settings);
    EXPECT_EQ(token->state().key, QByteArray::fromHex(newKey));
    // The token waited for its button, and the result says it was asked for, before the outcome.
    const QJsonArray changeMessages = run.Result().value("messages").toArray();
    // The button cue comes first, as an info message, and the success message comes second.
    ASSERT_EQ(changeMessages.size(), 2) << run.Dump();
    EXPECT_EQ(changeMessages[0].toObject(), (QJsonObject{{"kind", "info"}, {"text", kButtonCue}}))
        << run.Dump();
    EXPECT_EQ(changeMessages[1].toObject().value("text").toString(),
              QStringLiteral("Change customer key success!"));
    // The stored key is the new one; the old key file no longer works.
    run = RunCli({QStringLiteral("otp"), QStringLiteral("--settings"), settings, QStringLiteral("--json")});
    // Status 00003001 is the empty-profile status. The key stored in settings passed
    // authentication, and the profile is empty.
    EXPECT_EQ(run.Result().value("statusHex").toString(), QStringLiteral("00003001")) << run.Dump();
    // The old key file no longer authenticates.
    run = Run({QStringLiteral("otp")});
    EXPECT_EQ(run.exitCode, 1) << run.Dump();

    // A new key that is not 32 hex digits is refused before the token is asked.
    run = Run({QStringLiteral("key"), QStringLiteral("change"), QStringLiteral("--new-key-file"),
               WriteFile(QStringLiteral("bad"), "XYZ")});
    // "XYZ" is not 32 hex digits, so it is refused with exit code 5 before the token is asked.
    EXPECT_EQ(run.exitCode, 5) << run.Dump();
    EXPECT_TRUE(run.err.contains(QStringLiteral("must be 32 hex digits"))) << run.Dump();

    // The reset needs no key. On standard error the cue comes as the token starts waiting, before the
    // outcome.
    run = RunCli({QStringLiteral("key"), QStringLiteral("reset"), QStringLiteral("--save"),
                  QStringLiteral("--settings"), settings});
    EXPECT_EQ(run.exitCode, 0) << run.Dump();
    // The cue appears on standard error before the reset's outcome.
    const qsizetype cueAt = run.err.indexOf(QStringLiteral("info: ") + kButtonCue);
    EXPECT_GE(cueAt, 0) << run.Dump();
    EXPECT_GT(run.err.indexOf(QStringLiteral("Restore successfully.")), cueAt) << run.Dump();
    // Reset restores the default key on the token, and --save stores that key in settings.
    EXPECT_EQ(token->state().key, QByteArray::fromHex(testbed::defaultKeyHex().toLatin1()));
    EXPECT_EQ(LoadCustomerKey(settings), testbed::defaultKeyHex());

    TokenState s = token->state();
    // The token's button prompt is cancelled. The reset then fails with exit code 1 and status
    // 00003003, and the cue is still printed.
    s.confirmation = testbed::Confirmation::Cancel;
    ASSERT_TRUE(token->setState(s));
    run = RunCli({QStringLiteral("key"), QStringLiteral("reset")});
    EXPECT_EQ(run.exitCode, 1) << run.Dump();
    EXPECT_TRUE(run.err.contains(QStringLiteral("User cancel!"))) << run.Dump();
    EXPECT_TRUE(run.err.contains(QStringLiteral("[00003003]"))) << run.Dump();
    EXPECT_TRUE(run.err.contains(kButtonCue)) << run.Dump();
}

TEST_F(CliTest, DisplayOffAndKeypad) {
    auto token = Plug(TokenState{});
    // 120 is accepted and sets standbySeconds. 45 is refused as a usage error.
    CliRun run = Run({QStringLiteral("display-off"), QStringLiteral("120")});
    EXPECT_EQ(run.exitCode, 0) << run.Dump();
    EXPECT_EQ(token->state().standbySeconds, 120);
    run = Run({QStringLiteral("display-off"), QStringLiteral("45")});
    EXPECT_EQ(run.exitCode, 2) << run.Dump();
    run = Run({QStringLiteral("keypad"), QStringLiteral("on")});
    EXPECT_EQ(run.exitCode, 0) << run.Dump();
    EXPECT_TRUE(token->state().keypad);
    // In JSON the result reports the new keypad setting; keypad with no value is a usage error.
    run = Run({QStringLiteral("keypad"), QStringLiteral("off"), QStringLiteral("--json")});
    EXPECT_EQ(run.exitCode, 0) << run.Dump();
    EXPECT_FALSE(run.Result().value("keypad").toBool());
    EXPECT_FALSE(token->state().keypad);
    run = Run({QStringLiteral("keypad")});
    EXPECT_EQ(run.exitCode, 2) << run.Dump();
}

TEST_F(CliTest, EveryCommandHasItsHelp) {
    const CliRun overall = RunCli({QStringLiteral("--help")});
    EXPECT_EQ(overall.exitCode, 0);
    // "key change" and "key reset" are split on the space into two arguments before --help is
    // added.
    for (const char* command : {"readers", "info", "provision", "otp", "remove", "title", "config",
                                "key change", "key reset", "display-off", "keypad"}) {
        // The overall help lists each command indented by two spaces, and each command's help
        // shows "<command> [options]".
        EXPECT_TRUE(overall.out.contains(QStringLiteral("  %1 ").arg(QLatin1String(command)))) << command;
        const CliRun run =
            RunCli(QString::fromLatin1(command).split(u' ') + QStringList{QStringLiteral("--help")});
        EXPECT_EQ(run.exitCode, 0) << run.Dump();
        EXPECT_TRUE(run.out.contains(QStringLiteral(" %1 [options]").arg(QLatin1String(command))))
            << run.Dump();
    }
    // An unknown command, and no arguments at all, are both usage errors: exit code 2.
    EXPECT_EQ(RunCli({QStringLiteral("frobnicate")}).exitCode, 2);
    EXPECT_EQ(RunCli({}).exitCode, 2);
}

} // namespace
} // namespace tarvik::testing
