// The stand-in device library: the 17 entry points of the maker's library, each sent to the named reader
// as one command APDU. Arguments are checked and every caller buffer is written only within its size.

#include "../wire/KorrinWire.h"
#include "PcscChannel.h"
#include "device/KorrinApi.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#define KORRIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
using namespace tarvik;
using namespace tarvik::wire;

// Length of a text argument as the wire carries it: -1 for none, else its length up to `limit` + 1, which
// is enough for the token to see that it is too long.
template <size_t N> OptText<N> optText(const char* text, size_t limit = N) {
    OptText<N> out{};
    if (text == nullptr) {
        out.length.set(-1);
        return out;
    }
    const size_t n = ::strnlen(text, limit + 1);
    out.length.set(static_cast<int32_t>(n));
    out.text.set({text, std::min(n, N)});
    return out;
}

I32 i32(int32_t v) {
    I32 out{};
    out.set(v);
    return out;
}

// Copies token text into a caller's buffer with its terminator; false when the buffer is too small.
bool copyText(std::string_view text, char* buffer, int32_t size) {
    if (size <= 0 || static_cast<size_t>(size) < text.size() + 1)
        return false;
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return true;
}

template <class Cmd> int32_t simple(const char* reader, const typename Cmd::Request& request) {
    if (reader == nullptr)
        return status::kBadParameter;
    typename Cmd::Response response{};
    return korrin::call<Cmd>(reader, request, response);
}
} // namespace

KORRIN_EXPORT int32_t CardInitKey(const char* reader) {
    return simple<InitKey>(reader, {});
}

KORRIN_EXPORT int32_t CardReadSnAndTime(const char* reader, int32_t profile, char* serial,
                                        int32_t* serialSize, char* clock, int32_t* clockSize) {
    if (reader == nullptr || serial == nullptr || serialSize == nullptr || clock == nullptr ||
        clockSize == nullptr)
        return status::kBadParameter;
    ReadSnAndTime::Response response{};
    const int32_t rc = korrin::call<ReadSnAndTime>(reader, {i32(profile)}, response);
    if (rc != status::kOk)
        return rc;
    const std::string_view sn = response.serial.view();
    const std::string_view time = response.clock.view();
    if (static_cast<size_t>(std::max(*serialSize, 0)) < sn.size() + 1 ||
        static_cast<size_t>(std::max(*clockSize, 0)) < time.size() + 1)
        return status::kBufferTooSmall;
    copyText(sn, serial, *serialSize);
    copyText(time, clock, *clockSize);
    *serialSize = static_cast<int32_t>(sn.size());
    *clockSize = static_cast<int32_t>(time.size());
    return status::kOk;
}

KORRIN_EXPORT int32_t CardVerify(const char* reader, const char* key) {
    return simple<Verify>(reader, {makeKey(key)});
}

KORRIN_EXPORT int32_t CardSetTime(const char* reader, const char* key, const char* timeText) {
    return simple<SetTime>(reader, {makeKey(key), optText<32>(timeText)});
}

KORRIN_EXPORT int32_t CardBurnSeed(const char* reader, const char* key, int32_t profile,
                                   const unsigned char* seed, int32_t seedLength) {
    if (seed == nullptr && seedLength > 0)
        return status::kBadParameter;
    BurnSeed::Request request{};
    request.key = makeKey(key);
    request.profile.set(profile);
    request.length.set(seedLength);
    // Only what the token can hold travels; the length tells the token when there was more.
    if (seedLength > 0)
        std::memcpy(request.seed, seed, std::min(static_cast<size_t>(seedLength), kMaxSeedBytes));
    return simple<BurnSeed>(reader, request);
}

KORRIN_EXPORT int32_t CardSeal(const char* reader, const char* key) {
    return simple<Seal>(reader, {makeKey(key)});
}

KORRIN_EXPORT int32_t CardConfig(const char* reader, const char* key, int32_t profile, const char* algorithm,
                                 int32_t timeStep, int32_t otpLength, int32_t clearSeed, const char* timeText,
                                 const char* title, int32_t autoEnter, int32_t reserve) {
    Config::Request request{};
    request.key = makeKey(key);
    request.profile.set(profile);
    // The algorithm arrives in a 16-byte buffer that need not be terminated when full.
    if (algorithm == nullptr) {
        request.algorithm.length.set(-1);
    } else {
        const size_t n = ::strnlen(algorithm, 16);
        request.algorithm.length.set(static_cast<int32_t>(n));
        request.algorithm.text.set({algorithm, n});
    }
    request.timeStep.set(timeStep);
    request.otpLength.set(otpLength);
    request.clearSeed.set(clearSeed);
    request.time = optText<32>(timeText);
    request.title = optText<16>(title);
    request.autoEnter.set(autoEnter);
    request.reserve.set(reserve);
    return simple<Config>(reader, request);
}

