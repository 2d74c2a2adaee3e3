#pragma once

#include <QByteArray>
#include <QList>

namespace tarvik {

struct GreyImage;

// Every bar code zbar finds in the image, of any symbology, in the order zbar reports them: each symbol's
// data as the symbol carries it (8-bit text). Empty for a null image.
QList<QByteArray> ScanBarcodes(const GreyImage& image);

} // namespace tarvik
