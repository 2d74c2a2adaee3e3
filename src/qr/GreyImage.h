#pragma once

#include <QSize>
#include <QString>
#include <cstdint>
#include <vector>

class QImage;
class QImageReader;

namespace tarvik {

// An 8-bit grey image, one byte per pixel, rows one after another without gaps (zbar's "Y800").
struct GreyImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    bool IsNull() const { return pixels.empty(); }
};

// The largest image decoded, in pixels: an 8K screen (7680 x 4320) fits. Larger files are refused before
// their pixels are read, so a hostile header cannot make the tool allocate gigabytes.
inline constexpr qint64 kMaxQrImagePixels = 40'000'000;

// The longest side decoded. No screen, and no photo of a code, is this long; a picture of 1 x 100000 pixels
// is a hostile or broken file, not one worth the time it takes to decode.
inline constexpr int kMaxQrImageSide = 32768;

// Whether a picture of this size is more than the loader reads (kMaxQrImagePixels, kMaxQrImageSide).
bool IsTooLargeForQr(const QSize& size);

// Grey value of each pixel with the weights 0.299, 0.587, 0.114; transparent pixels are composited over white
// first, so a code on a transparent background reads as dark on light.
GreyImage ToGreyImage(const QImage& image);

// Each 2 x 2 block's mean; the odd last row or column is dropped. Null when a side would be empty.
GreyImage HalfSize(const GreyImage& image);

// The reader's image; null when it cannot be read or is too large (IsTooLargeForQr), which is checked
// before the pixels are read where the format says its size up front. A picture refused for its size puts
// that size in tooLarge.
QImage ReadBoundedImage(QImageReader& reader, QSize* tooLarge = nullptr);

// Loads an image file (PNG, JPEG, BMP, GIF and every other format Qt's image plugins read) as grey. A null
// image when the file is missing, unreadable, not an image, damaged, or too large; for the last, its size
// in tooLarge.
GreyImage LoadGreyImage(const QString& path, QSize* tooLarge = nullptr);

} // namespace tarvik
