// "QR from image" and "QR from screen": both end with the secret of a QR code in the seed box.
#include "app/SeldruneDlg.h"
#include "app/screen/ScreenCapture.h"
#include "gui/ControlIds.h"
#include "qr/DecodeQrImage.h"

#include <QLineEdit>
#include <QPointer>

namespace tarvik {

namespace {
const QString kImageFilter = QStringLiteral("PNG Files (*.png);;JPEG Files (*.jpg);;All Files (*)");

// The seed box takes the whole secret even beyond its typing limit, so an over-long one reaches the seed
// write as it is, which refuses it, instead of being cut to a different seed here.
std::function<void(const QString&)> SeedBoxSetter(QLineEdit* edit) {
    return [edit](const QString& secret) {
        if (secret.size() > edit->maxLength())
            edit->setMaxLength(static_cast<int>(secret.size()));
        edit->setText(secret);
    };
}
} // namespace

void CSeldruneDlg::OnBnClickedQrFromImage() {
    const QString path = m_controller->GetOpenFileName(QString(), kImageFilter);
    DecodeQrImage(path, *m_controller, SeedBoxSetter(m_editSeed), m_controller->SeedSource());
}

void CSeldruneDlg::OnBnClickedQrFromScreen() {
    // On Wayland the desktop takes the picture, perhaps after a dialog of its own, while this window keeps
    // running; the button stays off until then, so no second request starts inside the first.
    const QPointer<QWidget> button = FindControl<QWidget>(this, IDC_QR_FROM_SCREEN);
    if (button)
        button->setEnabled(false);
    DecodeQrFromScreen(*m_controller, SeedBoxSetter(m_editSeed), m_controller->SeedSource());
    if (button)
        button->setEnabled(true);
}

} // namespace tarvik
