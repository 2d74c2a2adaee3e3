#include "settings/ProgramKey.h"

#include "common/BuildSettings.h"
#include "common/HexDigit.h"

#include <string_view>

namespace tarvik {
namespace {

constexpr bool IsKeyHex(std::string_view text) {
    if (text.size() != 32) {
        return false;
    }
    for (const char c : text) {
        if (HexDigit(c) < 0) {
            return false;
        }
    }
    return true;
}

// A wrong build setting stops the build instead of producing a tool that cannot read its own files.
static_assert(IsKeyHex(build::kProgramKeyHex), "TARVIK_PROGRAM_KEY must be 32 hex digits");
static_assert(IsKeyHex(build::kDefaultCustomerKey), "TARVIK_DEFAULT_CUSTOMER_KEY must be 32 hex digits");

constexpr std::array<std::uint8_t, 16> ParseKey(std::string_view text) {
    std::array<std::uint8_t, 16> key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<std::uint8_t>(16 * HexDigit(text[2 * i]) + HexDigit(text[2 * i + 1]));
    }
    return key;
}

constexpr std::array<std::uint8_t, 16> kProgramKey = ParseKey(build::kProgramKeyHex);

} // namespace

const std::array<std::uint8_t, 16>& ProgramKey() {
    return kProgramKey;
}

QString DefaultCustomerKey() {
    return QString::fromLatin1(build::kDefaultCustomerKey);
}

} // namespace tarvik
