/*
 * Runs the seed-provider helper as a child process and talks to it over a Unix socket pair that
 * serves as the helper's standard input and output. Start spawns the helper and keeps its pid, the
 * parent's socket end and a pidfd. Send writes one framed payload, and Receive waits for one
 * complete frame until the deadline passes, the helper exits or the cancel descriptor becomes
 * readable. A timeout, garbled data or a cancel kills the helper, and Reap records its end in end_
 * and closes both descriptors. After any result but Frame, no helper remains and the next call
 * needs a fresh Start.
 */
#include "seed/provider/HostProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tarvik::provider {

namespace {

// The spawn's file actions and attributes, released on every path.
struct SpawnSetup {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

} // namespace

HostProcess::~HostProcess() {
    Kill();
}

bool HostProcess::Start(const std::string& hostPath, const std::string& libraryPath) {
    // Ends and reaps any earlier helper and clears its recorded end before a new one is made.
    Kill();
    end_ = {};
    int ends[2] = {-1, -1};
    // SOCK_CLOEXEC keeps both ends out of other children; the dup2 copies made for the helper do
    // not carry the flag, so only those copies cross into it.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return false;
    SpawnSetup setup;
    // The child end becomes standard input and output; every other descriptor of the tool stays behind.
    posix_spawn_file_actions_adddup2(&setup.actions, ends[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
    // The calling thread may block SIGINT and SIGTERM (the production line's token watcher does); the
    // helper starts with none blocked and every handler at its default.
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setsigdefault(&setup.attributes, &all);
    // A process group of 0 makes the helper the leader of its own group, so signals sent to the
    // tool's group, such as a terminal's Ctrl+C, do not reach it.
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    posix_spawnattr_setflags(&setup.attributes,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::string host = hostPath;
    std::string library = libraryPath;
    char* argv[] = {host.data(), library.data(), nullptr};
    pid_t pid = -1;
    const int error = posix_spawn(&pid, host.c_str(), &setup.actions, &setup.attributes, argv, environ);
    // The parent drops the child end at once, whether or not the spawn worked, so the helper's
    // exit closes the last copy and the socket then reads as end of stream.
    close(ends[1]);
    if (error != 0) {
        close(ends[0]);
        return false;
    }
    pid_ = pid;
    socket_ = ends[0];
    // pidfd_open may fail and leave -1; Receive then notices the end only when the socket closes.
    pidFd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    return true;
}

bool HostProcess::Send(const Bytes& payload) {
    return socket_ >= 0 && SendAll(socket_, Frame(payload));
}

HostProcess::Wait HostProcess::Receive(Bytes& payload, int timeoutMs, int cancelFd) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    FrameReader reader;
    bool streamEnded = false;
    while (pid_ > 0) {
        // Rounded up, so a deadline a fraction of a millisecond away still gets one poll instead
        // of an early timeout.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            Kill();
            return Wait::TimedOut;
        }
        // poll ignores a negative descriptor. The socket therefore drops out of the set after end
        // of stream, and a missing pidfd or a cancelFd of -1 is never watched.
        pollfd fds[3] = {{streamEnded ? -1 : socket_, POLLIN, 0}, {pidFd_, POLLIN, 0}, {cancelFd, POLLIN, 0}};
        const int ready = poll(fds, 3, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) {
            Kill();
            return Wait::Garbled;
        }
        if (fds[0].revents != 0) {
            std::uint8_t chunk[256];
            // MSG_DONTWAIT stops a wake-up with nothing to read, such as POLLHUP, from blocking;
            // EAGAIN then just loops.
            const ssize_t n = recv(socket_, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n > 0) {
                switch (reader.Add(chunk, static_cast<std::size_t>(n))) {
                case FrameReader::State::Complete:
                    // A frame completed by this chunk is returned before the cancel descriptor is
                    // looked at.
                    payload = reader.Payload();
                    return Wait::Frame;
                case FrameReader::State::Bad:
                    Kill();
                    return Wait::Garbled;
                case FrameReader::State::NeedMore:
                    break;
                }
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                // The helper's end is closed: it has ended or is ending.
                streamEnded = true;
                // Without a pidfd, end of stream is taken as the end and the helper is waited for.
                // With a pidfd, the loop goes on until the pidfd reports the exit.
                if (pidFd_ < 0) {
                    Reap(true);
                    return Wait::Ended;
                }
            }
        }
        if (fds[2].revents != 0) {
            Kill();
            return Wait::Cancelled;
        }
        if (fds[1].revents != 0) {
            Reap(true);
            return Wait::Ended;
        }
    }
    return Wait::Ended;
}

bool HostProcess::Running() {
    // A non-blocking reap, so a helper that has exited is recorded and its descriptors closed
    // without waiting.
    if (pid_ > 0)
        Reap(false);
    return pid_ > 0;
}

void HostProcess::Kill() {
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    // SIGKILL cannot be caught, so this blocking reap returns once the helper has been ended.
    Reap(true);
}

void HostProcess::Reap(bool block) {
    int status = 0;
    pid_t reaped = -1;
    do
        reaped = waitpid(pid_, &status, block ? 0 : WNOHANG);
    while (reaped < 0 && errno == EINTR);
    // Only the WNOHANG reap of a live helper returns 0.
    if (reaped == 0)
        return; // still running
    // A signal ending records the signal number and a normal ending records the exit code.
    if (reaped == pid_)
        end_ =
            WIFSIGNALED(status) ? ProcessEnd{true, WTERMSIG(status)} : ProcessEnd{false, WEXITSTATUS(status)};
    else
        end_ = ProcessEnd{false, -1}; // reaped by someone else: how it ended is unknown
    pid_ = -1;
    CloseDescriptors();
}

void HostProcess::CloseDescriptors() {
    if (socket_ >= 0)
        close(socket_);
    if (pidFd_ >= 0)
        close(pidFd_);
    socket_ = pidFd_ = -1;
}

} // namespace tarvik::provider
