// Generated seeds: the journal written ahead of each burn, exports read by the reference tools, OATH CSV
// read back onto a fresh token, and the journal's refusals.
#include "CliTestSupport.h"
#include "LineProcess.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <sched.h>
#include <set>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvik::testing {
namespace {
using testbed::TokenState;
using testbed::VirtualToken;

struct Record {
    qint64 id = 0;
    QString serial;
    int profile = 0;
    QString algorithm;
    int digits = 0;
    int step = 0;
    QByteArray secret;
    QString outcome;
    bool exported = false;
    QString source;
};

class CliJournalTest : public CliTestBase {
protected:
    void SetUp() override {
        CliTestBase::SetUp();
        journalKey = WriteFile(QStringLiteral("journal.key"),
                               QByteArray("00112233445566778899aabbccddeeff").repeated(2) + "\n");
        journal = dir.filePath(QStringLiteral("journal.sqlite"));
    }
    QStringList Common() const {
        return {QStringLiteral("--reader"),           QStringLiteral("0"),
                QStringLiteral("--key-file"),         keyFile,
                QStringLiteral("--journal"),          journal,
                QStringLiteral("--journal-key-file"), journalKey};
    }
    // A helper script of this folder; its standard output.
    QByteArray Script(const QString& name, const QStringList& args) {
        QProcess p;
        p.start(qEnvironmentVariable("TARVIK_SOURCE_DIR") + QStringLiteral("/tests/integration/cli/") + name,
                args);
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            ADD_FAILURE() << name.toStdString() << ": " << p.readAllStandardError().toStdString();
            return {};
        }
        return p.readAllStandardOutput();
    }
    // The journal's records as a reader of its own opens them.
    std::vector<Record> Records(const QString& keyPath = {}) {
        std::vector<Record> out;
        const QByteArray json =
            Script(QStringLiteral("journal_records.py"), {journal, keyPath.isEmpty() ? journalKey : keyPath});
        for (const QJsonValue& v : QJsonDocument::fromJson(json).array()) {
            const QJsonObject o = v.toObject();
            out.push_back(
                {o.value("id").toInteger(), o.value("serial").toString(), o.value("profile").toInt(),
                 o.value("algorithm").toString(), o.value("digits").toInt(), o.value("step").toInt(),
                 QByteArray::fromHex(o.value("secret").toString().toLatin1()), o.value("outcome").toString(),
                 o.value("exported").toBool(), o.value("source").toString()});
        }
        return out;
    }
    QString Otp(int profile) {
        const CliRun otp =
            RunCli({QStringLiteral("otp"), QStringLiteral("--json"), QStringLiteral("--profile"),
                    QString::number(profile), QStringLiteral("--reader"), QStringLiteral("0"),
                    QStringLiteral("--key-file"), keyFile});
        return otp.Result().value("otp").toString();
    }
    static QString Serial(int i) { return QStringLiteral("TVK-GEN-%1").arg(i, 2, 10, QLatin1Char('0')); }
    // The journal's records of one token.
    std::vector<Record> RecordsOf(const QString& serial) {
        std::vector<Record> mine;
        for (Record& r : Records())
            if (r.serial == serial)
                mine.push_back(std::move(r));
        return mine;
    }
    // Checks pred every tenth of a second until it holds; false when the time ran out first.
    template <class Pred> static bool Until(Pred pred, int timeoutMs = 20000) {
        QElapsedTimer waited;
        waited.start();
        while (!pred()) {
            if (waited.elapsed() > timeoutMs)
                return false;
            QThread::msleep(100);
        }
        return true;
    }
    // Waits until the journal holds a record of the token.
    bool WaitForRecord(const QString& serial) {
        return Until([&] { return !RecordsOf(serial).empty(); });
    }

    QString journalKey;
    QString journal;
};

std::int64_t ClockNow() {
    return QDateTime::currentSecsSinceEpoch();
}

