// Where the settings file lives: beside the executable when it is there or can be made there, else in the
// user's own configuration folder.
#include "settings/SettingsDir.h"

#include "settings/SettingsFile.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tarvik;

TEST(SettingsDirTest, BesideTheExecutableWhenItsFolderIsWritableOrHoldsTheFile) {
    QTemporaryDir exeDir;
    ASSERT_TRUE(exeDir.isValid());
    EXPECT_EQ(DefaultSettingsDir(exeDir.path()), exeDir.path());
    ASSERT_EQ(CreateSettingsFile(SettingsFilePath(exeDir.path())), 1);
    EXPECT_EQ(DefaultSettingsDir(exeDir.path()), exeDir.path());
}

TEST(SettingsDirTest, TheUsersOwnFolderWhenTheExecutablesCannotTakeTheFile) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    // A folder that cannot be written: this one does not exist (tests may run as root, who writes anywhere).
    const QString exeDir = home.filePath(QStringLiteral("no-such-folder/bin"));
    const QString dir = DefaultSettingsDir(exeDir);
    EXPECT_EQ(dir, home.filePath(QStringLiteral("tarvik-usb-config")));
    const QFileInfo info(dir);
    EXPECT_TRUE(info.isDir());
    EXPECT_EQ(info.permissions() &
                  (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
    qunsetenv("XDG_CONFIG_HOME");
}
