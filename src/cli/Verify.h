#pragma once

#include "device/OperationContext.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

namespace tarvik::cli {

// A tool status of the command line: the token's code is not the one its seed should give.
inline constexpr int32_t STATUS_VERIFY_MISMATCH = 0x7FFF0101;

// What was written into the profile, as the computer knows it.
struct WrittenSeed {
    std::vector<std::uint8_t> seed;
    QByteArray algorithm; // "SHA1" or "SHA256"
    int digits = 6;
    int step = 30;
};

struct VerifyOutcome {
    int32_t status = 0; // 0: the codes agree; STATUS_VERIFY_MISMATCH; or the failing device call's status
    QString tokenCode;  // what CardReadOTP gave
    QString tokenClock; // the token's clock text
    int stepOffset = 0; // which step matched: -1, 0 or +1 from the token's clock
    QString message;    // why it failed, with the status in hex; empty on success
};

// Proves a seed write: reads the token's clock (CardReadSnAndTime) and its current code for ctx.profile
// (CardReadOTP), and compares the code with the one the seed gives at that clock, one step either side
// allowed for a step boundary between the two reads.
VerifyOutcome VerifyWrittenSeed(const OperationContext& ctx, const WrittenSeed& written);

} // namespace tarvik::cli
