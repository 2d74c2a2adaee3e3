#include "cli/Interrupt.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace tarvik::cli {

namespace {
std::atomic<bool> g_interrupted{false};
int g_pipe[2] = {-1, -1};

extern "C" void OnInterrupt(int signal) {
    if (g_interrupted.exchange(true)) {
        // Asked twice: the operator wants out now.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    const char byte = 1;
    if (g_pipe[1] >= 0) {
        [[maybe_unused]] const ssize_t written = write(g_pipe[1], &byte, 1);
    }
}

void OpenPipe() {
    if (g_pipe[0] < 0 && pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        g_pipe[0] = g_pipe[1] = -1;
}
} // namespace

void InstallInterruptHandler() {
    OpenPipe();
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A closed terminal or a dropped SSH session ends the line as Ctrl+C does: the token under way is
    // finished and logged first.
    sigaction(SIGHUP, &action, nullptr);
}

bool Interrupted() {
    return g_interrupted.load();
}

int InterruptFd() {
    OpenPipe();
    return g_pipe[0];
}

void WakeInterruptWait() {
    const char byte = 0;
    if (g_pipe[1] >= 0) {
        [[maybe_unused]] const ssize_t written = write(g_pipe[1], &byte, 1);
    }
}

} // namespace tarvik::cli
