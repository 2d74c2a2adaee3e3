/*
 * Defines the shared reader name and the hand-over flags, all starting cleared.
 */
#include "device/pollers/PollerFlags.h"

namespace tarvik {

SharedString g_strReaderName;

std::atomic<int> g_nPollerState{POLLER_NONE};
std::atomic<int> g_bReadDeviceInfo{0};
std::atomic<int> g_bBurnPending{0};

} // namespace tarvik
