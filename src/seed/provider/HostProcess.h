#pragma once

// The tool's side of one tarvik-seed-provider-host process: started with the library's path, spoken to over
// a socket (ProviderWire.h), waited for with a time limit, and ended with SIGKILL. POSIX only; the seam
// behind which another platform would start its helper its own way.
#include "seed/provider/ProviderWire.h"

#include <string>
#include <sys/types.h>

namespace tarvik::provider {

// How a helper process ended: by a signal (a crash, a kill) or with an exit status.
struct ProcessEnd {
    bool signalled = false;
    int code = 0; // the signal number, or the exit status
};

class HostProcess {
public:
    HostProcess() = default;
    // Kills the helper if it still runs.
    ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    // Starts hostPath with libraryPath. Its standard input and output are one end of a socket pair, its
    // standard error the tool's; it inherits no other descriptor, no blocked signals, and runs in a process
    // group of its own, so Ctrl+C at the terminal reaches the tool alone. false when it could not start.
    bool Start(const std::string& hostPath, const std::string& libraryPath);

    // Sends one frame; false when the helper is gone.
    bool Send(const Bytes& payload);

    enum class Wait { Frame, Ended, TimedOut, Cancelled, Garbled };
    // Waits up to timeoutMs for one whole frame, and wakes early when the helper ends or cancelFd (-1: none)
    // becomes readable. After Ended, End() says how.
    Wait Receive(Bytes& payload, int timeoutMs, int cancelFd);

    // True while the process has not ended (it is reaped when it has).
    bool Running();
    // Kills the helper (SIGKILL) and reaps it; nothing when none runs.
    void Kill();
    ProcessEnd End() const { return end_; }

private:
    // Reaps the ended process into end_ and closes the descriptors.
    void Reap(bool block);
    void CloseDescriptors();

    pid_t pid_ = -1;
    int socket_ = -1;
    int pidFd_ = -1; // readable once the process has ended; -1 where the kernel has no pidfd
    ProcessEnd end_;
};

} // namespace tarvik::provider
