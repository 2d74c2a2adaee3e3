#pragma once

#include <atomic>

namespace tarvik {

// The device-operation lock: a click that finds it taken is dropped, not queued.
extern std::atomic<long> g_lDeviceBusy;

// True when the lock was free and is now taken by the caller.
bool TryLockDevice();
// Frees the lock; returns 1.
int UnlockDevice();

} // namespace tarvik
