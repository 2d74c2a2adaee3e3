// The journal: records written ahead and finished, the key bound to the file, secrets sealed, and files
// that are not a journal told apart.
#include "JournalTestSupport.h"
#include "RunProgram.h"
#include "journal/JournalKey.h"
#include "journal/SecretCipher.h"
#include "journal/backend/SqliteBackend.h"

#include <QDir>
#include <QProcess>
#include <sys/stat.h>

namespace tarvik::testing {
namespace {

class JournalTest : public ::testing::Test {
protected:
    std::unique_ptr<Journal> OpenWith(SecretBytes key, QString* errorOut = nullptr) {
        QString error;
        auto j = Journal::Open(path, std::move(key), error);
        if (errorOut != nullptr)
            *errorOut = error;
        return j;
    }
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("journal.sqlite"));
};

TEST_F(JournalTest, PendingRecordsAreFinishedAndSurviveReopening) {
    {
        auto j = OpenWith(JournalKey());
        ASSERT_TRUE(j);
        QString error;
        const ClaimResult a = ClaimFresh(*j, Entry("TVK-1", "first-secret-20bytes", "SHA1", 6, 30, 3));
        const ClaimResult b =
            ClaimFresh(*j, Entry("TVK-2", "second-secret-32-bytes-long-abcd", "SHA256", 8, 60, 3));
        ASSERT_EQ(a.kind, ClaimResult::Kind::Fresh);
        ASSERT_EQ(b.kind, ClaimResult::Kind::Fresh);
        ASSERT_TRUE(j->SetOutcome(a.record.id, JournalOutcome::Burned, error));
    }
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    auto j = OpenWith(JournalKey());
    ASSERT_TRUE(j);
    // TVK-1 is burned, so the next claim on it is refused; TVK-2 is still pending, and its next claim gets
    // it back with its own secret and settings, not the new ones offered.
    const ClaimResult burned = ClaimFresh(*j, Entry("TVK-1", "another-secret", "SHA1", 6, 30, 3));
    EXPECT_EQ(burned.kind, ClaimResult::Kind::Refused);
    EXPECT_EQ(burned.refusedAs, ClaimResult::Refusal::AlreadyBurned);
    EXPECT_EQ(ClaimFresh(*j, Entry("TVK-2", "other-profile", "SHA1", 6, 30, 4)).kind,
              ClaimResult::Kind::Fresh)
        << "another profile";
    const ClaimResult pending = ClaimFresh(*j, Entry("TVK-2", "not-this-secret", "SHA1", 6, 30, 3));
    ASSERT_EQ(pending.kind, ClaimResult::Kind::Resumed);
    EXPECT_EQ(TextOf(pending.record.entry.secret), QByteArray("second-secret-32-bytes-long-abcd"));
    EXPECT_EQ(pending.record.entry.algorithm, QByteArray("SHA256"));
    EXPECT_EQ(pending.record.entry.digits, 8);
    EXPECT_EQ(pending.record.entry.step, 60);

    // The secret is not in the file in the clear.
    EXPECT_FALSE(ReadAll(path).contains("first-secret") || ReadAll(path + "-wal").contains("first-secret"));
}

TEST_F(JournalTest, ExportTakesTheNewestBurnedRecordPerTokenAndHonoursSerialsAndNew) {
    auto j = OpenWith(JournalKey());
    ASSERT_TRUE(j);
    QString error;
    auto burn = [&](const QString& serial, const QByteArray& secret, bool force) {
        const ClaimResult claim = ClaimFresh(*j, Entry(serial, secret), force);
        EXPECT_EQ(claim.kind, ClaimResult::Kind::Fresh);
        EXPECT_TRUE(j->SetOutcome(claim.record.id, JournalOutcome::Burned, error)) << error.toStdString();
    };
    burn("A", "a-old", false);
    burn("A", "a-new", true); // burned again, forced
    burn("B", "b-secret", false);
    const ClaimResult failed = ClaimFresh(*j, Entry("C", "c-secret"));
    ASSERT_TRUE(j->SetOutcome(failed.record.id, JournalOutcome::Failed, error));
    ASSERT_EQ(ClaimFresh(*j, Entry("D", "d-pending")).kind, ClaimResult::Kind::Fresh);

    // Serials chosen: only theirs, the newest burned record of each; a failed token has none.
    std::vector<JournalRecord> records = Exported(*j, {QStringLiteral("A"), QStringLiteral("C")}, false);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].entry.serial, QStringLiteral("A"));
    EXPECT_EQ(TextOf(records[0].entry.secret), QByteArray("a-new"));
    // New ones only: A has been exported.
    records = Exported(*j, {}, true);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].entry.serial, QStringLiteral("B"));
    EXPECT_TRUE(Exported(*j, {}, true).empty());
    // All: every burned token once, oldest first; the pending one is not burned.
    records = Exported(*j, {}, false);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].entry.serial, QStringLiteral("A"));
    EXPECT_EQ(TextOf(records[0].entry.secret), QByteArray("a-new"));
    EXPECT_EQ(records[1].entry.serial, QStringLiteral("B"));
}

