#include "settings/HexText.h"

#include <algorithm>
#include <cstring>

namespace tarvik {

std::uint8_t HexDigitValue(QChar ch) {
    const auto c = static_cast<std::uint8_t>(ch.unicode() & 0xFF);
    if (c >= '0' && c <= '9') {
        return static_cast<std::uint8_t>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<std::uint8_t>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<std::uint8_t>(c - 'A' + 10);
    }
    return 0xFF;
}

std::size_t HexToBytes(QStringView text, std::uint8_t* out, std::size_t capacity) {
    if (out == nullptr) {
        return 0;
    }
    const std::size_t count = std::min(static_cast<std::size_t>(text.size()) / 2, capacity);
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned high = HexDigitValue(text[static_cast<qsizetype>(2 * i)]);
        const unsigned low = HexDigitValue(text[static_cast<qsizetype>(2 * i + 1)]);
        out[i] = static_cast<std::uint8_t>((16 * high + low) & 0xFF);
    }
    return count;
}

QByteArray HexToBytes(QStringView text) {
    QByteArray bytes(text.size() / 2, '\0');
    HexToBytes(text, reinterpret_cast<std::uint8_t*>(bytes.data()), static_cast<std::size_t>(bytes.size()));
    return bytes;
}

QString BytesToHex(const std::uint8_t* bytes, std::size_t count) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    if (bytes == nullptr) {
        return {};
    }
    count = std::min(count, kMaxHexBytes);
    QString hex;
    hex.reserve(static_cast<qsizetype>(2 * count));
    for (std::size_t i = 0; i < count; ++i) {
        hex.append(QLatin1Char(kDigits[bytes[i] >> 4]));
        hex.append(QLatin1Char(kDigits[bytes[i] & 0x0F]));
    }
    return hex;
}

QString BytesToHex(const QByteArray& bytes) {
    return BytesToHex(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                      static_cast<std::size_t>(bytes.size()));
}

bool IsHexText(QStringView text) {
    if (text.isEmpty() || text.size() % 2 != 0) {
        return false;
    }
    return std::all_of(text.begin(), text.end(), [](QChar ch) {
        const char16_t c = ch.unicode();
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    });
}

QByteArray WideToAnsi(const QString& text) {
    return text.toLocal8Bit();
}

bool WideToAnsi(const QString& text, char* buffer, std::size_t capacity) {
    if (buffer == nullptr || capacity == 0) {
        return false;
    }
    const QByteArray ansi = text.toLocal8Bit();
    const auto length = static_cast<std::size_t>(ansi.size());
    const std::size_t copied = std::min(length, capacity - 1);
    std::memcpy(buffer, ansi.constData(), copied);
    buffer[copied] = '\0';
    return copied == length;
}

} // namespace tarvik
