/*
 * Turns pictures into the 8-bit luminance GreyImage the bar code scanner reads. Loading goes
 * ReadBoundedImage, which refuses pictures over the pixel and side limits both before and after
 * decoding, then ToGreyImage, which has direct paths for three common formats and converts any
 * other in strips. HalfSize gives the quarter-area copy used for a quick first look. Transparent
 * pixels are composited over white before weighting.
 */
#include "qr/GreyImage.h"

#include <QImage>
#include <QImageReader>
#include <algorithm>

namespace tarvik {

namespace {

// The weights 0.299, 0.587, 0.114 in 14-bit fixed point, rounded; they add up to 1 << 14.
constexpr std::uint32_t kRedWeight = 4899;
constexpr std::uint32_t kGreenWeight = 9617;
constexpr std::uint32_t kBlueWeight = 1868;
constexpr int kWeightShift = 14;

// Non-premultiplied colour over a white background.
inline std::uint32_t OverWhite(std::uint32_t channel, std::uint32_t alpha) {
    // Rounded: alpha 255 returns the channel unchanged, alpha 0 returns 255 (white), and channel 0
    // at alpha 128 gives (32385 + 127) / 255 = 127.
    return (channel * alpha + 255u * (255u - alpha) + 127u) / 255u;
}

void GreyRow(const QRgb* in, std::uint8_t* out, int width) {
    for (int x = 0; x < width; ++x) {
        const QRgb px = in[x];
        std::uint32_t r = static_cast<std::uint32_t>(qRed(px));
        std::uint32_t g = static_cast<std::uint32_t>(qGreen(px));
        std::uint32_t b = static_cast<std::uint32_t>(qBlue(px));
        const auto a = static_cast<std::uint32_t>(qAlpha(px));
        if (a != 255u) {
            r = OverWhite(r, a);
            g = OverWhite(g, a);
            b = OverWhite(b, a);
        }
        // Adding half of 1 << 14 rounds to nearest; as the weights sum to 1 << 14, white stays 255
        // and the result always fits a byte.
        out[x] = static_cast<std::uint8_t>(
            (r * kRedWeight + g * kGreenWeight + b * kBlueWeight + (1u << (kWeightShift - 1))) >>
            kWeightShift);
    }
}

// RGB32 is opaque by definition: no compositing, and a loop the compiler turns into vector code.
void OpaqueGreyRow(const QRgb* in, std::uint8_t* out, int width) {
    for (int x = 0; x < width; ++x) {
        // The shifts take red, green and blue out of 0xAARRGGBB and ignore the alpha byte.
        const std::uint32_t px = in[x];
        out[x] =
            static_cast<std::uint8_t>(((px >> 16 & 0xffu) * kRedWeight + (px >> 8 & 0xffu) * kGreenWeight +
                                       (px & 0xffu) * kBlueWeight + (1u << (kWeightShift - 1))) >>
                                      kWeightShift);
    }
}

// Rows converted at a time for formats that are not read directly: bounds the extra memory of a large image.
constexpr int kStripRows = 256;

} // namespace

GreyImage ToGreyImage(const QImage& image) {
    GreyImage grey;
    if (image.isNull())
        return grey;
    const int width = image.width();
    const int height = image.height();
    grey.width = width;
    grey.height = height;
    // Multiplied as size_t so a large width times height does not overflow int.
    grey.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    std::uint8_t* out = grey.pixels.data();
    const auto rowOut = [&](int y) {
        return out + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    };

    switch (image.format()) {
    case QImage::Format_Grayscale8:
        for (int y = 0; y < height; ++y)
            std::copy_n(image.constScanLine(y), width, rowOut(y));
        return grey;
    case QImage::Format_RGB32:
        for (int y = 0; y < height; ++y)
            OpaqueGreyRow(reinterpret_cast<const QRgb*>(image.constScanLine(y)), rowOut(y), width);
        return grey;
    case QImage::Format_ARGB32:
        for (int y = 0; y < height; ++y)
            GreyRow(reinterpret_cast<const QRgb*>(image.constScanLine(y)), rowOut(y), width);
        return grey;
    default:
        break;
    }
    // Any other format is converted 256 rows at a time, so the ARGB32 copy never holds more than
    // 256 rows of the picture.
    for (int top = 0; top < height; top += kStripRows) {
        const int rows = std::min(kStripRows, height - top);
        const QImage strip = image.copy(0, top, width, rows).convertToFormat(QImage::Format_ARGB32);
        // A failed conversion drops the whole result, not just that strip.
        if (strip.isNull())
            return {};
        for (int y = 0; y < rows; ++y)
            GreyRow(reinterpret_cast<const QRgb*>(strip.constScanLine(y)), rowOut(top + y), width);
    }
    return grey;
}

GreyImage HalfSize(const GreyImage& image) {
    GreyImage half;
    // An odd last row or column is dropped: 641 x 481 becomes 320 x 240; a side under 2 pixels
    // gives a null image.
    half.width = image.width / 2;
    half.height = image.height / 2;
    if (half.width == 0 || half.height == 0)
        return {};
    const auto width = static_cast<std::size_t>(image.width);
    const auto halfWidth = static_cast<std::size_t>(half.width);
    half.pixels.resize(halfWidth * static_cast<std::size_t>(half.height));
    for (std::size_t y = 0; y < static_cast<std::size_t>(half.height); ++y) {
        const std::uint8_t* top = image.pixels.data() + 2 * y * width;
        const std::uint8_t* bottom = top + width;
        std::uint8_t* out = half.pixels.data() + y * halfWidth;
        for (std::size_t x = 0; x < halfWidth; ++x)
            out[x] = static_cast<std::uint8_t>(
                (top[2 * x] + top[2 * x + 1] + bottom[2 * x] + bottom[2 * x + 1] + 2) >> 2);
    }
    return half;
}

bool IsTooLargeForQr(const QSize& size) {
    // The product is taken in qint64 so width times height cannot overflow int.
    return static_cast<qint64>(size.width()) * size.height() > kMaxQrImagePixels ||
           size.width() > kMaxQrImageSide || size.height() > kMaxQrImageSide;
}

QImage ReadBoundedImage(QImageReader& reader, QSize* tooLarge) {
    // What the size check lets through, decoded at 4 bytes a pixel, with room to spare.
    reader.setAllocationLimit(static_cast<int>(kMaxQrImagePixels * 4 / (qint64{1024} * 1024)) + 16);
    const auto refuse = [tooLarge](const QSize& size) {
        if (tooLarge != nullptr)
            *tooLarge = size;
        return QImage();
    };
    // A size from the file's header refuses a huge picture before decoding; a format that gives no
    // size is checked after reading instead.
    const QSize size = reader.size();
    if (size.isValid() && IsTooLargeForQr(size))
        return refuse(size);
    QImage image;
    // An unreadable file returns a null image without touching tooLarge.
    if (!reader.read(&image))
        return {};
    if (IsTooLargeForQr(image.size()))
        return refuse(image.size());
    return image;
}

GreyImage LoadGreyImage(const QString& path, QSize* tooLarge) {
    QImageReader reader(path);
    // A refused or unreadable file gives a null QImage, and so an empty GreyImage.
    return ToGreyImage(ReadBoundedImage(reader, tooLarge));
}

} // namespace tarvik