TEST_F(CliJournalTest, FiveGeneratedTokensExportToPskcAndOathCsvThatTheReferenceToolsRead) {
    LineProcess line(Common() + QStringList{QStringLiteral("--generate"), QStringLiteral("--algorithm"),
                                            QStringLiteral("SHA256"), QStringLiteral("--digits"),
                                            QStringLiteral("8"), QStringLiteral("--profile"),
                                            QStringLiteral("2")},
                     dir.path());
    struct Shown {
        std::int64_t clock;
        QString code;
    };
    std::map<QString, Shown> shown;
    for (int i = 0; i < 5; ++i) {
        TokenState s;
        s.serial = Serial(i);
        s.clockFixedAt = ClockNow();
        VirtualToken token(0, s);
        ASSERT_TRUE(token.ok()) << token.error().toStdString();
        ASSERT_TRUE(line.WaitForResults(i + 1)) << line.Dump();
        const QJsonObject r = line.Results()[i];
        EXPECT_TRUE(r.value("ok").toBool()) << line.Dump();
        EXPECT_TRUE(r.value("verified").toBool()) << "generated seeds are always verified";
        EXPECT_EQ(r.value("journalOutcome").toString(), QStringLiteral("burned"));
        EXPECT_EQ(token.state().profiles[2].seed.size(), 32) << "a SHA256 secret is 32 bytes";
        shown[Serial(i)] = {*s.clockFixedAt, Otp(2)};
    }
    ASSERT_EQ(line.Interrupt(), 0) << line.Dump();

    const std::vector<Record> records = Records();
    ASSERT_EQ(records.size(), 5u);
    QFile::Permissions perms = QFileInfo(journal).permissions();
    EXPECT_EQ(perms & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup), 0);
    std::map<QString, QByteArray> secrets;
    for (const Record& r : records) {
        EXPECT_EQ(r.outcome, QStringLiteral("burned"));
        EXPECT_EQ(r.profile, 2);
        secrets[r.serial] = r.secret;
    }

    const QString pskcKey = WriteFile(QStringLiteral("psk.hex"), "000102030405060708090a0b0c0d0e0f\n");
    const QString password = WriteFile(QStringLiteral("password"), "correct horse battery\n");
    const QList<std::pair<QString, QString>> exports = {{QStringLiteral("key"), pskcKey},
                                                        {QStringLiteral("password"), password}};
    for (const auto& [unlock, secretFile] : exports) {
        const QString out = dir.filePath(unlock + QStringLiteral(".pskcxml"));
        const CliRun run =
            RunCli({QStringLiteral("export"), QStringLiteral("--json"), QStringLiteral("--journal"), journal,
                    QStringLiteral("--journal-key-file"), journalKey, QStringLiteral("--pskc"), out,
                    unlock == QLatin1String("key") ? QStringLiteral("--pskc-key-file")
                                                   : QStringLiteral("--pskc-password-file"),
                    secretFile});
        ASSERT_EQ(run.exitCode, 0) << run.Dump();
        EXPECT_EQ(run.Result().value("count").toInt(), 5);

        QProcess validate;
        validate.start(QStringLiteral("pskctool"), {QStringLiteral("--validate"), out});
        ASSERT_TRUE(validate.waitForFinished(30000));
        // pskctool ends with status 0 either way; its verdict is what it prints.
        const QByteArray verdict = validate.readAllStandardOutput();
        EXPECT_EQ(verdict.trimmed(), QByteArray("OK"))
            << unlock.toStdString() << ": " << verdict.toStdString()
            << validate.readAllStandardError().toStdString();
        // libpskc's parser says in its debug output what the schema lets through but the RFC does not
        // (a Manufacturer without its registry's prefix).
        QProcess info;
        info.start(QStringLiteral("pskctool"), {QStringLiteral("--debug"), QStringLiteral("--info"), out});
        ASSERT_TRUE(info.waitForFinished(30000));
        const QByteArray parsed = info.readAllStandardOutput();
        const QByteArray debug = info.readAllStandardError();
        EXPECT_TRUE(parsed.contains("SerialNo: " + Serial(0).toLatin1())) << parsed.toStdString();
        EXPECT_FALSE(debug.contains("non-compliant")) << debug.toStdString();

        const QJsonArray keys =
            QJsonDocument::fromJson(Script(QStringLiteral("read_pskc.py"), {out, unlock, secretFile}))
                .array();
        ASSERT_EQ(keys.size(), 5) << unlock.toStdString();
        for (const QJsonValue& v : keys) {
            const QJsonObject k = v.toObject();
            const QString serial = k.value("serial").toString();
            const QByteArray secret = QByteArray::fromHex(k.value("secret").toString().toLatin1());
            ASSERT_EQ(secrets.count(serial), 1u) << serial.toStdString();
            EXPECT_EQ(secret, secrets[serial]);
            EXPECT_EQ(k.value("algorithm").toString(),
                      QStringLiteral("urn:ietf:params:xml:ns:keyprov:pskc:totp"));
            EXPECT_EQ(k.value("suite").toString(), QStringLiteral("HMAC-SHA256"));
            EXPECT_EQ(k.value("digits").toInt(), 8);
            EXPECT_EQ(k.value("step").toInt(), 30);
            EXPECT_EQ(test::OathtoolTotp(secret, shown[serial].clock, QStringLiteral("SHA256"), 30, 8),
                      shown[serial].code)
                << serial.toStdString();
        }
    }

    // OATH CSV, read back by provision onto fresh tokens of the same serial numbers: the same codes.
    const QString csv = dir.filePath(QStringLiteral("tokens.csv"));
    const CliRun run =
        RunCli({QStringLiteral("export"), QStringLiteral("--journal"), journal,
                QStringLiteral("--journal-key-file"), journalKey, QStringLiteral("--oath-csv"), csv});
    ASSERT_EQ(run.exitCode, 0) << run.Dump();
    EXPECT_TRUE(run.err.contains(QStringLiteral("in the clear"))) << run.Dump();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(csv).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    for (int i = 0; i < 5; ++i) {
        TokenState s;
        s.serial = Serial(i);
        s.clockFixedAt = shown[Serial(i)].clock;
        VirtualToken fresh(0, s);
        ASSERT_TRUE(fresh.ok());
        const CliRun provision =
            Run({QStringLiteral("provision"), QStringLiteral("--json"), QStringLiteral("--oath-csv"), csv,
                 QStringLiteral("--profile"), QStringLiteral("5"), QStringLiteral("--time"),
                 QStringLiteral("keep"), QStringLiteral("--verify")});
        ASSERT_EQ(provision.exitCode, 0) << provision.Dump();
        EXPECT_EQ(fresh.state().profiles[5].algorithm, QStringLiteral("SHA256"));
        EXPECT_EQ(Otp(5), shown[Serial(i)].code) << Serial(i).toStdString();
    }

    // Everything has been exported once: --new finds nothing more.
    const CliRun again =
        RunCli({QStringLiteral("export"), QStringLiteral("--json"), QStringLiteral("--journal"), journal,
                QStringLiteral("--journal-key-file"), journalKey, QStringLiteral("--new"),
                QStringLiteral("--oath-csv"), dir.filePath(QStringLiteral("new.csv"))});
    EXPECT_EQ(again.exitCode, 0) << again.Dump();
    EXPECT_EQ(again.Result().value("count").toInt(), 0);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("new.csv"))));
}

