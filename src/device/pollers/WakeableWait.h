#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <winscard.h>

namespace tarvik {

// The reader name on which pcsc-lite reports readers coming and going.
inline constexpr char kPnpNotificationReader[] = "\\\\?PnP?\\Notification";

// Waits for PC/SC state changes (SCardGetStatusChange) on the waiting thread's context, and lets any other
// thread end the wait at once. A wake that comes while the waiter is busy elsewhere is kept for its next
// wait, so none is lost. One thread waits; any thread wakes.
class WakeableWait {
public:
    enum class Outcome { Changed, TimedOut, Woken, Failed };
    struct Result {
        Outcome outcome;
        LONG status; // SCardGetStatusChange's status (SCARD_S_SUCCESS for Woken before any call)
    };

    // Waits until a reader's state differs from its dwCurrentState, the timeout passes (none: no limit) or
    // Wake is called; fills dwEventState as SCardGetStatusChange does.
    Result Wait(SCARDCONTEXT context, SCARD_READERSTATE* states, DWORD count,
                std::optional<std::chrono::milliseconds> timeout);
    // A wait without PC/SC, for when the service cannot be reached: ends after the timeout or on a wake.
    // True when woken.
    bool Sleep(std::chrono::milliseconds timeout);
    // Ends the current wait, or the next one when none is under way.
    void Wake();

private:
    bool TakeWakeLocked();

    std::mutex mutex_;
    std::condition_variable changed_;
    bool wakePending_ = false;
    bool inStatusChange_ = false;
    std::uint64_t waits_ = 0;
    SCARDCONTEXT waitingOn_ = 0;
};

} // namespace tarvik
