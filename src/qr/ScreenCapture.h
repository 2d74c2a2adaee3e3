#pragma once

#include "common/UserPrompts.h"
#include "qr/QrText.h"

#include <QString>
#include <functional>

namespace tarvik {

class SeedSourceState;

// Qt's PNG quality for the screenshot: the least zlib compression. The file lives for one decode, and at the
// default level writing a 4K screenshot takes longer than scanning it.
inline constexpr int kScreenshotPngQuality = 89;

// Writes the whole primary screen as a PNG file. False, with nothing written, when there is no screen or the
// window system gives no picture of it (a Wayland session without an X server).
bool CaptureScreenToFile(const QString& path);

// Writes a picture to the path; false when it could not.
using ScreenCaptureFn = std::function<bool(const QString& path)>;

// "QR from screen": capture writes the screenshot into a private temporary folder (owner only), which is
// removed with everything in it whatever the decoding found, since the picture may show secrets, and before
// the operator is told. No picture reads as no code found.
QrSecret DecodeQrFromScreen(IUserPrompts& prompts, const std::function<void(const QString&)>& setSeedText,
                            SeedSourceState& seedSource,
                            const ScreenCaptureFn& capture = CaptureScreenToFile);

} // namespace tarvik
