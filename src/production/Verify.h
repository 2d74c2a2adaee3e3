#pragma once

#include "common/Clock.h"
#include "device/DeviceStatus.h"
#include "device/OperationContext.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

namespace tarvik {

// What was written into the profile, as the computer knows it.
struct WrittenSeed {
    std::vector<std::uint8_t> seed;
    QByteArray algorithm; // "SHA1" or "SHA256"
    int digits = 6;
    int step = 30;
};

struct VerifyOutcome {
    // 0: the codes agree and the clocks too; STATUS_VERIFY_MISMATCH; STATUS_VERIFY_CLOCK; or the failing
    // device call's status.
    int32_t status = 0;
    QString tokenCode;         // what CardReadOTP gave
    QString tokenClock;        // the token's clock text
    std::int64_t clockOff = 0; // the token's clock minus the computer's, in seconds
    int stepOffset = 0;        // which step matched: -1, 0 or +1 from the token's clock
    QString message;           // why it failed, with the status in hex; empty on success
};

// Proves a seed write: reads the token's clock (CardReadSnAndTime) and its current code for ctx.profile
// (CardReadOTP), and compares the code with the one the seed gives at that clock, one step either side
// allowed for a step boundary between the two reads. Then compares the token's clock with the computer's
// UTC clock: more than one time step apart fails too, since a server computes its codes at its own clock.
VerifyOutcome VerifyWrittenSeed(const OperationContext& ctx, const WrittenSeed& written,
                                const IClock& computerClock);

} // namespace tarvik
