#pragma once

// The token's clock texts: what CardReadSnAndTime shows and what CardConfig / CardSetTime accept.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvik::token {

// Unix time -> "YYYY/MM/DD hh:mm:ss" (UTC), 19 characters for years 1000..9999.
std::string formatClock(int64_t unixTime);

// "year/month/day/hour/minute/second" as the tool writes it ("%d/%02d/%02d/%02d/%02d/%02d"), UTC.
// nullopt for anything else: wrong separators, missing or extra fields, out-of-range values, year outside
// 1970..9999.
std::optional<int64_t> parseSetTime(std::string_view text);

} // namespace tarvik::token