TEST_F(JournalTest, AnotherKeyIsRefusedAndChangesNothing) {
    {
        auto j = OpenWith(JournalKey('a'));
        ASSERT_TRUE(j);
        ASSERT_EQ(ClaimFresh(*j, Entry("TVK-1", "secret")).kind, ClaimResult::Kind::Fresh);
    }
    const QByteArray before = ReadAll(path);
    QString error;
    EXPECT_FALSE(OpenWith(JournalKey('b'), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("journal key does not open"))) << error.toStdString();
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_TRUE(OpenWith(JournalKey('a')));
}

TEST_F(JournalTest, FilesThatAreNotAJournalGiveAClearError) {
    struct Case {
        const char* name;
        QByteArray content;
        const char* expected;
    };
    // A real journal whose pages are then overwritten in the middle.
    const QString good = dir.filePath(QStringLiteral("good.sqlite"));
    {
        QString error;
        auto j = Journal::Open(good, JournalKey(), error);
        ASSERT_TRUE(j) << error.toStdString();
        for (int i = 0; i < 200; ++i)
            ASSERT_EQ(ClaimFresh(*j, Entry(QStringLiteral("TVK-%1").arg(i), QByteArray(20, 'x'))).kind,
                      ClaimResult::Kind::Fresh);
    }
    QByteArray damaged = ReadAll(good);
    ASSERT_GT(damaged.size(), 8192);
    for (qsizetype i = 4096 + 8; i < damaged.size() - 100; i += 7)
        damaged[i] = static_cast<char>(0xA5);
    const std::vector<Case> cases = {
        {"text", QByteArray("serial,secret\nTVK-1,00\n"), "not an SQLite database"},
        {"short", QByteArray("SQLite"), "not an SQLite database"},
        {"damaged", damaged, "damaged"},
    };
    for (const Case& c : cases) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.content);
        f.close();
        QString error;
        EXPECT_FALSE(OpenWith(JournalKey(), &error)) << c.name;
        EXPECT_TRUE(error.contains(QLatin1String(c.expected))) << c.name << ": " << error.toStdString();
        QFile::remove(path + "-wal");
        QFile::remove(path + "-shm");
    }
    QString error;
    EXPECT_FALSE(Journal::Open(dir.path(), JournalKey(), error)) << "a folder";
}

// What another process sees of the journal: the number of its records, read with Python's own SQLite.
int RecordsSeenFromOutside(const QString& path) {
    const test::ProgramRun run =
        test::RunProgram(QStringLiteral("python3"),
                         {QStringLiteral("-c"),
                          QStringLiteral("import sqlite3, sys\n"
                                         "db = sqlite3.connect(sys.argv[1])\n"
                                         "print(db.execute('SELECT COUNT(*) FROM records').fetchone()[0])\n"
                                         "db.close()"),
                          path},
                         30000);
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    return run.output.trimmed().toInt();
}

// SQLite's locks on a file belong to the process. Each reader's worker opens the journal on its own thread;
// were the file opened and closed beside SQLite on the way, the other connections' locks would go with it,
// and a process that reads the journal and goes would take itself for the last one: it would fold the
// write-ahead log in and delete it under this process's connections, whose next commits nobody else sees.
TEST_F(JournalTest, AnotherProcessThatComesAndGoesLeavesTheOpenConnectionsTheirLog) {
    auto first = OpenWith(JournalKey());
    ASSERT_TRUE(first);
    QString error;
    ASSERT_EQ(ClaimFresh(*first, Entry("TVK-1", "one")).kind, ClaimResult::Kind::Fresh);
    auto second = OpenWith(JournalKey(), &error);
    ASSERT_TRUE(second) << error.toStdString();
    EXPECT_EQ(RecordsSeenFromOutside(path), 1);
    EXPECT_TRUE(QFile::exists(path + QStringLiteral("-wal"))) << "the log was deleted under open connections";
    ASSERT_EQ(ClaimFresh(*first, Entry("TVK-2", "two")).kind, ClaimResult::Kind::Fresh);
    ASSERT_EQ(ClaimFresh(*second, Entry("TVK-3", "three")).kind, ClaimResult::Kind::Fresh);
    EXPECT_EQ(RecordsSeenFromOutside(path), 3) << "commits went to a deleted log";
}

