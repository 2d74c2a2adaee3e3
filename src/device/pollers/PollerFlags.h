#pragma once

#include "common/SharedString.h"

#include <atomic>

namespace tarvik {

// Name of the reader chosen with "connect"; empty until then, and every device operation waits for it.
extern SharedString g_strReaderName;

// Hand-over flags between the window and the pollers.
// g_nPollerState: 0 no CardPoller running, 1 running, 2 stop requested.
enum PollerState : int { POLLER_NONE = 0, POLLER_RUNNING = 1, POLLER_STOP_REQUESTED = 2 };
extern std::atomic<int> g_nPollerState;
// 1 = read serial number and clock after the next successful connect.
extern std::atomic<int> g_bReadDeviceInfo;
// 1 = the token present has not yet had an attempt of the armed seed burn.
extern std::atomic<int> g_bBurnPending;

} // namespace tarvik
