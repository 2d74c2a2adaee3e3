// The real window, pcscd and virtual tokens: the reader list, "connect", the serial number and clock
// following the token in and out, authentication messages, and closing while the pollers run.
#include "QtPrinters.h"
#include "WindowOnTestbed.h"
#include "app/OperationLog.h"
#include "config/ProfileConfig.h"
#include "device/DeviceStatus.h"
#include "seed/WriteSeed.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <thread>

using namespace tarvik;
using tarvik::test::WaitFor;
namespace tb = tarvik::testbed;

namespace {

QStringList Items(QComboBox* combo) {
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

class MainWindowTestbedTest : public test::WindowOnTestbed {
protected:
    void SetUp() override {
        WindowOnTestbed::SetUp();
        if (HasFatalFailure())
            return;
        combo = FindControl<QComboBox>(dlg.get(), IDC_READER);
        serial = FindControl<QLabel>(dlg.get(), IDC_SERIAL_NUMBER);
        clock = FindControl<QLabel>(dlg.get(), IDC_DEVICE_TIME);
        connectButton = FindControl<QPushButton>(dlg.get(), IDC_CONNECT);
        ASSERT_TRUE(WaitForReaders()) << Items(combo).join(',').toStdString();
    }

    static tb::TokenState Token(const char* serialNumber) {
        tb::TokenState state;
        state.serial = serialNumber;
        return state;
    }

    // Selects the slot's reader and presses "connect" on the window these controls belong to.
    void SelectAndConnect(int slot) {
        combo->setCurrentIndex(combo->findText(QString::fromLatin1(tb::readerName(slot))));
        connectButton->click();
    }

    QComboBox* combo = nullptr;
    QLabel* serial = nullptr;
    QLabel* clock = nullptr;
    QPushButton* connectButton = nullptr;
};

TEST_F(MainWindowTestbedTest, ListsBothReadersInPcscOrderWithoutSelectingOne) {
    EXPECT_EQ(Items(combo), (QStringList{"Tarvik Token 00 00", "Tarvik Token 00 01"}));
    EXPECT_EQ(combo->currentIndex(), -1);
}

TEST_F(MainWindowTestbedTest, ConnectWithoutSelectionAsksForAReader) {
    connectButton->click();
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, "Please select a card reader!");
    EXPECT_EQ(prompts.messages[0].caption, "Hints");
    EXPECT_EQ(prompts.messages[0].icon, MsgIcon::Warning);
    EXPECT_FALSE(dlg->Controller().IsCardPollerRunning());
}

TEST_F(MainWindowTestbedTest, SerialAndClockFollowTheTokenOutAndBackIn) {
    tb::VirtualToken token(0, Token("TVK-FOLLOW-01"));
    ASSERT_TRUE(token.ok()) << token.error().toStdString();

    SelectAndConnect(0);
    ASSERT_EQ(prompts.Texts(), QStringList{"Successful operation!"});
    EXPECT_EQ(prompts.messages[0].icon, MsgIcon::Information);
    ASSERT_TRUE(WaitFor([this] { return serial->text() == "TVK-FOLLOW-01"; }))
        << serial->text().toStdString();
    EXPECT_FALSE(clock->text().isEmpty());

    ASSERT_TRUE(token.pull()) << token.error().toStdString();
    // Within a pass or two of pcsc-lite noticing.
    ASSERT_TRUE(WaitFor([this] { return serial->text().isEmpty() && clock->text().isEmpty(); }, 2000));

    ASSERT_TRUE(token.insert()) << token.error().toStdString();
    ASSERT_TRUE(WaitFor([this] { return serial->text() == "TVK-FOLLOW-01"; }));
    EXPECT_FALSE(clock->text().isEmpty());
    // No second "connect" was needed.
    EXPECT_EQ(prompts.messages.size(), 1u);
}

TEST_F(MainWindowTestbedTest, ConnectTwiceRestartsThePollerOnTheNewReader) {
    tb::VirtualToken first(0, Token("TVK-FIRST"));
    tb::VirtualToken second(1, Token("TVK-SECOND"));
    ASSERT_TRUE(first.ok() && second.ok());

    SelectAndConnect(0);
    ASSERT_TRUE(WaitFor([this] { return serial->text() == "TVK-FIRST"; }));
    // After "connect" on the same window the serial is read again only after a new insertion; switch readers
    // and pull the first token so the shown serial must come from the second.
    SelectAndConnect(1);
    // The new poller starts once the old one has stopped, without the window waiting for it.
    ASSERT_TRUE(WaitFor([this] { return prompts.Texts().size() == 2; }));
    EXPECT_EQ(prompts.Texts(), (QStringList{"Successful operation!", "Successful operation!"}));
    EXPECT_TRUE(dlg->Controller().IsCardPollerRunning());
    EXPECT_EQ(dlg->Controller().Session().ReaderName(), "Tarvik Token 00 01");
    ASSERT_TRUE(second.pull());
    ASSERT_TRUE(WaitFor([this] { return serial->text().isEmpty(); }));
    ASSERT_TRUE(second.insert());
    ASSERT_TRUE(WaitFor([this] { return serial->text() == "TVK-SECOND"; }));
}

TEST_F(MainWindowTestbedTest, FollowsTheTokenAgainAfterThePcscServiceRestarts) {
    tb::VirtualToken token(0, Token("TVK-RESTART"));
    ASSERT_TRUE(token.ok());
    SelectAndConnect(0);
    ASSERT_TRUE(WaitFor([this] { return serial->text() == "TVK-RESTART"; }));

    ASSERT_TRUE(token.pull());
    QString error;
    ASSERT_TRUE(tb::restartService(&error)) << error.toStdString();
    // The pollers' kept connections to the old service are dead; they must set up new ones by themselves.
    ASSERT_TRUE(token.insert()) << token.error().toStdString();
    ASSERT_TRUE(WaitFor([this] { return serial->text() == "TVK-RESTART"; }, 10000))
        << serial->text().toStdString();
    EXPECT_EQ(Items(combo), (QStringList{"Tarvik Token 00 00", "Tarvik Token 00 01"}));
}

TEST_F(MainWindowTestbedTest, AuthenticationExplainsEveryRefusal) {
    tb::TokenState state = Token("TVK-AUTH");
    state.maxTries = 3;
    state.triesLeft = 3;
    tb::VirtualToken token(0, state);
    ASSERT_TRUE(token.ok());
    SelectAndConnect(0);
    prompts.messages.clear();
    dlg->Controller().SetCurrentProfile(12);

    EXPECT_EQ(dlg->Controller().Authenticate(), 0);
    EXPECT_TRUE(prompts.messages.empty());

    dlg->Controller().Key().Set(QStringLiteral("00000000000000000000000000000000"));
    const int32_t wrong = dlg->Controller().Authenticate();
    EXPECT_TRUE(IsWrongKeyWithTries(wrong)) << std::hex << wrong;
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, "12-Authentication failed, remaining 2 times");
    EXPECT_EQ(prompts.messages[0].icon, MsgIcon::Error);

