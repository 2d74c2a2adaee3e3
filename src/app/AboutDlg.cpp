#include "app/AboutDlg.h"

#include "app/DialogUnits.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace tarvik {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("IDD_ABOUTBOX"));
    setWindowTitle(QStringLiteral("Tarvik USB Config tool 0.2"));
    const DialogUnits du(font());
    setFixedSize(du.X(170), du.Y(62));

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("IDR_MAINFRAME"));
    icon->setPixmap(QApplication::windowIcon().pixmap(32, 32));
    icon->setGeometry(du.X(14), du.Y(14), 32, 32);

    auto* name = new QLabel(QStringLiteral("Tarvik USB Config tool 0.2"), this);
    name->setGeometry(du.Rect(42, 14, 120, 8));
    auto* line2 = new QLabel(QStringLiteral("Configures Tarvik TOTP tokens."), this);
    line2->setGeometry(du.Rect(42, 26, 120, 8));

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("IDOK"));
    ok->setDefault(true);
    ok->setGeometry(du.Rect(113, 41, 50, 14));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

} // namespace tarvik