TEST_F(CliJournalTest, ABurnedTokenIsRefusedUnlessForcedAndBadJournalsAreRefusedBeforeTheToken) {
    TokenState s;
    s.serial = QStringLiteral("TVK-PROV-GEN");
    s.clockFixedAt = ClockNow();
    VirtualToken token(0, s);
    ASSERT_TRUE(token.ok());
    const QStringList provision{
        QStringLiteral("provision"), QStringLiteral("--json"), QStringLiteral("--generate"),
        QStringLiteral("--profile"), QStringLiteral("4"),      QStringLiteral("--secret-bytes"),
        QStringLiteral("24"),        QStringLiteral("--time"), QStringLiteral("keep")};
    const CliRun first = RunCli(provision + Common());
    ASSERT_EQ(first.exitCode, 0) << first.Dump();
    EXPECT_TRUE(first.Result().value("verified").toBool());
    const QByteArray burned = token.state().profiles[4].seed;
    EXPECT_EQ(burned.size(), 24);
    std::vector<Record> records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].secret, burned);
    EXPECT_EQ(records[0].outcome, QStringLiteral("burned"));

    const CliRun refused = RunCli(provision + Common() + QStringList{QStringLiteral("--yes")});
    EXPECT_EQ(refused.exitCode, 5) << refused.Dump();
    EXPECT_TRUE(
        refused.Result().value("error").toString().contains(QStringLiteral("already holds a burned seed")))
        << refused.Dump();
    EXPECT_EQ(token.state().profiles[4].seed, burned);

    const CliRun forced = RunCli(provision + Common() + QStringList{QStringLiteral("--force")});
    ASSERT_EQ(forced.exitCode, 0) << forced.Dump();
    records = Records();
    ASSERT_EQ(records.size(), 2u) << "--force keeps both records";
    EXPECT_EQ(records[1].secret, token.state().profiles[4].seed);
    EXPECT_NE(records[1].secret, burned);
    EXPECT_EQ(test::OathtoolTotp(records[1].secret, *s.clockFixedAt, QStringLiteral("SHA1"), 30, 6), Otp(4));

    // A wrong key, a file that is not SQLite and a damaged journal: refused with exit status 5 before the
    // token is touched.
    const QString otherKey = WriteFile(QStringLiteral("other.key"), QByteArray(64, 'f'));
    QByteArray damaged = [&] {
        QFile f(journal);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }();
    for (qsizetype i = 4096 + 16; i < damaged.size(); i += 5)
        damaged[i] = '\x7f';
    const QString notSqlite = WriteFile(QStringLiteral("not.sqlite"), "serial,secret\n");
    const QString damagedPath = WriteFile(QStringLiteral("damaged.sqlite"), damaged);
    const QByteArray journalBefore = [&] {
        QFile f(journal);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }();
    struct Case {
        QString journalPath;
        QString key;
        const char* expected;
    };
    const std::vector<Case> cases = {{journal, otherKey, "journal key does not open"},
                                     {notSqlite, journalKey, "not an SQLite database"},
                                     {damagedPath, journalKey, "damaged"}};
    for (const Case& c : cases) {
        const CliRun run =
            RunCli(provision + QStringList{QStringLiteral("--force"), QStringLiteral("--reader"),
                                           QStringLiteral("0"), QStringLiteral("--key-file"), keyFile,
                                           QStringLiteral("--journal"), c.journalPath,
                                           QStringLiteral("--journal-key-file"), c.key});
        EXPECT_EQ(run.exitCode, 5) << run.Dump();
        EXPECT_TRUE(run.Result().value("error").toString().contains(QLatin1String(c.expected))) << run.Dump();
        EXPECT_EQ(token.state().profiles[4].seed, records[1].secret) << c.expected;
    }
    QFile f(journal);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), journalBefore) << "the wrong key wrote nothing";

    // An export names a journal that must be there, and opens it only under its own key.
    const QString missing = dir.filePath(QStringLiteral("missing.sqlite"));
    const QString out = dir.filePath(QStringLiteral("out.csv"));
    for (const auto& [path, key] : {std::pair{missing, journalKey}, std::pair{journal, otherKey}}) {
        const CliRun run =
            RunCli({QStringLiteral("export"), QStringLiteral("--json"), QStringLiteral("--journal"), path,
                    QStringLiteral("--journal-key-file"), key, QStringLiteral("--oath-csv"), out});
        EXPECT_EQ(run.exitCode, 5) << run.Dump();
        EXPECT_FALSE(QFile::exists(out));
    }
    EXPECT_FALSE(QFile::exists(missing));

    // A 24-byte secret does not say its hash: five columns would be read as another hash, so an OATH CSV
    // export is refused, nothing written or marked exported, until the sixth column is asked for.
    const QStringList csvExport{QStringLiteral("export"),
                                QStringLiteral("--json"),
                                QStringLiteral("--journal"),
                                journal,
                                QStringLiteral("--journal-key-file"),
                                journalKey,
                                QStringLiteral("--new"),
                                QStringLiteral("--oath-csv"),
                                out};
    const CliRun noColumn = RunCli(csvExport);
    EXPECT_EQ(noColumn.exitCode, 5) << noColumn.Dump();
    const QString why = noColumn.Result().value("error").toString();
    EXPECT_TRUE(why.contains(QStringLiteral("TVK-PROV-GEN (24-byte secret, SHA1)"))) << why.toStdString();
    EXPECT_TRUE(why.contains(QStringLiteral("--oath-csv-hash-column"))) << why.toStdString();
    EXPECT_FALSE(QFile::exists(out));
    const CliRun withColumn = RunCli(csvExport + QStringList{QStringLiteral("--oath-csv-hash-column")});
    ASSERT_EQ(withColumn.exitCode, 0) << withColumn.Dump();
    EXPECT_EQ(withColumn.Result().value("count").toInt(), 1) << "the refused export marked nothing";
    QFile written(out);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "TVK-PROV-GEN, " + records[1].secret.toHex() + ", TOTP, 6, 30, SHA1\n");
}

