// "QR from screen" where the window system gives no picture of the screen (the minimal platform): no portal
// is asked off Wayland, and nothing is left behind.
#include "FakePrompts.h"
#include "QtPrinters.h"
#include "app/SeldruneDlg.h"
#include "app/screen/ScreenCapture.h"
#include "gui/ControlIds.h"
#include "qr/DecodeQrImage.h"
#include "settings/SettingsFile.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tarvik;

namespace {

TEST(QrNoScreenPicture, GrabGivesNoPictureSoTheFullStopMessageAndNothingLeft) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    ASSERT_TRUE(QDir(root.path()).mkdir("tmp"));
    const QString tmp = root.filePath("tmp");
    qputenv("TMPDIR", tmp.toLocal8Bit());

    EXPECT_TRUE(GrabScreen().isNull());

    // A stored key: the window starts without asking for one.
    ASSERT_TRUE(
        SaveCustomerKey(SettingsFilePath(root.path()), QStringLiteral("00112233445566778899AABBCCDDEEFF")));
    DeviceApi api;
    test::FakePrompts prompts;
    SeldruneEnvironment env;
    env.deviceApiOverride = &api;
    env.settingsDir = root.path();
    env.logFilePath = root.filePath("Tarvik-Log.txt");
    env.prompts = &prompts;
    env.startPollers = false;
    CSeldruneDlg dlg(env);
    dlg.OnInitDialog();
    auto* seed = FindControl<QLineEdit>(&dlg, IDC_SEED);
    ASSERT_NE(seed, nullptr);
    seed->setText("TYPED");
    prompts.messages.clear();

    FindControl<QPushButton>(&dlg, IDC_QR_FROM_SCREEN)->click();
    EXPECT_EQ(prompts.Texts(), QStringList{QrNoCodeMessage()});
    EXPECT_EQ(seed->text(), "TYPED");
    EXPECT_EQ(dlg.Controller().SeedSource().Kind(), SEED_SOURCE_TYPED);
    EXPECT_EQ(QDir(tmp).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

} // namespace

// Its own main: the platform is chosen before the application starts, whatever the test environment says.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "minimal");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
