#include "qr/DecodeQrImage.h"

#include "qr/BarcodeScanner.h"
#include "qr/GreyImage.h"
#include "seed/SeedSourceState.h"

namespace tarvik {

QString QrNoCodeMessage() {
    return QStringLiteral("No QR code detected. Please check the image/screen  and try again.");
}

QString QrNoSecretMessage() {
    return QStringLiteral("No QR code detected. Please check the image/screen  and try again!");
}

QString QrAddedMessage() {
    return QStringLiteral("QR code detected and added.");
}

namespace {

// Pictures this large get the quick look at half their size first.
constexpr int kQuickLookMinSide = 640;

QString ScanTexts(const GreyImage& image, Symbologies symbologies) {
    QStringList texts;
    for (const QByteArray& data : ScanBarcodes(image, symbologies))
        texts << QString::fromLocal8Bit(data);
    return JoinSymbolTexts(texts);
}

} // namespace

QString ReadBarcodeTexts(const GreyImage& image) {
    // A code on a screen is drawn with modules of several pixels, so it reads as well at half the size, and a
    // look for QR codes alone takes a fraction of the time of one for every symbology. Only a secret found
    // that way is taken: a finer code, a secret in another symbology, or none, needs the full look.
    if (image.width >= kQuickLookMinSide && image.height >= kQuickLookMinSide) {
        QString quick = ScanTexts(HalfSize(image), Symbologies::QrOnly);
        if (ExtractSecret(quick).status == QrSecretStatus::Found)
            return quick;
    }
    return ScanTexts(image, Symbologies::All);
}

QString ReadBarcodeTexts(const QString& path, QSize* tooLarge) {
    return ReadBarcodeTexts(LoadGreyImage(path, tooLarge));
}

QString QrTooLargeText(const QSize& size) {
    return QStringLiteral(
               "the picture is too large: %1 x %2 pixels; at most %3 pixels, and %4 on a side, are "
               "read")
        .arg(size.width())
        .arg(size.height())
        .arg(kMaxQrImagePixels)
        .arg(kMaxQrImageSide);
}

QrSecret DecodeQrImage(const QString& path, IUserPrompts& prompts,
                       const std::function<void(const QString&)>& setSeedText, SeedSourceState& seedSource) {
    if (path.isEmpty())
        return {};
    QrSecret found = ExtractSecret(ReadBarcodeTexts(path));
    ApplyQrSecret(found, prompts, setSeedText, seedSource);
    return found;
}

void ApplyQrSecret(const QrSecret& found, IUserPrompts& prompts,
                   const std::function<void(const QString&)>& setSeedText, SeedSourceState& seedSource) {
    const QString hints = QStringLiteral("Hints");
    switch (found.status) {
    case QrSecretStatus::NoCode:
        prompts.ShowMessage(hints, QrNoCodeMessage(), MsgIcon::None);
        break;
    case QrSecretStatus::NoSecret:
        prompts.ShowMessage(hints, QrNoSecretMessage(), MsgIcon::None);
        break;
    case QrSecretStatus::Found:
        prompts.ShowMessage(hints, QrAddedMessage(), MsgIcon::None);
        setSeedText(found.secret);
        seedSource.SetKind(SEED_SOURCE_QR);
        break;
    }
}

} // namespace tarvik