TEST_F(CliJournalTest, TheLineTakesEachTokensOathCsvLineAndABadFileIsRefusedByLineNumber) {
    const QByteArray sha1 = QByteArray::fromHex("3132333435363738393031323334353637383930");
    const QByteArray sha256(32, '\x33');
    const QString csv = WriteFile(QStringLiteral("tokens.csv"), "# serial, secret, type, digits, step\n"
                                                                "TVK-CSV-1, " +
                                                                    sha1.toHex() +
                                                                    ", TOTP, 6, 30\n"
                                                                    "TVK-CSV-2, " +
                                                                    sha256.toHex() + ", TOTP, 8, 60\n");
    const QStringList args{QStringLiteral("--reader"),   QStringLiteral("0"),
                           QStringLiteral("--key-file"), keyFile,
                           QStringLiteral("--oath-csv"), csv,
                           QStringLiteral("--verify")};
    LineProcess line(args, dir.path());
    const std::vector<std::tuple<QString, QByteArray, QString, int, int>> tokens = {
        {QStringLiteral("TVK-CSV-1"), sha1, QStringLiteral("SHA1"), 6, 30},
        {QStringLiteral("TVK-CSV-2"), sha256, QStringLiteral("SHA256"), 8, 60}};
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const auto& [serial, secret, hash, digits, step] = tokens[i];
        TokenState s;
        s.serial = serial;
        s.clockFixedAt = ClockNow();
        VirtualToken token(0, s);
        ASSERT_TRUE(token.ok());
        ASSERT_TRUE(line.WaitForResults(static_cast<int>(i) + 1)) << line.Dump();
        EXPECT_TRUE(line.Results()[static_cast<int>(i)].value("verified").toBool()) << line.Dump();
        const testbed::Profile p = token.state().profiles[0];
        EXPECT_EQ(p.seed, secret);
        EXPECT_EQ(p.algorithm, hash);
        EXPECT_EQ(p.otpLength, digits);
        EXPECT_EQ(p.timeStep, step);
        EXPECT_EQ(Otp(0), test::OathtoolTotp(secret, *s.clockFixedAt, hash, step, digits));
    }
    ASSERT_EQ(line.Interrupt(), 0) << line.Dump();

    const QString bad = WriteFile(QStringLiteral("bad.csv"), "TVK-CSV-1, " + sha1.toHex() +
                                                                 ", TOTP, 6, 30\n"
                                                                 "TVK-CSV-2, " +
                                                                 sha1.toHex() + ", TOTP, 7, 45\n");
    QStringList badArgs = args;
    badArgs[5] = bad;
    const CliRun refused = RunCli(QStringList{QStringLiteral("line"), QStringLiteral("--json")} + badArgs);
    EXPECT_EQ(refused.exitCode, 5) << refused.Dump();
    EXPECT_TRUE(refused.Result().value("error").toString().contains(
        QStringLiteral("line 2: the step is not 30 or 60")))
        << refused.Dump();
}

