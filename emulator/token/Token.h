#pragma once

// The virtual token's behaviour: answers the command APDUs of KorrinWire.h against the state file.

#include "../state/TokenState.h"
#include "../wire/KorrinWire.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace tarvik::token {

class Token {
public:
    using Clock = std::function<int64_t()>; // the computer's UTC clock, Unix seconds

    explicit Token(QString statePath, Clock clock = {});

    // One command APDU in, the response APDU (data and status word) out. The state file is read before and
    // written after every command.
    std::vector<uint8_t> answer(std::span<const uint8_t> apdu);

private:
    template <class Cmd, class Handler>
    std::vector<uint8_t> run(std::span<const uint8_t> data, TokenState& state, Handler handler);

    int64_t now(const TokenState& s) const;
    void setClock(TokenState& s, int64_t unixTime) const;
    int32_t confirm(const TokenState& s) const;

    int32_t onInitKey(TokenState& s);
    int32_t onReadSnAndTime(TokenState& s, const wire::ReadSnAndTime::Request& r,
                            wire::ReadSnAndTime::Response& out);
    int32_t onVerify(TokenState& s, const wire::Verify::Request& r);
    int32_t onSetTime(TokenState& s, const wire::SetTime::Request& r);
    int32_t onBurnSeed(TokenState& s, const wire::BurnSeed::Request& r);
    int32_t onSeal(TokenState& s, const wire::Seal::Request& r);
    int32_t onConfig(TokenState& s, const wire::Config::Request& r);
    int32_t onChangeKey(TokenState& s, const wire::ChangeKey::Request& r);
    int32_t onChgPrompt(TokenState& s, const wire::ChgPrompt::Request& r);
    int32_t onSetStandbyTime(TokenState& s, const wire::SetStandbyTime::Request& r);
    int32_t onDisablePin(TokenState& s, const wire::DisablePin::Request& r);
    int32_t onSetPin(TokenState& s, const wire::SetPin::Request& r);
    int32_t onReadOtp(TokenState& s, const wire::ReadOtp::Request& r, wire::ReadOtp::Response& out);
    int32_t onDeleteSeed(TokenState& s, const wire::DeleteSeed::Request& r);
    int32_t onReadSeedInfo(TokenState& s, const wire::ReadSeedInfo::Request& r,
                           wire::ReadSeedInfo::Response& out);
    int32_t onSetKeypad(TokenState& s, const wire::SetKeypad::Request& r);
    int32_t onGetSeedFlag(TokenState& s, const wire::GetSeedFlag::Request& r,
                          wire::GetSeedFlag::Response& out);

    QString statePath_;
    Clock clock_;
};

} // namespace tarvik::token
