// tarvik-testbed-wait: waits until pcsc-lite sees the test bed's readers or a card come or go.
//
//   tarvik-testbed-wait readers COUNT [TIMEOUT_MS]    the test bed's first COUNT readers are listed
//                                                     ("Tarvik Token 00 00", "Tarvik Token 00 01",
//                                                     "Tarvik Token 1 00 00", ...)
//   tarvik-testbed-wait present READER [TIMEOUT_MS]   a card is in READER
//   tarvik-testbed-wait absent READER [TIMEOUT_MS]    no card is in READER
//
// Exit status 0 when the condition holds, 1 on time-out. Uses PCSCLITE_CSOCK_NAME like every client.

#include <PCSC/winscard.h>
#include <PCSC/wintypes.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

std::vector<std::string> listReaders(SCARDCONTEXT context) {
    DWORD size = 0;
    if (SCardListReaders(context, nullptr, nullptr, &size) != SCARD_S_SUCCESS || size == 0)
        return {};
    std::vector<char> buffer(size);
    if (SCardListReaders(context, nullptr, buffer.data(), &size) != SCARD_S_SUCCESS)
        return {};
    std::vector<std::string> names;
    for (const char* p = buffer.data(); *p != '\0'; p += std::strlen(p) + 1)
        names.emplace_back(p);
    return names;
}

// The reader's current state, or 0 when the reader is not known.
DWORD readerState(SCARDCONTEXT context, const std::string& reader) {
    SCARD_READERSTATE state{};
    state.szReader = reader.c_str();
    state.dwCurrentState = SCARD_STATE_UNAWARE;
    if (SCardGetStatusChange(context, 0, &state, 1) != SCARD_S_SUCCESS)
        return 0;
    return state.dwEventState;
}

// The name pcsc-lite gives the test bed's reader n: two vpcd slots to each reader entry, the first entry
// named "Tarvik Token", the others "Tarvik Token 1", "Tarvik Token 2", ...
std::string testbedReaderName(int n) {
    const std::string entry = n < 2 ? std::string("Tarvik Token") : "Tarvik Token " + std::to_string(n / 2);
    return entry + (n % 2 == 0 ? " 00 00" : " 00 01");
}

bool holds(SCARDCONTEXT context, const std::string& what, const std::string& reader, int readers) {
    if (what == "readers") {
        const std::vector<std::string> listed = listReaders(context);
        for (int n = 0; n < readers; ++n)
            if (std::find(listed.begin(), listed.end(), testbedReaderName(n)) == listed.end())
                return false;
        return true;
    }
    const DWORD state = readerState(context, reader);
    if (state == 0 || (state & SCARD_STATE_UNKNOWN) != 0)
        return false;
    const bool present = (state & SCARD_STATE_PRESENT) != 0 && (state & SCARD_STATE_MUTE) == 0;
    return what == "present" ? present : !present;
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: tarvik-testbed-wait readers COUNT|present READER|absent READER [TIMEOUT_MS]\n");
        return 2;
    }
    const std::string what = argv[1];
    std::string reader;
    int readers = 0;
    if (what == "present" || what == "absent") {
        reader = argv[2];
    } else if (what == "readers") {
        readers = static_cast<int>(std::strtol(argv[2], nullptr, 10));
        if (readers < 1 || readers > 16)
            return 2;
    } else {
        return 2;
    }
    const int next = 3;
    const long timeoutMs = argc > next ? std::strtol(argv[next], nullptr, 10) : 10000;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        SCARDCONTEXT context = 0;
        if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) == SCARD_S_SUCCESS) {
            const bool ok = holds(context, what, reader, readers);
            SCardReleaseContext(context);
            if (ok)
                return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (Clock::now() < deadline);
    std::fprintf(stderr, "tarvik-testbed-wait: %s %s: timed out after %ld ms\n", what.c_str(), reader.c_str(),
                 timeoutMs);
    return 1;
}
