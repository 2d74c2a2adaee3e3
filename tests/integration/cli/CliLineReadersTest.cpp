// line on many readers at once, on a test bed of its own with eight readers beside the suite's: tokens
// plugged and pulled at random moments on random readers are each burned once with their own seed, every
// output and log line whole, and a token pulled mid-burn on one reader fails only itself.
#include "CliTestSupport.h"
#include "LineProcess.h"
#include "PrivateTestbed.h"
#include "QtWait.h"
#include "RunProgram.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>
#include <csignal>
#include <map>
#include <optional>
#include <random>
#include <set>

namespace tarvik::testing {
namespace {

using testbed::TokenState;

// Ports clear of the suite's test bed (0x8C7B and up) and of the sixteen-reader test's.
constexpr int kPortBase = 0x8C7B + 48;
constexpr int kReaders = 8;

class CliLineReadersTest : public CliTestBase {
protected:
    // The base SetUp runs first because the test bed's directory is taken from dir; if the test
    // bed fails to start, the test stops before any line process is launched.
    void SetUp() override {
        CliTestBase::SetUp();
        testbed.emplace(dir.filePath(QStringLiteral("testbed")), kPortBase, kReaders);
        ASSERT_NO_FATAL_FAILURE(testbed->Start());
    }
    // Resetting the optional ends this test bed's readers at tear-down, ahead of the base
    // fixture's own members.
    void TearDown() override { testbed.reset(); }

    // Each token's state file is named by its serial in the test directory, e.g. TVK-MANY-03 gives
    // TVK-MANY-03.json; readState later opens the same path to see what the token ended with, even
    // after it is pulled.
    QString StateFile(const QString& serial) const { return dir.filePath(serial + QStringLiteral(".json")); }
    // Derives the state file from the serial, so callers give only the reader and the token's
    // state.
    void Insert(int reader, const TokenState& state) {
        testbed->Insert(reader, state, StateFile(state.serial));
    }
    void Pull(int reader) { testbed->Pull(reader); }
    // The environment that points a process at this private test bed rather than the suite's;
    // every LineProcess and RunCli here is given it.
    QList<QPair<QString, QString>> Env() const { return testbed->Env(); }
    // Zero-padded to two digits, e.g. 7 gives TVK-MANY-07; the tests turn the last two characters
    // back into the index with right(2).toInt(), which only holds for indexes below 100.
    static QString Serial(int i) { return QStringLiteral("TVK-MANY-%1").arg(i, 2, 10, QLatin1Char('0')); }
    // A distinct secret per index, e.g. 5 gives many-readers-seed-105, so a seed written to the
    // wrong token shows up as a mismatch.
    static QByteArray Secret(int i) { return QByteArray("many-readers-seed-") + QByteArray::number(100 + i); }
    // The token's clock is fixed at the current second, so a code read from it later can still be
    // compared with one computed for that second.
    static TokenState Fresh(const QString& serial) {
        TokenState s;
        s.serial = serial;
        s.clockFixedAt = QDateTime::currentSecsSinceEpoch();
        return s;
    }
    // The journal's records as a reader of its own opens them.
    QJsonArray JournalRecords(const QString& journal, const QString& journalKey) {
        // Runs the helper script from the source tree with the journal and its key file, waits up
        // to a minute, and parses its standard output as a JSON array; a failed run is recorded by
        // the EXPECTs and may leave the array empty.
        QProcess records;
        records.start(qEnvironmentVariable("TARVIK_SOURCE_DIR") +
                          QStringLiteral("/tests/integration/cli/journal_records.py"),
                      {journal, journalKey});
        EXPECT_TRUE(records.waitForFinished(60000));
        EXPECT_EQ(records.exitCode(), 0) << records.readAllStandardError().toStdString();
        return QJsonDocument::fromJson(records.readAllStandardOutput()).array();
    }
    // Writes one CRLF-ended line per token: serial, a space, then the Base32 text of its secret.
    // For example, a count of 3 writes lines for TVK-MANY-00 to TVK-MANY-02.
    QString SeedFile(int tokens) {
        QByteArray seeds;
        for (int i = 0; i < tokens; ++i)
            seeds += Serial(i).toLatin1() + ' ' + test::Base32Text(Secret(i)) + "\r\n";
        return WriteFile(QStringLiteral("seeds.txt"), seeds);
    }