    dlg->Controller().Authenticate();
    EXPECT_EQ(dlg->Controller().Authenticate(), STATUS_WRONG_KEY_BASE);
    EXPECT_EQ(prompts.messages.back().text, "12-Authentication failed, remaining 0 times");
    EXPECT_EQ(dlg->Controller().Authenticate(), STATUS_KEY_LOCKED);
    EXPECT_EQ(prompts.messages.back().text, "Customer key is locked");
    // The lock holds even for the right key.
    dlg->Controller().Key().Set(tb::defaultKeyHex());
    EXPECT_EQ(dlg->Controller().Authenticate(), STATUS_KEY_LOCKED);

    ASSERT_TRUE(token.pull());
    EXPECT_EQ(dlg->Controller().Authenticate(), STATUS_NOT_CONNECTED);
    EXPECT_EQ(prompts.messages.back().text, "12-Device not connected");
}

TEST_F(MainWindowTestbedTest, AQuestionFromAWorkerIsAnsweredOnTheWindowThread) {
    tb::VirtualToken token(0, Token("TVK-WORKER"));
    ASSERT_TRUE(token.ok());
    SelectAndConnect(0);
    prompts.messages.clear();
    dlg->Controller().Key().Set(QStringLiteral("11111111111111111111111111111111"));

    std::atomic<int32_t> status{-1};
    std::thread worker([this, &status] { status = dlg->Controller().Authenticate(); });
    ASSERT_TRUE(WaitFor([&status] { return status.load() != -1; }));
    worker.join();
    EXPECT_TRUE(IsWrongKeyWithTries(status.load()));
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_TRUE(prompts.messages[0].text.startsWith("0-Authentication failed, remaining "));
}

