// The profile group's handlers on the real window (offscreen), with the recording device: the profile
// selection, the provision button's state during a run, and "copy OTP" onto the clipboard.
#include "FakeDevice.h"
#include "OfflineWindow.h"
#include "QtPrinters.h"
#include "QtWait.h"
#include "WindowDriver.h"
#include "app/OperationLog.h"
#include "app/SeldruneDlg.h"
#include "gui/ControlIds.h"
#include "settings/SettingsFile.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

using namespace tarvik;
using tarvik::test::FakeDevice;
using tarvik::test::Press;
using tarvik::test::Settle;
using tarvik::test::WaitFor;

namespace {

// Reader name given to the session in SetUp; the device calls checked below expect it, spelled
// out, as their first argument.
const QString kReader = QStringLiteral("Tarvik Token 00 00");
// Key set on the controller in SetUp; the set-title case expects it, as a std::string, as the
// second argument of CardChgPrompt.
const QString kKey = QStringLiteral("00112233445566778899AABBCCDDEEFF");

// Records the message boxes and lets a test look at the window while one is up.
class ProbingPrompts final : public IUserPrompts {
public:
    // Stores the text, then runs whileShown before returning, so a test can read the window's
    // state while the box would still be open. It answers with `answer`, which is Ok unless a test
    // changes it.
    MsgResult ShowMessage(const QString&, const QString& text, MsgIcon, MsgButtons) override {
        texts << text;
        if (whileShown)
            whileShown(text);
        return answer;
    }
    // No test here opens a file or waits: an empty name and a no-op are enough.
    QString GetOpenFileName(const QString&, const QString&) override { return {}; }
    void NoteWaiting(const QString&) override {}

    // Every message text in the order shown; tests compare it whole and clear it between cases.
    QStringList texts;
    MsgResult answer = MsgResult::Ok;
    // Empty unless a test sets it; the provision test uses it to read the button's state in the
    // middle of a run.
    std::function<void(const QString&)> whileShown;
};

class ProfileHandlersTest : public ::testing::Test {
protected:
    // Starts the window in a temporary folder, with the fake device's API and the probing prompts,
    // so that every device call and every message is recorded.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        dlg = test::StartOfflineWindow(env, dir.path(), &device.Api(), &prompts);
        ASSERT_TRUE(dlg);
        // Each test expects its clicks to reach the fake device or to be dropped for a reason it
        // sets up itself, so the library must be loaded before the tests run.
        ASSERT_TRUE(dlg->Controller().IsDeviceLibraryLoaded());
        // As after "connect".
        dlg->Controller().Session().SetReaderName(kReader);
        dlg->Controller().Key().Set(kKey);
        // The token's serial comes from the fake device; the second text is left empty.
        dlg->Controller().SetTokenShown(QString::fromStdString(device.serial), QString());
        // The calls made while starting and "connecting" are dropped, so each test counts only the
        // calls its own clicks cause.
        device.ClearCalls();
    }
    // Closes the window before destroying it.
    void TearDown() override {
        dlg->close();
        dlg.reset();
    }
    // Looks a button up by its control id; Rows counts the log list's rows, one for each finished
    // operation as the tests below show.
    QPushButton* Button(ControlId id) const { return FindControl<QPushButton>(dlg.get(), id); }
    int Rows() const { return FindControl<QTableWidget>(dlg.get(), IDC_LOG_LIST)->rowCount(); }

    QTemporaryDir dir;
    FakeDevice device;
    ProbingPrompts prompts;
    SeldruneEnvironment env;
    std::unique_ptr<CSeldruneDlg> dlg;
};

// The combo's index is the profile number: index 42 is profile 42. Settle lets the queued
// selection handling run before the checks.
TEST_F(ProfileHandlersTest, SelectingAProfileRenamesTheButtonAndReadsTheTokenForIt) {
    device.serial = "TVK-PROFILE-42";
    device.clock = "2026/12/13/10/42/00";
    FindControl<QComboBox>(dlg.get(), IDC_PROFILE)->setCurrentIndex(42);
    ASSERT_TRUE(Settle(*dlg));

    EXPECT_EQ(dlg->Controller().Profile(), 42);
    EXPECT_EQ(Button(IDC_PROVISION)->text(), QStringLiteral("\u26A1 provision profile 42"));
    const auto reads = device.CallsOf("CardReadSnAndTime");
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].args, (std::vector<std::string>{"Tarvik Token 00 00", "42"}));
    // The serial and time labels change only once the read has come back, so the test waits for
    // them.
    ASSERT_TRUE(WaitFor(
        [this] { return FindControl<QLabel>(dlg.get(), IDC_SERIAL_NUMBER)->text() == "TVK-PROFILE-42"; }));
    EXPECT_EQ(FindControl<QLabel>(dlg.get(), IDC_DEVICE_TIME)->text(), "2026/12/13/10/42/00");
    // The next operation works on the chosen profile.
    ASSERT_TRUE(Press(*dlg, Button(IDC_COPY_OTP)));
    // Argument 2 of CardReadOTP is the profile, here "42".
    EXPECT_EQ(device.CallsOf("CardReadOTP").at(0).args.at(2), "42");
    EXPECT_TRUE(prompts.texts.isEmpty());
}

