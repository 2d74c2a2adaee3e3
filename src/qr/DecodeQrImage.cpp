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

QString ReadBarcodeTexts(const GreyImage& image) {
    QStringList texts;
    for (const QByteArray& data : ScanBarcodes(image))
        texts << QString::fromLocal8Bit(data);
    return JoinSymbolTexts(texts);
}

QString ReadBarcodeTexts(const QString& path) {
    return ReadBarcodeTexts(LoadGreyImage(path));
}

QrSecret DecodeQrImage(const QString& path, IUserPrompts& prompts,
                       const std::function<void(const QString&)>& setSeedText, SeedSourceState& seedSource) {
    if (path.isEmpty())
        return {};
    const QrSecret found = ExtractSecret(ReadBarcodeTexts(path));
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
