// bulk FILE through the real executable: the records applied in order, one result per record with the
// failing device status, --verify, and refused files.
#include "CliTestSupport.h"

namespace tarvik::testing {
namespace {
using testbed::TokenState;

// The raw bytes the token must hold once kSeedBase32 has been written; the test compares profile 1
// against them.
const QByteArray kSeed("12345678901234567890");
const QByteArray kSeedBase32("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");
const QByteArray kOtherBase32("MFRGGZDFMZTWQ2LK"); // "abcdefghij"

// Fixture for the bulk command. Tokens are plugged in and the CLI is run through the CliTestBase
// helpers.
class CliBulkTest : public CliTestBase {
protected:
    // Every call writes to the same name, bulk.txt, and returns the path handed to the bulk
    // command.
    QString BulkFile(const QByteArray& content) { return WriteFile(QStringLiteral("bulk.txt"), content); }
    // A header line and then four CRLF-ended records. Records 1 and 2 fill every column and mix
    // the case of their values (sha1 and SHA256, YES, yes, no and NO). Record 3 gives only a
    // profile, and the test expects that profile's seed to be removed. Record 4 is a profile
    // number followed by trailing spaces.
    QByteArray Records() const {
        return "Profile Seed Algorithm Digits Step SetTime Enter Title\r\n"
               "1 " +
               kSeedBase32 +
               " sha1 6 30 YES yes Mail\r\n"
               "2 " +
               kOtherBase32 +
               " SHA256 8 60 no NO Bank\r\n"
               "3\r\n"
               "4   \r\n";
    }
};

// Runs the four records with --verify and --json. It then checks each record's result, the summary
// and the token's profiles afterwards.
TEST_F(CliBulkTest, AppliesEveryRecordAndVerifiesWhatItWrote) {
    TokenState s;
    // Gives profile 3 a seed, so the bare record 3 has something to remove and its empty seed
    // afterwards is observable.
    s.profiles[3].seed = QByteArray("seed-to-remove");
    auto token = Plug(s);
    const CliRun run = Run(
        {QStringLiteral("bulk"), BulkFile(Records()), QStringLiteral("--verify"), QStringLiteral("--json")});
    ASSERT_EQ(run.exitCode, 0) << run.Dump();
    // Four record objects in file order, then one summary object last.
    ASSERT_EQ(run.json.size(), 5) << run.Dump();
    // The records name profiles 1 to 4 in order, so here record i+1 targets profile i+1.
    const int profiles[] = {1, 2, 3, 4};
    for (int i = 0; i < 4; ++i) {
        const QJsonObject r = run.json[i];
        EXPECT_EQ(r.value("record").toInt(), i + 1);
        EXPECT_EQ(r.value("profile").toInt(), profiles[i]);
        EXPECT_TRUE(r.value("ok").toBool()) << run.Dump();
        EXPECT_EQ(r.value("serial").toString(), QStringLiteral("TVK0000000001"));
    }
    // Each record's "log" array holds only that record's row, not the rows gathered so far. Its
    // state is the profile number joined to the outcome text.
    for (int i = 0; i < 4; ++i) {
        const QJsonArray rows = run.json[i].value("log").toArray();
        ASSERT_EQ(rows.size(), 1) << "each record carries its own row\n" << run.Dump();
        EXPECT_EQ(rows[0].toObject().value("state").toString(),
                  QStringLiteral("%1-Successful operation").arg(profiles[i]));
    }
    // Only records 1 and 2 wrote a seed, so only they carry a "verified" verdict.
    EXPECT_TRUE(run.json[0].value("verified").toBool());
    EXPECT_TRUE(run.json[1].value("verified").toBool());
    EXPECT_FALSE(run.json[2].contains("verified")) << "a removal has nothing to prove";
    const QJsonObject summary = run.json[4];
    EXPECT_TRUE(summary.value("summary").toBool());
    EXPECT_EQ(summary.value("total").toInt(), 4);
    // All four records were started and all four succeeded, so the summary counts are 4, 4 and 4.
    EXPECT_EQ(summary.value("started").toInt(), 4);
    EXPECT_EQ(summary.value("success").toInt(), 4);

    // Profile 1 took the decoded seed, the title Mail and autoEnter from its "yes" Enter column.
    // Profile 2's "NO" Enter column leaves autoEnter off, and the lowercase-insensitive algorithm
    // is stored as SHA256.
    const TokenState after = token->state();
    EXPECT_EQ(after.profiles[1].seed, kSeed);
    EXPECT_EQ(after.profiles[1].title, QByteArray("Mail"));
    EXPECT_TRUE(after.profiles[1].autoEnter);
    EXPECT_EQ(after.profiles[2].seed, QByteArray("abcdefghij"));
    EXPECT_EQ(after.profiles[2].algorithm, QStringLiteral("SHA256"));
    EXPECT_EQ(after.profiles[2].otpLength, 8);
    EXPECT_EQ(after.profiles[2].timeStep, 60);
    EXPECT_FALSE(after.profiles[2].autoEnter);
    EXPECT_TRUE(after.profiles[3].seed.isEmpty());

    // For people: one line per record and the progress.
    const CliRun people = Run({QStringLiteral("bulk"), BulkFile("5 " + kSeedBase32 + " SHA1 6 30 NO NO \n")});
    // A record ending in LF instead of CRLF, with a trailing space for an empty title, is still
    // accepted.
    EXPECT_EQ(people.exitCode, 0) << people.Dump();
    // Without --json there is one "serial state" line per record, then "Progress: done/total".
    // With one record this gives exactly two lines.
    EXPECT_EQ(people.out, QStringLiteral("TVK0000000001 5-Successful operation\nProgress: 1/1\n"));
}

// Each record's result is out as soon as the record ends: a run killed in the middle has told what it had
// applied.
TEST_F(CliBulkTest, ARunKilledInTheMiddleHasPrintedTheRecordsItApplied) {
    // Shows that record results are streamed rather than printed at the end, by killing the
    // process while the third record waits.
    TokenState s;
    // The third seed write keeps the run waiting long enough to kill it there.
    s.faults.push_back({QStringLiteral("CardBurnSeed"), 0, true, token::FaultKind::Delay, 2, 30000});
    auto token = Plug(s);
    // Four identical records for profiles 1 to 4, each writing the same seed.
    QByteArray records;
    for (int profile = 1; profile <= 4; ++profile)
        records += QByteArray::number(profile) + ' ' + kSeedBase32 + " SHA1 6 30 NO NO Mail\r\n";

    // QProcess is driven directly, because a CliRun carries an exit code and so exists only once
    // the process has ended. Here the output must be read while the process still runs.
    QProcess bulk;
    bulk.start(CliPath(),
               {QStringLiteral("bulk"), BulkFile(records), QStringLiteral("--json"),
                QStringLiteral("--key-file"), keyFile, QStringLiteral("--reader"), QStringLiteral("0")});
    ASSERT_TRUE(bulk.waitForStarted(10000));
    QList<QJsonObject> results;
    QByteArray out;
    // Appends the newly available bytes and re-parses the whole buffer from scratch. Clearing
    // results first keeps each line from being counted twice. A half-written last line fails to
    // parse as an object and is picked up on a later call.
    const auto read = [&] {
        out += bulk.readAllStandardOutput();
        results.clear();
        for (const QByteArray& line : out.split('\n'))
            if (const QJsonDocument doc = QJsonDocument::fromJson(line); doc.isObject())
                results.append(doc.object());
    };
    // Waits at most one second per pass, then re-checks. The loop ends once two results have
    // arrived or the process has stopped.
    while (results.size() < 2 && bulk.state() == QProcess::Running) {
        bulk.waitForReadyRead(1000);
        read();
    }
    // If the process had already exited, the two results would not show streaming. The delayed
    // third write must still be holding it.
    ASSERT_EQ(bulk.state(), QProcess::Running) << "the third record holds the run\n" << out.toStdString();
    // After the kill, one more read collects anything written between the last read and the
    // process's death.
    bulk.kill();
    ASSERT_TRUE(bulk.waitForFinished(10000));
    read();

    // Exactly two results: the third record never finished, so nothing was printed for it.
    ASSERT_EQ(results.size(), 2) << out.toStdString();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(results[i].value("record").toInt(), i + 1);
        EXPECT_TRUE(results[i].value("ok").toBool()) << out.toStdString();
        EXPECT_EQ(results[i].value("log").toArray().at(0).toObject().value("state").toString(),
                  QStringLiteral("%1-Successful operation").arg(i + 1));
    }
    // The second record's write really reached the token before the kill.
    EXPECT_EQ(token->state().profiles[2].seed, kSeed);
}

TEST_F(CliBulkTest, AFailedRecordCarriesItsStatusAndTheRunGoesOn) {
    TokenState s;
    // CardConfig fails with status 0x1234 on the first record only. statusHex shows that status
    // zero-padded to eight hex digits, 00001234.
    s.faults.push_back({QStringLiteral("CardConfig"), 0x1234, true});
    auto token = Plug(s);
    CliRun run = Run({QStringLiteral("bulk"), BulkFile(Records()), QStringLiteral("--json")});
    // One failed record makes the exit code 1, yet all four record objects and the summary are
    // still printed.
    EXPECT_EQ(run.exitCode, 1) << run.Dump();
    ASSERT_EQ(run.json.size(), 5) << run.Dump();
    EXPECT_FALSE(run.json[0].value("ok").toBool());
    EXPECT_EQ(run.json[0].value("statusHex").toString(), QStringLiteral("00001234"));
    EXPECT_EQ(run.json[0].value("error").toString(), QStringLiteral("1-Operation failed![00001234]"));
    EXPECT_TRUE(run.json[1].value("ok").toBool());
    EXPECT_EQ(run.json[4].value("fail").toInt(), 1);
    // Record 1 failed at configuration, so its seed was never written and profile 1 stays empty.
    // Record 2 still wrote its seed.
    EXPECT_TRUE(token->state().profiles[1].seed.isEmpty());
    EXPECT_EQ(token->state().profiles[2].seed, QByteArray("abcdefghij"));

    // A profile that cannot be read ends the run there.
    s.faults = {{QStringLiteral("CardReadSeedInfo"), 0x2345, false}};
    // Replaces the plugged token's state between runs, so this run sees only the CardReadSeedInfo
    // fault.
    ASSERT_TRUE(token->setState(s));
    run = Run({QStringLiteral("bulk"), BulkFile(Records())});
    EXPECT_EQ(run.exitCode, 1) << run.Dump();
    // A profile that cannot be read stops the whole run at record 1. No record line is printed,
    // only the progress 1/4, and the reason goes to standard error.
    EXPECT_EQ(run.out, QStringLiteral("Progress: 1/4\n")) << run.Dump();
    EXPECT_TRUE(run.err.contains(
        QStringLiteral("the run ended at record 1: its profile could not be read![00002345]")))
        << run.Dump();
}

// The seed write succeeds but stores another seed. Only the --verify read-back can tell.
TEST_F(CliBulkTest, VerifyCatchesAWrongSeed) {
    TokenState s;
    s.faults.push_back({QStringLiteral("CardBurnSeed"), 0, true, token::FaultKind::WrongSeed});
    auto token = Plug(s);
    const CliRun run = Run({QStringLiteral("bulk"), BulkFile(Records()), QStringLiteral("--verify")});
    // Exit code 3 marks a failed verification, as against 1 for a failed device call.
    EXPECT_EQ(run.exitCode, 3) << run.Dump();
    const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
    // Four record lines plus the progress line; SkipEmptyParts drops the empty part after the
    // final newline.
    ASSERT_EQ(lines.size(), 5) << run.Dump();
    EXPECT_TRUE(lines[0].startsWith(
        QStringLiteral("TVK0000000001 1-Successful operation NOT verified: 1-Verify failed")))
        << run.Dump();
    // Record 2 verifies, so the WrongSeed fault hit only the first seed write.
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("2-Successful operation verified"))) << run.Dump();
}

