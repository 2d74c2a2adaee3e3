// tarvik_map_timer: starts a program and prints how long it took from just before the start until the X
// server mapped a top-level window with the given title, then, after the program has settled, its peak
// resident memory; then ends the program.
//
//   tarvik_map_timer [--settle MS] [--timeout MS] TITLE PROGRAM [ARGS...]
//
// Prints one line "map_ms=<ms> hwm_kib=<KiB> rss_kib=<KiB>"; exit status 1 when no such window appeared.
// Top-level windows are children of the root window as long as no window manager reparents them (Xvfb).

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

extern char** environ;

namespace {
using Clock = std::chrono::steady_clock;

xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

std::string textProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 1024), nullptr);
    std::string text;
    if (reply != nullptr && reply->type == type) {
        const auto* data = static_cast<const char*>(xcb_get_property_value(reply));
        text.assign(data, static_cast<size_t>(xcb_get_property_value_length(reply)));
    }
    std::free(reply);
    return text;
}

// Qt sets both names before it maps a window; _NET_WM_NAME carries the UTF-8 title.
std::string windowTitle(xcb_connection_t* c, xcb_window_t window, xcb_atom_t netWmName, xcb_atom_t utf8) {
    std::string title = textProperty(c, window, netWmName, utf8);
    if (title.empty())
        title = textProperty(c, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
    return title;
}

long statusKib(pid_t pid, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0)
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    return -1;
}

bool exited(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == pid;
}

void endProgram(pid_t pid) {
    kill(pid, SIGTERM);
    for (int i = 0; i < 300; ++i) {
        if (exited(pid))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

int usage() {
    std::fprintf(stderr, "usage: tarvik_map_timer [--settle MS] [--timeout MS] TITLE PROGRAM [ARGS...]\n");
    return 2;
}
} // namespace

int main(int argc, char** argv) {
    long settleMs = 1000;
    long timeoutMs = 10000;
    int arg = 1;
    for (; arg + 1 < argc && std::strncmp(argv[arg], "--", 2) == 0; arg += 2) {
        if (std::strcmp(argv[arg], "--settle") == 0)
            settleMs = std::strtol(argv[arg + 1], nullptr, 10);
        else if (std::strcmp(argv[arg], "--timeout") == 0)
            timeoutMs = std::strtol(argv[arg + 1], nullptr, 10);
        else
            return usage();
    }
    if (argc - arg < 2)
        return usage();
    const std::string title = argv[arg];
    char** programArgv = argv + arg + 1;

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c) != 0) {
        std::fprintf(stderr, "tarvik_map_timer: cannot connect to the X server (DISPLAY)\n");
        return 2;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    if (xcb_generic_error_t* error =
            xcb_request_check(c, xcb_change_window_attributes_checked(c, root, XCB_CW_EVENT_MASK, &mask))) {
        std::fprintf(stderr, "tarvik_map_timer: cannot watch the root window (X error %d)\n",
                     error->error_code);
        std::free(error);
        return 2;
    }
    const xcb_atom_t netWmName = internAtom(c, "_NET_WM_NAME");
    const xcb_atom_t utf8 = internAtom(c, "UTF8_STRING");

    const Clock::time_point start = Clock::now();
    pid_t pid = -1;
    if (posix_spawnp(&pid, programArgv[0], nullptr, nullptr, programArgv, environ) != 0) {
        std::fprintf(stderr, "tarvik_map_timer: cannot start %s\n", programArgv[0]);
        return 2;
    }

    const Clock::time_point deadline = start + std::chrono::milliseconds(timeoutMs);
    Clock::time_point mapped{};
    bool found = false;
    pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
    while (!found && Clock::now() < deadline) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            if ((event->response_type & 0x7F) == XCB_MAP_NOTIFY) {
                const Clock::time_point seen = Clock::now();
                const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
                if (windowTitle(c, map->window, netWmName, utf8) == title) {
                    mapped = seen;
                    found = true;
                }
            }
            std::free(event);
            if (found)
                break;
        }
        if (found)
            break;
        if (xcb_connection_has_error(c) != 0 || exited(pid)) {
            std::fprintf(stderr, "tarvik_map_timer: %s\n",
                         xcb_connection_has_error(c) != 0 ? "X connection lost" : "the program ended early");
            xcb_disconnect(c);
            return 1;
        }
        poll(&fd, 1, 20);
    }
    xcb_disconnect(c);
    if (!found) {
        std::fprintf(stderr, "tarvik_map_timer: no window \"%s\" within %ld ms\n", title.c_str(), timeoutMs);
        endProgram(pid);
        return 1;
    }

    std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
    const long hwm = statusKib(pid, "VmHWM");
    const long rss = statusKib(pid, "VmRSS");
    endProgram(pid);
    std::printf("map_ms=%.3f hwm_kib=%ld rss_kib=%ld\n",
                std::chrono::duration<double, std::milli>(mapped - start).count(), hwm, rss);
    return 0;
}
