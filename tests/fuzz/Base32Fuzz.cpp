// Base32Decode on arbitrary bytes, into buffers of exactly the callers' sizes (a seed write, a seed-file
// line) and of a small size the input chooses, so AddressSanitizer sees any write past the end. Each result
// is checked against a plain bit-by-bit decoding of the same text.
#include "seed/Base32.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::uint8_t kCanary = 0xA5;

// What Base32Decode must return for text[0..length) with room for capacity bytes: 0, or the counted
// length with the completed bytes in front and zeros behind them.
std::vector<std::uint8_t> Expected(const char* text, std::size_t length, std::size_t capacity,
                                   bool& refused) {
    refused = true;
    if (length == 0 || text[0] == '\0')
        return {};
    std::vector<unsigned> values;
    for (std::size_t i = 0; i < length; ++i) {
        const char ch = text[i];
        if (ch == ' ' || ch == '=')
            continue;
        if (ch == '\0' && i + 1 == length)
            break;
        if (ch >= 'A' && ch <= 'Z')
            values.push_back(static_cast<unsigned>(ch - 'A'));
        else if (ch >= '2' && ch <= '7')
            values.push_back(static_cast<unsigned>(ch - '2' + 26));
        else
            return {};
    }
    if (values.empty())
        return {};
    const auto counted = static_cast<std::size_t>((static_cast<double>(values.size()) + 1.6 - 1.0) / 1.6);
    if (counted > capacity)
        return {};
    std::vector<std::uint8_t> bytes(counted, 0);
    const std::size_t bits = values.size() * 5;
    for (std::size_t bit = 0; bit + 8 <= bits && bit / 8 < counted; bit += 8) {
        unsigned byte = 0;
        for (std::size_t b = bit; b < bit + 8; ++b)
            byte = (byte << 1) | ((values[b / 5] >> (4 - b % 5)) & 1u);
        bytes[bit / 8] = static_cast<std::uint8_t>(byte);
    }
    refused = false;
    return bytes;
}

void Check(const char* text, std::size_t length, std::size_t capacity) {
    // Exactly capacity bytes on the heap: one byte too many is a heap overflow report.
    const auto out = std::make_unique<std::uint8_t[]>(capacity);
    std::memset(out.get(), kCanary, capacity);
    const int result = tarvik::Base32Decode(text, length, out.get(), capacity);
    bool refused = false;
    const std::vector<std::uint8_t> expected = Expected(text, length, capacity, refused);
    if (refused) {
        if (result != 0)
            std::abort();
        for (std::size_t i = 0; i < capacity; ++i)
            if (out[i] != kCanary)
                std::abort(); // a refused text wrote into the caller's buffer
        return;
    }
    if (result < 0 || static_cast<std::size_t>(result) != expected.size())
        std::abort();
    if (std::memcmp(out.get(), expected.data(), expected.size()) != 0)
        std::abort();
    for (std::size_t i = expected.size(); i < capacity; ++i)
        if (out[i] != kCanary)
            std::abort(); // written past the decoded length
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The text on the heap at its exact length, so a read past it is reported too; then once more with a
    // terminator counted in the length.
    const auto exact = std::make_unique<char[]>(size);
    std::memcpy(exact.get(), data, size);
    Check(exact.get(), size, tarvik::kSeedWriteBufferSize);
    Check(exact.get(), size, tarvik::kSeedLineBufferSize);
    const std::string terminated(reinterpret_cast<const char*>(data), size);
    Check(terminated.c_str(), size + 1, size > 0 ? 1 + data[0] % 40 : 1);
    return 0;
}
