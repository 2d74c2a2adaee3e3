#pragma once

#include "common/UserPrompts.h"
#include "qr/QrText.h"

#include <QDBusConnection>
#include <QImage>
#include <QString>
#include <chrono>
#include <functional>

namespace tarvik {

class SeedSourceState;

// A picture of the whole primary screen, in memory; null when the window system gives none.
using ScreenGrabFn = std::function<QImage()>;

// The screen as the window system shows it: on Wayland through the desktop's screenshot portal on the
// session bus, elsewhere grabbed directly. Never written to a file by this program.
QImage GrabScreen();

// Grabs the primary screen directly (X11); null where the window system does not allow it (Wayland, or no
// screen).
QImage GrabScreenDirectly();

// Asks the desktop's screenshot portal on the bus for a picture, waiting at most the time-out for each
// request while the event loop runs, and removes the file the portal made for it (TakePortalScreenshot). Null
// when there is no portal, the user cancels, the portal fails or does not answer in time.
QImage GrabScreenThroughPortal(const QDBusConnection& bus, std::chrono::milliseconds timeout);

// "QR from screen": decodes the picture in memory. No picture reads as no code found.
QrSecret DecodeQrFromScreen(IUserPrompts& prompts, const std::function<void(const QString&)>& setSeedText,
                            SeedSourceState& seedSource, const ScreenGrabFn& grab = GrabScreen);

} // namespace tarvik
