#include "config/InputCustomerKey.h"

#include "config/KeyManagement.h"
#include "gui/ControlBuilder.h"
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
    m_editKey->setMaxLength(kMaxCustomerKeyChars);
    m_editKey->setEchoMode(QLineEdit::Password);
    b.Caption(m_editKey, QStringLiteral("Enter Key:"), 14, 42, Qt::AlignLeft);
    QToolButton* show = b.ShowToggle(m_editKey, IDC_KEY_SHOW, QStringLiteral("Show key"), 226, 23, 32, 14);

    // Return is handled by keyPressEvent.
    QPushButton* enter = b.Button(IDC_KEY_ENTER, QStringLiteral("Enter"), 18, 70, 70, 20);
    QPushButton* cancel = b.Button(IDC_KEY_CANCEL, QStringLiteral("Cancel"), 196, 70, 62, 20);
    QPushButton* reset =
        b.Button(IDC_KEY_RESET_DEFAULT, QStringLiteral("reset to default  key"), 98, 70, 88, 20);
    // Tab order follows the template (edit, Enter, Cancel, reset), with "Show" after the edit it belongs to.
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
    m_strKey = m_editKey->text().trimmed().remove(u' ');
    m_editKey->setText(m_strKey);
    if (m_strKey.size() <= kMaxCustomerKeyChars) {
        accept();
        return;
    }
    m_prompts.ShowMessage(QStringLiteral("Hints"), QStringLiteral("Key must be no more than 16 bytes!"),
                          MsgIcon::Error);
}

void CInputCustomerKey::OnResetDefaultKey() {
    m_strKey = DefaultCustomerKey();
    m_editKey->setText(m_strKey);
}

void CInputCustomerKey::keyPressEvent(QKeyEvent* event) {
    const bool plain = event->modifiers() == Qt::NoModifier ||
                       (event->modifiers() == Qt::KeypadModifier && event->key() == Qt::Key_Enter);
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // Return on a focused button presses it; anywhere else it takes the edit's text as it stands.
        if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
            button->click();
            return;
        }
        m_strKey = m_editKey->text().left(kMaxCustomerKeyChars);
        accept();
        return;
    }
    // Escape ends the dialog with Cancel.
    QDialog::keyPressEvent(event);
}

} // namespace tarvik
