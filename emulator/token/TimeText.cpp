/*
 * Converts between Unix seconds and the token's clock texts using the civil-calendar types of
 * std::chrono. formatClock splits seconds into whole days and seconds of the day and prints the
 * date in UTC. parseSetTime reads six slash-separated numbers, checks their ranges and calendar
 * validity, and turns them back into seconds.
 */
#include "TimeText.h"

#include <array>
#include <chrono>
#include <cstdio>

namespace tarvik::token {
namespace {
using namespace std::chrono;

constexpr int64_t kSecondsPerDay = 86400;

// Rounds toward negative infinity, unlike /, so times before 1970 fall on the previous day:
// floorDiv(-1, 86400) is -1, which gives 1969/12/31 23:59:59.
int64_t floorDiv(int64_t a, int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}
} // namespace

std::string formatClock(int64_t unixTime) {
    const int64_t days = floorDiv(unixTime, kSecondsPerDay);
    const int64_t secs = unixTime - days * kSecondsPerDay;
    const year_month_day ymd{sys_days{std::chrono::days{days}}};
    std::array<char, 48> buf{};
    std::snprintf(buf.data(), buf.size(), "%04d/%02u/%02u %02d:%02d:%02d", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60),
                  static_cast<int>(secs % 60));
    return buf.data();
}

std::optional<int64_t> parseSetTime(std::string_view text) {
    std::array<int64_t, 6> fields{};
    size_t pos = 0;
    for (size_t f = 0; f < fields.size(); ++f) {
        if (f > 0) {
            if (pos >= text.size() || text[pos] != '/')
                return std::nullopt;
            ++pos;
        }
        size_t digits = 0;
        int64_t value = 0;
        // Capping each field at 5 digits keeps every value within int range for the casts below; a
        // sixth digit ends the loop and then fails the separator test.
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 5) {
            value = value * 10 + (text[pos] - '0');
            ++pos;
            ++digits;
        }
        if (digits == 0)
            return std::nullopt;
        fields[f] = value;
    }
    if (pos != text.size())
        return std::nullopt;
    const auto [y, mo, d, h, mi, s] = fields;
    if (y < 1970 || y > 9999 || h > 23 || mi > 59 || s > 59)
        return std::nullopt;
    const year_month_day ymd{year{static_cast<int>(y)}, month{static_cast<unsigned>(mo)},
                             day{static_cast<unsigned>(d)}};
    // Rejects month 13, day 0 or February 30, which the year_month_day would otherwise hold.
    if (!ymd.ok())
        return std::nullopt;
    const int64_t days = sys_days{ymd}.time_since_epoch().count();
    return days * kSecondsPerDay + h * 3600 + mi * 60 + s;
}

} // namespace tarvik::token
