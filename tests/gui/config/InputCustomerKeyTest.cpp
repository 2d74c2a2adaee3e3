/*
 * Tests the access-key dialog by driving it from inside its own modal loop with simulated typing,
 * clicks and key presses, while FakePrompts records each message box instead of showing it.
 * RunModal queues the test's actions on the dialog's event loop before calling exec(), so they run
 * while the dialog is shown. Each test then reads three results: what exec() returned, the
 * dialog's m_strKey, and the edit's text. The tests cover the layout, the removal of spaces from a
 * typed key, the refusal of text that is not a key, reset to the default key, and how Return and
 * Escape are handled.
 */
#include "app/InputCustomerKey.h"

#include "FakePrompts.h"
#include "common/BuildSettings.h"
#include "device/Authenticate.h"
#include "gui/ControlIds.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace tarvik {
namespace {

// gtest builds a new fixture for every TEST_F, so nothing carries over between tests. Within a
// single test, one dialog serves every RunModal call, which is why the loops clear the edit and
// m_strKey themselves.
class InputCustomerKeyTest : public ::testing::Test {
protected:
    // Controls are looked up by their id on every call rather than cached, so each test sees the
    // dialog's current children.
    QLineEdit* Edit() { return FindControl<QLineEdit>(&dialog_, IDC_KEY_EDIT); }
    QPushButton* Button(ControlId id) { return FindControl<QPushButton>(&dialog_, id); }

    // Runs the dialog modally while `act` works it from inside its event loop. A dialog that `act` leaves
    // open is cancelled by a watchdog and the test fails.
    int RunModal(const std::function<void()>& act) {
        // Captured by reference. It is only set when the watchdog has to reject a dialog that is
        // still open.
        bool watchdogFired = false;
        // With delay 0 and the dialog as context, this runs only once exec() spins its event loop.
        // If `act` ran before exec(), its clicks would hit a dialog that has no loop yet, and
        // exec() would then block.
        QTimer::singleShot(0, &dialog_, [&] {
            act();
            if (dialog_.isVisible()) {
                // Armed only when `act` leaves the dialog visible. A dialog that `act` closes
                // needs no watchdog.
                QTimer::singleShot(5000, &dialog_, [&] {
                    watchdogFired = true;
                    dialog_.reject();
                });
            }
        });
        // Under QDialog's contract this is Accepted (1) or Rejected (0). The watchdog's reject()
        // therefore also returns Rejected.
        const int result = dialog_.exec();
        // EXPECT, not ASSERT, so the caller still gets the result to check.
        EXPECT_FALSE(watchdogFired) << "the dialog did not end";
        return result;
    }

    // Declared before dialog_ because the dialog's initializer takes the prompts by reference, and
    // members are built in declaration order.
    test::FakePrompts prompts_;
    CInputCustomerKey dialog_{prompts_};
};

TEST_F(InputCustomerKeyTest, ControlsAsTheTemplateDefines) {
    EXPECT_EQ(dialog_.windowTitle(), "Access key");
    ASSERT_NE(Edit(), nullptr);
    // Room for a whole key typed in groups of two digits.
    EXPECT_EQ(Edit()->maxLength(), 64);
    // In Password mode, text() keeps the real characters while displayText() shows only mask
    // characters. The next three lines check both.
    EXPECT_EQ(Edit()->echoMode(), QLineEdit::Password);
    Edit()->setText("9F3A");
    EXPECT_EQ(Edit()->text(), "9F3A");
    EXPECT_FALSE(Edit()->displayText().contains("9F3A"));

    // None of the three buttons is default or autoDefault, so QDialog has no default button to
    // click on Return. The Return tests below show the dialog still accepts from the edit.
    const std::vector<std::pair<ControlId, QString>> buttons = {
        {IDC_KEY_ENTER, "Enter"},
        {IDC_KEY_CANCEL, "Cancel"},
        {IDC_KEY_RESET_DEFAULT, "reset to default  key"}};
    for (const auto& [id, text] : buttons) {
        // Labels each failure with the control's name, because the loop runs the same checks three
        // times.
        SCOPED_TRACE(ControlName(id).toStdString());
        QPushButton* button = Button(id);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), text);
        EXPECT_FALSE(button->isDefault());
        EXPECT_FALSE(button->autoDefault());
    }
    const QList<QLabel*> labels = dialog_.findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0]->text(), "Enter Key:");
    // The caption names the edit for assistive technology and stands level with it.
    EXPECT_EQ(labels[0]->buddy(), Edit());
    // The two centre y values must be equal, which puts the caption on the same line as the edit.
    EXPECT_EQ(labels[0]->geometry().center().y(), Edit()->geometry().center().y());

    // A minimum size equal to the maximum size means the dialog cannot be resized.
    EXPECT_EQ(dialog_.minimumSize(), dialog_.maximumSize());
    // Every control lies inside the dialog and none overlaps another.
    const QList<QWidget*> controls = dialog_.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* a : controls) {
        EXPECT_TRUE(dialog_.rect().contains(a->geometry())) << a->objectName().toStdString();
        for (QWidget* b : controls) {
            if (a != b) {
                EXPECT_FALSE(a->geometry().intersects(b->geometry()))
                    << a->objectName().toStdString() << " / " << b->objectName().toStdString();
            }
        }
    }
}