    // Held in an optional so it can be built in SetUp with the test directory and ended in
    // TearDown.
    std::optional<PrivateTestbed> testbed;
};

// The line takes every reader. Tokens go in at random, and each is pulled only after its result
// appears, so up to eight burn at once. The fixed seed 21 repeats the same draws between runs,
// though timing still varies.
TEST_F(CliLineReadersTest, TokensPluggedAndPulledAtRandomOnEightReadersAreEachBurnedOnce) {
    // Three times the number of readers, so each reader is reused.
    constexpr int kTokens = 24;
    LineProcess line({QStringLiteral("--reader"), QStringLiteral("all"), QStringLiteral("--key-file"),
                      keyFile, QStringLiteral("--seed-file"), SeedFile(kTokens), QStringLiteral("--profile"),
                      QStringLiteral("2"), QStringLiteral("--verify")},
                     dir.path(), Env());
    std::mt19937 random(21);
    // What is plugged in right now; clockOf keeps each token's fixed clock for the oathtool
    // comparison made after its burn.
    std::map<int, int> inReader; // reader -> token
    std::map<int, std::int64_t> clockOf;
    int next = 0;
    int burned = 0;
    // Scans every result so far for the token's serial; results come in burn order, not plug
    // order.
    auto burnedToken = [&](int token) {
        for (const QJsonObject& r : line.Results())
            if (r.value("serial").toString() == Serial(token))
                return true;
        return false;
    };
    // Each pass either plugs in one token or pulls one; the loop ends once all 24 have been
    // pulled.
    while (burned < kTokens) {
        // Plug the next token into a random free reader, now and then more than one before waiting.
        std::vector<int> free;
        for (int r = 0; r < kReaders; ++r)
            if (!inReader.count(r))
                free.push_back(r);
        // Plugs in when tokens remain and a reader is free. When something is already in, one pass
        // in three (random() % 3 == 0) goes to waiting instead, so several tokens are often in at
        // once. When nothing is in, it always plugs, so the wait below never runs on an empty map.
        if (next < kTokens && !free.empty() && (inReader.empty() || random() % 3 != 0)) {
            const int reader = free[random() % free.size()];
            TokenState s;
            s.serial = Serial(next);
            s.clockFixedAt = QDateTime::currentSecsSinceEpoch();
            // Recorded before the insert, from the same value the token's state carries.
            clockOf[next] = *s.clockFixedAt;
            ASSERT_NO_FATAL_FAILURE(Insert(reader, s));
            inReader[reader] = next++;
            continue;
        }
        // Pull a random token that has been burned, once its result is out.
        ASSERT_TRUE(line.WaitUntil([&] {
            return std::any_of(inReader.begin(), inReader.end(),
                               [&](auto& e) { return burnedToken(e.second); });
        })) << line.Dump();
        // Every reader whose token is finished, so the one pulled is picked at random among them
        // rather than the first.
        std::vector<int> done;
        for (const auto& [reader, token] : inReader)
            if (burnedToken(token))
                done.push_back(reader);
        // done holds at least the reader the wait above saw finished, so the modulo never divides
        // by zero.
        const int reader = done[random() % done.size()];
        const int token = inReader[reader];
        // Its code is oathtool's for its own seed, read while the other readers burn.
        const CliRun otp =
            RunCli({QStringLiteral("otp"), QStringLiteral("--profile"), QStringLiteral("2"),
                    QStringLiteral("--json"), QStringLiteral("--key-file"), keyFile,
                    QStringLiteral("--reader"), QString::fromLatin1(testbed::readerName(reader))},
                   Env());
        // SHA1, 30-second steps and 6 digits, because the seed file carries no settings of its
        // own.
        EXPECT_EQ(otp.Result().value("otp").toString(),
                  test::OathtoolTotp(Secret(token), clockOf[token], QStringLiteral("SHA1"), 30, 6))
            << otp.Dump();
        // The pull comes after the otp read. Erasing the entry frees the reader for a later token.
        ASSERT_NO_FATAL_FAILURE(Pull(reader));
        inReader.erase(reader);
        ++burned;
    }
    // Exit code 0 after the interrupt means no token failed.
    ASSERT_EQ(line.Interrupt(), 0) << line.Dump();

    const QList<QJsonObject>& results = line.Results();
    // One result per token, then the summary as the last element.
    ASSERT_EQ(results.size(), kTokens + 1) << line.Dump();
    std::set<QString> seen;
    std::map<QString, int> perReader;
    for (int i = 0; i < kTokens; ++i) {
        const QJsonObject& r = results[i];
        EXPECT_TRUE(r.value("ok").toBool()) << line.Dump();
        EXPECT_TRUE(r.value("verified").toBool());
        // insert reports false for a serial already in the set, which catches a token reported
        // twice.
        EXPECT_TRUE(seen.insert(r.value("serial").toString()).second) << "burned twice: " << line.Dump();
        ++perReader[r.value("reader").toString()];
        const std::optional<TokenState> after = testbed::readState(StateFile(r.value("serial").toString()));
        ASSERT_TRUE(after.has_value());
        // The serial's index picks the expected secret, e.g. TVK-MANY-17 must hold
        // many-readers-seed-117 in profile 2.
        EXPECT_EQ(after->profiles[2].seed, Secret(r.value("serial").toString().right(2).toInt()));
    }
    const QJsonObject summary = results[kTokens];
    EXPECT_TRUE(summary.value("summary").toBool());
    EXPECT_EQ(summary.value("total").toInt(), kTokens);
    EXPECT_EQ(summary.value("success").toInt(), kTokens);
    EXPECT_EQ(summary.value("fail").toInt(), 0);
    int counted = 0;
    // Each reader's own count must match the count taken from the token results, and all of them
    // together must add up to 24.
    for (const QJsonValue& v : summary.value("readers").toArray()) {
        const QJsonObject o = v.toObject();
        EXPECT_EQ(o.value("total").toInt(), perReader[o.value("reader").toString()]) << line.Dump();
        EXPECT_EQ(o.value("success").toInt(), o.value("total").toInt());
        counted += o.value("total").toInt();
    }
    EXPECT_EQ(counted, kTokens);
    // With random placement over eight readers, a run that put every token in one reader fails
    // here.
    EXPECT_GT(perReader.size(), 1u) << "the tokens went to several readers";

    const QStringList log = LogLines();
    // One log line per token; the regex below requires each line to be whole, not cut or run
    // together with another.
    ASSERT_EQ(log.size(), kTokens);
    const QRegularExpression whole(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d (TVK-MANY-\\d\\d) Success$"));
    std::set<QString> logged;
    for (const QString& l : log) {
        const QRegularExpressionMatch m = whole.match(l);
        ASSERT_TRUE(m.hasMatch()) << l.toStdString();
        logged.insert(m.captured(1));
    }
    // The serials in the log must be exactly the ones burned.
    EXPECT_EQ(logged, seen);
}

// Three readers are named one by one. Token 0's seed write is delayed, so it can be pulled
// mid-write while tokens 1 and 2 finish.
TEST_F(CliLineReadersTest, ATokenPulledMidBurnFailsAloneWhileTheOthersBurn) {
    LineProcess line({QStringLiteral("--reader"), QStringLiteral("0"), QStringLiteral("--reader"),
                      QStringLiteral("1"), QStringLiteral("--reader"), QStringLiteral("2"),
                      QStringLiteral("--key-file"), keyFile, QStringLiteral("--seed-file"), SeedFile(3),
                      QStringLiteral("--verify")},
                     dir.path(), Env());
    // The first token's seed write waits, so it is still under way when it is pulled.
    TokenState slow;
    slow.serial = Serial(0);
    slow.clockFixedAt = QDateTime::currentSecsSinceEpoch();
    // A Delay fault on CardBurnSeed with 8000 as its last field; it holds token 0's write while
    // the others finish.
    slow.faults.push_back({QStringLiteral("CardBurnSeed"), 0, true, testbed::FaultKind::Delay, 0, 8000});
    ASSERT_NO_FATAL_FAILURE(Insert(0, slow));
    for (int i = 1; i < 3; ++i) {
        TokenState s;
        s.serial = Serial(i);
        s.clockFixedAt = QDateTime::currentSecsSinceEpoch();
        ASSERT_NO_FATAL_FAILURE(Insert(i, s));
    }
    // The two fast tokens report first, so the pull of reader 0 lands inside the delayed write.
    ASSERT_TRUE(line.WaitForResults(2, 60000)) << line.Dump();
    ASSERT_NO_FATAL_FAILURE(Pull(0));
    ASSERT_TRUE(line.WaitForResults(3, 60000)) << line.Dump();
    // Exit code 1 because one token failed.
    ASSERT_EQ(line.Interrupt(), 1) << line.Dump();

    const QList<QJsonObject>& results = line.Results();
    // Three tokens and the summary.
    ASSERT_EQ(results.size(), 4) << line.Dump();
    int failed = 0;
    for (int i = 0; i < 3; ++i) {
        const QJsonObject& r = results[i];
        const bool isSlow = r.value("serial").toString() == Serial(0);
        EXPECT_EQ(r.value("ok").toBool(), !isSlow) << line.Dump();
        // Token i went into reader i.
        const int reader = r.value("serial").toString().right(2).toInt();
        EXPECT_EQ(r.value("reader").toString(), QString::fromLatin1(testbed::readerName(reader)));
        if (isSlow) {
            ++failed;
            // It failed because it was pulled out, and says so.
            EXPECT_TRUE(QJsonDocument(r.value("messages").toArray())
                            .toJson()
                            .contains("The token was pulled out during the operation!"))
                << line.Dump();
        }
    }
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(results[3].value("success").toInt(), 2);
    EXPECT_EQ(results[3].value("fail").toInt(), 1);
    // Exactly one log line carries " fail", the pulled token's.
    EXPECT_EQ(LogLines().filter(QStringLiteral(" fail")).size(), 1) << LogLines().join(u'\n').toStdString();
}

// With --generate the line makes each secret itself and records it in a journal opened with its
// own key file; four tokens on four readers burn at once.
TEST_F(CliLineReadersTest, GeneratedSeedsOnFourReadersAtOnceEachGetARecordOfTheirOwn) {
    // A fixed key text written twice, end to end.
    const QString journalKey =
        WriteFile(QStringLiteral("journal.key"), QByteArray("00112233445566778899aabbccddeeff").repeated(2));
    const QString journal = dir.filePath(QStringLiteral("journal.sqlite"));
    LineProcess line({QStringLiteral("--reader"), QStringLiteral("all"), QStringLiteral("--key-file"),
                      keyFile, QStringLiteral("--generate"), QStringLiteral("--journal"), journal,
                      QStringLiteral("--journal-key-file"), journalKey},
                     dir.path(), Env());
    for (int i = 0; i < 4; ++i) {
        TokenState s;
        s.serial = Serial(i);
        s.clockFixedAt = QDateTime::currentSecsSinceEpoch();
        ASSERT_NO_FATAL_FAILURE(Insert(i, s));
    }
    ASSERT_TRUE(line.WaitForResults(4, 60000)) << line.Dump();
    ASSERT_EQ(line.Interrupt(), 0) << line.Dump();

    // The journal as a reader of its own opens it: one burned record per token, each with the secret the
    // token holds.
    QProcess records;
    // The same script JournalRecords runs; here it uses ASSERTs, so a failed read stops the test
    // at once.
    records.start(qEnvironmentVariable("TARVIK_SOURCE_DIR") +
                      QStringLiteral("/tests/integration/cli/journal_records.py"),
                  {journal, journalKey});
    ASSERT_TRUE(records.waitForFinished(60000));
    ASSERT_EQ(records.exitCode(), 0) << records.readAllStandardError().toStdString();
    const QJsonArray all = QJsonDocument::fromJson(records.readAllStandardOutput()).array();
    ASSERT_EQ(all.size(), 4) << line.Dump();
    std::set<QString> serials;
    std::set<QByteArray> secrets;
    for (const QJsonValue& v : all) {
        const QJsonObject o = v.toObject();
        const QString serial = o.value("serial").toString();
        // The serials must be distinct: one record per token, none written twice.
        EXPECT_TRUE(serials.insert(serial).second);
        EXPECT_EQ(o.value("outcome").toString(), QStringLiteral("burned"));
        const QByteArray secret = QByteArray::fromHex(o.value("secret").toString().toLatin1());
        // No two tokens may be given the same generated secret.
        EXPECT_TRUE(secrets.insert(secret).second) << "a secret given twice";
        const std::optional<TokenState> after = testbed::readState(StateFile(serial));
        ASSERT_TRUE(after.has_value());
        // Profile 0 is where the test expects the seed without --profile; it must equal the
        // journal's record for that serial.
        EXPECT_EQ(after->profiles[0].seed, secret) << serial.toStdString();
    }
}

// Seventeen reader names, one more than the limit the error states; the run must end with exit
// code 2 and that error in its JSON result.
TEST_F(CliLineReadersTest, MoreChosenReadersThanPcscLiteServesAreRefused) {
    QStringList args{QStringLiteral("line"),        QStringLiteral("--json"),
                     QStringLiteral("--key-file"),  keyFile,
                     QStringLiteral("--seed-file"), SeedFile(1)};
    // n runs from 0 to 16, which gives 17 names.
    for (int n = 0; n < 17; ++n)
        args << QStringLiteral("--reader") << QStringLiteral("Tarvik Token 9 %1").arg(n);
    const CliRun run = RunCli(args, Env());
    EXPECT_EQ(run.exitCode, 2) << run.Dump();
    EXPECT_TRUE(run.Result().value("error").toString().contains(
        QStringLiteral("pcsc-lite serves at most 16 readers")))
        << run.Dump();
}

// Every reader gone and back (the PC/SC service stopped and started) while another process keeps reading the
// journal, opening and closing it each time: the workers that come back open the journal again beside that
// reader, and no token is refused for damage.
TEST_F(CliLineReadersTest, EveryReaderGoneAndBackWhileAnotherProcessReadsTheJournalRefusesNoToken) {
    const QString journalKey =
        WriteFile(QStringLiteral("journal.key"), QByteArray("00112233445566778899aabbccddeeff").repeated(2));
    const QString journal = dir.filePath(QStringLiteral("journal.sqlite"));
    // The reader script loops until this file exists, then prints how many times it opened the
    // journal.
    const QString stop = dir.filePath(QStringLiteral("stop-reading"));
    LineProcess line({QStringLiteral("--reader"), QStringLiteral("all"), QStringLiteral("--key-file"),
                      keyFile, QStringLiteral("--generate"), QStringLiteral("--journal"), journal,
                      QStringLiteral("--journal-key-file"), journalKey},
                     dir.path(), Env());
    QProcess reader;
    // The script opens the journal every 10 ms once it exists, runs quick_check and closes it
    // again; timeout=10 lets it wait on a lock instead of failing.
    reader.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import os, sqlite3, sys, time\n"
                                 "path, stop = sys.argv[1:3]\n"
                                 "reads = 0\n"
                                 "while not os.path.exists(stop):\n"
                                 "    if os.path.exists(path):\n"
                                 "        db = sqlite3.connect(path, timeout=10)\n"
                                 "        db.execute('PRAGMA quick_check').fetchall()\n"
                                 "        reads += 1\n"
                                 "        db.close()\n"
                                 "    time.sleep(0.01)\n"
                                 "print(reads)\n"),
                  journal, stop});
    ASSERT_TRUE(reader.waitForStarted(10000));
    constexpr int kRounds = 3;
    constexpr int kPerRound = 4;
    int plugged = 0;
    // Three rounds of four tokens on readers 0 to 3. Between rounds the PC/SC service is stopped
    // and started, so every reader goes away and comes back.
    for (int round = 0; round < kRounds; ++round) {
        for (int r = 0; r < kPerRound; ++r)
            ASSERT_NO_FATAL_FAILURE(Insert(r, Fresh(Serial(plugged++))));
        // The count is cumulative across rounds: 4, then 8, then 12.
        ASSERT_TRUE(line.WaitForResults(plugged, 90000)) << line.Dump();
        for (int r = 0; r < kPerRound; ++r)
            ASSERT_NO_FATAL_FAILURE(Pull(r));
        // No restart after the last round.
        if (round + 1 < kRounds) {
            ASSERT_EQ(testbed->Script(QStringLiteral("stop.sh"), {}).exitCode, 0);
            ASSERT_NO_FATAL_FAILURE(testbed->Start());
        }
    }
    ASSERT_EQ(line.Interrupt(), 0) << line.Dump();
    // The stop file is created only after the line ends, so the script keeps reading through every
    // round.
    QFile(stop).open(QIODevice::WriteOnly);
    ASSERT_TRUE(reader.waitForFinished(30000));
    EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    // At least one read shows the journal really was opened beside the line.
    EXPECT_GT(reader.readAllStandardOutput().trimmed().toInt(), 0) << "the other process read the journal";
    EXPECT_FALSE(line.Dump().find("damaged") != std::string::npos) << line.Dump();
    int burned = 0;
    for (const QJsonValue& v : JournalRecords(journal, journalKey))
        burned += v.toObject().value("outcome").toString() == QLatin1String("burned") ? 1 : 0;
    // 3 rounds of 4 must leave 12 burned records.
    EXPECT_EQ(burned, kRounds * kPerRound);
}

