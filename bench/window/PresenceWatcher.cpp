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
    bool present = false;
    while (!stop_) {
        // A connection is the test: pcscd lets a client connect as soon as it has the card's answer to reset,
        // which is earlier than SCardGetStatusChange reports the card.
        SCARDHANDLE card = 0;
        DWORD protocol = 0;
        const bool nowPresent =
            SCardConnect(context_, reader_.c_str(), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1,
                         &card, &protocol) == SCARD_S_SUCCESS;
        const Clock::time_point now = Clock::now();
        if (nowPresent)
            SCardDisconnect(card, SCARD_LEAVE_CARD);
        if (nowPresent && !present) {
            std::lock_guard lock(mutex_);
            if (!arrival_)
                arrival_ = now;
        }
        present = nowPresent;
        std::this_thread::sleep_for(kPollInterval);
    }
}

} // namespace tarvik::bench
