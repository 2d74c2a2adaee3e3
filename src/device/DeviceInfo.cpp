/*
 * Reads the token's serial number and clock through the library and converts clock texts to and
 * from the year/month/day/hour/minute/second form. ReadDeviceInfoFromToken passes fixed zeroed
 * buffers and fills the strings only on success. FormatClockText and UtcClockText write the form;
 * ParseClockText checks it field by field and returns Unix seconds.
 */
#include "device/DeviceInfo.h"

#include "common/Clock.h"
#include "device/DeviceStatus.h"

#include <QList>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

namespace tarvik {

namespace {
// strnlen stops at N, so a buffer the library filled without a NUL becomes N characters instead of
// being read past its end.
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
    // The sizes are passed by pointer, but the returned values are not used; the text length comes
    // from BoundedText.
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
    // std::tm counts years from 1900 and months from 0, so tm_year 121 and tm_mon 6 print as
    // 2021/07.
    return QString::asprintf("%d/%02d/%02d/%02d/%02d/%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                             utc.tm_hour, utc.tm_min, utc.tm_sec);
}

QString UtcClockText(std::chrono::system_clock::time_point now) {
    return FormatClockText(ToUtc(now));
}

} // namespace tarvik

namespace tarvik {

std::optional<std::int64_t> ParseClockText(QStringView text) {
    const QList<QStringView> fields = text.split(u'/');
    if (fields.size() != 6)
        return std::nullopt;
    std::array<int, 6> values{};
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const QStringView field = fields[i];
        // The year must be exactly four digits and every other field one or two, so
        // 2021/7/14/9/5/3 passes while 02021 or a three-digit month fails.
        const bool sized = i == 0 ? field.size() == 4 : field.size() >= 1 && field.size() <= 2;
        if (!sized ||
            !std::all_of(field.begin(), field.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            return std::nullopt;
        // After the digit check, toInt cannot fail here.
        values[static_cast<std::size_t>(i)] = field.toInt();
    }
    const auto [year, month, day, hour, minute, second] = values;
    using namespace std::chrono;
    const year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                              std::chrono::day{static_cast<unsigned>(day)}};
    // year_month_day::ok rejects impossible dates such as 2021/02/30; the hour, minute and second
    // ranges are checked by hand.
    if (year < 1970 || !date.ok() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    // Whole days since the epoch times 86400, plus the time of day; for example,
    // 1970/01/02/00/00/01 is day 1, giving 86401.
    return static_cast<std::int64_t>(sys_days{date}.time_since_epoch().count()) * 86400 +
           std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 + second;
}

} // namespace tarvik
