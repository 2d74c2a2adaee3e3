// The journal's schema across releases: a journal made before the schema carried a version opens and keeps
// its records and refusals, and a journal of a later release is refused before anything changes. Claims
// of one token's profile on one SQLite journal from two stations.
#include "JournalTestSupport.h"
#include "journal/SecretCipher.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace tarvik::testing {
namespace {

// Views the array's bytes as the span SealSecret and OpenSecret take, without copying them.
std::span<const std::uint8_t> Span(const QByteArray& a) {
    return {reinterpret_cast<const std::uint8_t*>(a.constData()), static_cast<std::size_t>(a.size())};
}

// Copies sealed bytes into a QByteArray so they can be bound as a BLOB.
QByteArray Blob(const std::vector<std::uint8_t>& v) {
    return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
}

class JournalSchemaTest : public ::testing::Test {
protected:
    // SQL on the file as a tool of its own would run it.
    void Exec(const QStringList& statements, const QList<QVariantList>& binds = {}) {
        {
            // A connection named "raw" of its own, so these statements reach the file the way a
            // separate tool's would.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
            db.setDatabaseName(path);
            // ASSERT in a void helper returns only from Exec; the failure is still recorded
            // against the test.
            ASSERT_TRUE(db.open());
            for (qsizetype i = 0; i < statements.size(); ++i) {
                QSqlQuery q(db);
                ASSERT_TRUE(q.prepare(statements[i])) << statements[i].toStdString();
                // binds.value(i) gives an empty list when there are fewer bind lists than
                // statements, so statements without placeholders need no entry.
                for (const QVariant& v : binds.value(i))
                    q.addBindValue(v);
                ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
            }
        }
        // Called after the block closes, once db and every query are destroyed; Qt warns when a
        // connection still in use is removed.
        QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    }

