/*
 * A process-wide busy flag swapped atomically: taking it succeeds only when it held 0.
 */
#include "device/DeviceLock.h"

namespace tarvik {

std::atomic<long> g_lDeviceBusy{0};

bool TryLockDevice() { return g_lDeviceBusy.exchange(1) == 0; }

int UnlockDevice() {
    g_lDeviceBusy.exchange(0);
    return 1;
}

} // namespace tarvik
