#include "TokenLogWatcher.h"

#include <fstream>
#include <iterator>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvik::bench {

TokenLogWatcher::TokenLogWatcher(const std::string& logPath) {
    const auto slash = logPath.rfind('/');
    dir_ = slash == std::string::npos ? "." : logPath.substr(0, slash);
    name_ = slash == std::string::npos ? logPath : logPath.substr(slash + 1);
    inotify_ = inotify_init1(IN_CLOEXEC);
    if (inotify_ < 0)
        return;
    if (inotify_add_watch(inotify_, dir_.c_str(), IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE) < 0 ||
        pipe(wakeup_) != 0) {
        close(inotify_);
        inotify_ = -1;
        return;
    }
    thread_ = std::thread([this] { Run(); });
}

TokenLogWatcher::~TokenLogWatcher() {
    if (thread_.joinable()) {
        const char stop = 0;
        [[maybe_unused]] const ssize_t written = write(wakeup_[1], &stop, 1);
        thread_.join();
    }
    for (int fd : {inotify_, wakeup_[0], wakeup_[1]})
        if (fd >= 0)
            close(fd);
}

void TokenLogWatcher::Arm() {
    std::lock_guard lock(mutex_);
    // File times come from the coarse clock; an earlier precise reading could miss a write just after Arm.
    clock_gettime(CLOCK_REALTIME_COARSE, &armedAt_);
    connected_.reset();
}

std::optional<TokenLogWatcher::Clock::time_point> TokenLogWatcher::Connected() const {
    std::lock_guard lock(mutex_);
    return connected_;
}

// The log says "inserted" and was written after Arm (an older log of the previous insertion does not count).
bool TokenLogWatcher::FreshlyConnected() const {
    const std::string path = dir_ + "/" + name_;
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return false;
    {
        std::lock_guard lock(mutex_);
        if (info.st_mtim.tv_sec < armedAt_.tv_sec ||
            (info.st_mtim.tv_sec == armedAt_.tv_sec && info.st_mtim.tv_nsec < armedAt_.tv_nsec))
            return false;
    }
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.find("inserted at") != std::string::npos;
}

void TokenLogWatcher::Run() {
    alignas(inotify_event) char buffer[4096];
    pollfd fds[2] = {{inotify_, POLLIN, 0}, {wakeup_[0], POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0)
            continue;
        if ((fds[1].revents & POLLIN) != 0)
            return;
        const ssize_t length = read(inotify_, buffer, sizeof buffer);
        const Clock::time_point now = Clock::now();
        bool ours = false;
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0 && name_ == event->name)
                ours = true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
        if (!ours || Connected())
            continue;
        if (FreshlyConnected()) {
            std::lock_guard lock(mutex_);
            connected_ = now;
        }
    }
}

} // namespace tarvik::bench
