#include "qr/BarcodeScanner.h"

#include "qr/GreyImage.h"

#include <memory>
#include <zbar.h>

namespace tarvik {

// zbar.h declares its C interface inside namespace zbar when compiled as C++.
using namespace zbar;

namespace {
struct ScannerDeleter {
    void operator()(zbar_image_scanner_t* scanner) const { zbar_image_scanner_destroy(scanner); }
};
struct ImageDeleter {
    void operator()(zbar_image_t* image) const { zbar_image_destroy(image); }
};
} // namespace

QList<QByteArray> ScanBarcodes(const GreyImage& image, Symbologies symbologies) {
    QList<QByteArray> texts;
    if (image.IsNull())
        return texts;
    std::unique_ptr<zbar_image_scanner_t, ScannerDeleter> scanner(zbar_image_scanner_create());
    if (!scanner)
        return texts;
    // Every symbology, no type filter: a product bar code reports its digits too.
    const bool all = symbologies == Symbologies::All;
    zbar_image_scanner_set_config(scanner.get(), ZBAR_NONE, ZBAR_CFG_ENABLE, all ? 1 : 0);
    if (!all)
        zbar_image_scanner_set_config(scanner.get(), ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);

    std::unique_ptr<zbar_image_t, ImageDeleter> zimage(zbar_image_create());
    if (!zimage)
        return texts;
    zbar_image_set_format(zimage.get(), zbar_fourcc('Y', '8', '0', '0')); // 8-bit luminance
    zbar_image_set_size(zimage.get(), static_cast<unsigned>(image.width),
                        static_cast<unsigned>(image.height));
    // zbar only reads the pixels; the image outlives the scan and owns them (no cleanup handler).
    zbar_image_set_data(zimage.get(), image.pixels.data(), image.pixels.size(), nullptr);
    if (zbar_scan_image(scanner.get(), zimage.get()) <= 0)
        return texts;

    const zbar_symbol_set_t* symbols = zbar_image_get_symbols(zimage.get());
    for (const zbar_symbol_t* symbol = zbar_symbol_set_first_symbol(symbols); symbol != nullptr;
         symbol = zbar_symbol_next(symbol)) {
        texts.append(QByteArray(zbar_symbol_get_data(symbol),
                                static_cast<qsizetype>(zbar_symbol_get_data_length(symbol))));
    }
    return texts;
}

} // namespace tarvik
