#include "PresenceWatcher.h"

namespace tarvik::bench {

PresenceWatcher::PresenceWatcher(std::string reader) : reader_(std::move(reader)) {
    if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context_) != SCARD_S_SUCCESS) {
        context_ = 0;
        return;
    }
    thread_ = std::thread([this] { Run(); });
}

PresenceWatcher::~PresenceWatcher() {
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (context_ != 0)
        SCardReleaseContext(context_);
}

void PresenceWatcher::Arm() {
    std::lock_guard lock(mutex_);
    arrival_.reset();
}

std::optional<PresenceWatcher::Clock::time_point> PresenceWatcher::Arrival() const {
    std::lock_guard lock(mutex_);
    return arrival_;
}

void PresenceWatcher::Run() {
    SCARD_READERSTATE state{};
    state.szReader = reader_.c_str();
    state.dwCurrentState = SCARD_STATE_UNAWARE;
    bool present = false;
    while (!stop_) {
        const LONG status = SCardGetStatusChange(context_, kWaitMs, &state, 1);
        const Clock::time_point now = Clock::now();
        if (status == SCARD_E_TIMEOUT)
            continue;
        if (status != SCARD_S_SUCCESS) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kWaitMs));
            continue;
        }
        const bool nowPresent =
            (state.dwEventState & SCARD_STATE_PRESENT) != 0 && (state.dwEventState & SCARD_STATE_MUTE) == 0;
        if (nowPresent && !present) {
            std::lock_guard lock(mutex_);
            if (!arrival_)
                arrival_ = now;
        }
        present = nowPresent;
        // Others connecting and leaving is no change of the card.
        state.dwCurrentState =
            state.dwEventState & ~(SCARD_STATE_CHANGED | SCARD_STATE_INUSE | SCARD_STATE_EXCLUSIVE);
    }
}

} // namespace tarvik::bench
