// tarvik-seed-provider-host: loads one seed-provider library and answers GetSeed calls for the tool, so a
// provider that crashes, hangs or ends its process takes down this helper and never the tool.
//
//   tarvik-seed-provider-host <library path>
//
// Standard input and output are the tool's socket (ProviderWire.h). Before the library is loaded the socket
// is moved to a descriptor of its own and standard input and output are pointed elsewhere, so whatever the
// library prints or reads never touches the answers.
#include "seed/provider/ProviderWire.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>

using tarvik::provider::Answer;
using tarvik::provider::Bytes;
using tarvik::provider::LoadReport;

extern "C" {
using GetSeedFunction = std::int32_t (*)(const char* serial, std::int32_t serialLength, std::uint8_t* seed,
                                         std::int32_t* seedLength);

// A crash of the provider is the news this helper carries: in sanitizer builds too, the signal must end
// the process so the tool can tell a crash from an exit, instead of a sanitizer's report and exit status.
// The sanitizer runtimes look these reserved names up.
// NOLINTBEGIN(bugprone-reserved-identifier)
const char* __asan_default_options();
const char* __tsan_default_options();
__attribute__((visibility("default"), used)) const char* __asan_default_options() {
    return "handle_segv=0:handle_sigbus=0:handle_sigill=0:handle_sigfpe=0:handle_abort=0";
}
__attribute__((visibility("default"), used)) const char* __tsan_default_options() {
    return "handle_segv=0:handle_sigbus=0:handle_sigill=0:handle_sigfpe=0:handle_abort=0";
}
// NOLINTEND(bugprone-reserved-identifier)
}

namespace {

bool Send(int channel, const Bytes& payload) {
    return tarvik::provider::SendAll(channel, tarvik::provider::Frame(payload));
}

Answer Call(GetSeedFunction getSeed, const Bytes& serial) {
    // The serial number as NUL-terminated text.
    std::string text(serial.begin(), serial.end());
    std::array<std::uint8_t, tarvik::provider::kGetSeedBufferSize> buffer{};
    Answer answer;
    answer.length = tarvik::provider::kGetSeedCapacity;
    answer.status =
        getSeed(text.c_str(), static_cast<std::int32_t>(text.size()), buffer.data(), &answer.length);
    std::fflush(stdout);
    if (answer.length >= 1 && answer.length <= tarvik::provider::kGetSeedCapacity)
        answer.seed.assign(buffer.begin(), buffer.begin() + answer.length);
    return answer;
}

// Ends the helper as soon as the tool's end of the socket closes, even while a GetSeed hangs: the tool
// ended (Ctrl+C twice, a crash, a kill) without ending us. PR_SET_PDEATHSIG would not do: it fires when the
// tool's thread that started us ends, which for the window's token watcher is not the tool's end.
void WatchTheTool(int channel) {
    std::thread([channel] {
        pollfd fd{channel, 0, 0}; // hang-up and errors are reported whatever the events asked
        while (poll(&fd, 1, -1) < 0 && errno == EINTR) {
        }
        if ((fd.revents & (POLLHUP | POLLERR)) != 0)
            _exit(0);
    }).detach();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    const int channel = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    if (channel < 0)
        return 2;
    WatchTheTool(channel);
    const int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (devNull < 0 || dup2(devNull, STDIN_FILENO) < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        return 2;
    close(devNull);
    // What the library prints goes to the tool's standard error, a line at a time.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    void* handle = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        Send(channel, {static_cast<std::uint8_t>(LoadReport::CannotLoad)});
        return 1;
    }
    const auto getSeed = reinterpret_cast<GetSeedFunction>(dlsym(handle, "GetSeed"));
    if (getSeed == nullptr) {
        Send(channel, {static_cast<std::uint8_t>(LoadReport::NoGetSeed)});
        return 1;
    }
    if (!Send(channel, {static_cast<std::uint8_t>(LoadReport::Loaded)}))
        return 1;
    // One request at a time, until the tool closes its end. The library stays loaded to the end: it may
    // have left threads or handlers behind that unloading would pull from under them.
    Bytes serial;
    while (tarvik::provider::ReadFrame(channel, serial)) {
        if (!Send(channel, tarvik::provider::EncodeAnswer(Call(getSeed, serial))))
            return 1;
    }
    return 0;
}