// The line killed at each step of a burn: whatever the token holds afterwards, the journal has its secret,
// and the next run finishes a pending record with that secret.
TEST_F(CliJournalTest, KilledAtEveryStepTheJournalHoldsEveryChangedSeedAndTheNextRunFinishesIt) {
    struct Step {
        const char* name;
        const char* entry;  // the call the token is slow to answer while the line is killed
        bool recordWritten; // the pending record is committed before that call
        bool seedChanged;   // the token holds the new seed once that call is done
    };
    const std::vector<Step> steps = {{"before the journal write", "CardReadSnAndTime", false, false},
                                     {"after the journal write", "CardVerify", true, false},
                                     {"during CardBurnSeed", "CardBurnSeed", true, true},
                                     {"during the verify", "CardReadOTP", true, true}};
    constexpr int kDelayMs = 4000;
    const QStringList lineArgs =
        Common() + QStringList{QStringLiteral("--generate"), QStringLiteral("--profile"), QStringLiteral("1"),
                               QStringLiteral("--yes")};
    for (std::size_t n = 0; n < steps.size(); ++n) {
        const Step& step = steps[n];
        SCOPED_TRACE(step.name);
        TokenState s;
        s.serial = QStringLiteral("TVK-KILL-%1").arg(n);
        s.clockFixedAt = ClockNow();
        s.faults.push_back(
            {QString::fromLatin1(step.entry), 0, true, testbed::FaultKind::Delay, 0, kDelayMs});
        TokenState after;
        {
            LineProcess line(lineArgs, dir.path());
            VirtualToken token(0, s);
            ASSERT_TRUE(token.ok());
            if (step.recordWritten) {
                // Killed once its record is committed, while the slow call is under way.
                QElapsedTimer waited;
                waited.start();
                auto pending = [&] {
                    for (const Record& r : Records())
                        if (r.serial == s.serial)
                            return true;
                    return false;
                };
                while (!pending() && waited.elapsed() < 20000)
                    QThread::msleep(100);
                ASSERT_TRUE(pending()) << line.Dump();
                QThread::msleep(500);
            } else {
                QThread::msleep(1500);
            }
            line.Kill();
            EXPECT_TRUE(line.Results().isEmpty()) << "killed before the verdict: " << line.Dump();
            // The token finishes the call it was given even though the line is gone.
            QThread::msleep(kDelayMs + 1000);
            after = token.state();
        }
        const QByteArray held = after.profiles[1].seed;
        EXPECT_EQ(!held.isEmpty(), step.seedChanged);
        std::vector<Record> pendingRecords;
        for (const Record& r : Records())
            if (r.serial == s.serial)
                pendingRecords.push_back(r);
        if (!step.recordWritten) {
            EXPECT_TRUE(pendingRecords.empty());
            EXPECT_TRUE(held.isEmpty());
        } else {
            ASSERT_EQ(pendingRecords.size(), 1u);
            EXPECT_EQ(pendingRecords[0].outcome, QStringLiteral("pending"));
            if (!held.isEmpty()) {
                EXPECT_EQ(held, pendingRecords[0].secret) << "the token's seed is the journal's";
            }
        }

        // The next run: the token plugged in again is finished, with the journal's own secret if one was
        // pending.
        after.faults.clear();
        after.clockFixedAt = ClockNow();
        LineProcess next(lineArgs, dir.path());
        VirtualToken again(0, after);
        ASSERT_TRUE(again.ok());
        ASSERT_TRUE(next.WaitForResults(1)) << next.Dump();
        const QJsonObject r = next.Results()[0];
        EXPECT_TRUE(r.value("ok").toBool()) << next.Dump();
        EXPECT_EQ(r.value("resumed").toBool(), step.recordWritten) << next.Dump();
        ASSERT_EQ(next.Interrupt(), 0) << next.Dump();
        std::vector<Record> mine;
        for (const Record& rec : Records())
            if (rec.serial == s.serial)
                mine.push_back(rec);
        ASSERT_EQ(mine.size(), 1u) << "finished, not replaced";
        EXPECT_EQ(mine[0].outcome, QStringLiteral("burned"));
        const QByteArray now = again.state().profiles[1].seed;
        EXPECT_EQ(now, mine[0].secret);
        if (step.recordWritten) {
            EXPECT_EQ(now, pendingRecords[0].secret);
        }
        EXPECT_EQ(test::OathtoolTotp(now, *after.clockFixedAt, QStringLiteral("SHA1"), 30, 6), Otp(1));
    }
}

// A token pulled while its code is read for the verify, after CardBurnSeed answered 0: it may hold its new
// seed, so its record stays pending (not failed), and its next burn finishes it with the same secret.
TEST_F(CliJournalTest, ATokenPulledDuringTheVerifyKeepsItsRecordPendingAndItsNextBurnFinishesIt) {
    const QStringList lineArgs =
        Common() + QStringList{QStringLiteral("--generate"), QStringLiteral("--profile"), QStringLiteral("1"),
                               QStringLiteral("--yes")};
    TokenState s;
    s.serial = QStringLiteral("TVK-PULL-VERIFY");
    s.clockFixedAt = ClockNow();
    s.faults.push_back({QStringLiteral("CardReadOTP"), 0, true, testbed::FaultKind::Delay, 0, 4000});
    LineProcess line(lineArgs, dir.path());
    TokenState after;
    {
        VirtualToken token(0, s);
        ASSERT_TRUE(token.ok());
        // The seed is in the token; the verify's code read is held back by the token while it is pulled.
        ASSERT_TRUE(Until([&] { return !token.state().profiles[1].seed.isEmpty(); })) << line.Dump();
        QThread::msleep(1000);
        ASSERT_TRUE(token.pull());
        ASSERT_TRUE(line.WaitForResults(1)) << line.Dump();
        after = token.state();
    }
    const QJsonObject r = line.Results()[0];
    EXPECT_FALSE(r.value("ok").toBool()) << line.Dump();
    EXPECT_FALSE(r.value("verified").toBool()) << line.Dump();
    EXPECT_EQ(r.value("journalOutcome").toString(), QStringLiteral("pending")) << line.Dump();
    std::vector<Record> mine = RecordsOf(s.serial);
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0].outcome, QStringLiteral("pending"));
    const QByteArray held = after.profiles[1].seed;
    EXPECT_EQ(mine[0].secret, held) << "the record holds the seed the token holds";

    // Plugged in again: the pending record is finished with its own secret, not replaced.
    after.faults.clear();
    after.clockFixedAt = ClockNow();
    VirtualToken again(0, after);
    ASSERT_TRUE(again.ok()) << again.error().toStdString();
    ASSERT_TRUE(line.WaitForResults(2)) << line.Dump();
    const QJsonObject next = line.Results()[1];
    EXPECT_TRUE(next.value("ok").toBool()) << line.Dump();
    EXPECT_TRUE(next.value("resumed").toBool()) << line.Dump();
    EXPECT_EQ(next.value("journalOutcome").toString(), QStringLiteral("burned")) << line.Dump();
    EXPECT_EQ(line.Interrupt(), 1) << "one token failed: " << line.Dump();
    mine = RecordsOf(s.serial);
    ASSERT_EQ(mine.size(), 1u) << "finished, not replaced";
    EXPECT_EQ(mine[0].outcome, QStringLiteral("burned"));
    EXPECT_EQ(mine[0].secret, held);
    EXPECT_EQ(again.state().profiles[1].seed, held);
}

