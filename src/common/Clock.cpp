#include "common/Clock.h"

namespace tarvik {

const IClock& TheSystemClock() {
    static const SystemClock clock;
    return clock;
}

std::tm ToUtc(std::chrono::system_clock::time_point t) {
    const std::time_t secs = std::chrono::system_clock::to_time_t(t);
    std::tm out{};
    gmtime_r(&secs, &out);
    return out;
}

std::tm ToLocal(std::chrono::system_clock::time_point t) {
    const std::time_t secs = std::chrono::system_clock::to_time_t(t);
    std::tm out{};
    localtime_r(&secs, &out);
    return out;
}

} // namespace tarvik
