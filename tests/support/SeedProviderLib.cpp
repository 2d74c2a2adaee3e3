// A seed-provider library for the tests, built in several variants (TARVIK_PROVIDER_VARIANT):
//   good      the seed derived from the serial number (ProviderSeed.h); status 1 for an empty serial
//   nogetseed exports no GetSeed at all
//   failing   answers status 5 for every serial
//   overlong  writes its whole 96-byte capacity and claims 1,000 bytes
//   empty     answers status 0 with a length of 0
//   crashing  raises SIGSEGV for a serial number starting with "BAD"; otherwise as good
//   hanging   never returns for a serial number starting with "BAD"; otherwise as good
//   exiting   calls exit(0) for a serial number starting with "BAD"; otherwise as good
// The library runs in the tool's helper process, so tests count calls in a file: with
// TARVIK_PROVIDER_CALL_LOG set, every call appends the serial number and a line feed to that file. The last
// three variants also print each call to standard output, which must never disturb the helper's answers.
#include "ProviderSeed.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

#define TARVIK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

[[maybe_unused]] void LogCall(const char* serial) {
    const char* path = std::getenv("TARVIK_PROVIDER_CALL_LOG");
    if (path == nullptr || serial == nullptr)
        return;
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    // One write per line, so lines of concurrent callers never interleave.
    char line[256];
    const int length = std::snprintf(line, sizeof line, "%s\n", serial);
    if (length > 0 && static_cast<std::size_t>(length) < sizeof line) {
        [[maybe_unused]] const ssize_t written = write(fd, line, static_cast<std::size_t>(length));
    }
    close(fd);
}

[[maybe_unused]] std::int32_t DerivedSeed(const char* serial, std::int32_t serialLength, std::uint8_t* seed,
                                          std::int32_t* seedLength) {
    const auto derived =
        tarvik::test::ProviderSeedFor(std::string_view(serial, static_cast<std::size_t>(serialLength)));
    if (*seedLength < static_cast<std::int32_t>(derived.size()))
        return 2;
    std::memcpy(seed, derived.data(), derived.size());
    *seedLength = static_cast<std::int32_t>(derived.size());
    return 0;
}

} // namespace

#if TARVIK_PROVIDER_VARIANT == 2
TARVIK_EXPORT std::int32_t GetSeedNot(const char*, std::int32_t, std::uint8_t*, std::int32_t*) {
    return 0;
}
#else
TARVIK_EXPORT std::int32_t GetSeed(const char* serial, std::int32_t serialLength, std::uint8_t* seed,
                                   std::int32_t* seedLength) {
    LogCall(serial);
    if (serial == nullptr || serialLength <= 0 || seed == nullptr || seedLength == nullptr ||
        std::strlen(serial) != static_cast<std::size_t>(serialLength))
        return 1;
#if TARVIK_PROVIDER_VARIANT == 1
    return DerivedSeed(serial, serialLength, seed, seedLength);
#elif TARVIK_PROVIDER_VARIANT == 3
    return 5;
#elif TARVIK_PROVIDER_VARIANT == 4
    std::memset(seed, 0xAB, static_cast<std::size_t>(*seedLength));
    *seedLength = 1000;
    return 0;
#elif TARVIK_PROVIDER_VARIANT == 5
    *seedLength = 0;
    return 0;
#elif TARVIK_PROVIDER_VARIANT >= 6 && TARVIK_PROVIDER_VARIANT <= 8
    std::printf("GetSeed(%s)\n", serial);
    if (std::strncmp(serial, "BAD", 3) == 0) {
        std::fflush(stdout);
#if TARVIK_PROVIDER_VARIANT == 6
        std::raise(SIGSEGV);
#elif TARVIK_PROVIDER_VARIANT == 7
        for (;;)
            pause();
#else
        std::exit(0);
#endif
    }
    return DerivedSeed(serial, serialLength, seed, seedLength);
#else
#error "unknown TARVIK_PROVIDER_VARIANT"
#endif
}
#endif