// The PC/SC service killed while CardBurnSeed is under way: the result says the connection to it was lost
// and that the token may hold the seed, not that the token was pulled; its record stays pending, and once
// the service is back the token's next burn finishes it with the same secret.
TEST_F(CliLineReadersTest, ThePcscServiceLostDuringTheSeedWriteIsSaidAndTheRecordStaysPending) {
    const QString journalKey =
        WriteFile(QStringLiteral("journal.key"), QByteArray("00112233445566778899aabbccddeeff").repeated(2));
    const QString journal = dir.filePath(QStringLiteral("journal.sqlite"));
    // --yes lets the second plug-in burn again over a profile that already holds a seed.
    LineProcess line({QStringLiteral("--reader"), QStringLiteral("0"), QStringLiteral("--key-file"), keyFile,
                      QStringLiteral("--generate"), QStringLiteral("--journal"), journal,
                      QStringLiteral("--journal-key-file"), journalKey, QStringLiteral("--yes")},
                     dir.path(), Env());
    TokenState slow = Fresh(Serial(0));
    // A delay of 4000 on CardBurnSeed keeps the write under way long enough for the service to be
    // killed during it.
    slow.faults.push_back({QStringLiteral("CardBurnSeed"), 0, true, testbed::FaultKind::Delay, 0, 4000});
    ASSERT_NO_FATAL_FAILURE(Insert(0, slow));
    const QString stateFile = StateFile(slow.serial);
    // An unreadable state file reads as a default TokenState, so the wait predicates see empty
    // counts instead of failing.
    auto state = [&] { return testbed::readState(stateFile).value_or(TokenState{}); };
    // The seed write follows the seed-flag read at once and is held by the token while the service dies.
    ASSERT_TRUE(
        test::WaitFor([&] { return state().callCounts[QStringLiteral("CardGetSeedFlag")] >= 1; }, 20000));
    // Gives the delayed write time to begin before the kill.
    QThread::msleep(500);
    QFile pidFile(dir.filePath(QStringLiteral("testbed/pcscd.pid.testbed")));
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    // SIGKILL gives the service no chance to finish or report the operation.
    ASSERT_EQ(::kill(static_cast<pid_t>(pidFile.readAll().trimmed().toInt()), SIGKILL), 0);
    // Exactly one result: the interrupted burn.
    ASSERT_TRUE(line.WaitForResults(1, 60000)) << line.Dump();
    const QJsonObject r = line.Results()[0];
    EXPECT_FALSE(r.value("ok").toBool()) << line.Dump();
    const QByteArray messages = QJsonDocument(r.value("messages").toArray()).toJson();
    EXPECT_TRUE(messages.contains("0-The connection to the PC/SC service was lost during the operation!"))
        << line.Dump();
    EXPECT_TRUE(messages.contains("0-The token may hold the new seed")) << line.Dump();
    EXPECT_FALSE(messages.contains("pulled out")) << line.Dump();
    // The journal record is left pending, not marked burned or failed.
    EXPECT_EQ(r.value("journalOutcome").toString(), QStringLiteral("pending")) << line.Dump();
    // The token finishes the write it was given.
    ASSERT_TRUE(test::WaitFor([&] { return !state().profiles[0].seed.isEmpty(); }, 20000));
    const QByteArray held = state().profiles[0].seed;
    QJsonArray records = JournalRecords(journal, journalKey);
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].toObject().value("outcome").toString(), QStringLiteral("pending"));
    // The pending record's secret must be the one the token now holds.
    EXPECT_EQ(QByteArray::fromHex(records[0].toObject().value("secret").toString().toLatin1()), held);

    // The service back and the token plugged in again: its record is finished with the same secret.
    ASSERT_EQ(testbed->Script(QStringLiteral("stop.sh"), {}).exitCode, 0);
    ASSERT_NO_FATAL_FAILURE(testbed->Start());
    // The same token again, with its held seed, no faults and a fresh clock.
    TokenState again = state();
    again.faults.clear();
    again.clockFixedAt = QDateTime::currentSecsSinceEpoch();
    ASSERT_NO_FATAL_FAILURE(Insert(0, again));
    ASSERT_TRUE(line.WaitForResults(2, 60000)) << line.Dump();
    const QJsonObject next = line.Results()[1];
    EXPECT_TRUE(next.value("ok").toBool()) << line.Dump();
    // resumed marks that the pending record was finished rather than a new one started.
    EXPECT_TRUE(next.value("resumed").toBool()) << line.Dump();
    // Exit code 1 because the first result failed.
    EXPECT_EQ(line.Interrupt(), 1) << line.Dump();
    records = JournalRecords(journal, journalKey);
    // Still one record, now marked burned, and the token's seed is unchanged.
    ASSERT_EQ(records.size(), 1) << "finished, not replaced";
    EXPECT_EQ(records[0].toObject().value("outcome").toString(), QStringLiteral("burned"));
    EXPECT_EQ(state().profiles[0].seed, held);
}

} // namespace
} // namespace tarvik::testing
