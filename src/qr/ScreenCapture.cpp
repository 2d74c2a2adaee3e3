#include "qr/ScreenCapture.h"

#include "qr/DecodeQrImage.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>

namespace tarvik {

bool CaptureScreenToFile(const QString& path) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return false;
    const QPixmap shot = screen->grabWindow(0);
    if (shot.isNull())
        return false;
    return shot.save(path, "PNG", kScreenshotPngQuality);
}

QrSecret DecodeQrFromScreen(IUserPrompts& prompts, const std::function<void(const QString&)>& setSeedText,
                            SeedSourceState& seedSource, const ScreenCaptureFn& capture) {
    QString texts;
    {
        QTemporaryDir dir; // mode 0700; removed with everything in it at the end of this block
        if (dir.isValid()) {
            const QString path = dir.filePath(QStringLiteral("screen.png"));
            if (capture(path))
                texts = ReadBarcodeTexts(path);
        }
    }
    const QrSecret found = ExtractSecret(texts);
    ApplyQrSecret(found, prompts, setSeedText, seedSource);
    return found;
}

} // namespace tarvik
