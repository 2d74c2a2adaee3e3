#include "device/DeviceInfo.h"

#include "device/DeviceStatus.h"

#include <array>
#include <cstring>

namespace tarvik {

namespace {
template <std::size_t N> QString BoundedText(const std::array<char, N>& buffer) {
    return QString::fromLocal8Bit(buffer.data(), static_cast<qsizetype>(strnlen(buffer.data(), N)));
}
} // namespace

DeviceInfo ReadDeviceInfoFromToken(const DeviceApi& api, const QString& reader, int profile) {
    DeviceInfo info;
    if (api.CardReadSnAndTime == nullptr) {
        info.status = STATUS_ENTRY_MISSING;
        return info;
    }
    std::array<char, kSerialBufferSize> serial{};
    std::array<char, kClockBufferSize> clock{};
    int32_t serialSize = kSerialBufferSize;
    int32_t clockSize = kClockBufferSize;
    const QByteArray readerText = reader.toLocal8Bit();
    info.status = api.CardReadSnAndTime(readerText.constData(), profile, serial.data(), &serialSize,
                                        clock.data(), &clockSize);
    if (info.status == STATUS_OK) {
        info.serialNumber = BoundedText(serial);
        info.deviceTime = BoundedText(clock);
    }
    return info;
}

QString FormatClockText(const std::tm& utc) {
    return QString::asprintf("%d/%02d/%02d/%02d/%02d/%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                             utc.tm_hour, utc.tm_min, utc.tm_sec);
}

} // namespace tarvik
