/*
 * Chooses how to get a screen picture (the portal on Wayland, a direct grab elsewhere) and passes
 * it through greying, barcode reading and secret extraction. DecodeQrFromScreen takes the grab
 * function as a parameter, so any picture source can stand in for the screen.
 */
#include "app/screen/ScreenCapture.h"

#include "app/screen/PortalScreenshotFile.h"
#include "app/screen/ScreenshotPortal.h"
#include "qr/DecodeQrImage.h"
#include "qr/GreyImage.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

namespace tarvik {

namespace {

bool OnWayland() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace

QImage GrabScreenDirectly() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return {};
    return screen->grabWindow(0).toImage();
}

QImage GrabScreenThroughPortal(const QDBusConnection& bus, std::chrono::milliseconds timeout) {
    // The clock is read before the portal is asked, so a file the portal writes afterwards carries
    // a stamp at or after this one.
    const timespec requestedAt = FileClockNow();
    ScreenshotPortal portal(bus, timeout);
    const PortalScreenshot shot = portal.Take();
    if (shot.outcome != PortalOutcome::Taken)
        return {};
    return TakePortalScreenshot(shot.uri, requestedAt);
}

QImage GrabScreen() {
    if (OnWayland())
        return GrabScreenThroughPortal(QDBusConnection::sessionBus(), ScreenshotPortal::kDefaultTimeout);
    return GrabScreenDirectly();
}

QrSecret DecodeQrFromScreen(IUserPrompts& prompts, const std::function<void(const QString&)>& setSeedText,
                            SeedSourceState& seedSource, const ScreenGrabFn& grab) {
    // Whatever comes out, including nothing found, is handed to ApplyQrSecret and also returned to
    // the caller.
    QrSecret found = ExtractSecret(ReadBarcodeTexts(ToGreyImage(grab())));
    ApplyQrSecret(found, prompts, setSeedText, seedSource);
    return found;
}

} // namespace tarvik
