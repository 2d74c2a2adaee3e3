#pragma once

#include "common/UserPrompts.h"
#include "qr/QrText.h"

#include <QString>
#include <functional>

namespace tarvik {

class SeedSourceState;

// Writes the whole primary screen as a PNG file. False, with nothing written, when there is no screen or the
// window system gives no picture of it (a Wayland session without an X server).
bool CaptureScreenToFile(const QString& path);

// "QR from screen": the screenshot goes into a private temporary folder (owner only) and is removed with it
// whatever the decoding found, since it may show secrets. No picture of the screen reads as no code found.
QrSecret DecodeQrFromScreen(IUserPrompts& prompts, const std::function<void(const QString&)>& setSeedText,
                            SeedSourceState& seedSource);

} // namespace tarvik
