// Exports read back by the tool's own readers: the PSKC reader under the key or the password, the OATH CSV
// reader; the files are written whole and owner-only.
#include "JournalTestSupport.h"
#include "journal/export/AtomicFile.h"
#include "journal/export/OathCsvExport.h"
#include "journal/export/PskcExport.h"
#include "seed/oathcsv/OathCsv.h"
#include "seed/pskc/PskcSeedSource.h"

#include <QDir>
#include <sys/stat.h>

namespace tarvik::testing {
namespace {

// Both exports and the read-back checks rebuild these three records from here, so every comparison
// uses the same secrets, hashes, digit counts and steps.
std::vector<JournalRecord> Records() {
    std::vector<JournalRecord> records(3);
    records[0].entry =
        Entry("TVK-A", QByteArray::fromHex("3132333435363738393031323334353637383930"), "SHA1", 6, 30);
    records[1].entry = Entry("TVK-B", QByteArray(32, '\x5a'), "SHA256", 8, 60);
    // A length that does not imply its hash.
    records[2].entry = Entry("TVK-C", QByteArray(24, '\x01'), "SHA256", 6, 30);
    return records;
}

// Looks up each record by serial and compares its secret and every setting. ASSERT_NE leaves the
// helper on a missing serial, so e is never dereferenced when null.
void ExpectSameAsRecords(const PskcSeedSource& source) {
    for (const JournalRecord& r : Records()) {
        const PskcSeedSource::Entry* e = source.Find(r.entry.serial.toLatin1());
        ASSERT_NE(e, nullptr) << r.entry.serial.toStdString();
        EXPECT_EQ(TextOf(e->seed), TextOf(r.entry.secret));
        EXPECT_EQ(e->settings.algorithm, r.entry.algorithm);
        EXPECT_EQ(e->settings.digits, r.entry.digits);
        EXPECT_EQ(e->settings.timeStep, r.entry.step);
    }
}

TEST(PskcExportTest, ReadsBackUnderTheKeyOrThePasswordAndNotUnderAnother) {
    QTemporaryDir dir;
    struct Case {
        const char* name;
        PskcProtection::Kind kind;
        QByteArray secret;
        QByteArray wrong;
    };
    const std::vector<Case> cases = {
        {"key", PskcProtection::Kind::PreSharedKey, QByteArray(16, '\x42'), QByteArray(16, '\x43')},
        {"password", PskcProtection::Kind::Password, QByteArray("correct horse"), QByteArray("wrong horse")},
    };
    for (const Case& c : cases) {
        PskcProtection protection{c.kind, BytesOf(c.secret), 1000};
        QString error;
        const QByteArray xml = PskcExportDocument(Records(), protection, error);
        ASSERT_FALSE(xml.isEmpty()) << error.toStdString();
        // The second record's secret is 32 bytes of 0x5a; its hex text in the XML would mean it
        // was written unencrypted.
        EXPECT_FALSE(xml.contains("5a5a5a")) << "no secret in the clear";
        const QString path = dir.filePath(QString::fromLatin1(c.name) + ".pskcxml");
        ASSERT_TRUE(WriteFileAtomically(path, xml, error)) << error.toStdString();

        // Picks WithKey or WithPassword to match how the case protected the file, so one loop
        // tries both the right and the wrong secret.
        const auto unlock = [&](const QByteArray& s) {
            return c.kind == PskcProtection::Kind::PreSharedKey ? PskcUnlock::WithKey(BytesOf(s))
                                                                : PskcUnlock::WithPassword(BytesOf(s));
        };
        const auto source = PskcSeedSource::Load(path, unlock(c.secret), error);
        ASSERT_TRUE(source) << c.name << ": " << error.toStdString();
        ExpectSameAsRecords(*source);
        // Loading under the wrong secret must fail, which shows the secret really guards the file.
        EXPECT_FALSE(PskcSeedSource::Load(path, unlock(c.wrong), error)) << c.name;
    }
    QString error;
    // A 24-byte key is refused: the export gives empty XML and fills error, while the 16-byte key
    // above is accepted.
    PskcProtection shortKey{PskcProtection::Kind::PreSharedKey, BytesOf(QByteArray(24, 'k')), 1000};
    EXPECT_TRUE(PskcExportDocument(Records(), shortKey, error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
}

TEST(OathCsvExportTest, TheReaderTakesBackEverySecretAndSetting) {
    const QByteArray csv = OathCsvDocument(Records());
    // One record per line, so lines[i] matches Records()[i].
    const QList<QByteArray> lines = csv.split('\n');
    // Fields are separated by ", ". The first record's line ends at its step, naming no hash.
    EXPECT_EQ(lines[0], QByteArray("TVK-A, 3132333435363738393031323334353637383930, TOTP, 6, 30"));
    EXPECT_TRUE(lines[2].endsWith(", SHA256")) << "a 24-byte secret names its hash";
    // Parsing the exported text with the tool's own reader proves the round trip, not just the
    // format.
    const OathCsvContent read =
        ParseOathCsvText(std::string_view(csv.constData(), static_cast<std::size_t>(csv.size())));
    ASSERT_TRUE(read.ok) << read.problem.toStdString();
    const std::vector<JournalRecord> records = Records();
    ASSERT_EQ(read.entries.size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(read.entries[i].serial, records[i].entry.serial.toLatin1());
        // The reader's raw secret bytes are compared with the record's secret as text.
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(read.entries[i].secret.data()),
                             static_cast<qsizetype>(read.entries[i].secret.size())),
                  TextOf(records[i].entry.secret));
        EXPECT_EQ(read.entries[i].settings.algorithm, records[i].entry.algorithm);
        EXPECT_EQ(read.entries[i].settings.digits, records[i].entry.digits);
        EXPECT_EQ(read.entries[i].settings.timeStep, records[i].entry.step);
    }
}

TEST(AtomicFileTest, ReplacesTheFileWholeOwnerOnlyAndLeavesNothingBeside) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.csv"));
    QString error;
    ASSERT_TRUE(WriteFileAtomically(path, "old\n", error));
    // The second write must replace an existing file, not append to it.
    ASSERT_TRUE(WriteFileAtomically(path, "new\n", error));
    EXPECT_EQ(ReadAll(path), QByteArray("new\n"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // Only the owner's read and write bits may be set.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Hidden files are listed too, so any temporary file left beside the target would show up
    // here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("out.csv")});
    // A target inside a folder that does not exist must fail with a message rather than create the
    // folder.
    EXPECT_FALSE(WriteFileAtomically(dir.filePath(QStringLiteral("no/such/folder/out.csv")), "x", error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
} // namespace tarvik::testing
