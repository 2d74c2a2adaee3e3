#pragma once

#include "device/DeviceApi.h"

#include <QString>
#include <QStringView>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>

namespace tarvik {

struct DeviceInfo {
    int32_t status = 0;
    QString serialNumber; // empty unless status is 0
    QString deviceTime;   // the token's clock text exactly as the library returns it
};

// Buffer sizes the device library is given for the serial number and the clock text.
inline constexpr int32_t kSerialBufferSize = 32;
inline constexpr int32_t kClockBufferSize = 64;

// Reads the serial number and clock of the token in reader through CardReadSnAndTime. A text the library did
// not terminate is cut at its buffer's end. Returns STATUS_ENTRY_MISSING, without a call, when the library
// lacks the entry. Shows no message.
DeviceInfo ReadDeviceInfoFromToken(const DeviceApi& api, const QString& reader, int profile);

// "year/month/day/hour/minute/second" with two-digit fields after the year, e.g. 2021/07/14/09/05/03.
QString FormatClockText(const std::tm& utc);
// The clock text of a moment, in UTC: the time a token's clock is set to.
QString UtcClockText(std::chrono::system_clock::time_point now);

// The Unix time of a clock text in that form (a four-digit year from 1970, then one or two digits per field,
// a real date and time), or nothing for any other text.
std::optional<std::int64_t> ParseClockText(QStringView text);

} // namespace tarvik
