#pragma once

namespace tarvik::cli {

// Ctrl+C (SIGINT) and SIGTERM ask a long run (the production line, a bulk file) to stop once the token or
// record under way is finished, so no line of output or log is cut. A second signal while a stop is pending
// ends the process at once, as usual.
void InstallInterruptHandler();
bool Interrupted();
// A descriptor that becomes readable when a stop is asked, for waits that must wake at once. It exists
// before the handler is installed, for waits set up earlier.
int InterruptFd();
// Makes InterruptFd readable without asking for a stop: a wait that also watches another condition looks
// at it again.
void WakeInterruptWait();

} // namespace tarvik::cli
