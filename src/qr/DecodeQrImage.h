#pragma once

#include "common/UserPrompts.h"
#include "qr/QrText.h"

#include <QSize>
#include <QString>
#include <functional>

namespace tarvik {

class SeedSourceState;

// The three outcomes' messages; "Hints", no icon.
QString QrNoCodeMessage();   // nothing decoded: ends in a full stop
QString QrNoSecretMessage(); // decoded, but no "secret=": ends in "!"
QString QrAddedMessage();

// Reads the image file, decodes every bar code in it and, when their joined texts hold "secret=", tells the
// operator, hands the cleaned secret to setSeedText (even when it is empty) and makes the QR code the seed
// source. Otherwise it tells the operator why and changes nothing. An empty path does nothing at all (the
// open dialog was cancelled). Returns what was found.
QrSecret DecodeQrImage(const QString& path, IUserPrompts& prompts,
                       const std::function<void(const QString&)>& setSeedText, SeedSourceState& seedSource);

// Tells the operator what was found and, for a secret, hands it to setSeedText and makes the QR code the
// seed source. DecodeQrImage's last step, also taken when the screen gives no picture to decode.
void ApplyQrSecret(const QrSecret& found, IUserPrompts& prompts,
                   const std::function<void(const QString&)>& setSeedText, SeedSourceState& seedSource);

// The joined texts of the bar codes in the image file (each followed by "&"); empty when the file cannot be
// read as an image, is too large (its size then in tooLarge) or holds no bar code.
QString ReadBarcodeTexts(const QString& path, QSize* tooLarge = nullptr);

// "the picture is too large: W x H pixels; at most N pixels, and S on a side, are read"
QString QrTooLargeText(const QSize& size);

struct GreyImage;
// The same for a picture already in memory; empty for a null image. A large picture is looked at half its
// size first, and what that look finds is kept only when it holds a secret.
QString ReadBarcodeTexts(const GreyImage& image);

} // namespace tarvik
