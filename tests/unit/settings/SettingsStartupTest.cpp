#include "settings/SettingsStartup.h"

#include "FakePrompts.h"
#include "settings/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vector>

namespace tarvik {
namespace {

// Stands in for the access-key dialog: answers with `answer` (nothing = Cancel) and counts the questions.
struct FakeKeyDialog {
    std::optional<QString> answer;
    int asked = 0;
    AskAccessKey Ask() {
        return [this] {
            ++asked;
            return answer;
        };
    }
};

QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

class SettingsStartupTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString Path() const { return SettingsFilePath(dir_.path()); }

    QTemporaryDir dir_;
    test::FakePrompts prompts_;
    FakeKeyDialog dialog_;
    SharedString key_;
};

TEST_F(SettingsStartupTest, FirstRunStoresTheEnteredKeyAndUsesItAsEntered) {
    dialog_.answer = QStringLiteral("0123456789abcdef0123456789abcdef");
    const mode_t old = umask(0);
    const SettingsStartup result = EnsureSettingsFile(dir_.path(), prompts_, dialog_.Ask(), key_);
    umask(old);

    EXPECT_EQ(result, SettingsStartup::Created);
    EXPECT_EQ(dialog_.asked, 1);
    EXPECT_TRUE(prompts_.messages.empty());
    EXPECT_EQ(key_.Get(), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(QFile::permissions(Path()), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ReadUser | QFileDevice::WriteUser);
    EXPECT_FALSE(ReadBytes(Path()).contains("0123456789ABCDEF0123456789ABCDEF"));

    // The next start loads it back, in upper case, without asking.
    SharedString nextStart;
    EXPECT_EQ(EnsureSettingsFile(dir_.path(), prompts_, dialog_.Ask(), nextStart), SettingsStartup::Loaded);
    EXPECT_EQ(nextStart.Get(), "0123456789ABCDEF0123456789ABCDEF");
    EXPECT_EQ(dialog_.asked, 1);
}

TEST_F(SettingsStartupTest, CancelLeavesTheDefaultFileAndTheNextStartLoadsIt) {
    EXPECT_EQ(EnsureSettingsFile(dir_.path(), prompts_, dialog_.Ask(), key_), SettingsStartup::Cancelled);
    EXPECT_EQ(dialog_.asked, 1);
    EXPECT_TRUE(prompts_.messages.empty());
    EXPECT_TRUE(key_.IsEmpty());
    EXPECT_EQ(ReadBytes(Path()), "[CONFIG]\r\nCUSTOMER_KEY=00000000000000000000000000000000\r\n");

    EXPECT_EQ(EnsureSettingsFile(dir_.path(), prompts_, dialog_.Ask(), key_), SettingsStartup::Loaded);
    EXPECT_EQ(dialog_.asked, 1);
    EXPECT_EQ(key_.Get(), LoadCustomerKey(Path()));
    EXPECT_EQ(key_.Get().size(), 32);
}

TEST_F(SettingsStartupTest, CreateFailureIsReportedOnceAndLeavesTheKeyEmpty) {
    dialog_.answer = QStringLiteral("0A0B");
    const QString missingDir = dir_.filePath("not-there");
    EXPECT_EQ(EnsureSettingsFile(missingDir, prompts_, dialog_.Ask(), key_), SettingsStartup::CreateFailed);
    EXPECT_EQ(dialog_.asked, 0);
    EXPECT_TRUE(key_.IsEmpty());
    ASSERT_EQ(prompts_.messages.size(), 1u);
    EXPECT_EQ(prompts_.messages[0].caption, "Hints");
    EXPECT_EQ(prompts_.messages[0].text, "Failed to create the configuration file!");
    EXPECT_EQ(prompts_.messages[0].icon, MsgIcon::Error);
    EXPECT_FALSE(QFileInfo::exists(missingDir));
}

TEST_F(SettingsStartupTest, AnythingAtThePathIsLoadedWithoutAsking) {
    // A directory in the way counts as an existing file whose key is missing.
    ASSERT_EQ(CreateSettingsFile(Path()), 1);
    const QString fromDefault = LoadCustomerKey(Path());
    ASSERT_TRUE(QFile::remove(Path()));
    ASSERT_TRUE(QDir(dir_.path()).mkdir("TarvikCfg.ini"));

    dialog_.answer = QStringLiteral("0A0B");
    EXPECT_EQ(EnsureSettingsFile(dir_.path(), prompts_, dialog_.Ask(), key_), SettingsStartup::Loaded);
    EXPECT_EQ(key_.Get(), fromDefault);
    EXPECT_EQ(dialog_.asked, 0);
    EXPECT_TRUE(prompts_.messages.empty());
}

TEST_F(SettingsStartupTest, StoreAccessKeyReplacesTheStoredKey) {
    ASSERT_EQ(CreateSettingsFile(Path()), 1);
    key_.Set(QStringLiteral("OLD"));
    StoreAccessKey(dir_.path(), QStringLiteral("a1b2c3"), key_);
    EXPECT_EQ(key_.Get(), "a1b2c3");
    EXPECT_EQ(ReadBytes(Path()), "[CONFIG]\r\nCUSTOMER_KEY=A1B2C3\r\n");
    EXPECT_EQ(LoadCustomerKey(Path()), "A1B2C3");
}

} // namespace
} // namespace tarvik