// With a journal, seeds from a seed file are written ahead as generated ones are: a line killed during
// CardBurnSeed leaves a pending record naming the token and where its seed came from, and the next run
// finishes it.
TEST_F(CliJournalTest, ASeedFileLineKilledMidBurnLeavesAPendingRecordNamingTheTokenAndTheSeedFile) {
    const QByteArray secret("seed-file-secret-20b");
    const QString serial = QStringLiteral("TVK-SEEDFILE-1");
    const QString seeds =
        WriteFile(QStringLiteral("seeds.txt"), serial.toLatin1() + ' ' + test::Base32Text(secret) + "\r\n");
    const QStringList lineArgs =
        Common() + QStringList{QStringLiteral("--seed-file"), seeds, QStringLiteral("--profile"),
                               QStringLiteral("3"), QStringLiteral("--yes")};
    TokenState s;
    s.serial = serial;
    s.clockFixedAt = ClockNow();
    s.faults.push_back({QStringLiteral("CardBurnSeed"), 0, true, testbed::FaultKind::Delay, 0, 4000});
    TokenState after;
    {
        LineProcess line(lineArgs, dir.path());
        VirtualToken token(0, s);
        ASSERT_TRUE(token.ok());
        ASSERT_TRUE(WaitForRecord(serial)) << line.Dump();
        QThread::msleep(500);
        line.Kill();
        EXPECT_TRUE(line.Results().isEmpty()) << line.Dump();
        // The token finishes the write it was given.
        ASSERT_TRUE(Until([&] { return !token.state().profiles[3].seed.isEmpty(); }));
        after = token.state();
    }
    std::vector<Record> mine = RecordsOf(serial);
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0].outcome, QStringLiteral("pending"));
    EXPECT_EQ(mine[0].profile, 3);
    EXPECT_EQ(mine[0].secret, secret);
    EXPECT_EQ(mine[0].source, QStringLiteral("seed file %1").arg(seeds));
    EXPECT_EQ(mine[0].algorithm, QStringLiteral("SHA1"));
    EXPECT_EQ(after.profiles[3].seed, secret);

    after.faults.clear();
    after.clockFixedAt = ClockNow();
    LineProcess next(lineArgs + QStringList{QStringLiteral("--verify")}, dir.path());
    VirtualToken again(0, after);
    ASSERT_TRUE(again.ok());
    ASSERT_TRUE(next.WaitForResults(1)) << next.Dump();
    EXPECT_TRUE(next.Results()[0].value("ok").toBool()) << next.Dump();
    EXPECT_TRUE(next.Results()[0].value("resumed").toBool()) << next.Dump();
    ASSERT_EQ(next.Interrupt(), 0) << next.Dump();
    mine = RecordsOf(serial);
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0].outcome, QStringLiteral("burned"));
    EXPECT_EQ(test::OathtoolTotp(secret, *after.clockFixedAt, QStringLiteral("SHA1"), 30, 6), Otp(3));
}

// A journal whose disk fills stops the line as a full log does: the token that found it full is reported,
// not written, then the reason, with exit status 5. The disk is a small tmpfs in a mount namespace of this
// test's own.
TEST_F(CliJournalTest, AJournalWhoseDiskFillsStopsTheLine) {
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "a private tmpfs needs root and a mount namespace";
    const QString small = dir.filePath(QStringLiteral("small"));
    ASSERT_TRUE(QDir().mkpath(small));
    ASSERT_EQ(::mount("tmpfs", QFile::encodeName(small).constData(), "tmpfs", 0, "size=1m,mode=0700"), 0)
        << std::strerror(errno);
    struct Unmount {
        QByteArray path;
        ~Unmount() { ::umount2(path.constData(), MNT_DETACH); }
    } unmount{QFile::encodeName(small)};
    journal = small + QStringLiteral("/journal.sqlite");

    LineProcess line(Common() + QStringList{QStringLiteral("--generate"), QStringLiteral("--profile"),
                                            QStringLiteral("0")},
                     dir.path());
    {
        TokenState s;
        s.serial = Serial(1);
        s.clockFixedAt = ClockNow();
        VirtualToken token(0, s);
        ASSERT_TRUE(token.ok());
        ASSERT_TRUE(line.WaitForResults(1)) << line.Dump();
        ASSERT_TRUE(line.Results()[0].value("ok").toBool()) << line.Dump();
    }
    // Everything left on the disk is taken.
    QFile filler(small + QStringLiteral("/filler"));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    const QByteArray block(4096, 'f');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    filler.close();

    TokenState s;
    s.serial = Serial(2);
    s.clockFixedAt = ClockNow();
    VirtualToken token(0, s);
    ASSERT_TRUE(token.ok());
    EXPECT_EQ(line.WaitForExit(60000), 5) << line.Dump();
    const QList<QJsonObject>& results = line.Results();
    ASSERT_EQ(results.size(), 3) << line.Dump();
    EXPECT_EQ(results[1].value("serial").toString(), Serial(2)) << line.Dump();
    EXPECT_FALSE(results[1].value("ok").toBool()) << line.Dump();
    EXPECT_TRUE(results[2].value("summary").toBool()) << line.Dump();
    EXPECT_TRUE(results[2].value("error").toString().startsWith(QStringLiteral("stopped: the journal ")))
        << line.Dump();
    EXPECT_TRUE(results[2].value("error").toString().contains(QStringLiteral("full"))) << line.Dump();
    EXPECT_TRUE(token.state().profiles[0].seed.isEmpty())
        << "a token the journal cannot record is not burned";
}