// The cases show that all spaces are removed, inside and at the ends, and that case stays as typed
// ("ab" stays lower, "A1B2" stays upper). The compacted key is also written back into the edit.
TEST_F(InputCustomerKeyTest, EnterButtonCompactsTheTypedKey) {
    const struct {
        const char* typed;
        const char* key;
    } cases[] = {
        {" 01 23 45 67 89 ab cd ef 01 23 45 67 89 ab cd ef ", "0123456789abcdef0123456789abcdef"},
        {"A1B2C3D4 E5F60718 293A4B5C 6D7E8F90", "A1B2C3D4E5F60718293A4B5C6D7E8F90"},
        {"0123456789ABCDEF0123456789ABCDEF", "0123456789ABCDEF0123456789ABCDEF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // keyClicks appends to whatever is in the edit, so each case starts from an empty edit.
        Edit()->clear();
        const int result = RunModal([&] {
            QTest::keyClicks(Edit(), c.typed);
            QTest::mouseClick(Button(IDC_KEY_ENTER), Qt::LeftButton);
        });
        EXPECT_EQ(result, QDialog::Accepted);
        EXPECT_EQ(dialog_.m_strKey, c.key);
        EXPECT_EQ(Edit()->text(), c.key);
    }
    // No valid case may raise a message box.
    EXPECT_TRUE(prompts_.messages.empty());
}

TEST_F(InputCustomerKeyTest, EnterButtonTrimsAllWhiteSpaceAtTheEnds) {
    // Tabs and a newline at the ends, plus one space inside: all of them go, leaving the 32 hex
    // digits.
    Edit()->setText("\t 0a0b0c0d0e0f0a0b 0c0d0e0f0a0b0c0d\t\n");
    EXPECT_EQ(RunModal([&] { Button(IDC_KEY_ENTER)->click(); }), QDialog::Accepted);
    EXPECT_EQ(dialog_.m_strKey, "0a0b0c0d0e0f0a0b0c0d0e0f0a0b0c0d");
}

// A text that cannot be the key would cost the token one of its tries at the next operation: "Enter" says so
// and the dialog stays open.
TEST_F(InputCustomerKeyTest, EnterRefusesATextThatIsNotAKey) {
    // The refused texts are: empty, too short, not hex, 32 characters with one non-hex letter, and
    // 16 + 15 = 31 hex digits once the space is removed.
    const char* texts[] = {"", "1234", "not hex at all!", "0123456789ABCDEF0123456789ABCDEG",
                           "0123456789ABCDEF 0123456789ABCDE"};
    // All refusals and the final good key share one modal run, because each refusal must leave the
    // dialog open for the next click.
    const int result = RunModal([&] {
        for (const char* text : texts) {
            SCOPED_TRACE(text);
            // Cleared on each pass, so a size of 1 proves exactly one box per refused click.
            prompts_.messages.clear();
            Edit()->setText(QString::fromLatin1(text));
            Button(IDC_KEY_ENTER)->click();
            // An ASSERT failing in here only leaves the lambda. The dialog stays open, and the
            // watchdog then rejects it and flags the run.
            EXPECT_TRUE(dialog_.isVisible());
            ASSERT_EQ(prompts_.messages.size(), 1u);
            EXPECT_EQ(prompts_.messages[0].caption, "Hints");
            EXPECT_EQ(prompts_.messages[0].text, InvalidKeyTextMessage());
            EXPECT_EQ(prompts_.messages[0].icon, MsgIcon::Error);
        }
        Edit()->setText("0123456789ABCDEF0123456789ABCDEF");
        Button(IDC_KEY_ENTER)->click();
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(dialog_.m_strKey, "0123456789ABCDEF0123456789ABCDEF");
}

TEST_F(InputCustomerKeyTest, EnterRefusesAKeyLongerThan32Characters) {
    // 33 hex digits, one more than the 32 that make 16 bytes at two digits per byte.
    const QString key33 = QString("0123456789ABCDEF0123456789ABCDEF0");
    const int result = RunModal([&] {
        QTest::keyClicks(Edit(), key33.left(16) + " " + key33.mid(16));
        Button(IDC_KEY_ENTER)->click();
        EXPECT_TRUE(dialog_.isVisible());
        EXPECT_EQ(Edit()->text(), key33);
        ASSERT_EQ(prompts_.messages.size(), 1u);
        EXPECT_EQ(prompts_.messages[0].caption, "Hints");
        EXPECT_EQ(prompts_.messages[0].text, "Key must be no more than 16 bytes!");
        EXPECT_EQ(prompts_.messages[0].icon, MsgIcon::Error);

        Edit()->setText(key33.left(32));
        Button(IDC_KEY_ENTER)->click();
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(dialog_.m_strKey, key33.left(32));
    // Still only the one message from the refusal; the accepted 32-digit key adds none.
    EXPECT_EQ(prompts_.messages.size(), 1u);
}

TEST_F(InputCustomerKeyTest, ResetThenEnterGivesTheDefaultKey) {
    const QString defaultKey = QString::fromLatin1(build::kDefaultCustomerKey);
    const int result = RunModal([&] {
        // Reset replaces this typed text and does not close the dialog.
        QTest::keyClicks(Edit(), "1234");
        Button(IDC_KEY_RESET_DEFAULT)->click();
        EXPECT_TRUE(dialog_.isVisible());
        EXPECT_EQ(Edit()->text(), defaultKey);
        Button(IDC_KEY_ENTER)->click();
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(dialog_.m_strKey, defaultKey);
}

// Both the main Return key and the keypad Enter key (sent with KeypadModifier) accept and compact,
// just like the Enter button.
TEST_F(InputCustomerKeyTest, ReturnEntersTheKeyAsEnterDoesAndEscapeCancels) {
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } returnKeys[] = {{Qt::Key_Return, Qt::NoModifier}, {Qt::Key_Enter, Qt::KeypadModifier}};
    for (const auto& k : returnKeys) {
        Edit()->clear();
        const int result = RunModal([&] {
            QTest::keyClicks(Edit(), " 0123 4567 89AB CDEF 0123 4567 89AB CDEF ");
            QTest::keyClick(Edit(), k.key, k.modifiers);
        });
        EXPECT_EQ(result, QDialog::Accepted);
        EXPECT_EQ(dialog_.m_strKey, "0123456789ABCDEF0123456789ABCDEF");
        EXPECT_EQ(Edit()->text(), "0123456789ABCDEF0123456789ABCDEF");
    }

    // The loop left the last accepted key here. Clearing it lets the last checks prove that Escape
    // and Cancel set nothing.
    dialog_.m_strKey.clear();
    EXPECT_EQ(RunModal([&] {
                  QTest::keyClicks(Edit(), "5678");
                  // Escape closes a QDialog through reject(), so the typed text is never taken.
                  QTest::keyClick(Edit(), Qt::Key_Escape);
              }),
              QDialog::Rejected);
    EXPECT_EQ(RunModal([&] { QTest::mouseClick(Button(IDC_KEY_CANCEL), Qt::LeftButton); }),
              QDialog::Rejected);
    EXPECT_TRUE(dialog_.m_strKey.isEmpty());
    EXPECT_TRUE(prompts_.messages.empty());
}

// With focus on a button, Return presses that button. Cancel rejects even with text in the edit,
// and Enter accepts after compacting.
TEST_F(InputCustomerKeyTest, ReturnOnAFocusedButtonPressesThatButton) {
    EXPECT_EQ(RunModal([&] {
                  QTest::keyClicks(Edit(), "1234");
                  Button(IDC_KEY_CANCEL)->setFocus();
                  QTest::keyClick(Button(IDC_KEY_CANCEL), Qt::Key_Return);
              }),
              QDialog::Rejected);

    EXPECT_EQ(RunModal([&] {
                  Edit()->setText(" 56565656 56565656 56565656 56565656 ");
                  Button(IDC_KEY_ENTER)->setFocus();
                  QTest::keyClick(Button(IDC_KEY_ENTER), Qt::Key_Return);
              }),
              QDialog::Accepted);
    EXPECT_EQ(dialog_.m_strKey, "56565656565656565656565656565656");
}

} // namespace
} // namespace tarvik