TEST_F(ProfileHandlersTest, ProvisionButtonIsDisabledForTheRunOnly) {
    FindControl<QLineEdit>(dlg.get(), IDC_SEED)->setText(QStringLiteral("JBSWY3DPEHPK3PXP"));
    FindControl<QLineEdit>(dlg.get(), IDC_TITLE)->setText(QStringLiteral("Mail"));
    // With a seed reported as present, the overwrite question comes up during the run, and
    // whileShown records whether the button is enabled at that moment.
    device.hasSeed = 1; // the overwrite question shows the window in the middle of the run
    bool enabledDuringRun = true;
    prompts.whileShown = [&](const QString&) { enabledDuringRun = Button(IDC_PROVISION)->isEnabled(); };

    ASSERT_TRUE(Press(*dlg, Button(IDC_PROVISION)));
    ASSERT_EQ(prompts.texts.size(), 1);
    EXPECT_TRUE(prompts.texts[0].startsWith("This operation will overwrite"));
    EXPECT_FALSE(enabledDuringRun);
    EXPECT_TRUE(Button(IDC_PROVISION)->isEnabled());
    // A provision over an existing seed makes these calls in this order, reading the serial and
    // time twice: once before CardConfig and once again before CardBurnSeed.
    EXPECT_EQ(device.Entries(),
              (std::vector<std::string>{"CardVerify", "CardReadSnAndTime", "CardReadSeedInfo", "CardConfig",
                                        "CardGetSeedFlag", "CardReadSnAndTime", "CardBurnSeed"}));
    // Argument 8 of CardConfig carries the title typed into the edit.
    EXPECT_EQ(device.CallsOf("CardConfig").at(0).args.at(8), "Mail");
    ASSERT_EQ(Rows(), 1);
    // Column 1 of the log row is "<profile>-<message>", here for profile 0.
    EXPECT_EQ(FindControl<QTableWidget>(dlg.get(), IDC_LOG_LIST)->item(0, 1)->text(),
              "0-Successful operation");

    // A failing run re-enables it all the same.
    prompts.texts.clear();
    // Without a seed the run ends with a message that has no profile prefix. It still adds a log
    // row (2 in all) and re-enables the button.
    FindControl<QLineEdit>(dlg.get(), IDC_SEED)->clear();
    ASSERT_TRUE(Press(*dlg, Button(IDC_PROVISION)));
    EXPECT_EQ(prompts.texts, QStringList{"No seed input!"});
    EXPECT_TRUE(Button(IDC_PROVISION)->isEnabled());
    EXPECT_EQ(Rows(), 2);
}

// TryLock takes the session's busy lock as a running operation would. Every press is then dropped:
// no device call, no message, no log row.
TEST_F(ProfileHandlersTest, ClicksWhileTheDeviceIsBusyAreDropped) {
    FindControl<QLineEdit>(dlg.get(), IDC_SEED)->setText(QStringLiteral("JBSWY3DPEHPK3PXP"));
    ASSERT_TRUE(dlg->Controller().Session().TryLock());
    for (const ControlId id : {IDC_PROVISION, IDC_COPY_OTP, IDC_REMOVE_SEED, IDC_APPLY_CONFIG})
        ASSERT_TRUE(Press(*dlg, Button(id)));
    dlg->Controller().Session().Unlock();
    EXPECT_TRUE(device.Calls().empty());
    EXPECT_TRUE(prompts.texts.isEmpty());
    EXPECT_EQ(Rows(), 0);
    EXPECT_TRUE(Button(IDC_PROVISION)->isEnabled());
}

