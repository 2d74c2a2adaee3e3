#include "settings/HexText.h"

#include "common/HexDigit.h"

#include <algorithm>
#include <cstring>

namespace tarvik {

std::uint8_t HexDigitValue(QChar ch) {
    const int value = HexDigit(static_cast<char>(ch.unicode() & 0xFF));
    return value < 0 ? std::uint8_t{0xFF} : static_cast<std::uint8_t>(value);
}

std::size_t HexToBytes(QStringView text, std::uint8_t* out, std::size_t capacity) {
    if (out == nullptr) {
        return 0;
    }
    const std::size_t count = std::min(static_cast<std::size_t>(text.size()) / 2, capacity);
    for (std::size_t i = 0; i < count; ++i) {
        const qsizetype at = static_cast<qsizetype>(i) * 2;
        const unsigned high = HexDigitValue(text[at]);
        const unsigned low = HexDigitValue(text[at + 1]);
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
    hex.reserve(static_cast<qsizetype>(count) * 2);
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
        return ch.unicode() < 0x80 && HexDigit(static_cast<char>(ch.unicode())) >= 0;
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
