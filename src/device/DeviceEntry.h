#pragma once

#include "device/DeviceLog.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace tarvik {

// Where an entry of the device library takes its profile among its arguments; -1 when it takes none.
constexpr int ProfileArgumentOf(std::string_view entry) {
    if (entry == "CardReadSnAndTime" || entry == "CardDeleteSeed" || entry == "CardReadSeedInfo" ||
        entry == "CardGetSeedFlag")
        return 1; // reader, profile, ...
    if (entry == "CardBurnSeed" || entry == "CardConfig" || entry == "CardChgPrompt" ||
        entry == "CardReadOTP")
        return 2; // reader, key, profile, ...
    return -1;
}

template <class Function> class DeviceEntry;

// One entry of the device library's table: a function pointer, null while the library lacks it, that is
// called like the function itself. Every call made through it is traced when the device trace is on, so the
// trace holds every call into the library, whichever operation makes it.
template <class... Args> class DeviceEntry<int32_t (*)(Args...)> {
public:
    using Function = int32_t (*)(Args...);

    constexpr DeviceEntry(const char* name, int profileArgument)
        : name_(name), profileArgument_(profileArgument) {}

    DeviceEntry& operator=(Function function) {
        function_ = function;
        return *this;
    }
    bool operator==(std::nullptr_t) const { return function_ == nullptr; }
    Function Get() const { return function_; }
    const char* Name() const { return name_; }

    int32_t operator()(Args... args) const {
        if (!DeviceTraceEnabled())
            return function_(args...);
        const auto started = std::chrono::steady_clock::now();
        const int32_t status = function_(args...);
        TraceDeviceCall(name_, ReaderOf(args...), ProfileOf(args...), status,
                        std::chrono::steady_clock::now() - started);
        return status;
    }

private:
    // Every entry takes the reader's name first.
    template <class First, class... Rest> static const char* ReaderOf(First first, Rest...) {
        if constexpr (std::is_same_v<First, const char*>)
            return first;
        else
            return nullptr;
    }
    int ProfileOf(Args... args) const {
        int profile = -1;
        int index = 0;
        const auto look = [&](auto arg) {
            if constexpr (std::is_same_v<decltype(arg), int32_t>) {
                if (index == profileArgument_)
                    profile = arg;
            }
            ++index;
        };
        (look(args), ...);
        return profile;
    }

    Function function_ = nullptr;
    const char* name_;
    int profileArgument_;
};

} // namespace tarvik
