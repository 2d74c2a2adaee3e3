// Where the settings file lives: beside a build tree's executable when it is there or can be made there, in
// the user's own configuration folder for an installed executable (even run as root) or when the
// executable's folder cannot take the file.
#include "settings/SettingsDir.h"

#include "settings/SettingsFile.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace tarvik;

namespace {

struct InstalledCase {
    const char* dir;
    uint owner;
    uint user;
    bool installed;
};

constexpr uint kRoot = 0;
constexpr uint kOperator = 1000;

const InstalledCase kInstalledCases[] = {
    {"/usr/bin", kRoot, kRoot, true},     // the package, run as root, who could write there
    {"/usr/bin", kRoot, kOperator, true}, // the package, run by an operator
    {"/usr/bin/", kRoot, kRoot, true},    // however the path is spelt
    {"/tmp/../usr/bin", kRoot, kRoot, true},
    {"/usr/local/bin", kRoot, kRoot, true},  // make install
    {"/bin", kRoot, kRoot, true},            // a system without merged /usr
    {"/opt/tarvik/bin", kRoot, kRoot, true}, // an add-on tree
    {"/snap/tarvik/current/bin", kRoot, kRoot, true},
    {"/home/op/tools", kRoot, kOperator, true},            // someone else's folder
    {"/home/op/tarvik/build/bin", kOperator, kRoot, true}, // root running an operator's build tree
    {"/home/op/tarvik/build-release/bin", kOperator, kOperator, false}, // the operator's own build tree
    {"/root/tarvik/build/bin", kRoot, kRoot, false},                    // root's own build tree
    {"/usrlocal/bin", kOperator, kOperator, false},                     // only whole folder names count
    {"/home/op/usr/bin", kOperator, kOperator, false},
};

// Points the user's configuration folder at a temporary one for the test's life.
class SettingsDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_home.isValid());
        qputenv("XDG_CONFIG_HOME", m_home.path().toLocal8Bit());
    }
    void TearDown() override { qunsetenv("XDG_CONFIG_HOME"); }
    QString UserDir() const { return m_home.filePath(QStringLiteral("tarvik-usb-config")); }

    QTemporaryDir m_home;
};

} // namespace

TEST(SettingsDirRuleTest, SystemTreesAndOtherUsersFoldersHoldInstalledExecutables) {
    for (const InstalledCase& c : kInstalledCases) {
        EXPECT_EQ(IsInstalledExecutableDir(QString::fromLatin1(c.dir), c.owner, c.user), c.installed)
            << c.dir << " owner " << c.owner << " user " << c.user;
    }
}

TEST_F(SettingsDirTest, BesideABuildTreesExecutableWhenItsFolderIsWritableOrHoldsTheFile) {
    QTemporaryDir exeDir;
    ASSERT_TRUE(exeDir.isValid());
    EXPECT_EQ(DefaultSettingsDir(exeDir.path()), exeDir.path());
    ASSERT_EQ(CreateSettingsFile(SettingsFilePath(exeDir.path())), 1);
    EXPECT_EQ(DefaultSettingsDir(exeDir.path()), exeDir.path());
    EXPECT_FALSE(QFileInfo::exists(UserDir()));
}

TEST_F(SettingsDirTest, AnInstalledExecutableUsesTheUsersFolderEvenWhenItCouldWriteBesideItself) {
    // /usr/bin is writable when the tests run as root, as the package's executables were when the issue
    // showed; the folder is only looked at here, never written.
    const QString dir = DefaultSettingsDir(QStringLiteral("/usr/bin"));
    EXPECT_EQ(dir, UserDir());
    const QFileInfo info(dir);
    EXPECT_TRUE(info.isDir());
    EXPECT_EQ(info.permissions() &
                  (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
}

TEST_F(SettingsDirTest, AFolderOfAnotherUserIsNotWrittenEvenWhenItHoldsTheFile) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a folder to another user needs root";
    QTemporaryDir exeDir;
    ASSERT_TRUE(exeDir.isValid());
    ASSERT_EQ(CreateSettingsFile(SettingsFilePath(exeDir.path())), 1);
    const QByteArray path = QFile::encodeName(exeDir.path());
    ASSERT_EQ(::chown(path.constData(), 65534, 65534), 0); // nobody
    EXPECT_EQ(DefaultSettingsDir(exeDir.path()), UserDir());
}

TEST_F(SettingsDirTest, TheUsersFolderWhenTheExecutablesCannotTakeTheFile) {
    // A folder that does not exist cannot be written, even by root.
    EXPECT_EQ(DefaultSettingsDir(m_home.filePath(QStringLiteral("no-such-folder/bin"))), UserDir());
    EXPECT_TRUE(QFileInfo(UserDir()).isDir());
}
