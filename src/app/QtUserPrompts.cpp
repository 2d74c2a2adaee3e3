#include "app/QtUserPrompts.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace tarvik {

namespace {
QMessageBox::Icon ToQtIcon(MsgIcon icon) {
    switch (icon) {
    case MsgIcon::Information:
        return QMessageBox::Information;
    case MsgIcon::Warning:
        return QMessageBox::Warning;
    case MsgIcon::Error:
        return QMessageBox::Critical;
    case MsgIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}
} // namespace

MsgResult QtUserPrompts::ShowMessage(const QString& caption, const QString& text, MsgIcon icon,
                                     MsgButtons buttons) {
    QMessageBox box(ToQtIcon(icon), caption, text, QMessageBox::NoButton);
    box.setWindowModality(Qt::ApplicationModal);
    QAbstractButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    if (buttons == MsgButtons::OkCancel)
        box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.exec();
    return box.clickedButton() == ok ? MsgResult::Ok : MsgResult::Cancel;
}

QString QtUserPrompts::GetOpenFileName(const QString& caption, const QString& filter) {
    return QFileDialog::getOpenFileName(nullptr, caption, QString(), filter);
}

} // namespace tarvik
