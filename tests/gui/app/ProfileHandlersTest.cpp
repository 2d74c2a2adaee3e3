// The profile group's handlers on the real window (offscreen), with the recording device: the profile
// selection, the provision button's state during a run, and "copy OTP" onto the clipboard.
#include "FakeDevice.h"
#include "QtPrinters.h"
#include "QtWait.h"
#include "app/SeldruneDlg.h"
#include "gui/ControlIds.h"
#include "log/OperationLog.h"
#include "settings/SettingsFile.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using namespace tarvik;
using tarvik::test::FakeDevice;
using tarvik::test::WaitFor;

namespace {

const QString kReader = QStringLiteral("Tarvik Token 00 00");
const QString kKey = QStringLiteral("00112233445566778899AABBCCDDEEFF");

// Records the message boxes and lets a test look at the window while one is up.
class ProbingPrompts final : public IUserPrompts {
public:
    MsgResult ShowMessage(const QString&, const QString& text, MsgIcon, MsgButtons) override {
        texts << text;
        if (whileShown)
            whileShown(text);
        return answer;
    }
    QString GetOpenFileName(const QString&, const QString&) override { return {}; }

    QStringList texts;
    MsgResult answer = MsgResult::Ok;
    std::function<void(const QString&)> whileShown;
};

class ProfileHandlersTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(CreateSettingsFile(SettingsFilePath(dir.path())), 1);
        env.deviceApiOverride = &device.Api();
        env.settingsDir = dir.path();
        env.logFilePath = dir.filePath(QStringLiteral("Tarvik-Log.txt"));
        env.prompts = &prompts;
        env.startPollers = false;
        dlg = std::make_unique<CSeldruneDlg>(env);
        dlg->OnInitDialog();
        ASSERT_TRUE(dlg->IsDeviceLibraryLoaded());
        // As after "connect".
        dlg->Session().SetReaderName(kReader);
        dlg->Key().Set(kKey);
        dlg->m_strSerialNumber.Set(QString::fromStdString(device.serial));
        device.ClearCalls();
    }
    void TearDown() override {
        dlg->close();
        dlg.reset();
    }
    QPushButton* Button(ControlId id) const { return FindControl<QPushButton>(dlg.get(), id); }
    int Rows() const { return dlg->m_listLog->rowCount(); }

    QTemporaryDir dir;
    FakeDevice device;
    ProbingPrompts prompts;
    SeldruneEnvironment env;
    std::unique_ptr<CSeldruneDlg> dlg;
};

TEST_F(ProfileHandlersTest, SelectingAProfileRenamesTheButtonAndReadsTheTokenForIt) {
    device.serial = "TVK-PROFILE-42";
    device.clock = "2026/12/13/10/42/00";
    FindControl<QComboBox>(dlg.get(), IDC_PROFILE)->setCurrentIndex(42);

    EXPECT_EQ(dlg->m_nProfile.load(), 42);
    EXPECT_EQ(Button(IDC_PROVISION)->text(), QStringLiteral("\u26A1 provision profile 42"));
    const auto reads = device.CallsOf("CardReadSnAndTime");
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].args, (std::vector<std::string>{"Tarvik Token 00 00", "42"}));
    ASSERT_TRUE(WaitFor([this] { return dlg->m_staticSerialNumber->text() == "TVK-PROFILE-42"; }));
    EXPECT_EQ(dlg->m_staticDeviceTime->text(), "2026/12/13/10/42/00");
    // The next operation works on the chosen profile.
    Button(IDC_COPY_OTP)->click();
    EXPECT_EQ(device.CallsOf("CardReadOTP").at(0).args.at(2), "42");
    EXPECT_TRUE(prompts.texts.isEmpty());
}

TEST_F(ProfileHandlersTest, ProvisionButtonIsDisabledForTheRunOnly) {
    dlg->m_editSeed->setText(QStringLiteral("JBSWY3DPEHPK3PXP"));
    dlg->m_editTitle->setText(QStringLiteral("Mail"));
    device.hasSeed = 1; // the overwrite question shows the window in the middle of the run
    bool enabledDuringRun = true;
    prompts.whileShown = [&](const QString&) { enabledDuringRun = Button(IDC_PROVISION)->isEnabled(); };

    Button(IDC_PROVISION)->click();
    ASSERT_EQ(prompts.texts.size(), 1);
    EXPECT_TRUE(prompts.texts[0].startsWith("This operation will overwrite"));
    EXPECT_FALSE(enabledDuringRun);
    EXPECT_TRUE(Button(IDC_PROVISION)->isEnabled());
    EXPECT_EQ(device.Entries(),
              (std::vector<std::string>{"CardVerify", "CardReadSnAndTime", "CardReadSeedInfo", "CardConfig",
                                        "CardGetSeedFlag", "CardReadSnAndTime", "CardBurnSeed"}));
    EXPECT_EQ(device.CallsOf("CardConfig").at(0).args.at(8), "Mail");
    ASSERT_EQ(Rows(), 1);
    EXPECT_EQ(dlg->m_listLog->item(0, 1)->text(), "0-Successful operation");

    // A failing run re-enables it all the same.
    prompts.texts.clear();
    dlg->m_editSeed->clear();
    Button(IDC_PROVISION)->click();
    EXPECT_EQ(prompts.texts, QStringList{"No seed input!"});
    EXPECT_TRUE(Button(IDC_PROVISION)->isEnabled());
    EXPECT_EQ(Rows(), 2);
}