// A trace for an operator's report: asked for, each category speaks on standard error and the JSON on
// standard output stays whole; not asked for, there is none. No key, seed or journal key ever reaches it.
TEST_F(CliJournalTest, ATraceAskedForCarriesEveryCategoryOnStandardErrorAndNoSecret) {
    const QList<QPair<QString, QString>> traceOn{
        {QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tarvik.*=true")}};
    const QList<QPair<QString, QString>> traceOff{{QStringLiteral("QT_LOGGING_RULES"), QString()}};
    const QRegularExpression traceLine(QStringLiteral("^tarvik\\.(\\w+): "),
                                       QRegularExpression::MultilineOption);
    const auto categories = [&](const QString& err) {
        std::set<QString> seen;
        for (auto it = traceLine.globalMatch(err); it.hasNext();)
            seen.insert(it.next().captured(1));
        return seen;
    };
    const auto jsonOnly = [](const QString& out) {
        for (const QString& line : out.split(u'\n', Qt::SkipEmptyParts))
            if (!QJsonDocument::fromJson(line.toUtf8()).isObject())
                return false;
        return true;
    };
    QStringList everything; // every output and error text of the runs below
    QByteArray password;    // a delivery's, and the seed it delivers
    QByteArray delivered;

    const QByteArray seed = QByteArray::fromHex("8f3a91c2d4e5f60718293a4b5c6d7e8f90a1b2c3");
    const QString seedFile = WriteFile(QStringLiteral("seed.txt"), test::Base32Text(seed) + "\n");
    const QStringList provision{
        QStringLiteral("provision"), QStringLiteral("--json"),     QStringLiteral("--profile"),
        QStringLiteral("3"),         QStringLiteral("--seed"),     QLatin1Char('@') + seedFile,
        QStringLiteral("--verify"),  QStringLiteral("--yes"),      QStringLiteral("--reader"),
        QStringLiteral("0"),         QStringLiteral("--key-file"), keyFile};
    {
        TokenState s;
        s.serial = QStringLiteral("TVK-TRACE-1");
        VirtualToken token(0, s);
        ASSERT_TRUE(token.ok()) << token.error().toStdString();
        const CliRun traced = RunCli(provision, traceOn);
        ASSERT_EQ(traced.exitCode, 0) << traced.Dump();
        EXPECT_TRUE(traced.Result().value("verified").toBool()) << traced.Dump();
        EXPECT_TRUE(jsonOnly(traced.out)) << traced.Dump();
        EXPECT_TRUE(categories(traced.err).count(QStringLiteral("device"))) << traced.Dump();
        EXPECT_TRUE(traced.err.contains(QStringLiteral(
            "tarvik.device: CardBurnSeed reader \"Tarvik Token 00 00\" profile 3: status 00000000 in ")))
            << traced.Dump();
        EXPECT_TRUE(
            traced.err.contains(QStringLiteral("tarvik.device: CardVerify reader \"Tarvik Token 00 00\": "
                                               "status 00000000 in ")))
            << traced.Dump();
        everything << traced.out << traced.err;

        const CliRun quiet = RunCli(provision, traceOff);
        ASSERT_EQ(quiet.exitCode, 0) << quiet.Dump();
        EXPECT_TRUE(categories(quiet.err).empty()) << quiet.Dump();
        EXPECT_FALSE(quiet.err.contains(QStringLiteral("tarvik."))) << quiet.Dump();
        everything << quiet.out << quiet.err;

        // A delivery under a password: the trace names the file and its count, not the password or seed.
        const QString delivery = dir.filePath(QStringLiteral("delivery.pskcxml"));
        const QString passwordFile = dir.filePath(QStringLiteral("password"));
        const auto keys = MakeDelivery(delivery, QStringLiteral("password"), passwordFile, {s.serial});
        ASSERT_EQ(keys.size(), 1u);
        QFile passwordText(passwordFile);
        ASSERT_TRUE(passwordText.open(QIODevice::ReadOnly));
        password = passwordText.readAll().trimmed();
        delivered = keys[0].secret;
        const CliRun pskc =
            RunCli({QStringLiteral("provision"), QStringLiteral("--json"), QStringLiteral("--profile"),
                    QStringLiteral("4"), QStringLiteral("--pskc"), delivery,
                    QStringLiteral("--pskc-password-file"), passwordFile, QStringLiteral("--verify"),
                    QStringLiteral("--reader"), QStringLiteral("0"), QStringLiteral("--key-file"), keyFile},
                   traceOn);
        ASSERT_EQ(pskc.exitCode, 0) << pskc.Dump();
        EXPECT_TRUE(jsonOnly(pskc.out)) << pskc.Dump();
        EXPECT_TRUE(pskc.err.contains(
            QStringLiteral("tarvik.seed: PSKC file %1 loaded: 1 key packages").arg(delivery)))
            << pskc.Dump();
        everything << pskc.out << pskc.err;
    }

    LineProcess line(Common() + QStringList{QStringLiteral("--generate"), QStringLiteral("--verify"),
                                            QStringLiteral("--station"), QStringLiteral("hall-2")},
                     dir.path(), traceOn);
    {
        TokenState s;
        s.serial = QStringLiteral("TVK-TRACE-2");
        s.clockFixedAt = ClockNow();
        VirtualToken token(0, s);
        ASSERT_TRUE(token.ok()) << token.error().toStdString();
        ASSERT_TRUE(line.WaitForResults(1)) << line.Dump();
        EXPECT_TRUE(line.Results()[0].value("verified").toBool()) << line.Dump();
    }
    ASSERT_EQ(line.Interrupt(), 0) << line.Dump();
    const std::vector<Record> records = RecordsOf(QStringLiteral("TVK-TRACE-2"));
    ASSERT_EQ(records.size(), 1u);
    const QByteArray generated = records[0].secret;
    ASSERT_EQ(generated.size(), 20);
    EXPECT_EQ(categories(line.Err()), (std::set<QString>{QStringLiteral("device"), QStringLiteral("journal"),
                                                         QStringLiteral("pollers"), QStringLiteral("seed")}))
        << line.Dump();
    for (const QString& expected :
         {QStringLiteral("tarvik.pollers: token TVK-TRACE-2 in Tarvik Token 00 00"),
          QStringLiteral("tarvik.seed: generated a secret of 20 bytes"),
          QStringLiteral(
              "tarvik.journal: claim TVK-TRACE-2 profile 0 station \"hall-2\": fresh record %1 in ")
              .arg(records[0].id),
          QStringLiteral("tarvik.journal: record %1 outcome burned").arg(records[0].id),
          QStringLiteral(
              "tarvik.device: CardBurnSeed reader \"Tarvik Token 00 00\" profile 0: status 00000000")})
        EXPECT_TRUE(line.Err().contains(expected)) << expected.toStdString() << "\n" << line.Dump();
    everything << QString::fromStdString(line.Dump());

    // A journal URI with a password is refused; its password is not repeated in the trace either.
    const CliRun uri = RunCli({QStringLiteral("line"), QStringLiteral("--json"), QStringLiteral("--generate"),
                               QStringLiteral("--reader"), QStringLiteral("0"), QStringLiteral("--key-file"),
                               keyFile, QStringLiteral("--journal"),
                               QStringLiteral("postgresql://line:Pw-Of-The-Trace@db.plant/tarvik"),
                               QStringLiteral("--journal-key-file"), journalKey},
                              traceOn);
    EXPECT_NE(uri.exitCode, 0) << uri.Dump();
    everything << uri.out << uri.err;

    const QByteArray accessKey = testbed::defaultKeyHex().toLatin1();
    const QByteArray journalKeyHex = QByteArray("00112233445566778899aabbccddeeff").repeated(2);
    const std::vector<QByteArray> secrets{accessKey,         journalKeyHex,
                                          seed.toHex(),      test::Base32Text(seed),
                                          generated.toHex(), test::Base32Text(generated),
                                          "Pw-Of-The-Trace", password,
                                          delivered.toHex(), test::Base32Text(delivered)};
    const QString all = everything.join(u'\n');
    for (const QByteArray& secret : secrets)
        EXPECT_FALSE(all.contains(QString::fromLatin1(secret), Qt::CaseInsensitive))
            << secret.toStdString() << " reached the output:\n"
            << all.toStdString();
}

// A journal key file other users can read is taken, as an access-key file is, with the same warning.
TEST_F(CliJournalTest, AJournalKeyFileOthersCanReadIsTakenWithAWarning) {
    for (const bool shared : {true, false}) {
        SCOPED_TRACE(shared ? "readable by others" : "owner-only");
        QFile::setPermissions(journalKey, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              (shared ? QFileDevice::ReadGroup | QFileDevice::ReadOther
                                                      : QFileDevice::Permissions()));
        const CliRun run =
            RunCli({QStringLiteral("pool"), QStringLiteral("import"), QStringLiteral("--generate"),
                    QStringLiteral("1"), QStringLiteral("--journal"), journal,
                    QStringLiteral("--journal-key-file"), journalKey});
        EXPECT_EQ(run.exitCode, 0) << run.Dump();
        EXPECT_EQ(
            run.err.contains(QStringLiteral("warning: the journal key file %1 can be read by other users")
                                 .arg(journalKey)),
            shared)
            << run.Dump();
    }
}

} // namespace
} // namespace tarvik::testing