// "connect" pressed while the armed burn waits on the window for the overwrite question: the window answers
// the question, the burn ends, and only then does the new poller start; nothing waits on anything else.
TEST_F(MainWindowTestbedTest, ConnectWhileABurnWaitsOnAQuestionRestartsThePollerAfterIt) {
    tb::TokenState state = Token("TVK-ASKING");
    state.profiles[0].seed = QByteArray("12345678901234567890");
    tb::VirtualToken token(0, state);
    ASSERT_TRUE(token.ok());
    const auto connected = [this](int times) {
        return WaitFor([this, times] { return prompts.Texts().count("Successful operation!") == times; });
    };
    SelectAndConnect(0);
    ASSERT_TRUE(connected(1));
    ASSERT_TRUE(WaitFor([this] { return serial->text() == "TVK-ASKING"; }));

    // The question is shown on the window's thread while the poller's thread waits for its answer; the
    // operator presses "connect" before answering.
    bool pressedDuringQuestion = false;
    prompts.onShow = [&] {
        if (prompts.messages.back().text != OverwriteSeedQuestion(0) || pressedDuringQuestion)
            return;
        pressedDuringQuestion = true;
        SelectAndConnect(0);
        EXPECT_TRUE(dlg->Controller().IsCardPollerRunning()) << "the burn under way is not cut short";
    };
    FindControl<QLineEdit>(dlg.get(), IDC_SEED)->setText(QStringLiteral("JBSWY3DPEHPK3PXP"));
    FindControl<QPushButton>(dlg.get(), IDC_WRITE_SEED)->click();
    ASSERT_TRUE(connected(2)) << prompts.Texts().join('|').toStdString();
    EXPECT_TRUE(pressedDuringQuestion);
    // The question was answered OK: the burn finished on the token it began on.
    EXPECT_EQ(token.state().profiles[0].seed, QByteArray::fromHex("48656C6C6F21DEADBEEF"));
    EXPECT_TRUE(WaitFor([this] { return dlg->Log().SuccessCount() == 1; }));
    EXPECT_TRUE(dlg->Controller().IsCardPollerRunning());

    // The new poller watches the reader as the old one did.
    prompts.onShow = nullptr;
    SelectAndConnect(0);
    EXPECT_TRUE(connected(3));
    ASSERT_TRUE(token.pull());
    ASSERT_TRUE(WaitFor([this] { return serial->text().isEmpty(); }));
}

