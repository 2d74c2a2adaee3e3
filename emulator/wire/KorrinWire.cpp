#include "KorrinWire.h"

#include "common/HexDigit.h"

#include <utility>

namespace tarvik::wire {
namespace {
constexpr std::pair<Ins, std::string_view> kNames[] = {
    {Ins::InitKey, "CardInitKey"},
    {Ins::ReadSnAndTime, "CardReadSnAndTime"},
    {Ins::Verify, "CardVerify"},
    {Ins::SetTime, "CardSetTime"},
    {Ins::BurnSeed, "CardBurnSeed"},
    {Ins::Seal, "CardSeal"},
    {Ins::Config, "CardConfig"},
    {Ins::ChangeKey, "CardChangeKey"},
    {Ins::ChgPrompt, "CardChgPrompt"},
    {Ins::SetStandbyTime, "CardSetStandbyTime"},
    {Ins::DisablePin, "CardDisablePIN"},
    {Ins::SetPin, "CardSetPIN"},
    {Ins::ReadOtp, "CardReadOTP"},
    {Ins::DeleteSeed, "CardDeleteSeed"},
    {Ins::ReadSeedInfo, "CardReadSeedInfo"},
    {Ins::SetKeypad, "CardSetkeypad"},
    {Ins::GetSeedFlag, "CardGetSeedFlag"},
};

} // namespace

std::string_view entryName(Ins ins) {
    for (const auto& [i, name] : kNames)
        if (i == ins)
            return name;
    return {};
}

std::optional<Ins> insFromEntryName(std::string_view name) {
    for (const auto& [i, n] : kNames)
        if (n == name)
            return i;
    return std::nullopt;
}

std::optional<Ins> insFromByte(uint8_t b) {
    for (const auto& entry : kNames)
        if (static_cast<uint8_t>(entry.first) == b)
            return entry.first;
    return std::nullopt;
}

std::optional<std::array<uint8_t, kKeyBytes>> parseKeyHex(std::string_view text) {
    if (text.size() != 2 * kKeyBytes)
        return std::nullopt;
    std::array<uint8_t, kKeyBytes> out{};
    for (size_t i = 0; i < kKeyBytes; ++i) {
        const int hi = HexDigit(text[2 * i]);
        const int lo = HexDigit(text[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
    return out;
}

Key makeKey(const char* text) {
    Key key{};
    if (text == nullptr)
        return key;
    // Longer texts are not keys; strnlen keeps an unterminated buffer from being read far.
    const auto parsed = parseKeyHex({text, ::strnlen(text, 2 * kKeyBytes + 1)});
    if (parsed) {
        key.valid = 1;
        std::memcpy(key.bytes, parsed->data(), kKeyBytes);
    }
    return key;
}

} // namespace tarvik::wire
