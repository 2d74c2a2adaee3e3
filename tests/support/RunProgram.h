#pragma once

// Runs a helper program (the test bed's scripts, oathtool) and collects what it prints.
//
// Not QProcess: Qt's child runs in the parent's memory until its exec, and its intercepted calls there leave
// ThreadSanitizer's record of the starting thread broken, so that every lock that thread later shares with a
// worker is reported as a race. glibc's posix_spawn makes no such calls.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tarvik::test {

struct ProgramRun {
    bool started = false;
    bool finished = false; // false: still running at the time-out, and killed
    int exitCode = -1;     // -1 when ended by a signal
    QByteArray output;     // standard output, with standard error appended when merged
    QByteArray errors;
};

// `environment` holds "NAME=value" entries; empty: this process's own.
inline ProgramRun RunProgram(const QString& program, const QStringList& args, int timeoutMs,
                             const QStringList& environment = {}, bool mergeErrors = false) {
    ProgramRun run;
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return run;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, mergeErrors ? out[1] : err[1], STDERR_FILENO);

    std::vector<QByteArray> storage;
    storage.push_back(program.toLocal8Bit());
    for (const QString& a : args)
        storage.push_back(a.toLocal8Bit());
    const qsizetype argCount = static_cast<qsizetype>(storage.size());
    for (const QString& e : environment)
        storage.push_back(e.toLocal8Bit());
    std::vector<char*> argv, envp;
    for (qsizetype i = 0; i < static_cast<qsizetype>(storage.size()); ++i)
        (i < argCount ? argv : envp).push_back(storage[static_cast<size_t>(i)].data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);

    pid_t pid = 0;
    run.started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(),
                               environment.isEmpty() ? environ : envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    if (!run.started) {
        close(out[0]);
        close(err[0]);
        return run;
    }

    // Ends when the program does, not at the end of its output: a daemon it starts may keep the pipes open.
    const int exited = static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); // readable once it ends
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {exited, POLLIN, 0}};
    QByteArray* sinks[2] = {&run.output, &run.errors};
    const auto drain = [&](int i) {
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0) { // end of output
                close(fds[i].fd);
                fds[i].fd = -1;
            }
            return;
        }
    };
    for (int fd : {out[0], err[0]})
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    run.finished = false;
    while (!run.finished) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        if (poll(fds, 3, static_cast<int>(left.count())) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i)
            if (fds[i].fd >= 0 && fds[i].revents != 0)
                drain(i);
        run.finished = exited < 0 || (fds[2].revents & POLLIN) != 0;
    }
    for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0)
            continue;
        if (run.finished)
            drain(i);
        if (fds[i].fd >= 0)
            close(fds[i].fd);
    }
    if (exited >= 0)
        close(exited);
    if (!run.finished)
        kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (run.finished && WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    return run;
}

} // namespace tarvik::test