// While the token takes 3 s over a call, of an operation or of the armed burn, the window shows it is busy:
// the buttons of the requests it would drop are off until the call ends. A request that reaches it
// meanwhile (a click made just before the buttons went off) is dropped, and never runs after the wait.
TEST_F(MainWindowTestbedTest, WhileTheTokenWaitsTheWindowIsBusyAndRunsNoClickLater) {
    tb::TokenState state = Token("TVK-BUSY");
    state.faults.push_back({QStringLiteral("CardConfig"), 0, true, tb::FaultKind::Delay, 0, 3000});
    state.faults.push_back({QStringLiteral("CardBurnSeed"), 0, true, tb::FaultKind::Delay, 0, 3000});
    tb::VirtualToken token(0, state);
    ASSERT_TRUE(token.ok());
    SelectAndConnect(0);
    ASSERT_TRUE(WaitFor([this] { return serial->text() == "TVK-BUSY"; }));
    ASSERT_TRUE(test::Settle(*dlg));
    const auto calls = [&token](const char* entry) {
        const auto counts = token.state().callCounts;
        const auto it = counts.find(QString::fromLatin1(entry));
        return it == counts.end() ? 0 : it->second;
    };
    const ControlId requests[] = {IDC_FACTORY_RESET, IDC_CHANGE_KEY, IDC_CHANGE_DISPLAY_OFF, IDC_SET_KEYPAD,
                                  IDC_BULK_IMPORT,   IDC_SET_TITLE,  IDC_APPLY_CONFIG,       IDC_REMOVE_SEED,
                                  IDC_COPY_OTP,      IDC_PROVISION};
    const auto requestButtonsEnabled = [&] {
        int enabled = 0;
        for (const ControlId id : requests)
            enabled += FindControl<QPushButton>(dlg.get(), id)->isEnabled() ? 1 : 0;
        return enabled;
    };
    ASSERT_EQ(requestButtonsEnabled(), 10);
    FindControl<QLineEdit>(dlg.get(), IDC_SEED)->setText(QStringLiteral("JBSWY3DPEHPK3PXP"));
    FindControl<QLineEdit>(dlg.get(), IDC_TITLE)->setText(QStringLiteral("Late"));

    struct Wait {
        const char* name;
        ControlId button;  // starts what waits
        const char* entry; // the call the token takes 3 s over
        QStringList said;  // its messages
    };
    const Wait waits[] = {
        {"apply config", IDC_APPLY_CONFIG, "CardConfig", {"0-config success!"}},
        {"the armed burn", IDC_WRITE_SEED, "CardBurnSeed", {}},
    };
    for (const Wait& w : waits) {
        SCOPED_TRACE(w.name);
        prompts.messages.clear();
        const int before = calls(w.entry);
        FindControl<QPushButton>(dlg.get(), w.button)->click();
        // Busy from the start of the operation or burn to its end, the 3 s in the token among it.
        ASSERT_TRUE(WaitFor([this] { return dlg->Controller().IsBusy(); }));
        EXPECT_EQ(requestButtonsEnabled(), 0);
        // Neither "connect" nor "write seed" makes a device call of its own.
        EXPECT_TRUE(connectButton->isEnabled());
        // Presses of the buttons that are off do nothing; requests that reached the window all the same are
        // dropped.
        for (const ControlId id : requests)
            FindControl<QPushButton>(dlg.get(), id)->click();
        dlg->Controller().ApplyConfig(ProfileConfigChoice{});
        dlg->Controller().SetTitle(0, QStringLiteral("Late"));
        dlg->Controller().SetKeypad(true);
        dlg->Controller().RemoveSeed();
        ASSERT_TRUE(WaitFor([this] { return !dlg->Controller().IsBusy(); }, 10000));
        ASSERT_TRUE(test::Settle(*dlg));
        EXPECT_EQ(requestButtonsEnabled(), 10);
        EXPECT_EQ(prompts.Texts(), w.said);
        // The token took its time over the call: the requests above were made while it waited.
        EXPECT_EQ(calls(w.entry), before + 1);
        const tb::TokenState after = token.state();
        EXPECT_EQ(calls("CardConfig"), 1) << "an apply config ran after the wait";
        EXPECT_EQ(calls("CardChgPrompt"), 0);
        EXPECT_EQ(calls("CardSetkeypad"), 0);
        EXPECT_EQ(calls("CardDeleteSeed"), 0);
        EXPECT_EQ(after.profiles[0].title, "");
    }
    // The burn wrote the seed, once.
    EXPECT_EQ(calls("CardBurnSeed"), 1);
    EXPECT_TRUE(WaitFor([this] { return dlg->Log().SuccessCount() == 2; }));
}

TEST_F(MainWindowTestbedTest, ClosingWhileThePollersRunStopsThemCleanly) {
    tb::VirtualToken token(0, Token("TVK-CLOSE"));
    ASSERT_TRUE(token.ok());
    SelectAndConnect(0);
    ASSERT_TRUE(WaitFor([this] { return serial->text() == "TVK-CLOSE"; }));
    // A worker waiting for an answer when the window goes is released, not left hanging: the window closes
    // while its question is up.
    prompts.onShow = [this] {
        if (prompts.messages.back().text == "question")
            dlg->close();
    };
    std::atomic<int> answer{-1};
    std::thread worker([this, &answer] {
        answer = static_cast<int>(dlg->Controller().ShowMessage(
            QStringLiteral("Hints"), QStringLiteral("question"), MsgIcon::Warning, MsgButtons::OkCancel));
    });
    ASSERT_TRUE(WaitFor([&answer] { return answer.load() != -1; }));
    worker.join();
    EXPECT_EQ(answer.load(), static_cast<int>(MsgResult::Cancel));
    // A question asked after the window closed is answered at once.
    std::thread late([this, &answer] {
        answer = static_cast<int>(dlg->Controller().ShowMessage(
            QStringLiteral("Hints"), QStringLiteral("late"), MsgIcon::Warning, MsgButtons::OkCancel));
    });
    late.join();
    EXPECT_EQ(answer.load(), static_cast<int>(MsgResult::Cancel));
    EXPECT_EQ(prompts.Texts().count("late"), 0);
    EXPECT_FALSE(dlg->Controller().IsCardPollerRunning());
    // The library is gone and nothing is left to call into it.
    EXPECT_FALSE(dlg->Controller().IsDeviceLibraryLoaded());
    EXPECT_EQ(dlg->Controller().Api().BoundCount(), 0);
    dlg.reset();
}

} // namespace
