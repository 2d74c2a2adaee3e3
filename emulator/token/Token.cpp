/*
 * Emulates the token's answer to one command APDU. answer checks the header, loads the state file
 * and dispatches on the instruction to run. run decodes the request, counts the call, applies the
 * latency and the configured faults, then calls the matching handler; reply packs the handler's
 * status and response. Keyed handlers begin with checkKey, which changes tries and the lock in
 * that same state. The state is saved after the switch whether or not it changed, and each command
 * that gets past the header checks reads it fresh, so the object keeps only the path and the clock
 * between calls.
 */
#include "Token.h"

#include "TimeText.h"
#include "Totp.h"

#include <QDateTime>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <thread>

namespace tarvik::token {
namespace {
namespace st = wire::status;

// A bare status word, used for errors found before a request is decoded, so no 4-byte status comes
// before it.
std::vector<uint8_t> statusWord(uint16_t sw) {
    return {static_cast<uint8_t>(sw >> 8), static_cast<uint8_t>(sw & 0xFF)};
}

// Example: status 0 with an 8-byte response gives 4 + 8 + 2 = 14 bytes; any non-zero status drops
// the payload and gives 6 bytes.
template <class Response> std::vector<uint8_t> reply(int32_t status, const Response& response) {
    wire::I32 head{};
    head.set(status);
    std::size_t payload = 0;
    if constexpr (wire::kPayloadSize < Response >> 0)
        payload = status == st::kOk ? sizeof(Response) : 0;
    // Sized once and filled in place: status, the payload on success, then the status word 90 00.
    std::vector<uint8_t> out(sizeof head.be + payload + 2);
    std::memcpy(out.data(), head.be, sizeof head.be);
    if (payload != 0)
        std::memcpy(out.data() + sizeof head.be, &response, payload);
    out[out.size() - 2] = 0x90;
    out[out.size() - 1] = 0x00;
    return out;
}

// The key check every keyed command starts with. A right key refills the tries; the last wrong one locks.
int32_t checkKey(TokenState& s, const wire::Key& key) {
    // A locked token refuses even the right key and does not count tries.
    if (s.locked)
        return st::kKeyLocked;
    // The key matches only when it is flagged valid and all kKeyBytes bytes equal the stored key.
    if (key.valid && QByteArray(reinterpret_cast<const char*>(key.bytes), wire::kKeyBytes) == s.key) {
        s.triesLeft = s.maxTries;
        return st::kOk;
    }
    // With the limit off, wrong keys are neither counted nor lock the token.
    if (!s.retryLimit)
        return st::kWrongKeyNoLimit;
    if (s.triesLeft > 0)
        --s.triesLeft;
    if (s.triesLeft == 0)
        s.locked = true;
    // Example: with maxTries 5 and only wrong keys, the answers are base+4, +3, +2, +1, then
    // base+0, which locks the token; after that it answers kKeyLocked.
    return st::kWrongKeyBase + s.triesLeft;
}

int profileLimit(const TokenState& s) {
    return s.generation == 1 ? wire::kFirstGenerationProfileCount : wire::kProfileCount;
}

// Index of the profile, or -1 when this token has no such profile.
int profileIndex(const TokenState& s, const wire::I32& p) {
    const int32_t v = p.get();
    return v >= 0 && v < profileLimit(s) ? v : -1;
}

bool isTitle(std::string_view t) {
    if (t.size() > wire::kMaxTitleChars)
        return false;
    for (char c : t)
        if (c < 0x20 || c > 0x7E)
            return false;
    return true;
}

bool isFlag(int32_t v) {
    return v == 0 || v == 1;
}
} // namespace

// Without a clock, the wall clock in Unix seconds is used.
Token::Token(QString statePath, Clock clock) : statePath_(std::move(statePath)), clock_(std::move(clock)) {
    if (!clock_)
        clock_ = [] { return QDateTime::currentSecsSinceEpoch(); };
}

// A fixed clock ignores both the injected clock and clockOffset.
int64_t Token::now(const TokenState& s) const {
    return s.clockFixedAt ? *s.clockFixedAt : clock_() + s.clockOffset;
}

// Keeps the clock's mode: a fixed clock is moved, while a running one gets a new offset. Example:
// clock_() 1000 and target 1600 give offset 600, and later now() is clock_() + 600.
void Token::setClock(TokenState& s, int64_t unixTime) const {
    if (s.clockFixedAt)
        s.clockFixedAt = unixTime;
    else
        s.clockOffset = unixTime - clock_();
}

// The token shows a question and waits for its button; the state file says what the person does.
int32_t Token::confirm(const TokenState& s) const {
    // The wait blocks the thread and comes before the outcome.
    if (s.confirmationDelayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(s.confirmationDelayMs));
    switch (s.confirmation) {
    case Confirmation::Accept:
        return st::kOk;
    case Confirmation::Timeout:
        return st::kTimeout;
    case Confirmation::Cancel:
        return st::kUserCancel;
    }
    // Fallback for a value outside the enumerators.
    return st::kUserCancel;
}

// Order: decode, count, latency, faults, handler. A payload that does not decode gets a bare
// wrong-length status word and is not counted; a decoded request is counted even when a fault
// answers it.
template <class Cmd, class Handler>
std::vector<uint8_t> Token::run(std::span<const uint8_t> data, TokenState& s, Handler handler) {
    typename Cmd::Request request{};
    if (!wire::readPayload(data, request))
        return statusWord(wire::kSwWrongLength);
    typename Cmd::Response response{};
    const QString name = QString::fromLatin1(wire::entryName(Cmd::kIns));
    ++s.callCounts[name];
    if (s.commandLatencyMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(s.commandLatencyMs));
    for (auto it = s.faults.begin(); it != s.faults.end();) {
        // Only Status faults with a non-zero status and Delay faults act here; WrongSeed faults
        // are left to onBurnSeed, and a Status fault of 0 is passed over.
        const bool applies = it->entry == name && ((it->kind == FaultKind::Status && it->status != st::kOk) ||
                                                   it->kind == FaultKind::Delay);
        if (!applies) {
            ++it;
            continue;
        }
        // Each call let through lowers skip in the state that gets saved, so skip 2 lets two calls
        // through and the fault fires on the third.
        if (it->skip > 0) {
            --it->skip;
            ++it;
            continue;
        }
        // Copied before erase invalidates the iterator.
        const Fault fault = *it;
        // A once fault is removed even when it is a Delay that carries on; a persistent one fires
        // on every call.
        it = fault.once ? s.faults.erase(it) : std::next(it);
        if (fault.kind == FaultKind::Status)
            return reply(fault.status, response);
        // After a delay the loop goes on, so several Delay faults add up and a later Status fault
        // can still answer.
        std::this_thread::sleep_for(std::chrono::milliseconds(fault.delayMs));
    }
    return reply(handler(request, response), response);
}

std::vector<uint8_t> Token::answer(std::span<const uint8_t> apdu) {
    if (apdu.size() < 4)
        return statusWord(wire::kSwWrongLength);
    if (apdu[0] != wire::kCla)
        return statusWord(wire::kSwUnknownCla);
    const auto ins = wire::insFromByte(apdu[1]);
    if (!ins)
        return statusWord(wire::kSwUnknownIns);
    // Case 1 (header), case 2 (header, Le), case 3 (header, Lc, data), case 4 (header, Lc, data, Le).
    std::span<const uint8_t> data;
    // A 5-byte APDU is case 2: its fifth byte is Le and no data is taken. With Lc 3, the APDU must
    // be 8 bytes, or 9 with Le.
    if (apdu.size() > 5) {
        const size_t lc = apdu[4];
        // Lc 0 is not a short data length, so it is refused.
        if (lc == 0 || (apdu.size() != 5 + lc && apdu.size() != 6 + lc))
            return statusWord(wire::kSwWrongLength);
        data = apdu.subspan(5, lc);
    }

    QString error;
    // The state is read fresh for each command, so edits that tests make between commands take
    // effect.
    auto loaded = loadState(statePath_, &error);
    if (!loaded) {
        std::fprintf(stderr, "tarvik-token: %s\n", qPrintable(error));
        return statusWord(0x6F00);
    }
    TokenState& s = *loaded;

    using namespace wire;
    std::vector<uint8_t> out;
    switch (*ins) {
    case Ins::InitKey:
        out = run<InitKey>(data, s, [&](auto&, auto&) { return onInitKey(s); });
        break;
    case Ins::ReadSnAndTime:
        out = run<ReadSnAndTime>(data, s, [&](auto& r, auto& o) { return onReadSnAndTime(s, r, o); });
        break;
    case Ins::Verify:
        out = run<Verify>(data, s, [&](auto& r, auto&) { return onVerify(s, r); });
        break;
    case Ins::SetTime:
        out = run<SetTime>(data, s, [&](auto& r, auto&) { return onSetTime(s, r); });
        break;
    case Ins::BurnSeed:
        out = run<BurnSeed>(data, s, [&](auto& r, auto&) { return onBurnSeed(s, r); });
        break;
    case Ins::Seal:
        out = run<Seal>(data, s, [&](auto& r, auto&) { return onSeal(s, r); });
        break;
    case Ins::Config:
        out = run<Config>(data, s, [&](auto& r, auto&) { return onConfig(s, r); });
        break;
    case Ins::ChangeKey:
        out = run<ChangeKey>(data, s, [&](auto& r, auto&) { return onChangeKey(s, r); });
        break;
    case Ins::ChgPrompt:
        out = run<ChgPrompt>(data, s, [&](auto& r, auto&) { return onChgPrompt(s, r); });
        break;
    case Ins::SetStandbyTime:
        out = run<SetStandbyTime>(data, s, [&](auto& r, auto&) { return onSetStandbyTime(s, r); });
        break;
    case Ins::DisablePin:
        out = run<DisablePin>(data, s, [&](auto& r, auto&) { return onDisablePin(s, r); });
        break;
    case Ins::SetPin:
        out = run<SetPin>(data, s, [&](auto& r, auto&) { return onSetPin(s, r); });
        break;
    case Ins::ReadOtp:
        out = run<ReadOtp>(data, s, [&](auto& r, auto& o) { return onReadOtp(s, r, o); });
        break;
    case Ins::DeleteSeed:
        out = run<DeleteSeed>(data, s, [&](auto& r, auto&) { return onDeleteSeed(s, r); });
        break;
    case Ins::ReadSeedInfo:
        out = run<ReadSeedInfo>(data, s, [&](auto& r, auto& o) { return onReadSeedInfo(s, r, o); });
        break;
    case Ins::SetKeypad:
        out = run<SetKeypad>(data, s, [&](auto& r, auto&) { return onSetKeypad(s, r); });
        break;
    case Ins::GetSeedFlag:
        out = run<GetSeedFlag>(data, s, [&](auto& r, auto& o) { return onGetSeedFlag(s, r, o); });
        break;
    }
    // A failed save is reported on stderr and does not change the answer.
    if (!saveState(statePath_, s, &error))
        std::fprintf(stderr, "tarvik-token: %s\n", qPrintable(error));
    return out;
}

// Needs no key, only a confirmation; the reset also clears the lock and refills the tries.
int32_t Token::onInitKey(TokenState& s) {
    if (const int32_t c = confirm(s); c != st::kOk)
        return c;
    s.key = defaultCustomerKey();
    s.triesLeft = s.maxTries;
    s.locked = false;
    return st::kOk;
}

int32_t Token::onReadSnAndTime(TokenState& s, const wire::ReadSnAndTime::Request& r,
                               wire::ReadSnAndTime::Response& out) {
    // The profile names the display page the token shows; any of the 100 numbers is accepted.
    if (r.profile.get() < 0 || r.profile.get() >= wire::kProfileCount)
        return st::kProfileOutOfRange;
    // The serial is cut to the length the field holds.
    out.serial.set(s.serial.toStdString().substr(0, wire::kMaxSerialChars));
    out.clock.set(formatClock(now(s)));
    return st::kOk;
}

int32_t Token::onVerify(TokenState& s, const wire::Verify::Request& r) {
    return checkKey(s, r.key);
}

int32_t Token::onSetTime(TokenState& s, const wire::SetTime::Request& r) {
    if (const int32_t k = checkKey(s, r.key); k != st::kOk)
        return k;
    if (!r.time.fits())
        return st::kBadParameter;
    const auto t = parseSetTime(r.time.view());
    if (!t)
        return st::kBadParameter;
    setClock(s, *t);
    return st::kOk;
}

int32_t Token::onBurnSeed(TokenState& s, const wire::BurnSeed::Request& r) {
    if (const int32_t k = checkKey(s, r.key); k != st::kOk)
        return k;
    const int p = profileIndex(s, r.profile);
    if (p < 0)
        return st::kProfileOutOfRange;
    // Checked after the key and the profile, so a sealed token still reports a wrong key or a bad
    // profile first.
    if (s.sealed)
        return st::kSealed;
    // n is the number of bytes taken from r.seed; zero or a negative value is refused.
    const int32_t n = r.length.get();
    if (n <= 0)
        return st::kBadParameter;
    if (static_cast<size_t>(n) > wire::kMaxSeedBytes)
        return st::kSeedTooLong;
    QByteArray seed(reinterpret_cast<const char*>(r.seed), n);
    // Only the first matching WrongSeed fault acts; breaking right after the erase keeps the
    // iterator from being used afterwards.
    for (auto it = s.faults.begin(); it != s.faults.end(); ++it) {
        if (it->kind != FaultKind::WrongSeed || it->entry != QLatin1String("CardBurnSeed"))
            continue;
        // A write that goes wrong inside the token: the codes it shows no longer match the seed sent.
        seed[seed.size() - 1] = static_cast<char>(seed[seed.size() - 1] ^ 0x01);
        if (it->once)
            s.faults.erase(it);
        break;
    }
    s.profiles[static_cast<size_t>(p)].seed = seed;
    return st::kOk;
}

int32_t Token::onSeal(TokenState& s, const wire::Seal::Request& r) {
    if (const int32_t k = checkKey(s, r.key); k != st::kOk)
        return k;
    s.sealed = true;
    return st::kOk;
}

int32_t Token::onConfig(TokenState& s, const wire::Config::Request& r) {
    if (const int32_t k = checkKey(s, r.key); k != st::kOk)
        return k;
    const int p = profileIndex(s, r.profile);
    if (p < 0)
        return st::kProfileOutOfRange;
    // Works on a copy, so a rejected field leaves the profile and the clock untouched; current is
    // written only after every check passes.
    Profile next = s.profiles[static_cast<size_t>(p)];

    // An absent or zero-length algorithm keeps the old one.
    if (r.algorithm.present() && r.algorithm.length.get() > 0) {
        if (!r.algorithm.fits())
            return st::kBadParameter;
        const std::string_view a = r.algorithm.view();
        if (a != "SHA1" && a != "SHA256")
            return st::kBadParameter;
        next.algorithm = QString::fromLatin1(a.data(), static_cast<qsizetype>(a.size()));
    }
    // -1 leaves the step unchanged; otpLength below uses the same rule.
    if (const int32_t step = r.timeStep.get(); step != -1) {
        if (step != 30 && step != 60)
            return st::kBadParameter;
        next.timeStep = step;
    }
    if (const int32_t len = r.otpLength.get(); len != -1) {
        if (len < 4 || len > 10)
            return st::kBadParameter;
        next.otpLength = len;
    }
    // clearSeed and autoEnter have no keep value: they must be 0 or 1, and they overwrite the
    // profile.
    if (!isFlag(r.clearSeed.get()) || !isFlag(r.autoEnter.get()))
        return st::kBadParameter;
    next.clearSeed = r.clearSeed.get() == 1;
    next.autoEnter = r.autoEnter.get() == 1;
    next.reserve = r.reserve.get();

    std::optional<int64_t> clock;
    // The time is parsed here but applied only after the profile is stored.
    if (r.time.present() && r.time.length.get() > 0) {
        if (!r.time.fits())
            return st::kBadParameter;
        clock = parseSetTime(r.time.view());
        if (!clock)
            return st::kBadParameter;
    }
    // A present title is validated and stored even when it is empty.
    if (r.title.present()) {
        if (!r.title.fits() || !isTitle(r.title.view()))
            return st::kBadParameter;
        next.title = QByteArray(r.title.view().data(), static_cast<qsizetype>(r.title.view().size()));
    }

    Profile& current = s.profiles[static_cast<size_t>(p)];
    // A seed is only good for the step and algorithm it was issued for; the flag lets the token drop it.
    if (next.clearSeed && (next.timeStep != current.timeStep || next.algorithm != current.algorithm))
        next.seed.clear();
    current = next;
    if (clock)
        setClock(s, *clock);
    return st::kOk;
}

int32_t Token::onChangeKey(TokenState& s, const wire::ChangeKey::Request& r) {
    if (const int32_t k = checkKey(s, r.current); k != st::kOk)
        return k;
    // The new key is checked before the confirmation, so an invalid one never prompts.
    if (!r.next.valid)
        return st::kBadParameter;
    if (const int32_t c = confirm(s); c != st::kOk)
        return c;
    s.key = QByteArray(reinterpret_cast<const char*>(r.next.bytes), wire::kKeyBytes);
    return st::kOk;
}

int32_t Token::onChgPrompt(TokenState& s, const wire::ChgPrompt::Request& r) {
    if (const int32_t k = checkKey(s, r.key); k != st::kOk)
        return k;
    const int p = profileIndex(s, r.profile);
    if (p < 0)
        return st::kProfileOutOfRange;
    if (!r.title.fits() || !isTitle(r.title.view()))
        return st::kBadParameter;
    s.profiles[static_cast<size_t>(p)].title =
        QByteArray(r.title.view().data(), static_cast<qsizetype>(r.title.view().size()));
    return st::kOk;
}

int32_t Token::onSetStandbyTime(TokenState& s, const wire::SetStandbyTime::Request& r) {
    if (const int32_t k = checkKey(s, r.key); k != st::kOk)
        return k;
    const int32_t seconds = r.seconds.get();
    // 1 to 3600 seconds.
    if (seconds < 1 || seconds > 3600)
        return st::kBadParameter;
    s.standbySeconds = seconds;
    return st::kOk;
}

int32_t Token::onDisablePin(TokenState& s, const wire::DisablePin::Request& r) {
    if (const int32_t k = checkKey(s, r.key); k != st::kOk)
        return k;
    s.pin.clear();
    return st::kOk;
}

int32_t Token::onSetPin(TokenState& s, const wire::SetPin::Request& r) {
    if (const int32_t k = checkKey(s, r.key); k != st::kOk)
        return k;
    if (!r.pin.fits())
        return st::kBadParameter;
    const std::string_view pin = r.pin.view();
    // 4 to 8 decimal digits.
    if (pin.size() < 4 || pin.size() > 8)
        return st::kBadParameter;
    for (char c : pin)
        if (c < '0' || c > '9')
            return st::kBadParameter;
    s.pin = QByteArray(pin.data(), static_cast<qsizetype>(pin.size()));
    return st::kOk;
}

int32_t Token::onReadOtp(TokenState& s, const wire::ReadOtp::Request& r, wire::ReadOtp::Response& out) {
    if (const int32_t k = checkKey(s, r.key); k != st::kOk)
        return k;
    const int p = profileIndex(s, r.profile);
    if (p < 0)
        return st::kProfileOutOfRange;
    const Profile& profile = s.profiles[static_cast<size_t>(p)];
    // A profile without a seed has no code to show.
    if (profile.seed.isEmpty())
        return st::kEmptySeed;
    out.otp.set(totp(profile.seed, profile.algorithm, now(s), profile.timeStep, profile.otpLength));
    return st::kOk;
}

// Deleting needs no key, but a sealed token still refuses it.
int32_t Token::onDeleteSeed(TokenState& s, const wire::DeleteSeed::Request& r) {
    const int p = profileIndex(s, r.profile);
    if (p < 0)
        return st::kProfileOutOfRange;
    if (s.sealed)
        return st::kSealed;
    QByteArray& seed = s.profiles[static_cast<size_t>(p)].seed;
    if (seed.isEmpty())
        return st::kEmptySeed;
    seed.clear();
    return st::kOk;
}

int32_t Token::onReadSeedInfo(TokenState& s, const wire::ReadSeedInfo::Request& r,
                              wire::ReadSeedInfo::Response& out) {
    // Keyless and read-only; seed presence is reported by onGetSeedFlag, not here.
    const int p = profileIndex(s, r.profile);
    if (p < 0)
        return st::kProfileOutOfRange;
    const Profile& profile = s.profiles[static_cast<size_t>(p)];
    out.clearSeed.set(profile.clearSeed ? 1 : 0);
    out.autoEnter.set(profile.autoEnter ? 1 : 0);
    out.reserve.set(profile.reserve);
    return st::kOk;
}

int32_t Token::onSetKeypad(TokenState& s, const wire::SetKeypad::Request& r) {
    if (const int32_t k = checkKey(s, r.key); k != st::kOk)
        return k;
    if (!isFlag(r.on.get()))
        return st::kBadParameter;
    s.keypad = r.on.get() == 1;
    return st::kOk;
}

// Reports 1 or 0 for whether the slot holds a seed, without sending the seed itself.
int32_t Token::onGetSeedFlag(TokenState& s, const wire::GetSeedFlag::Request& r,
                             wire::GetSeedFlag::Response& out) {
    const int p = profileIndex(s, r.profile);
    if (p < 0)
        return st::kProfileOutOfRange;
    out.hasSeed.set(s.profiles[static_cast<size_t>(p)].seed.isEmpty() ? 0 : 1);
    return st::kOk;
}

} // namespace tarvik::token
