#pragma once

// The APDU protocol between the stand-in device library and the virtual token.
//
// Every entry point is one command APDU: CLA 0x80, INS from `Ins`, P1 = P2 = 0, Lc, the request payload of
// that command (a fixed-size struct below), Le 0. The token answers with a 4-byte big-endian status followed,
// only when the status is 0, by the response payload of that command, then SW 90 00. A wrong class,
// instruction or length is answered with an ISO status word alone (6E00, 6D00, 6700).
//
// Payload structs hold only byte arrays, so they have no padding and no alignment, and their sizes are
// checked here at compile time. Multi-byte numbers are big-endian.

#include "device/DeviceStatus.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

namespace tarvik::wire {

// Statuses. 2 comes from the library alone (no token answers on the reader); the rest come from the token
// unless noted.
// The statuses the tool tells apart are the tool's own definitions; the others are this token's.
namespace status {
inline constexpr int32_t kOk = STATUS_OK;
inline constexpr int32_t kNotConnected = STATUS_NOT_CONNECTED;
inline constexpr int32_t kBadParameter = 0x1001;
inline constexpr int32_t kWrongKeyNoLimit = STATUS_WRONG_KEY_UNLIMITED;
inline constexpr int32_t kProfileOutOfRange = 0x1003;
inline constexpr int32_t kSeedTooLong = 0x1004;
inline constexpr int32_t kKeyLocked = STATUS_KEY_LOCKED;
inline constexpr int32_t kBadResponse = 0x1008; // library: the token's answer did not have the expected shape
inline constexpr int32_t kSealed = 0x1009;
inline constexpr int32_t kBufferTooSmall = 0x100A; // library: a caller's buffer cannot hold the text
inline constexpr int32_t kEmptySeed = STATUS_EMPTY_SEED;
inline constexpr int32_t kTimeout = STATUS_TIMEOUT;
inline constexpr int32_t kUserCancel = STATUS_USER_CANCEL;
inline constexpr int32_t kWrongKeyBase = STATUS_WRONG_KEY_BASE; // plus the tries left
} // namespace status

inline constexpr uint8_t kCla = 0x80;
inline constexpr uint16_t kSwOk = 0x9000;
inline constexpr uint16_t kSwWrongLength = 0x6700;
inline constexpr uint16_t kSwUnknownIns = 0x6D00;
inline constexpr uint16_t kSwUnknownCla = 0x6E00;

inline constexpr int kProfileCount = 100;
inline constexpr int kFirstGenerationProfileCount = 50;
inline constexpr size_t kMaxSeedBytes = 128; // what one profile of the token holds
inline constexpr size_t kMaxSerialChars = 31;
inline constexpr size_t kMaxTitleChars = 12;
inline constexpr size_t kKeyBytes = 16;
inline constexpr size_t kShortApduMaxData = 255;

// Answer-to-reset: direct convention, T=1, and compact-TLV historical bytes naming the token.
inline constexpr std::array<uint8_t, 14> kAtr = [] {
    std::array<uint8_t, 14> atr{0x3B, 0x89, 0x80, 0x01,                  // TS, T0 (9 hist.), TD1, TD2: T=1
                                0x80,                                    // category: compact TLV follows
                                0x31, 0x80,                              // card service data
                                0x65, 'T',  'R',  'V',  'K', '1', 0x00}; // pre-issuing data; TCK last
    uint8_t tck = 0;
    for (size_t i = 1; i + 1 < atr.size(); ++i)
        tck ^= atr[i];
    atr.back() = tck;
    return atr;
}();

// ---- field types --------------------------------------------------------------------------------------

struct I32 {
    uint8_t be[4];
    void set(int32_t v) {
        const auto u = static_cast<uint32_t>(v);
        be[0] = static_cast<uint8_t>(u >> 24);
        be[1] = static_cast<uint8_t>(u >> 16);
        be[2] = static_cast<uint8_t>(u >> 8);
        be[3] = static_cast<uint8_t>(u);
    }
    int32_t get() const {
        return static_cast<int32_t>((uint32_t{be[0]} << 24) | (uint32_t{be[1]} << 16) |
                                    (uint32_t{be[2]} << 8) | uint32_t{be[3]});
    }
};
static_assert(sizeof(I32) == 4);

// The customer key as the token compares it. `valid` is 0 when the caller's text was not 32 hex digits;
// the token counts such a key as a wrong one.
struct Key {
    uint8_t valid;
    uint8_t bytes[kKeyBytes];
};
static_assert(sizeof(Key) == 17);

// Zero-padded text of at most N bytes (no terminator when full).
template <size_t N> struct Text {
    char chars[N];
    void set(std::string_view s) {
        std::memset(chars, 0, N);
        std::memcpy(chars, s.data(), s.size() < N ? s.size() : N);
    }
    std::string_view view() const { return {chars, ::strnlen(chars, N)}; }
};

// Text that may be absent. `length` is -1 when the caller passed none, and the caller's full length even
// when that exceeds N (only the first N bytes travel), so the token can refuse an over-long text itself.
template <size_t N> struct OptText {
    I32 length;
    Text<N> text;
    bool present() const { return length.get() >= 0; }
    bool fits() const { return length.get() >= 0 && static_cast<size_t>(length.get()) <= N; }
    std::string_view view() const {
        const auto n = static_cast<size_t>(length.get());
        return {text.chars, n < N ? n : N};
    }
};

struct NoPayload {};

template <class T> inline constexpr size_t kPayloadSize = std::is_empty_v<T> ? 0 : sizeof(T);

// ---- commands ---------------------------------------------------------------------------------------------

enum class Ins : uint8_t {
    InitKey = 0x10,
    ReadSnAndTime = 0x12,
    Verify = 0x14,
    SetTime = 0x16,
    BurnSeed = 0x18,
    Seal = 0x1A,
    Config = 0x1C,
    ChangeKey = 0x1E,
    ChgPrompt = 0x20,
    SetStandbyTime = 0x22,
    DisablePin = 0x24,
    SetPin = 0x26,
    ReadOtp = 0x28,
    DeleteSeed = 0x2A,
    ReadSeedInfo = 0x2C,
    SetKeypad = 0x2E,
    GetSeedFlag = 0x30,
};

// The entry point that sends each command; fault injection in the token's state file uses these names.
std::string_view entryName(Ins ins);
std::optional<Ins> insFromEntryName(std::string_view name);
std::optional<Ins> insFromByte(uint8_t b);

struct InitKey {
    static constexpr Ins kIns = Ins::InitKey;
    using Request = NoPayload;
    using Response = NoPayload;
};

struct ReadSnAndTime {
    static constexpr Ins kIns = Ins::ReadSnAndTime;
    struct Request {
        I32 profile;
    };
    struct Response {
        Text<32> serial;
        Text<32> clock;
    };
};
static_assert(sizeof(ReadSnAndTime::Request) == 4 && sizeof(ReadSnAndTime::Response) == 64);

struct Verify {
    static constexpr Ins kIns = Ins::Verify;
    struct Request {
        Key key;
    };
    using Response = NoPayload;
};
static_assert(sizeof(Verify::Request) == 17);

struct SetTime {
    static constexpr Ins kIns = Ins::SetTime;
    struct Request {
        Key key;
        OptText<32> time;
    };
    using Response = NoPayload;
};
static_assert(sizeof(SetTime::Request) == 17 + 36);

struct BurnSeed {
    static constexpr Ins kIns = Ins::BurnSeed;
    struct Request {
        Key key;
        I32 profile;
        I32 length; // the caller's count, even when larger than the bytes that travel
        uint8_t seed[kMaxSeedBytes];
    };
    using Response = NoPayload;
};
static_assert(sizeof(BurnSeed::Request) == 17 + 4 + 4 + kMaxSeedBytes);

struct Seal {
    static constexpr Ins kIns = Ins::Seal;
    struct Request {
        Key key;
    };
    using Response = NoPayload;
};

struct Config {
    static constexpr Ins kIns = Ins::Config;
    struct Request {
        Key key;
        I32 profile;
        OptText<16> algorithm; // empty or absent keeps
        I32 timeStep;          // -1 keeps
        I32 otpLength;         // -1 keeps
        I32 clearSeed;
        OptText<32> time;  // empty or absent keeps
        OptText<16> title; // absent keeps
        I32 autoEnter;
        I32 reserve;
    };
    using Response = NoPayload;
};
static_assert(sizeof(Config::Request) == 17 + 4 + 20 + 4 + 4 + 4 + 36 + 20 + 4 + 4);

struct ChangeKey {
    static constexpr Ins kIns = Ins::ChangeKey;
    struct Request {
        Key current;
        Key next;
    };
    using Response = NoPayload;
};
static_assert(sizeof(ChangeKey::Request) == 34);

struct ChgPrompt {
    static constexpr Ins kIns = Ins::ChgPrompt;
    struct Request {
        Key key;
        I32 profile;
        OptText<16> title;
    };
    using Response = NoPayload;
};
static_assert(sizeof(ChgPrompt::Request) == 17 + 4 + 20);

struct SetStandbyTime {
    static constexpr Ins kIns = Ins::SetStandbyTime;
    struct Request {
        Key key;
        I32 seconds;
    };
    using Response = NoPayload;
};

struct DisablePin {
    static constexpr Ins kIns = Ins::DisablePin;
    struct Request {
        Key key;
    };
    using Response = NoPayload;
};

struct SetPin {
    static constexpr Ins kIns = Ins::SetPin;
    struct Request {
        Key key;
        OptText<16> pin;
    };
    using Response = NoPayload;
};

struct ReadOtp {
    static constexpr Ins kIns = Ins::ReadOtp;
    struct Request {
        Key key;
        I32 profile;
    };
    struct Response {
        Text<16> otp;
    };
};
static_assert(sizeof(ReadOtp::Response) == 16);

struct DeleteSeed {
    static constexpr Ins kIns = Ins::DeleteSeed;
    struct Request {
        I32 profile;
    };
    using Response = NoPayload;
};

struct ReadSeedInfo {
    static constexpr Ins kIns = Ins::ReadSeedInfo;
    struct Request {
        I32 profile;
    };
    struct Response {
        I32 clearSeed;
        I32 autoEnter;
        I32 reserve;
    };
};
static_assert(sizeof(ReadSeedInfo::Response) == 12);

struct SetKeypad {
    static constexpr Ins kIns = Ins::SetKeypad;
    struct Request {
        Key key;
        I32 on;
    };
    using Response = NoPayload;
};

struct GetSeedFlag {
    static constexpr Ins kIns = Ins::GetSeedFlag;
    struct Request {
        I32 profile;
    };
    struct Response {
        I32 hasSeed;
    };
};

// Every request must fit a short APDU; every response must fit the status and a short answer.
template <class Cmd> constexpr bool fitsShortApdu() {
    return kPayloadSize<typename Cmd::Request> <= kShortApduMaxData &&
           4 + kPayloadSize<typename Cmd::Response> <= 256 - 2;
}
static_assert(fitsShortApdu<InitKey>() && fitsShortApdu<ReadSnAndTime>() && fitsShortApdu<Verify>() &&
              fitsShortApdu<SetTime>() && fitsShortApdu<BurnSeed>() && fitsShortApdu<Seal>() &&
              fitsShortApdu<Config>() && fitsShortApdu<ChangeKey>() && fitsShortApdu<ChgPrompt>() &&
              fitsShortApdu<SetStandbyTime>() && fitsShortApdu<DisablePin>() && fitsShortApdu<SetPin>() &&
              fitsShortApdu<ReadOtp>() && fitsShortApdu<DeleteSeed>() && fitsShortApdu<ReadSeedInfo>() &&
              fitsShortApdu<SetKeypad>() && fitsShortApdu<GetSeedFlag>());

// ---- helpers shared by both ends -------------------------------------------------------------------------

// Parses 32 hex digits (either case); nullopt for anything else.
std::optional<std::array<uint8_t, kKeyBytes>> parseKeyHex(std::string_view text);
Key makeKey(const char* text);

// Copies a payload struct out of received bytes; false unless the size matches exactly.
template <class T> bool readPayload(std::span<const uint8_t> bytes, T& out) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (bytes.size() != kPayloadSize<T>)
        return false;
    if constexpr (kPayloadSize < T >> 0)
        std::memcpy(&out, bytes.data(), sizeof(T));
    return true;
}

} // namespace tarvik::wire