    QTemporaryDir dir;
    // Depends on dir, which is declared first and so is initialised first.
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
};

TEST_F(JournalSchemaTest, AJournalOfTheFirstReleaseOpensWithItsRecordsAndRefusals) {
    const SecretBytes key = JournalKey();
    auto sealed = [&](const QByteArray& secret, const QString& serial) {
        // The associated data is the serial, a newline, then profile "0", matching the profile
        // stored in each row. Opening a secret under another serial fails.
        return Blob(SealSecret(key, Span(secret), Span(serial.toUtf8() + "\n0")));
    };
    // The first release's tables, exactly: no version, no stations, no claims.
    Exec({QStringLiteral("CREATE TABLE meta (name TEXT PRIMARY KEY, value BLOB NOT NULL)"),
          QStringLiteral("CREATE TABLE records (id INTEGER PRIMARY KEY AUTOINCREMENT, serial TEXT NOT NULL, "
                         "profile INTEGER NOT NULL, algorithm TEXT NOT NULL, digits INTEGER NOT NULL, "
                         "step INTEGER NOT NULL, secret BLOB NOT NULL, time TEXT NOT NULL, "
                         "outcome TEXT NOT NULL, exported INTEGER NOT NULL DEFAULT 0)"),
          QStringLiteral("INSERT INTO meta VALUES ('key_check', ?)"),
          QStringLiteral(
              "INSERT INTO records (serial, profile, algorithm, digits, step, secret, time, outcome) "
              "VALUES ('OLD-1', 0, 'SHA1', 6, 30, ?, '2026-01-02T03:04:05Z', 'burned')"),
          QStringLiteral(
              "INSERT INTO records (serial, profile, algorithm, digits, step, secret, time, outcome) "
              "VALUES ('OLD-2', 0, 'SHA1', 6, 30, ?, '2026-01-02T03:04:06Z', 'pending')")},
         {{},
          {},
          {Blob(SealSecret(key, Span("tarvik journal key check"), Span("key_check")))},
          {sealed("old-secret-one", QStringLiteral("OLD-1"))},
          {sealed("old-secret-two", QStringLiteral("OLD-2"))}});

    QString error;
    // Open must accept tables that have no schema_version and still decrypt the key check and the
    // secrets under this key.
    auto j = Journal::Open(path, key.Copy(), error);
    ASSERT_TRUE(j) << error.toStdString();
    // No serials and new-only false gives every burned record; OLD-2 is pending, so only OLD-1
    // comes back.
    const std::vector<JournalRecord> burned = Exported(*j, {}, false);
    ASSERT_EQ(burned.size(), 1u);
    EXPECT_EQ(TextOf(burned[0].entry.secret), QByteArray("old-secret-one"));

    // The old burned token is refused, naming no station (it was made before stations had names); the
    // old pending one is finished with its own secret at whichever station takes it.
    ClaimResult result;
    // Force is false, so the burned OLD-1 must be refused even though a fresh seed is offered.
    ASSERT_TRUE(j->Claim(ClaimRequest{QStringLiteral("OLD-1"), 0, QStringLiteral("here"), false, false,
                                      PoolSeed{"SHA1", 6, 30, BytesOf("fresh-secret")}},
                         result, error))
        << error.toStdString();
    EXPECT_EQ(result.kind, ClaimResult::Kind::Refused);
    EXPECT_TRUE(result.refusal.contains(QStringLiteral("already holds a burned seed for the token OLD-1")))
        << result.refusal.toStdString();
    ASSERT_TRUE(j->Claim(ClaimRequest{QStringLiteral("OLD-2"), 0, QStringLiteral("here"), false, false,
                                      PoolSeed{"SHA1", 6, 30, BytesOf("fresh-secret")}},
                         result, error));
    // Resumed hands back OLD-2's sealed secret, not the "fresh-secret" offered in the request.
    EXPECT_EQ(result.kind, ClaimResult::Kind::Resumed);
    EXPECT_EQ(TextOf(result.record.entry.secret), QByteArray("old-secret-two"));
}

TEST_F(JournalSchemaTest, AJournalOfALaterReleaseIsRefusedUntouched) {
    {
        QString error;
        // The scope closes the journal before raw SQL edits the file.
        ASSERT_TRUE(Journal::Open(path, JournalKey(), error)) << error.toStdString();
    }
    // Sets the version one past what this build knows.
    Exec({QStringLiteral("UPDATE schema_version SET version = %1").arg(kJournalSchemaVersion + 1)});
    // A snapshot of the bytes, so the refusal can be shown to write nothing.
    const QByteArray before = ReadAll(path);
    QString error;
    EXPECT_FALSE(Journal::Open(path, JournalKey(), error));
    EXPECT_TRUE(error.contains(QStringLiteral("schema version %1, newer").arg(kJournalSchemaVersion + 1)))
        << error.toStdString();
    EXPECT_EQ(ReadAll(path), before);
}

TEST_F(JournalSchemaTest, AClaimIsRefusedAtAnotherStationUntilForcedAndAFailedOneIsTakenOver) {
    QString error;
    // Two Journal objects on the same file act as two stations.
    auto east = Journal::Open(path, JournalKey(), error);
    auto west = Journal::Open(path, JournalKey(), error);
    ASSERT_TRUE(east && west) << error.toStdString();
    // Every claim is for TVK-9, profile 1, and its secret names its station, so the secret in a
    // record shows whose seed was kept.
    auto request = [](const char* station, bool force) {
        return ClaimRequest{QStringLiteral("TVK-9"),
                            1,
                            QString::fromLatin1(station),
                            force,
                            false,
                            PoolSeed{"SHA1", 6, 30, BytesOf(QByteArray("secret-of-") + station)}};
    };
    ClaimResult first, result;
    ASSERT_TRUE(east->Claim(request("east", false), first, error));
    ASSERT_EQ(first.kind, ClaimResult::Kind::Fresh);

    struct Case {
        const char* what;
        std::optional<JournalOutcome> eastOutcome; // set on east's record before west asks
        bool force;
        ClaimResult::Kind expected;
        const char* refusalHas;
    };
    // The cases run in order on shared state: the second marks east's record burned. The forced
    // third makes west's fresh record, whose id is used after the loop.
    const std::vector<Case> cases = {
        {"pending at east", std::nullopt, false, ClaimResult::Kind::Refused, "being burned at station east"},
        {"burned at east", JournalOutcome::Burned, false, ClaimResult::Kind::Refused,
         "burned at station east"},
        {"burned at east, forced", JournalOutcome::Burned, true, ClaimResult::Kind::Fresh, ""},
    };
    for (const Case& c : cases) {
        if (c.eastOutcome) {
            ASSERT_TRUE(east->SetOutcome(first.record.id, *c.eastOutcome, error));
        }
        ASSERT_TRUE(west->Claim(request("west", c.force), result, error)) << c.what << error.toStdString();
        EXPECT_EQ(result.kind, c.expected) << c.what;
        // An empty refusalHas matches any text, so the forced case checks only the kind.
        EXPECT_TRUE(result.refusal.contains(QLatin1String(c.refusalHas)))
            << c.what << ": " << result.refusal.toStdString();
    }
    // West's forced record failed: east takes the token over with a fresh record of its own.
    ASSERT_TRUE(west->SetOutcome(result.record.id, JournalOutcome::Failed, error));
    // West's record has failed, so east gets a Fresh record with its own secret instead of
    // resuming west's.
    ASSERT_TRUE(east->Claim(request("east", false), result, error));
    EXPECT_EQ(result.kind, ClaimResult::Kind::Fresh);
    EXPECT_EQ(TextOf(result.record.entry.secret), QByteArray("secret-of-east"));
}

TEST_F(JournalSchemaTest, ThePoolHandsOutEachSeedOnceThenSaysItIsEmpty) {
    QString error;
    auto j = Journal::Open(path, JournalKey(), error);
    ASSERT_TRUE(j) << error.toStdString();
    std::vector<PoolSeed> seeds;
    seeds.push_back(PoolSeed{"SHA256", 8, 60, BytesOf("pool-one")});
    seeds.push_back(PoolSeed{"SHA1", 6, 30, BytesOf("pool-two")});
    ASSERT_TRUE(j->AddToPool(seeds, error)) << error.toStdString();
    std::vector<QByteArray> drawn;
    // Three claims on two seeds, so the third must find the pool empty.
    for (int i = 0; i < 3; ++i) {
        ClaimResult result;
        // The fifth field is true and the seed is left empty, so each claim's secret comes from
        // the pool.
        ASSERT_TRUE(
            j->Claim(ClaimRequest{QStringLiteral("P-%1").arg(i), 0, QStringLiteral("s"), false, true, {}},
                     result, error))
            << error.toStdString();
        if (i < 2) {
            ASSERT_EQ(result.kind, ClaimResult::Kind::Fresh);
            drawn.push_back(TextOf(result.record.entry.secret));
        } else {
            EXPECT_EQ(result.kind, ClaimResult::Kind::PoolEmpty);
        }
    }
    // Seeds come out in the order they were added.
    EXPECT_EQ(drawn, (std::vector<QByteArray>{"pool-one", "pool-two"}));
    qint64 size = -1;
    ASSERT_TRUE(j->PoolSize(size, error));
    // Both seeds were drawn, and the empty-pool claim took none.
    EXPECT_EQ(size, 0);
    // The claim of the token that found the pool empty was not kept: it can be burned once seeds come.
    EXPECT_EQ(ClaimFresh(*j, Entry(QStringLiteral("P-2"), "a-fresh-secret")).kind, ClaimResult::Kind::Fresh);
}

} // namespace
} // namespace tarvik::testing
