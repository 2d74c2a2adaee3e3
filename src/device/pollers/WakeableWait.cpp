#include "device/pollers/WakeableWait.h"

#include <algorithm>

namespace tarvik {

namespace {
// How long a wake keeps cancelling a wait that has not taken the cancel yet; only a hung service takes
// longer.
constexpr std::chrono::seconds kCancelPatience{2};
constexpr std::chrono::milliseconds kCancelRetry{1};
} // namespace

bool WakeableWait::TakeWakeLocked() {
    const bool pending = wakePending_;
    wakePending_ = false;
    return pending;
}

WakeableWait::Result WakeableWait::Wait(SCARDCONTEXT context, SCARD_READERSTATE* states, DWORD count,
                                        std::optional<std::chrono::milliseconds> timeout) {
    {
        std::lock_guard lock(mutex_);
        if (TakeWakeLocked())
            return {Outcome::Woken, SCARD_S_SUCCESS};
        inStatusChange_ = true;
        ++waits_;
        waitingOn_ = context;
    }
    // pcsc-lite takes the time as a 32-bit count whatever the width of DWORD; INFINITE is its largest value.
    constexpr std::chrono::milliseconds::rep kLongest = 0xFFFFFFFE;
    DWORD ms = INFINITE;
    if (timeout)
        ms = static_cast<DWORD>(std::clamp<std::chrono::milliseconds::rep>(timeout->count(), 0, kLongest));
    const LONG status = SCardGetStatusChange(context, ms, states, count);
    {
        std::lock_guard lock(mutex_);
        inStatusChange_ = false;
        waitingOn_ = 0;
        changed_.notify_all();
        if (TakeWakeLocked())
            return {Outcome::Woken, status};
    }
    switch (status) {
    case SCARD_S_SUCCESS:
        return {Outcome::Changed, status};
    case SCARD_E_TIMEOUT:
        return {Outcome::TimedOut, status};
    case SCARD_E_CANCELLED:
        // Cancelled by someone else on this context: as good as a wake.
        return {Outcome::Woken, status};
    default:
        return {Outcome::Failed, status};
    }
}

bool WakeableWait::Sleep(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [this] { return wakePending_; });
    return TakeWakeLocked();
}

void WakeableWait::Wake() {
    std::unique_lock lock(mutex_);
    wakePending_ = true;
    changed_.notify_all();
    if (!inStatusChange_)
        return;
    // pcsc-lite drops a cancel that reaches a wait before it is ready to receive one, so the cancel is sent
    // again until that wait has ended. The context stays valid meanwhile: the waiter releases it only after
    // leaving the wait, which it records under this lock.
    const std::uint64_t wait = waits_;
    const auto deadline = std::chrono::steady_clock::now() + kCancelPatience;
    while (inStatusChange_ && waits_ == wait && std::chrono::steady_clock::now() < deadline) {
        SCardCancel(waitingOn_);
        changed_.wait_for(lock, kCancelRetry, [this, wait] { return !inStatusChange_ || waits_ != wait; });
    }
}

} // namespace tarvik
