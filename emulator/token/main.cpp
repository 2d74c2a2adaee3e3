// tarvik-token: the virtual Tarvik token. Connecting to a vpcd reader port inserts it; ending the process
// (or the reader closing the connection) pulls it out.
//
//   tarvik-token --state FILE [--port N] [--host H] [--connect-timeout-ms MS]
//
// A missing state file is created with a fresh token's state.

#include "../state/TokenState.h"
#include "../wire/KorrinWire.h"
#include "Token.h"
#include "VpcdLink.h"

#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
constexpr uint8_t kPowerOff = 0, kPowerOn = 1, kReset = 2, kGetAtr = 4;

int usage() {
    std::fprintf(stderr, "usage: tarvik-token --state FILE [--port N (default 35963)] [--host H (default "
                         "127.0.0.1)] [--connect-timeout-ms MS (default 5000)]\n");
    return 2;
}
} // namespace

int main(int argc, char** argv) {
    std::string host = "127.0.0.1";
    long port = 0x8C7B;
    long timeoutMs = 5000;
    QString statePath;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc)
            return usage();
        const char* v = argv[++i];
        if (a == "--state")
            statePath = QString::fromLocal8Bit(v);
        else if (a == "--port")
            port = std::strtol(v, nullptr, 0);
        else if (a == "--host")
            host = v;
        else if (a == "--connect-timeout-ms")
            timeoutMs = std::strtol(v, nullptr, 0);
        else
            return usage();
    }
    if (statePath.isEmpty() || port <= 0 || port > 0xFFFF)
        return usage();

    QString error;
    if (!QFile::exists(statePath) &&
        !tarvik::token::saveState(statePath, tarvik::token::TokenState{}, &error)) {
        std::fprintf(stderr, "tarvik-token: %s\n", qPrintable(error));
        return 1;
    }
    if (!tarvik::token::loadState(statePath, &error)) {
        std::fprintf(stderr, "tarvik-token: %s\n", qPrintable(error));
        return 1;
    }

    tarvik::token::VpcdLink link;
    std::string linkError;
    if (!link.connect(host, static_cast<uint16_t>(port), static_cast<int>(timeoutMs), &linkError)) {
        std::fprintf(stderr, "tarvik-token: %s\n", linkError.c_str());
        return 1;
    }
    std::printf("tarvik-token: inserted at %s:%ld\n", host.c_str(), port);
    std::fflush(stdout);

    tarvik::token::Token token(statePath);
    while (auto message = link.receive()) {
        if (message->size() == 1) {
            const uint8_t control = (*message)[0];
            if (control == kGetAtr) {
                const std::vector<uint8_t> atr(tarvik::wire::kAtr.begin(), tarvik::wire::kAtr.end());
                if (!link.send(atr))
                    break;
            } else if (control != kPowerOff && control != kPowerOn && control != kReset) {
                std::fprintf(stderr, "tarvik-token: unknown control %u\n", control);
            }
            continue;
        }
        if (!link.send(token.answer(*message)))
            break;
    }
    std::printf("tarvik-token: reader closed the connection\n");
    return 0;
}