KORRIN_EXPORT int32_t CardChangeKey(const char* reader, const char* currentKey, const char* newKey) {
    return simple<ChangeKey>(reader, {makeKey(currentKey), makeKey(newKey)});
}

KORRIN_EXPORT int32_t CardChgPrompt(const char* reader, const char* key, int32_t profile, const char* title,
                                    int32_t titleLength) {
    if (title == nullptr && titleLength > 0)
        return status::kBadParameter;
    ChgPrompt::Request request{};
    request.key = makeKey(key);
    request.profile.set(profile);
    if (titleLength < 0) {
        request.title.length.set(-1);
    } else if (static_cast<size_t>(titleLength) > 16) {
        request.title.length.set(titleLength); // the token refuses it as too long
        request.title.text.set({title, 16});
    } else {
        // The count is of characters as typed; a terminator inside it ends the text early.
        const size_t n = title == nullptr ? 0 : ::strnlen(title, static_cast<size_t>(titleLength));
        request.title.length.set(static_cast<int32_t>(n));
        request.title.text.set({title, n});
    }
    return simple<ChgPrompt>(reader, request);
}

KORRIN_EXPORT int32_t CardSetStandbyTime(const char* reader, const char* key, int32_t seconds) {
    return simple<SetStandbyTime>(reader, {makeKey(key), i32(seconds)});
}

KORRIN_EXPORT int32_t CardDisablePIN(const char* reader, const char* key) {
    return simple<DisablePin>(reader, {makeKey(key)});
}

KORRIN_EXPORT int32_t CardSetPIN(const char* reader, const char* key, const char* pin) {
    return simple<SetPin>(reader, {makeKey(key), optText<16>(pin)});
}

KORRIN_EXPORT int32_t CardReadOTP(const char* reader, const char* key, int32_t profile, char* otp) {
    if (reader == nullptr || otp == nullptr)
        return status::kBadParameter;
    ReadOtp::Response response{};
    const int32_t rc = korrin::call<ReadOtp>(reader, {makeKey(key), i32(profile)}, response);
    if (rc != status::kOk)
        return rc;
    // The caller's buffer holds 16 bytes: at most 15 characters and the terminator.
    const std::string_view code = response.otp.view();
    if (!copyText(code, otp, 16))
        return status::kBadResponse;
    return status::kOk;
}

KORRIN_EXPORT int32_t CardDeleteSeed(const char* reader, int32_t profile) {
    return simple<DeleteSeed>(reader, {i32(profile)});
}

KORRIN_EXPORT int32_t CardReadSeedInfo(const char* reader, int32_t profile, int32_t* clearSeed,
                                       int32_t* autoEnter, int32_t* reserve) {
    if (reader == nullptr || clearSeed == nullptr || reserve == nullptr)
        return status::kBadParameter;
    ReadSeedInfo::Response response{};
    const int32_t rc = korrin::call<ReadSeedInfo>(reader, {i32(profile)}, response);
    if (rc != status::kOk)
        return rc;
    *clearSeed = response.clearSeed.get();
    if (autoEnter != nullptr)
        *autoEnter = response.autoEnter.get();
    *reserve = response.reserve.get();
    return status::kOk;
}

KORRIN_EXPORT int32_t CardSetkeypad(const char* reader, const char* key, int32_t keypadOn) {
    return simple<SetKeypad>(reader, {makeKey(key), i32(keypadOn)});
}

KORRIN_EXPORT int32_t CardGetSeedFlag(const char* reader, int32_t profile, int32_t* hasSeed) {
    if (reader == nullptr || hasSeed == nullptr)
        return status::kBadParameter;
    GetSeedFlag::Response response{};
    const int32_t rc = korrin::call<GetSeedFlag>(reader, {i32(profile)}, response);
    if (rc == status::kOk)
        *hasSeed = response.hasSeed.get();
    return rc;
}

// Each entry point has exactly the type the tool looks it up as.
#define TARVIK_CHECK_SIGNATURE(name) static_assert(std::is_same_v<decltype(&(name)), PFN_##name>);
TARVIK_FOR_EACH_DEVICE_ENTRY(TARVIK_CHECK_SIGNATURE)
#undef TARVIK_CHECK_SIGNATURE
