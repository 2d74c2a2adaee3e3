// The "System Configuration" group of the real window against pcscd and a virtual token: the display-off
// time and keypad reach the token's stored settings, "change key" and "factory reset" change the key the
// token accepts, and the working key follows; the settings file stays as it was.
#include "QtPrinters.h"
#include "WindowOnTestbed.h"
#include "app/OperationLog.h"
#include "config/KeyManagement.h"
#include "device/DeviceStatus.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>

using namespace tarvik;
using tarvik::test::Press;
using tarvik::test::Settle;
using tarvik::test::WaitFor;
namespace tb = tarvik::testbed;

namespace {

const QString kTokenKey = QStringLiteral("00112233445566778899AABBCCDDEEFF");

int CallCount(const tb::TokenState& state, const char* entry) {
    const auto it = state.callCounts.find(QString::fromLatin1(entry));
    return it == state.callCounts.end() ? 0 : it->second;
}

class KeyManagementTestbedTest : public test::WindowOnTestbed {
protected:
    void SetUp() override {
        WindowOnTestbed::SetUp();
        if (HasFatalFailure())
            return;
        settingsPath = SettingsFilePath(dir.path());
        settingsBefore = SettingsBytes();
        ASSERT_FALSE(settingsBefore.isEmpty());
        ASSERT_TRUE(WaitForReaders());
    }

    // Connects the window to the token with this working key and waits until its serial number is shown.
    void Connect(const tb::VirtualToken& token, const QString& workingKey) {
        dlg->Controller().Key().Set(workingKey);
        ConnectTo(token.reader());
    }

    QPushButton* Button(ControlId id) const { return FindControl<QPushButton>(dlg.get(), id); }

    void ChangeKeyTo(const QString& key) {
        FindControl<QLineEdit>(dlg.get(), IDC_ACCESS_KEY)->setText(key);
        EXPECT_TRUE(Press(*dlg, Button(IDC_CHANGE_KEY)));
    }

