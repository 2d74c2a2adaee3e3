/*
 * Tests how BindLineSeeds turns a choice of seed source into a binding: a failure code with an
 * optional detail, the journal, the seeds and the settings. The fixture works in a temporary
 * folder, writes an owner-only key file and builds a journal choice pointing at it. The first test
 * checks which failure each source kind gives when its file is missing. The second shows that
 * generated seeds need the journal's key file and take the choice's settings, while a pool binds
 * with no settings of its own.
 */
#include "production/LineSeedBinding.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tarvik {
namespace {

class LineSeedBindingTest : public ::testing::Test {
protected:
    QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    // Writes 64 'a' characters and a newline to an owner-only file in the temporary folder, then
    // returns its path.
    QString KeyFile() const {
        QFile key(Path("journal.key"));
        EXPECT_TRUE(key.open(QIODevice::WriteOnly));
        key.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        key.write(QByteArray(64, 'a') + '\n');
        return key.fileName();
    }
    // An empty keyFile is the case the NoKeyFile check relies on.
    JournalChoice Journal(const QString& keyFile) const {
        JournalChoice choice;
        choice.location = Path("journal.sqlite");
        choice.keyFile = keyFile;
        choice.station = QStringLiteral("bench");
        choice.profile = 2;
        return choice;
    }

    QTemporaryDir dir;
    const SeedSettings settings{"SHA256", 8, 60};
};

TEST_F(LineSeedBindingTest, ASourceThatDoesNotLoadIsRefusedByItsKind) {
    // Seed files and providers fail with their own codes and no detail; PSKC and OATH CSV share
    // SourceUnreadable and come with a detail text.
    const struct {
        LineSourceKind kind;
        LineSeedFailure failure;
        bool detailed;
    } cases[] = {
        {LineSourceKind::SeedFile, LineSeedFailure::SeedFileUnloadable, false},
        {LineSourceKind::Provider, LineSeedFailure::ProviderUnloadable, false},
        {LineSourceKind::Pskc, LineSeedFailure::SourceUnreadable, true},
        {LineSourceKind::OathCsv, LineSeedFailure::SourceUnreadable, true},
    };
    for (const auto& c : cases) {
        LineSeedChoice choice;
        choice.kind = c.kind;
        choice.path = Path("missing");
        const LineSeedBinding bound = BindLineSeeds(choice);
        EXPECT_EQ(bound.failure, c.failure) << static_cast<int>(c.kind);
        EXPECT_EQ(!bound.detail.isEmpty(), c.detailed) << static_cast<int>(c.kind);
        EXPECT_FALSE(bound.journal);
    }
    // With the unlock file missing as well, the unlock failure is the one reported.
    LineSeedChoice pskc;
    pskc.kind = LineSourceKind::Pskc;
    pskc.path = Path("missing");
    pskc.pskcUnlockFile = Path("missing.key");
    EXPECT_EQ(BindLineSeeds(pskc).failure, LineSeedFailure::PskcUnlockUnreadable);
}

TEST_F(LineSeedBindingTest, GeneratedSeedsNeedTheJournalsKeyAndThenTakeTheProfilesSettings) {
    LineSeedChoice choice;
    choice.kind = LineSourceKind::Generated;
    choice.settings = settings;
    choice.journal = Journal(QString());
    LineSeedBinding bound = BindLineSeeds(choice);
    EXPECT_EQ(bound.failure, LineSeedFailure::Journal);
    EXPECT_EQ(bound.journalFailure, JournalBindFailure::NoKeyFile);

    // The same choice binds once the key file exists, and the settings come from choice.settings:
    // SHA256, 8 digits.
    choice.journal = Journal(KeyFile());
    bound = BindLineSeeds(choice);
    ASSERT_EQ(bound.failure, LineSeedFailure::None) << bound.detail.toStdString();
    ASSERT_TRUE(bound.journal);
    EXPECT_TRUE(bound.seeds.bySerial);
    ASSERT_TRUE(bound.settings);
    EXPECT_EQ(bound.settings->algorithm, "SHA256");
    EXPECT_EQ(bound.settings->digits, 8);

    // The pool's seeds carry their own settings.
    choice.kind = LineSourceKind::Pool;
    bound = BindLineSeeds(choice);
    ASSERT_EQ(bound.failure, LineSeedFailure::None) << bound.detail.toStdString();
    EXPECT_FALSE(bound.settings);
}

} // namespace
} // namespace tarvik