TEST_F(CliBulkTest, RefusesBadFilesAndWrongKeysBeforeTouchingTheToken) {
    auto token = Plug(TokenState{});
    // A record naming profile 100 fails the file check. It gives exit code 5 and the generic
    // file-format message.
    CliRun run = Run({QStringLiteral("bulk"), BulkFile("100\n"), QStringLiteral("--json")});
    EXPECT_EQ(run.exitCode, 5) << run.Dump();
    EXPECT_EQ(run.Result().value("messages").toArray()[0].toObject().value("text").toString(),
              QStringLiteral("File format or data error!"));
    // A missing file is also exit code 5. A missing file argument is a usage error, exit code 2.
    run = Run({QStringLiteral("bulk"), dir.filePath(QStringLiteral("missing.txt"))});
    EXPECT_EQ(run.exitCode, 5) << run.Dump();
    run = Run({QStringLiteral("bulk")});
    EXPECT_EQ(run.exitCode, 2) << run.Dump();

    // Thirty-two hex digits that do not match the token's key.
    const QString wrongKey = WriteFile(QStringLiteral("wrong"), "00000000000000000000000000000000");
    run = RunCli({QStringLiteral("bulk"), BulkFile(Records()), QStringLiteral("--key-file"), wrongKey,
                  QStringLiteral("--json")});
    EXPECT_EQ(run.exitCode, 1) << run.Dump();
    // With a wrong key the run fails with exit code 1 and status 0000C004.
    EXPECT_EQ(run.Result().value("statusHex").toString(), QStringLiteral("0000C004"));
    // CardConfig was never called: the wrong key stops the run before any record is applied.
    EXPECT_EQ(token->state().callCounts["CardConfig"], 0);
}

} // namespace
} // namespace tarvik::testing
