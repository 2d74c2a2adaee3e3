// A seed-provider library for the tests, built in several variants (TARVIK_PROVIDER_VARIANT):
//   good      the seed derived from the serial number (ProviderSeed.h); status 1 for an empty serial
//   nogetseed exports no GetSeed at all
//   failing   answers status 5 for every serial
//   overlong  writes its whole 96-byte capacity and claims 1,000 bytes
//   empty     answers status 0 with a length of 0
// Each call is counted in tarvik_provider_calls, so tests can tell whether the library was asked.
#include "ProviderSeed.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#define TARVIK_EXPORT extern "C" __attribute__((visibility("default")))

extern "C" {
__attribute__((visibility("default"))) int tarvik_provider_calls = 0;
}

#if TARVIK_PROVIDER_VARIANT == 2
TARVIK_EXPORT std::int32_t GetSeedNot(const char*, std::int32_t, std::uint8_t*, std::int32_t*) {
    return 0;
}
#else
TARVIK_EXPORT std::int32_t GetSeed(const char* serial, std::int32_t serialLength, std::uint8_t* seed,
                                   std::int32_t* seedLength) {
    __atomic_add_fetch(&tarvik_provider_calls, 1, __ATOMIC_SEQ_CST);
    if (serial == nullptr || serialLength <= 0 || seed == nullptr || seedLength == nullptr ||
        std::strlen(serial) != static_cast<std::size_t>(serialLength))
        return 1;
#if TARVIK_PROVIDER_VARIANT == 1
    const auto derived =
        tarvik::test::ProviderSeedFor(std::string_view(serial, static_cast<std::size_t>(serialLength)));
    if (*seedLength < static_cast<std::int32_t>(derived.size()))
        return 2;
    std::memcpy(seed, derived.data(), derived.size());
    *seedLength = static_cast<std::int32_t>(derived.size());
    return 0;
#elif TARVIK_PROVIDER_VARIANT == 3
    return 5;
#elif TARVIK_PROVIDER_VARIANT == 4
    std::memset(seed, 0xAB, static_cast<std::size_t>(*seedLength));
    *seedLength = 1000;
    return 0;
#elif TARVIK_PROVIDER_VARIANT == 5
    *seedLength = 0;
    return 0;
#else
#error "unknown TARVIK_PROVIDER_VARIANT"
#endif
}
#endif