TEST_F(ProfileHandlersTest, CopyOtpPutsTheCodeOnTheClipboard) {
    // A clipboard filled beforehand shows that the copy really overwrites it.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    device.otp = "07654321";
    ASSERT_TRUE(Press(*dlg, Button(IDC_COPY_OTP)));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "07654321");
    ASSERT_EQ(Rows(), 1);
    EXPECT_EQ(FindControl<QTableWidget>(dlg.get(), IDC_LOG_LIST)->item(0, 1)->text(),
              "0-Successful operation");
}

TEST_F(ProfileHandlersTest, CopyOtpThatGetsNoCodeEmptiesTheClipboard) {
    // Each way "copy OTP" can end without a code (with the device calls that show the way taken). One that
    // ran must not leave an earlier code to be pasted in its place; a click that did nothing leaves it.
    struct Case {
        // `what` names the case in the trace. `arrange` sets up the way the run ends. `entries`
        // lists the device calls expected in order, and `clipboard` the text expected afterwards.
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
        {"device busy", [this] { ASSERT_TRUE(dlg->Controller().Session().TryLock()); }, {}, "654321"},
        {"no reader", [this] { dlg->Controller().Session().SetReaderName(QString()); }, {}, "654321"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a clipboard holding a code. Cases where the run took place expect
        // it emptied; dropped clicks expect it kept.
        QGuiApplication::clipboard()->setText(QStringLiteral("654321"));
        device.ClearCalls();
        c.arrange();
        ASSERT_TRUE(Press(*dlg, Button(IDC_COPY_OTP)));
        // Undoes what the busy and no-reader cases change, so the next case starts from a
        // connected, idle session.
        dlg->Controller().Session().Unlock();
        dlg->Controller().Session().SetReaderName(kReader);
        EXPECT_EQ(device.Entries(), c.entries);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.clipboard);
    }
}

TEST_F(ProfileHandlersTest, SetTitleAndApplyConfigSendTheControlsTexts) {
    FindControl<QLineEdit>(dlg.get(), IDC_TITLE)->setText(QStringLiteral("Bank"));
    // The arguments are the reader, the key, profile "0", the title and "4".
    ASSERT_TRUE(Press(*dlg, Button(IDC_SET_TITLE)));
    EXPECT_EQ(device.CallsOf("CardChgPrompt").at(0).args,
              (std::vector<std::string>{"Tarvik Token 00 00", kKey.toStdString(), "0", "Bank", "4"}));

    // Worked mapping that the expected arguments show: algorithm index 1 gives "SHA256", time step
    // index 1 gives "60", length index 2 gives "8", and time mode index 1 sends the typed UTC
    // time.
    FindControl<QComboBox>(dlg.get(), IDC_TIME_STEP)->setCurrentIndex(1);
    FindControl<QComboBox>(dlg.get(), IDC_ALGORITHM)->setCurrentIndex(1);
    FindControl<QComboBox>(dlg.get(), IDC_OTP_LENGTH)->setCurrentIndex(2);
    FindControl<QComboBox>(dlg.get(), IDC_TIME_MODE)->setCurrentIndex(1);
    FindControl<QLineEdit>(dlg.get(), IDC_UTC_TIME)->setText(QStringLiteral("2030/01/02/03/04/05"));
    ASSERT_TRUE(Press(*dlg, Button(IDC_APPLY_CONFIG)));
    const auto config = device.CallsOf("CardConfig");
    ASSERT_EQ(config.size(), 1u);
    EXPECT_EQ(config[0].args,
              (std::vector<std::string>{"Tarvik Token 00 00", kKey.toStdString(), "0", "SHA256", "60", "8",
                                        "0", "2030/01/02/03/04/05", "<null>", "1", "0"}));
    // Both messages carry the profile prefix "0-".
    EXPECT_EQ(prompts.texts, (QStringList{"0-Change prompt success!", "0-config success!"}));
}

TEST_F(ProfileHandlersTest, SetTitleDuringABulkRunGoesToTheChosenProfile) {
    // A bulk run moves the current profile along its records; "set title" takes no busy flag, so it must
    // not write to the record under way.
    FindControl<QComboBox>(dlg.get(), IDC_PROFILE)->setCurrentIndex(3);
    ASSERT_TRUE(Settle(*dlg));
    // Moves the current profile the way a bulk run would; set title must still use the combo's
    // profile, 3, not 57.
    dlg->Controller().SetCurrentProfile(57);
    FindControl<QLineEdit>(dlg.get(), IDC_TITLE)->setText(QStringLiteral("Mail"));
    ASSERT_TRUE(Press(*dlg, Button(IDC_SET_TITLE)));
    ASSERT_EQ(device.CallsOf("CardChgPrompt").size(), 1u);
    EXPECT_EQ(device.CallsOf("CardChgPrompt").at(0).args.at(2), "3");
    EXPECT_EQ(prompts.texts, QStringList{"3-Change prompt success!"});
}

