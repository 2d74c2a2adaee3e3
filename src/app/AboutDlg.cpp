/*
 * Builds the fixed-size About box: the window icon, the product title and a one-line description,
 * placed in units taken from the dialog's font, and a default OK button that accepts the dialog.
 */
#include "app/AboutDlg.h"

#include "app/ProductTitle.h"
#include "gui/DialogUnits.h"

#include <QLabel>
#include <QPushButton>

namespace tarvik {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("aboutDialog"));
    setWindowTitle(ProductTitle());
    const DialogUnits du(font());
    // Size and positions go through du, so the box grows and shrinks with its font.
    setFixedSize(du.X(170), du.Y(62));

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("aboutIcon"));
    // The main window's icon (a dialog without an icon of its own shows its parent's, else the
    // application's).
    constexpr int kIconSize = 32;
    icon->setPixmap(windowIcon().pixmap(kIconSize, kIconSize));
    // The position is in dialog units but the size stays in pixels, matching the pixmap requested
    // just above.
    icon->setGeometry(du.X(14), du.Y(14), kIconSize, kIconSize);

    auto* name = new QLabel(ProductTitle(), this);
    name->setGeometry(du.Rect(42, 14, 120, 8));
    auto* line2 = new QLabel(QStringLiteral("Configures Tarvik TOTP tokens."), this);
    line2->setGeometry(du.Rect(42, 26, 120, 8));

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("aboutOkButton"));
    // As the default button, OK is also pressed by Return anywhere in the dialog.
    ok->setDefault(true);
    ok->setGeometry(du.Rect(113, 41, 50, 14));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

} // namespace tarvik
