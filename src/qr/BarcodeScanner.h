#pragma once

#include <QByteArray>
#include <QList>

namespace tarvik {

struct GreyImage;

enum class Symbologies { All, QrOnly };

// Every bar code zbar finds in the image, of any symbology (or QR codes only, which is several times faster),
// in the order zbar reports them: each symbol's data as the symbol carries it (8-bit text). Empty for a null
// image.
QList<QByteArray> ScanBarcodes(const GreyImage& image, Symbologies symbologies = Symbologies::All);

} // namespace tarvik