// A title or a typed UTC time the token cannot take is refused with a message that says what is allowed,
// before any device call: the token would answer only with a bare status.
TEST_F(ProfileHandlersTest, TitlesAndTimesTheTokenCannotTakeAreRefusedBeforeAnyDeviceCall) {
    // Both messages carry profile 0's prefix, since no profile is chosen.
    const QString titleError = QStringLiteral("0-The title must be no more than 12 ASCII characters!");
    const QString timeError =
        QStringLiteral("0-The UTC time must be year/month/day/hour/minute/second, as 2021/07/14/09/05/03!");
    struct Case {
        const char* name;
        ControlId button;
        QString title;
        bool manual; // "Manual time" with utcTime, else "Auto time"
        QString utcTime;
        QString said;
    };
    const Case cases[] = {
        {"set title, not ASCII", IDC_SET_TITLE, QStringLiteral("Ünïcødé-Tïtl"), false, {}, titleError},
        {"provision, title not ASCII", IDC_PROVISION, QStringLiteral("Ünïcødé-Tïtl"), false, {}, titleError},
        {"apply config, time with dashes and colons",
         IDC_APPLY_CONFIG,
         {},
         true,
         QStringLiteral("2026-12-13 10:00:00"),
         timeError},
        {"apply config, day that does not exist",
         IDC_APPLY_CONFIG,
         {},
         true,
         QStringLiteral("2026/02/30/10/00/00"),
         timeError},
        {"provision, time in another order", IDC_PROVISION, QStringLiteral("Mail"), true,
         QStringLiteral("13/12/2026/10/00/00"), timeError},
        // The empty time keeps its own message.
        {"apply config, empty time",
         IDC_APPLY_CONFIG,
         {},
         true,
         {},
         QStringLiteral("0-config failed![00001006]")},
    };
    // With a seed given, the provision cases get past the "No seed input!" check and reach the
    // title and time checks.
    FindControl<QLineEdit>(dlg.get(), IDC_SEED)->setText(QStringLiteral("JBSWY3DPEHPK3PXP"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompts.texts.clear();
        device.ClearCalls();
        FindControl<QLineEdit>(dlg.get(), IDC_TITLE)->setText(c.title);
        // Index 1 is manual time and index 0 is automatic, so the UTC edit is filled only for the
        // manual cases.
        FindControl<QComboBox>(dlg.get(), IDC_TIME_MODE)->setCurrentIndex(c.manual ? 1 : 0);
        if (c.manual)
            FindControl<QLineEdit>(dlg.get(), IDC_UTC_TIME)->setText(c.utcTime);
        ASSERT_TRUE(Press(*dlg, Button(c.button)));
        EXPECT_EQ(prompts.texts, QStringList{c.said});
        // No call at all, not even CardVerify: the check comes before the device is touched.
        EXPECT_TRUE(device.Calls().empty());
    }

    // The edit keeps no more than the token does: a longer title is cut as it is typed, never sent whole.
    auto* title = FindControl<QLineEdit>(dlg.get(), IDC_TITLE);
    title->clear();
    // The keys are typed one by one, so the edit's limit applies: of the 15 characters, the first
    // 12 are kept.
    QTest::keyClicks(title, QStringLiteral("WayTooLongTitle"));
    EXPECT_EQ(title->text(), QStringLiteral("WayTooLongTi"));
}

TEST_F(ProfileHandlersTest, WithoutAReaderNothingReachesTheDevice) {
    // With no reader name, all five buttons, set title included, do nothing and say nothing, and
    // the provision button stays enabled.
    dlg->Controller().Session().SetReaderName(QString());
    FindControl<QLineEdit>(dlg.get(), IDC_SEED)->setText(QStringLiteral("JBSWY3DPEHPK3PXP"));
    for (const ControlId id : {IDC_PROVISION, IDC_COPY_OTP, IDC_REMOVE_SEED, IDC_APPLY_CONFIG, IDC_SET_TITLE})
        ASSERT_TRUE(Press(*dlg, Button(id)));
    EXPECT_TRUE(device.Calls().empty());
    EXPECT_TRUE(prompts.texts.isEmpty());
    EXPECT_TRUE(Button(IDC_PROVISION)->isEnabled());
}

} // namespace