    QByteArray SettingsBytes() const {
        QFile file(settingsPath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QString settingsPath;
    QByteArray settingsBefore;
};

TEST_F(KeyManagementTestbedTest, AfterChangeKeyTheTokenAcceptsOnlyTheNewKey) {
    tb::TokenState state;
    state.serial = QStringLiteral("TVK-CHANGE-01");
    tb::VirtualToken token(0, state);
    ASSERT_TRUE(token.ok()) << token.error().toStdString();
    Connect(token, tb::defaultKeyHex());

    // Lower case as typed: the token takes it, and the tool keeps presenting the text as it was typed.
    const QString newKey = QStringLiteral("a1b2c3d4e5f60718293a4b5c6d7e8f90");
    ChangeKeyTo(newKey);
    ASSERT_EQ(prompts.Texts(), QStringList{"Change customer key success!"});
    EXPECT_EQ(prompts.messages[0].icon, MsgIcon::Information);
    EXPECT_EQ(dlg->Controller().Key().Get(), newKey);
    EXPECT_EQ(token.state().key, QByteArray::fromHex(newKey.toLatin1()));
    EXPECT_EQ(dlg->Log().SuccessCount(), 1);
    EXPECT_EQ(FindControl<QTableWidget>(dlg.get(), IDC_LOG_LIST)->item(0, 0)->text(), "TVK-CHANGE-01");
    EXPECT_EQ(RowState(), "0-Successful operation");

    prompts.messages.clear();
    EXPECT_EQ(dlg->Controller().Authenticate(), STATUS_OK);
    dlg->Controller().Key().Set(tb::defaultKeyHex());
    const int32_t old = dlg->Controller().Authenticate();
    EXPECT_TRUE(IsWrongKeyWithTries(old)) << std::hex << old;
    EXPECT_EQ(prompts.Texts(), QStringList{"0-Authentication failed, remaining 4 times"});

    // A wrong working key stops "change key" at the authentication: the token keeps its key.
    prompts.messages.clear();
    ChangeKeyTo(kTokenKey);
    EXPECT_EQ(prompts.Texts(), QStringList{"0-Authentication failed, remaining 3 times"});
    EXPECT_EQ(token.state().key, QByteArray::fromHex(newKey.toLatin1()));
    EXPECT_EQ(CallCount(token.state(), "CardChangeKey"), 1);
    EXPECT_EQ(dlg->Log().TotalCount(), 1);

    // A malformed key never reaches the token.
    prompts.messages.clear();
    dlg->Controller().Key().Set(newKey);
    ChangeKeyTo(QStringLiteral("00112233445566778899AABBCCDDEEF"));
    EXPECT_EQ(prompts.Texts(),
              QStringList{"Key format error,it must hexadecimal number(0-F) of no more than 32 hex"});
    EXPECT_EQ(CallCount(token.state(), "CardChangeKey"), 1);

    EXPECT_EQ(SettingsBytes(), settingsBefore);
}

TEST_F(KeyManagementTestbedTest, UnconfirmedKeyOperationsLeaveBothKeysAsTheyWere) {
    struct Case {
        tb::Confirmation confirmation;
        const char* message;
    };
    const Case cases[] = {{tb::Confirmation::Timeout, "Time out!"},
                          {tb::Confirmation::Cancel, "User cancel!"}};
    tb::TokenState state;
    state.serial = QStringLiteral("TVK-CONFIRM");
    state.key = QByteArray::fromHex(kTokenKey.toLatin1());
    tb::VirtualToken token(0, state);
    ASSERT_TRUE(token.ok()) << token.error().toStdString();
    Connect(token, kTokenKey);

    int failRows = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        tb::TokenState s = token.state();
        s.confirmation = c.confirmation;
        ASSERT_TRUE(token.setState(s));

        prompts.messages.clear();
        ChangeKeyTo(QStringLiteral("FFEEDDCCBBAA99887766554433221100"));
        ASSERT_EQ(prompts.Texts(), QStringList{c.message});
        EXPECT_EQ(prompts.messages[0].icon, MsgIcon::Error);
        EXPECT_EQ(dlg->Log().FailCount(), ++failRows);
        EXPECT_EQ(RowState(), "0-Operation failed");

        prompts.messages.clear();
        EXPECT_TRUE(Press(*dlg, Button(IDC_FACTORY_RESET)));
        EXPECT_EQ(prompts.Texts(), QStringList{c.message});
        // The reset logs nothing, whatever its outcome.
        EXPECT_EQ(dlg->Log().TotalCount(), failRows);

        EXPECT_EQ(token.state().key, QByteArray::fromHex(kTokenKey.toLatin1()));
        EXPECT_EQ(dlg->Controller().Key().Get(), kTokenKey);
    }
    EXPECT_EQ(CallCount(token.state(), "CardInitKey"), 2);
    EXPECT_EQ(SettingsBytes(), settingsBefore);
}

TEST_F(KeyManagementTestbedTest, FactoryResetLeavesTheDefaultKeyAndTheKeypadOff) {
    tb::TokenState state;
    state.serial = QStringLiteral("TVK-RESET");
    state.key = QByteArray::fromHex(kTokenKey.toLatin1());
    state.keypad = true;
    state.triesLeft = 2;
    tb::VirtualToken token(0, state);
    ASSERT_TRUE(token.ok()) << token.error().toStdString();
    // The reset needs no key: a working key the token would refuse does not stop it.
    Connect(token, QStringLiteral("0F0F0F0F0F0F0F0F0F0F0F0F0F0F0F0F"));

    EXPECT_TRUE(Press(*dlg, Button(IDC_FACTORY_RESET)));
    ASSERT_EQ(prompts.Texts(), QStringList{"Restore successfully."});
    EXPECT_EQ(prompts.messages[0].icon, MsgIcon::Information);
    tb::TokenState after = token.state();
    EXPECT_EQ(after.key.toHex().toUpper(), tb::defaultKeyHex().toLatin1());
    EXPECT_FALSE(after.keypad);
    EXPECT_EQ(after.triesLeft, after.maxTries);
    EXPECT_EQ(dlg->Controller().Key().Get(), tb::defaultKeyHex());
    EXPECT_EQ(dlg->Log().TotalCount(), 0);
    prompts.messages.clear();
    EXPECT_EQ(dlg->Controller().Authenticate(), STATUS_OK);

    // A refused authentication after the reset is shown, and the keypad is turned off all the same.
    after.keypad = true;
    after.faults.push_back({QStringLiteral("CardVerify"), 0xC003, true});
    ASSERT_TRUE(token.setState(after));
    EXPECT_TRUE(Press(*dlg, Button(IDC_FACTORY_RESET)));
    EXPECT_EQ(prompts.Texts(),
              (QStringList{"0-Authentication failed, remaining 3 times", "Restore successfully."}));
    EXPECT_FALSE(token.state().keypad);
    EXPECT_EQ(dlg->Controller().Key().Get(), tb::defaultKeyHex());

    EXPECT_EQ(SettingsBytes(), settingsBefore);
}

TEST_F(KeyManagementTestbedTest, ChangeAndSetStoreTheDisplayOffTimeAndKeypad) {
    tb::TokenState state;
    state.serial = QStringLiteral("TVK-SETTINGS");
    state.standbySeconds = 30;
    tb::VirtualToken token(0, state);
    ASSERT_TRUE(token.ok()) << token.error().toStdString();
    Connect(token, tb::defaultKeyHex());

    // The initial selection sends 15 seconds.
    EXPECT_TRUE(Press(*dlg, Button(IDC_CHANGE_DISPLAY_OFF)));
    EXPECT_EQ(token.state().standbySeconds, 15);
    FindControl<QComboBox>(dlg.get(), IDC_DISPLAY_OFF)
        ->setCurrentIndex(
            FindControl<QComboBox>(dlg.get(), IDC_DISPLAY_OFF)->findText(QStringLiteral("120s")));
    EXPECT_TRUE(Press(*dlg, Button(IDC_CHANGE_DISPLAY_OFF)));
    EXPECT_EQ(token.state().standbySeconds, 120);
    FindControl<QComboBox>(dlg.get(), IDC_DISPLAY_OFF)->setCurrentIndex(2);
    EXPECT_TRUE(Press(*dlg, Button(IDC_CHANGE_DISPLAY_OFF)));
    EXPECT_EQ(token.state().standbySeconds, 60);
    EXPECT_EQ(prompts.Texts(), QStringList(3, QStringLiteral("Config success!")));

    // The check box alone makes no device call.
    FindControl<QCheckBox>(dlg.get(), IDC_KEYPAD)->click();
    ASSERT_TRUE(FindControl<QCheckBox>(dlg.get(), IDC_KEYPAD)->isChecked());
    EXPECT_EQ(CallCount(token.state(), "CardSetkeypad"), 0);
    EXPECT_FALSE(token.state().keypad);
    EXPECT_TRUE(Press(*dlg, Button(IDC_SET_KEYPAD)));
    EXPECT_TRUE(token.state().keypad);
    FindControl<QCheckBox>(dlg.get(), IDC_KEYPAD)->click();
    EXPECT_TRUE(Press(*dlg, Button(IDC_SET_KEYPAD)));
    EXPECT_FALSE(token.state().keypad);
    EXPECT_EQ(CallCount(token.state(), "CardSetkeypad"), 2);

    // The token's refusal is shown with its status; nothing is logged by either setting.
    tb::TokenState s = token.state();
    s.faults.push_back({QStringLiteral("CardSetStandbyTime"), 0x6A80, true});
    ASSERT_TRUE(token.setState(s));
    prompts.messages.clear();
    EXPECT_TRUE(Press(*dlg, Button(IDC_CHANGE_DISPLAY_OFF)));
    EXPECT_EQ(prompts.Texts(), QStringList{"Config failed![00006A80]"});
    EXPECT_EQ(token.state().standbySeconds, 60);
    EXPECT_EQ(dlg->Log().TotalCount(), 0);
}

TEST_F(KeyManagementTestbedTest, ClicksWithoutAReaderOrWhileTheDeviceIsBusyDoNothing) {
    tb::TokenState state;
    state.serial = QStringLiteral("TVK-BUSY");
    tb::VirtualToken token(0, state);
    ASSERT_TRUE(token.ok()) << token.error().toStdString();
    const QList<ControlId> buttons = {IDC_CHANGE_DISPLAY_OFF, IDC_SET_KEYPAD, IDC_CHANGE_KEY,
                                      IDC_FACTORY_RESET};
    FindControl<QLineEdit>(dlg.get(), IDC_ACCESS_KEY)
        ->setText(QStringLiteral("FFEEDDCCBBAA99887766554433221100"));

    // Not connected yet.
    dlg->Controller().Key().Set(tb::defaultKeyHex());
    for (ControlId id : buttons)
        EXPECT_TRUE(Press(*dlg, Button(id)));
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_TRUE(token.state().callCounts.empty());

    Connect(token, tb::defaultKeyHex());
    // A bulk run holds the device: the key operations are dropped, so the run's key stays valid.
    ASSERT_TRUE(dlg->Controller().Session().TryLock());
    EXPECT_TRUE(Press(*dlg, Button(IDC_CHANGE_KEY)));
    EXPECT_TRUE(Press(*dlg, Button(IDC_FACTORY_RESET)));
    EXPECT_TRUE(Press(*dlg, Button(IDC_SET_KEYPAD)));
    dlg->Controller().Session().Unlock();
    EXPECT_TRUE(prompts.messages.empty());
    const tb::TokenState after = token.state();
    EXPECT_EQ(CallCount(after, "CardChangeKey"), 0);
    EXPECT_EQ(CallCount(after, "CardInitKey"), 0);
    EXPECT_EQ(CallCount(after, "CardSetkeypad"), 0);
    EXPECT_EQ(after.key.toHex().toUpper(), tb::defaultKeyHex().toLatin1());
    EXPECT_EQ(dlg->Controller().Key().Get(), tb::defaultKeyHex());
}

} // namespace

// Counts the frames a widget draws.
class PaintCounter final : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    std::atomic<int> frames{0};

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++frames;
        return QObject::eventFilter(watched, event);
    }
};

