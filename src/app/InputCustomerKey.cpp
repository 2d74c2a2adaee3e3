#include "app/InputCustomerKey.h"

#include "config/KeyManagement.h"
#include "device/Authenticate.h"
#include "gui/ControlBuilder.h"
#include "settings/KeyText.h"
#include "settings/ProgramKey.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace tarvik {

CInputCustomerKey::CInputCustomerKey(IUserPrompts& prompts, QWidget* parent)
    : QDialog(parent), m_prompts(prompts) {
    setWindowTitle(QStringLiteral("Access key"));
    const DialogUnits du(font());
    ControlBuilder b(this, du);

    m_editKey = b.Edit(IDC_KEY_EDIT, 58, 23, 164, 14);
    // Room for a key typed in groups; the spaces go before the check.
    m_editKey->setMaxLength(kMaxTypedKeyChars);
    m_editKey->setEchoMode(QLineEdit::Password);
    b.Caption(m_editKey, QStringLiteral("Enter Key:"), 14, 42, Qt::AlignLeft);
    QToolButton* show = b.ShowToggle(m_editKey, IDC_KEY_SHOW, QStringLiteral("Show key"), 226, 23, 32, 14);

    // Return is handled by keyPressEvent.
    QPushButton* enter = b.Button(IDC_KEY_ENTER, QStringLiteral("Enter"), 18, 70, 70, 20);
    QPushButton* cancel = b.Button(IDC_KEY_CANCEL, QStringLiteral("Cancel"), 196, 70, 62, 20);
    QPushButton* reset =
        b.Button(IDC_KEY_RESET_DEFAULT, QStringLiteral("reset to default  key"), 98, 70, 88, 20);
    // Tab order: edit, Enter, Cancel, reset, with "Show" after the edit it belongs to.
    setTabOrder(m_editKey, show);
    setTabOrder(show, enter);
    setTabOrder(enter, cancel);
    setTabOrder(cancel, reset);

    connect(enter, &QPushButton::clicked, this, &CInputCustomerKey::OnEnter);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(reset, &QPushButton::clicked, this, &CInputCustomerKey::OnResetDefaultKey);

    setFixedSize(du.X(276), du.Y(113));
}

void CInputCustomerKey::showEvent(QShowEvent* event) {
    // Every run starts with the cursor in the edit, wherever the focus was when the dialog last closed.
    m_editKey->setFocus();
    QDialog::showEvent(event);
}

void CInputCustomerKey::OnEnter() {
    m_strKey = CompactKeyText(m_editKey->text());
    m_editKey->setText(m_strKey);
    if (m_strKey.size() > kMaxCustomerKeyChars) {
        m_prompts.ShowMessage(QStringLiteral("Hints"), QStringLiteral("Key must be no more than 16 bytes!"),
                              MsgIcon::Error);
        return;
    }
    // Any other text would cost the token one of its tries at the next operation.
    if (!IsCustomerKeyText(m_strKey)) {
        m_prompts.ShowMessage(QStringLiteral("Hints"), InvalidKeyTextMessage(), MsgIcon::Error);
        return;
    }
    accept();
}

void CInputCustomerKey::OnResetDefaultKey() {
    m_strKey = DefaultCustomerKey();
    m_editKey->setText(m_strKey);
}

void CInputCustomerKey::keyPressEvent(QKeyEvent* event) {
    const bool plain = event->modifiers() == Qt::NoModifier ||
                       (event->modifiers() == Qt::KeypadModifier && event->key() == Qt::Key_Enter);
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // Return on a focused button presses it; anywhere else it enters the edit's text as "Enter" does.
        if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
            button->click();
            return;
        }
        OnEnter();
        return;
    }
    // Escape ends the dialog with Cancel.
    QDialog::keyPressEvent(event);
}

} // namespace tarvik
