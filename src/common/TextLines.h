#pragma once

#include <string_view>

namespace tarvik {

// Hands each line of a text file to visit(line), without its '\n', after a UTF-8 byte-order mark at the
// start; visit returns false to stop there. The number of the line it stopped at, counted from 1, or 0 when
// every line was visited.
template <typename Visit> int ForEachLine(std::string_view text, Visit&& visit) {
    static constexpr std::string_view kBom = "\xEF\xBB\xBF";
    if (text.substr(0, kBom.size()) == kBom)
        text.remove_prefix(kBom.size());
    int number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++number;
        if (!visit(line))
            return number;
    }
    return 0;
}

} // namespace tarvik