TEST_F(ProfileHandlersTest, ClicksWhileTheDeviceIsBusyAreDropped) {
    dlg->m_editSeed->setText(QStringLiteral("JBSWY3DPEHPK3PXP"));
    ASSERT_TRUE(dlg->Session().TryLock());
    for (const ControlId id : {IDC_PROVISION, IDC_COPY_OTP, IDC_REMOVE_SEED, IDC_APPLY_CONFIG})
        Button(id)->click();
    dlg->Session().Unlock();
    EXPECT_TRUE(device.Calls().empty());
    EXPECT_TRUE(prompts.texts.isEmpty());
    EXPECT_EQ(Rows(), 0);
    EXPECT_TRUE(Button(IDC_PROVISION)->isEnabled());
}

TEST_F(ProfileHandlersTest, CopyOtpPutsTheCodeOnTheClipboard) {
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    device.otp = "07654321";
    Button(IDC_COPY_OTP)->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "07654321");
    ASSERT_EQ(Rows(), 1);
    EXPECT_EQ(dlg->m_listLog->item(0, 1)->text(), "0-Successful operation");
}

TEST_F(ProfileHandlersTest, CopyOtpThatGetsNoCodeEmptiesTheClipboard) {
    // Each way "copy OTP" can end without a code (with the device calls that show the way taken). One that
    // ran must not leave an earlier code to be pasted in its place; a click that did nothing leaves it.
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::vector<std::string> entries;
        QString clipboard;
    };
    const std::vector<Case> cases = {
        {"empty profile",
         [this] { device.SetStatusOnce("CardReadOTP", 0x3001); },
         {"CardVerify", "CardReadOTP"},
         ""},
        {"token error",
         [this] { device.SetStatusOnce("CardReadOTP", 0x6F00); },
         {"CardVerify", "CardReadOTP", "CardReadSnAndTime"}, // is the token still there?
         ""},
        {"key refused", [this] { device.SetStatusOnce("CardVerify", 0xC003); }, {"CardVerify"}, ""},
        {"device busy", [this] { ASSERT_TRUE(dlg->Session().TryLock()); }, {}, "654321"},
        {"no reader", [this] { dlg->Session().SetReaderName(QString()); }, {}, "654321"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QGuiApplication::clipboard()->setText(QStringLiteral("654321"));
        device.ClearCalls();
        c.arrange();
        Button(IDC_COPY_OTP)->click();
        dlg->Session().Unlock();
        dlg->Session().SetReaderName(kReader);
        EXPECT_EQ(device.Entries(), c.entries);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.clipboard);
    }
}

TEST_F(ProfileHandlersTest, SetTitleAndApplyConfigSendTheControlsTexts) {
    dlg->m_editTitle->setText(QStringLiteral("Bank"));
    Button(IDC_SET_TITLE)->click();
    EXPECT_EQ(device.CallsOf("CardChgPrompt").at(0).args,
              (std::vector<std::string>{"Tarvik Token 00 00", kKey.toStdString(), "0", "Bank", "4"}));

    dlg->m_comboTimeStep->setCurrentIndex(1);
    dlg->m_comboAlgorithm->setCurrentIndex(1);
    dlg->m_comboOtpLength->setCurrentIndex(2);
    dlg->m_comboTimeMode->setCurrentIndex(1);
    dlg->m_editUtcTime->setText(QStringLiteral("2030/01/02/03/04/05"));
    Button(IDC_APPLY_CONFIG)->click();
    const auto config = device.CallsOf("CardConfig");
    ASSERT_EQ(config.size(), 1u);
    EXPECT_EQ(config[0].args,
              (std::vector<std::string>{"Tarvik Token 00 00", kKey.toStdString(), "0", "SHA256", "60", "8",
                                        "0", "2030/01/02/03/04/05", "<null>", "1", "0"}));
    EXPECT_EQ(prompts.texts, (QStringList{"0-Change prompt success!", "0-config success!"}));
}

TEST_F(ProfileHandlersTest, SetTitleDuringABulkRunGoesToTheChosenProfile) {
    // A bulk run moves the current profile along its records; "set title" takes no busy flag, so it must
    // not write to the record under way.
    dlg->m_comboProfile->setCurrentIndex(3);
    dlg->m_nProfile = 57;
    dlg->m_editTitle->setText(QStringLiteral("Mail"));
    Button(IDC_SET_TITLE)->click();
    ASSERT_EQ(device.CallsOf("CardChgPrompt").size(), 1u);
    EXPECT_EQ(device.CallsOf("CardChgPrompt").at(0).args.at(2), "3");
    EXPECT_EQ(prompts.texts, QStringList{"3-Change prompt success!"});
}

TEST_F(ProfileHandlersTest, WithoutAReaderNothingReachesTheDevice) {
    dlg->Session().SetReaderName(QString());
    dlg->m_editSeed->setText(QStringLiteral("JBSWY3DPEHPK3PXP"));
    for (const ControlId id : {IDC_PROVISION, IDC_COPY_OTP, IDC_REMOVE_SEED, IDC_APPLY_CONFIG, IDC_SET_TITLE})
        Button(id)->click();
    EXPECT_TRUE(device.Calls().empty());
    EXPECT_TRUE(prompts.texts.isEmpty());
    EXPECT_TRUE(Button(IDC_PROVISION)->isEnabled());
}

} // namespace