// Another process holding the journal's write lock longer than a statement waits for it (5 s) is busy, not
// damage: the journal is opened again until the lock is gone.
TEST_F(JournalTest, AJournalLockedByAnotherProcessForAWhileOpensOnceItIsFree) {
    ASSERT_TRUE(OpenWith(JournalKey()));
    QProcess holder;
    holder.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sqlite3, sys, time\n"
                                 "db = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                                 "db.execute('BEGIN EXCLUSIVE')\n"
                                 "print('locked', flush=True)\n"
                                 "time.sleep(7)\n"
                                 "db.execute('COMMIT')\n"),
                  path});
    ASSERT_TRUE(holder.waitForReadyRead(30000)) << holder.readAllStandardError().toStdString();
    ASSERT_EQ(holder.readAllStandardOutput().trimmed(), QByteArray("locked"));
    QString error;
    auto j = OpenWith(JournalKey(), &error);
    EXPECT_TRUE(j) << error.toStdString();
    EXPECT_FALSE(error.contains(QLatin1String("damaged"))) << error.toStdString();
    holder.waitForFinished(30000);
    EXPECT_EQ(holder.exitCode(), 0) << holder.readAllStandardError().toStdString();
}

TEST(SqliteFindingsTest, PagesThatCouldNotBeReadAtThatMomentAreNotDamage) {
    const std::vector<std::pair<const char*, bool>> findings = {
        {"*** in database main ***\nPage 8: unable to get the page. error code=522", true}, // a short read
        {"Page 3: unable to get the page. error code=5", true},                             // busy
        {"Page 8: unable to get the page. error code=11", false},                           // corrupt
        {"row 3 missing from index records_token", false},
        {"Page 8: unable to get the page. error code=522\nrow 3 missing from index records_token", false},
        {"", false},
    };
    for (const auto& [found, passing] : findings)
        EXPECT_EQ(IsPassingCheckFailure(QString::fromLatin1(found)), passing) << found;
}

TEST(SecretCipherTest, SealedSecretsOpenOnlyUnderTheirKeyAndRecord) {
    const SecretBytes key = JournalKey('1');
    const QByteArray plain("a seed of twenty b!!");
    const QByteArray ad("TVK-1\n0");
    auto span = [](const QByteArray& a) {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(a.constData()),
                                             static_cast<std::size_t>(a.size()));
    };
    const std::vector<std::uint8_t> sealed = SealSecret(key, span(plain), span(ad));
    EXPECT_EQ(sealed.size(), 12u + 20u + 16u);
    EXPECT_NE(SealSecret(key, span(plain), span(ad)), sealed) << "a fresh nonce each time";
    SecretBytes out;
    ASSERT_TRUE(OpenSecret(key, sealed, span(ad), out));
    EXPECT_EQ(TextOf(out), plain);
    EXPECT_FALSE(OpenSecret(JournalKey('2'), sealed, span(ad), out));
    EXPECT_FALSE(OpenSecret(key, sealed, span(QByteArray("TVK-2\n0")), out));
    std::vector<std::uint8_t> changed = sealed;
    changed[15] ^= 1;
    EXPECT_FALSE(OpenSecret(key, changed, span(ad), out));
    EXPECT_TRUE(out.empty());
}

TEST(JournalKeyFileTest, TakesExactly64HexDigits) {
    QTemporaryDir dir;
    const QByteArray hex64 = QByteArray("00112233445566778899aabbccddeeff").repeated(2);
    const std::vector<std::pair<QByteArray, bool>> cases = {
        {hex64 + "\n", true},          {hex64.left(32) + " " + hex64.mid(32) + "\r\n", true},
        {hex64.left(62), false},       {hex64 + "00", false},
        {hex64.left(63) + "g", false}, {QByteArray(), false},
    };
    for (const auto& [content, ok] : cases) {
        const QString path = dir.filePath(QStringLiteral("key"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        f.close();
        SecretBytes key;
        QString error;
        EXPECT_EQ(ReadJournalKeyFile(path, key, error), ok) << content.toStdString();
        if (ok)
            EXPECT_EQ(TextOf(key).toHex(), hex64);
        else
            EXPECT_TRUE(error.contains(path)) << error.toStdString();
    }
    SecretBytes key;
    QString error;
    EXPECT_FALSE(ReadJournalKeyFile(dir.filePath(QStringLiteral("missing")), key, error));
}

} // namespace
} // namespace tarvik::testing
