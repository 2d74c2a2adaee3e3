// Several stations on one journal in PostgreSQL: each a "line" process of its own on readers of its own
// (one test bed of eight readers), all on one private PostgreSQL cluster. A token is burned once across the
// stations, a pool seed is drawn once, and a server restarting mid-run loses nothing.
#include "CliTestSupport.h"
#include "LineProcess.h"
#include "PostgresCluster.h"
#include "PrivateTestbed.h"
#include "RunProgram.h"

#include <QDateTime>
#include <QJsonArray>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <map>
#include <optional>
#include <set>
#include <thread>

namespace tarvik::testing {
namespace {

using testbed::TokenState;

// Ports clear of the suite's test bed and of the other many-reader tests and benchmarks.
constexpr int kPortBase = 0x8C7B + 136;
constexpr int kReaders = 8;

class CliSharedJournalTest : public CliTestBase {
protected:
    void SetUp() override {
        if (!test::PostgresCluster::Available())
            GTEST_SKIP() << "PostgreSQL 15 is not installed (Debian package postgresql-15)";
        CliTestBase::SetUp();
        cluster = std::make_unique<test::PostgresCluster>();
        ASSERT_TRUE(cluster->ok()) << cluster->error().toStdString();
        journalKey = WriteFile(QStringLiteral("journal.key"),
                               QByteArray("0f1e2d3c4b5a69788796a5b4c3d2e1f0").repeated(2));
        testbed.emplace(dir.filePath(QStringLiteral("testbed")), kPortBase, kReaders);
        ASSERT_NO_FATAL_FAILURE(testbed->Start());
    }
    void TearDown() override {
        testbed.reset();
        cluster.reset();
    }

    // A token plugged into the reader; name tells apart two tokens of the same serial number.
    QString Insert(int reader, const TokenState& state, const QString& name) {
        const QString file = dir.filePath(name + QStringLiteral(".json"));
        testbed->Insert(reader, state, file);
        return file;
    }
    void Pull(int reader) { testbed->Pull(reader); }
    QList<QPair<QString, QString>> Env() const { return testbed->Env(); }
    // A station: a line on the given readers with the journal's options and these.
    std::unique_ptr<LineProcess> Station(const QString& name, const std::vector<int>& readers,
                                         const QStringList& more) {
        QStringList args{
            QStringLiteral("--key-file"),         keyFile,    QStringLiteral("--journal"), cluster->Uri(),
            QStringLiteral("--journal-key-file"), journalKey, QStringLiteral("--station"), name};
        for (int r : readers)
            args << QStringLiteral("--reader") << QString::fromLatin1(testbed::readerName(r));
        return std::make_unique<LineProcess>(args + more, dir.path(), Env());
    }
    static TokenState Token(const QString& serial) {
        TokenState s;
        s.serial = serial;
        s.clockFixedAt = QDateTime::currentSecsSinceEpoch();
        return s;
    }
    // The code each token in the readers shows now (profile 0), by the reader's token's name.
    void ReadCodes(const std::map<int, QString>& plugged, std::map<QString, QString>& codes) {
        for (const auto& [reader, name] : plugged) {
            const CliRun otp = RunCli({QStringLiteral("otp"), QStringLiteral("--json"),
                                       QStringLiteral("--key-file"), keyFile, QStringLiteral("--reader"),
                                       QString::fromLatin1(testbed::readerName(reader))},
                                      Env());
            if (otp.exitCode == 0)
                codes[name] = otp.Result().value("otp").toString();
        }
    }
    static QString Serial(int i) { return QStringLiteral("TVK-PG-%1").arg(i, 2, 10, QLatin1Char('0')); }
    // The journal's burned seeds as an OATH CSV export gives them: serial -> secret. The pool holds seeds of
    // both hashes and any length, so the lines name their hash in a sixth column.
    std::map<QString, QByteArray> ExportedSecrets() {
        const QString csv = dir.filePath(QStringLiteral("all.csv"));
        const CliRun run =
            RunCli({QStringLiteral("export"), QStringLiteral("--journal"), cluster->Uri(),
                    QStringLiteral("--journal-key-file"), journalKey, QStringLiteral("--oath-csv"), csv,
                    QStringLiteral("--oath-csv-hash-column")});
        EXPECT_EQ(run.exitCode, 0) << run.Dump();
        std::map<QString, QByteArray> secrets;
        QFile f(csv);
        if (!f.open(QIODevice::ReadOnly))
            return secrets;
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QList<QByteArray> c = line.split(',');
            if (c.size() >= 5)
                secrets[QString::fromLatin1(c[0].trimmed())] = QByteArray::fromHex(c[1].trimmed());
        }
        return secrets;
    }

