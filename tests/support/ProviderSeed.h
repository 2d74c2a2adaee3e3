#pragma once

// The seed the tests' seed-provider library derives from a serial number (20 bytes), shared with the tests
// that check what was written.
#include <cstdint>
#include <string_view>
#include <vector>

namespace tarvik::test {

inline constexpr int kProviderSeedBytes = 20;

inline std::vector<std::uint8_t> ProviderSeedFor(std::string_view serial) {
    std::vector<std::uint8_t> seed(kProviderSeedBytes);
    for (std::size_t i = 0; i < seed.size(); ++i)
        seed[i] = static_cast<std::uint8_t>(static_cast<unsigned char>(serial[i % serial.size()]) * 7u +
                                            static_cast<unsigned>(i) * 13u + 0x5Au);
    return seed;
}

} // namespace tarvik::test