// The token waits 3 s for its button: the window keeps drawing, says what it waits for, and refuses a
// second operation meanwhile; the texts and their order are as without the wait.
TEST_F(KeyManagementTestbedTest, TheWindowDrawsAndSaysWhatItWaitsForWhileTheTokenWaitsForItsButton) {
    tb::TokenState state;
    state.serial = QStringLiteral("TVK-BUTTON");
    state.confirmationDelayMs = 3000;
    tb::VirtualToken token(0, state);
    ASSERT_TRUE(token.ok()) << token.error().toStdString();
    Connect(token, tb::defaultKeyHex());
    dlg->show();
    auto* waiting = FindControl<QLabel>(dlg.get(), IDC_WAITING);
    ASSERT_NE(waiting, nullptr);
    PaintCounter painted(waiting);
    // Something to draw every 50 ms, as a blinking caret or a hover would ask for.
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, waiting, [waiting] { waiting->update(); });
    ticker.start(50);

    const QString newKey = QStringLiteral("A1B2C3D4E5F60718293A4B5C6D7E8F90");
    FindControl<QLineEdit>(dlg.get(), IDC_ACCESS_KEY)->setText(newKey);
    Button(IDC_CHANGE_KEY)->click();
    // The click returned at once; after half a second the window says what it waits for.
    EXPECT_FALSE(dlg->Controller().IsIdle());
    ASSERT_TRUE(WaitFor([waiting] { return waiting->text() == ConfirmOnTokenText(); }, 2000));
    const int framesBefore = painted.frames;
    // Another operation is refused while the token waits.
    Button(IDC_SET_KEYPAD)->click();
    ASSERT_TRUE(WaitFor([this] { return dlg->Controller().IsIdle(); }, 10000));
    ticker.stop();

    // Frames kept coming while the token waited (about 2.5 s at one per 50 ms).
    EXPECT_GE(painted.frames - framesBefore, 10) << painted.frames;
    EXPECT_TRUE(waiting->text().isEmpty());
    EXPECT_EQ(prompts.Texts(), QStringList{"Change customer key success!"});
    EXPECT_EQ(token.state().key, QByteArray::fromHex(newKey.toLatin1()));
    EXPECT_EQ(CallCount(token.state(), "CardSetkeypad"), 0);
    EXPECT_EQ(dlg->Controller().Key().Get(), newKey);
}