    std::unique_ptr<test::PostgresCluster> cluster;
    QString journalKey;
    std::optional<PrivateTestbed> testbed;
};

TEST_F(CliSharedJournalTest, TwoStationsBurnEachTokenOnceAndTheSecondIsRefusedNamingTheFirst) {
    const std::vector<int> readersA{0, 1, 2, 3}, readersB{4, 5, 6, 7};
    auto a = Station(QStringLiteral("east"), readersA, {QStringLiteral("--generate")});
    auto b = Station(QStringLiteral("west"), readersB, {QStringLiteral("--generate")});
    std::map<QString, QString> stateOf; // serial -> the state file of the token that holds its seed
    std::map<QString, std::int64_t> clockOf;
    std::map<QString, QString> codes; // "serial@station" -> the code its token showed after the burn
    std::map<int, QString> plugged;   // reader -> "serial@station"
    int expectA = 0, expectB = 0;
    // Both stations' results in, the plugged tokens' codes read, every reader emptied.
    const auto settle = [&] {
        ASSERT_TRUE(a->WaitForResults(expectA, 60000)) << a->Dump();
        ASSERT_TRUE(b->WaitForResults(expectB, 60000)) << b->Dump();
        ReadCodes(plugged, codes);
        plugged.clear();
        for (int r = 0; r < kReaders; ++r)
            Pull(r);
    };
    // First the four doubles: the same serial numbers at both stations at once, so they race for each.
    for (int i = 0; i < 4; ++i) {
        const TokenState t = Token(Serial(i));
        clockOf[Serial(i)] = *t.clockFixedAt;
        stateOf[Serial(i) + QStringLiteral("@east")] =
            Insert(readersA[i], t, Serial(i) + QStringLiteral("-east"));
        stateOf[Serial(i) + QStringLiteral("@west")] =
            Insert(readersB[i], t, Serial(i) + QStringLiteral("-west"));
        plugged[readersA[i]] = Serial(i) + QStringLiteral("@east");
        plugged[readersB[i]] = Serial(i) + QStringLiteral("@west");
    }
    expectA += 4;
    expectB += 4;
    ASSERT_NO_FATAL_FAILURE(settle());
    // Then twelve more, six at each station, four readers at a time.
    for (int next = 4; next < 16;) {
        for (int k = 0; k < 4 && next < 16; ++k, ++next) {
            const bool east = k < 2;
            const int reader = east ? readersA[k] : readersB[k];
            const TokenState t = Token(Serial(next));
            clockOf[Serial(next)] = *t.clockFixedAt;
            const QString name = Serial(next) + (east ? QStringLiteral("@east") : QStringLiteral("@west"));
            stateOf[name] = Insert(reader, t, Serial(next));
            plugged[reader] = name;
            ++(east ? expectA : expectB);
        }
        ASSERT_NO_FATAL_FAILURE(settle());
    }
    const std::map<QString, int> exitOf{{QStringLiteral("east"), a->Interrupt()},
                                        {QStringLiteral("west"), b->Interrupt()}};

    // Every serial burned once; each double refused at the station that lost the race, naming the winner.
    std::map<QString, QString> burnedAt;
    std::map<QString, QString> refusedAt;
    for (const auto& [station, line] :
         {std::pair{QStringLiteral("east"), a.get()}, std::pair{QStringLiteral("west"), b.get()}}) {
        for (const QJsonObject& r : line->Results()) {
            if (r.value("summary").toBool())
                continue;
            const QString serial = r.value("serial").toString();
            if (r.value("ok").toBool()) {
                EXPECT_TRUE(burnedAt.emplace(serial, station).second)
                    << "burned twice: " << serial.toStdString();
                EXPECT_EQ(r.value("journalOutcome").toString(), QStringLiteral("burned"));
            } else {
                refusedAt[serial] = station;
                const QString error = r.value("error").toString();
                EXPECT_TRUE(error.contains(QRegularExpression(QStringLiteral("at station (east|west)"))))
                    << error.toStdString();
                EXPECT_FALSE(error.contains(QStringLiteral("station ") + station))
                    << "names the other station: " << error.toStdString();
            }
        }
    }
    EXPECT_EQ(burnedAt.size(), 16u);
    // A station that was refused a token ends with the failure's status.
    for (const auto& [station, code] : exitOf) {
        const bool refused = std::any_of(refusedAt.begin(), refusedAt.end(),
                                         [&name = station](auto& e) { return e.second == name; });
        EXPECT_EQ(code, refused ? 1 : 0) << station.toStdString();
    }
    ASSERT_EQ(refusedAt.size(), 4u) << a->Dump() << b->Dump();
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(refusedAt[Serial(i)], burnedAt[Serial(i)]) << Serial(i).toStdString();
    EXPECT_EQ(cluster->Number(QStringLiteral("SELECT COUNT(*) FROM records WHERE outcome = 'burned'")), 16);
    EXPECT_EQ(cluster->Number(QStringLiteral("SELECT COUNT(*) FROM claims")), 16);
    // The database holds no secret in the clear: each sealed value is nonce, cipher text and tag.
    EXPECT_EQ(cluster->Number(QStringLiteral("SELECT COUNT(*) FROM records WHERE length(secret) <> 20 + 28")),
              0);

    // Two exports of the new records at once, as two stations might run them: each record goes to one.
    std::vector<std::unique_ptr<QProcess>> exports;
    for (int n = 0; n < 2; ++n) {
        exports.push_back(std::make_unique<QProcess>());
        exports.back()->start(CliPath(),
                              {QStringLiteral("export"), QStringLiteral("--json"), QStringLiteral("--new"),
                               QStringLiteral("--journal"), cluster->Uri(),
                               QStringLiteral("--journal-key-file"), journalKey, QStringLiteral("--oath-csv"),
                               dir.filePath(QStringLiteral("new-%1.csv").arg(n))});
    }
    std::multiset<QString> handedOut;
    for (auto& p : exports) {
        ASSERT_TRUE(p->waitForFinished(60000));
        ASSERT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
        for (const QJsonValue& v :
             QJsonDocument::fromJson(p->readAllStandardOutput()).object().value("serials").toArray())
            handedOut.insert(v.toString());
    }
    EXPECT_EQ(handedOut.size(), 16u);
    EXPECT_EQ(std::set<QString>(handedOut.begin(), handedOut.end()).size(), 16u) << "a record exported twice";

    // One export of all sixteen, read by python-pskc; each secret gives its token's code.
    const QString pskcKey = WriteFile(QStringLiteral("psk.hex"), "000102030405060708090a0b0c0d0e0f\n");
    const QString out = dir.filePath(QStringLiteral("all.pskcxml"));
    const CliRun run =
        RunCli({QStringLiteral("export"), QStringLiteral("--json"), QStringLiteral("--journal"),
                cluster->Uri(), QStringLiteral("--journal-key-file"), journalKey, QStringLiteral("--pskc"),
                out, QStringLiteral("--pskc-key-file"), pskcKey});
    ASSERT_EQ(run.exitCode, 0) << run.Dump();
    EXPECT_EQ(run.Result().value("count").toInt(), 16);
    QProcess read;
    read.start(qEnvironmentVariable("TARVIK_SOURCE_DIR") +
                   QStringLiteral("/tests/integration/cli/read_pskc.py"),
               {out, QStringLiteral("key"), pskcKey});
    ASSERT_TRUE(read.waitForFinished(60000));
    ASSERT_EQ(read.exitCode(), 0) << read.readAllStandardError().toStdString();
    const QJsonArray keys = QJsonDocument::fromJson(read.readAllStandardOutput()).array();
    ASSERT_EQ(keys.size(), 16);
    for (const QJsonValue& v : keys) {
        const QJsonObject k = v.toObject();
        const QString serial = k.value("serial").toString();
        const QByteArray secret = QByteArray::fromHex(k.value("secret").toString().toLatin1());
        const QString name = serial + QStringLiteral("@") + burnedAt[serial];
        const std::optional<TokenState> held = testbed::readState(stateOf[name]);
        ASSERT_TRUE(held.has_value()) << serial.toStdString();
        EXPECT_EQ(held->profiles[0].seed, secret) << serial.toStdString();
        EXPECT_EQ(test::OathtoolTotp(secret, clockOf[serial], QStringLiteral("SHA1"), 30, 6), codes[name])
            << serial.toStdString();
    }
}

TEST_F(CliSharedJournalTest, ThreeStationsDrawThirtyPoolSeedsEachOnceUntilThePoolIsEmpty) {
    // Thirty seeds for no particular token: twenty in an OATH CSV file without serial numbers, ten in a
    // PSKC delivery (python-pskc's, its secrets enciphered) whose keys name no device.
    std::set<QByteArray> delivered;
    QByteArray csv = "# seeds for the pool\n";
    for (int i = 0; i < 20; ++i) {
        const QByteArray secret = QByteArray("pool-seed-") + QByteArray::number(1000 + i) + "-abcde";
        delivered.insert(secret);
        csv += "," + secret.toHex() + ",TOTP,6,30\n";
    }
    QStringList unnamed;
    for (int i = 0; i < 10; ++i)
        unnamed << QStringLiteral("~pool-%1").arg(i);
    const QString pskcKey = dir.filePath(QStringLiteral("pool-psk.hex"));
    const QString pskc = dir.filePath(QStringLiteral("pool.pskcxml"));
    for (const DeliveredKey& k : MakeDelivery(pskc, QStringLiteral("key"), pskcKey, unnamed))
        delivered.insert(k.secret);
    ASSERT_EQ(delivered.size(), 30u);
    for (const QStringList& source : {QStringList{WriteFile(QStringLiteral("pool.csv"), csv)},
                                      QStringList{pskc, QStringLiteral("--pskc-key-file"), pskcKey}}) {
        const CliRun imported =
            RunCli(QStringList{QStringLiteral("pool"), QStringLiteral("import")} + source +
                   QStringList{QStringLiteral("--json"), QStringLiteral("--journal"), cluster->Uri(),
                               QStringLiteral("--journal-key-file"), journalKey});
        ASSERT_EQ(imported.exitCode, 0) << imported.Dump();
    }
    EXPECT_EQ(cluster->Number(QStringLiteral("SELECT COUNT(*) FROM pool")), 30);
    // Seeds that name their tokens belong to a delivery for those tokens, not to the pool: refused whole.
    const QString named = dir.filePath(QStringLiteral("named.pskcxml"));
    MakeDelivery(named, QStringLiteral("none"), dir.filePath(QStringLiteral("unused")),
                 {QStringLiteral("TVK-N1")});
    for (const QString& file :
         {WriteFile(QStringLiteral("named.csv"), "TVK-N1," + QByteArray(20, 'a').toHex() + ",TOTP,6,30\n"),
          named}) {
        const CliRun refused = RunCli({QStringLiteral("pool"), QStringLiteral("import"), file,
                                       QStringLiteral("--json"), QStringLiteral("--journal"), cluster->Uri(),
                                       QStringLiteral("--journal-key-file"), journalKey});
        EXPECT_EQ(refused.exitCode, 5) << refused.Dump();
        EXPECT_TRUE(refused.Result().value("error").toString().contains(QStringLiteral("pool")))
            << refused.Dump();
    }
    EXPECT_EQ(cluster->Number(QStringLiteral("SELECT COUNT(*) FROM pool")), 30);

    const std::vector<std::vector<int>> readers{{0, 1, 2}, {3, 4, 5}, {6, 7}};
    std::vector<std::unique_ptr<LineProcess>> stations;
    for (std::size_t n = 0; n < readers.size(); ++n)
        stations.push_back(
            Station(QStringLiteral("station-%1").arg(n), readers[n], {QStringLiteral("--pool")}));
    std::vector<QString> states;
    int next = 0;
    std::vector<int> expected(readers.size(), 0);
    // Eight tokens at a time, one in every reader, until thirty are burned.
    while (next < 30) {
        for (std::size_t n = 0; n < readers.size(); ++n) {
            for (int reader : readers[n]) {
                if (next == 30)
                    break;
                states.push_back(Insert(reader, Token(Serial(next)), Serial(next)));
                ++next;
                ++expected[n];
            }
        }
        for (std::size_t n = 0; n < readers.size(); ++n)
            ASSERT_TRUE(stations[n]->WaitForResults(expected[n], 60000)) << stations[n]->Dump();
        for (int r = 0; r < kReaders; ++r)
            Pull(r);
    }
    for (std::size_t n = 0; n < readers.size(); ++n) {
        for (const QJsonObject& r : stations[n]->Results())
            EXPECT_TRUE(r.value("ok").toBool()) << stations[n]->Dump();
    }
    // Thirty distinct seeds, each one of the pool's, none twice, and the pool empty.
    std::set<QByteArray> burned;
    for (const QString& file : states) {
        const std::optional<TokenState> held = testbed::readState(file);
        ASSERT_TRUE(held.has_value());
        EXPECT_EQ(delivered.count(held->profiles[0].seed), 1u) << held->serial.toStdString();
        EXPECT_TRUE(burned.insert(held->profiles[0].seed).second) << "a seed burned twice";
    }
    EXPECT_EQ(burned.size(), 30u);
    EXPECT_EQ(cluster->Number(QStringLiteral("SELECT COUNT(*) FROM pool")), 0);
    EXPECT_EQ(cluster->Number(QStringLiteral("SELECT COUNT(*) FROM records WHERE outcome = 'burned'")), 30);
    const std::map<QString, QByteArray> exported = ExportedSecrets();
    ASSERT_EQ(exported.size(), 30u);
    for (const auto& [serial, secret] : exported)
        EXPECT_EQ(delivered.count(secret), 1u) << serial.toStdString();

    // One token more: the empty pool stops that station's line, saying why; the token is not touched.
    const QString extra = Insert(readers[0][0], Token(Serial(30)), Serial(30));
    EXPECT_EQ(stations[0]->WaitForExit(60000), 5) << stations[0]->Dump();
    const QJsonObject summary = stations[0]->Results().back();
    EXPECT_TRUE(summary.value("summary").toBool());
    EXPECT_TRUE(summary.value("error").toString().contains(QStringLiteral("seed pool")))
        << stations[0]->Dump();
    EXPECT_TRUE(testbed::readState(extra)->profiles[0].seed.isEmpty());
    for (std::size_t n = 1; n < stations.size(); ++n)
        EXPECT_EQ(stations[n]->Interrupt(), 0) << stations[n]->Dump();
}

TEST_F(CliSharedJournalTest, TheServerRestartingMidRunLosesNothingAndIsReportedOnce) {
    auto line = Station(QStringLiteral("north"), {0, 1, 2, 3}, {QStringLiteral("--generate")});
    // Each command takes a while, as over USB: the burns are under way when the server goes.
    auto slow = [](const QString& serial) {
        TokenState t = Token(serial);
        t.commandLatencyMs = 150;
        return t;
    };
    std::vector<QString> states;
    states.push_back(Insert(0, slow(Serial(0)), Serial(0)));
    states.push_back(Insert(1, slow(Serial(1)), Serial(1)));
    // Their claims are in; their seeds are being written and verified.
    ASSERT_TRUE(line->WaitUntil([&] {
        return cluster->Number(QStringLiteral("SELECT COUNT(*) FROM claims WHERE record_id IS NOT NULL")) ==
               2;
    })) << line->Dump();
    ASSERT_TRUE(cluster->Stop()) << cluster->error().toStdString();
    // Tokens plugged while it is away wait for it.
    states.push_back(Insert(2, slow(Serial(2)), Serial(2)));
    states.push_back(Insert(3, slow(Serial(3)), Serial(3)));
    std::this_thread::sleep_for(std::chrono::seconds(3));
    ASSERT_TRUE(
        line->WaitUntil([&] { return line->Err().contains(QStringLiteral("does not answer")); }, 20000))
        << line->Dump();
    // The first two tokens hold their seeds, but their outcome cannot be recorded: they wait, unreported.
    ASSERT_TRUE(line->WaitUntil(
        [&] {
            for (int i = 0; i < 2; ++i) {
                const std::optional<TokenState> held =
                    testbed::readState(states[static_cast<std::size_t>(i)]);
                if (!held || held->profiles[0].seed.isEmpty())
                    return false;
            }
            return true;
        },
        30000))
        << line->Dump();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_TRUE(line->WaitUntil([] { return true; }));
    EXPECT_TRUE(line->Results().isEmpty()) << "a result before its outcome was recorded: " << line->Dump();
    ASSERT_TRUE(cluster->Start()) << cluster->error().toStdString();
    ASSERT_TRUE(line->WaitForResults(4, 90000)) << line->Dump();
    ASSERT_TRUE(line->WaitUntil([&] { return line->Err().contains(QStringLiteral("answers again")); }, 20000))
        << line->Dump();
    for (int r = 0; r < 4; ++r)
        Pull(r);
    ASSERT_EQ(line->Interrupt(), 0) << line->Dump();

    std::set<QString> serials;
    for (const QJsonObject& r : line->Results()) {
        if (r.value("summary").toBool())
            continue;
        EXPECT_TRUE(r.value("ok").toBool()) << line->Dump();
        EXPECT_EQ(r.value("journalOutcome").toString(), QStringLiteral("burned")) << line->Dump();
        EXPECT_TRUE(serials.insert(r.value("serial").toString()).second) << "burned twice: " << line->Dump();
    }
    EXPECT_EQ(serials.size(), 4u);
    // Said once for the outage, however many workers waited and however often they tried.
    EXPECT_EQ(line->Err().count(QStringLiteral("does not answer")), 1) << line->Err().toStdString();
    EXPECT_EQ(line->Err().count(QStringLiteral("answers again")), 1) << line->Err().toStdString();
    // The tries that failed while it was away are the outage's, not errors of the tokens that waited.
    for (const QJsonObject& r : line->Results())
        for (const QJsonValue& m : r.value("messages").toArray())
            EXPECT_NE(m.toObject().value("kind").toString(), QStringLiteral("error")) << line->Dump();
    EXPECT_FALSE(line->Err().contains(QStringLiteral("error: "))) << line->Err().toStdString();
    // Nothing lost: every token's seed is the journal's burned one, and no record is left pending.
    const std::map<QString, QByteArray> exported = ExportedSecrets();
    ASSERT_EQ(exported.size(), 4u);
    for (const QString& file : states) {
        const std::optional<TokenState> held = testbed::readState(file);
        ASSERT_TRUE(held.has_value());
        EXPECT_EQ(exported.at(held->serial), held->profiles[0].seed) << held->serial.toStdString();
    }
    EXPECT_EQ(cluster->Number(QStringLiteral("SELECT COUNT(*) FROM records WHERE outcome <> 'burned'")), 0);
}

} // namespace
} // namespace tarvik::testing
