#pragma once

#include "common/Clock.h"
#include "device/OperationContext.h"
#include "log/LogFile.h"
#include "seed/SeedSource.h"

#include <QString>
#include <cstdint>
#include <functional>

namespace tarvik {

// What one attempt of the armed "write seed" burn came to.
struct SeedBurnOutcome {
    // false: no token serial number ("No card detected!"); nothing else happened and the burn stays armed.
    bool attempted = false;
    // 0 when the seed was written; otherwise the first failing status: authentication, the profile settings
    // the seed source gives, or the seed write (STATUS_NOTHING_WRITTEN when nothing was written).
    int32_t status = 0;
    // The moment the attempt started: the time its log line carries.
    std::time_t started = 0;
    // This attempt's log line could not be written ("Can't write log file!" has been shown); later
    // attempts find the log failed and skip it without a word.
    bool logFailed = false;
    // Why the seed source failed as a whole (a seed provider that crashed, hung or ended); empty otherwise.
    QString sourceFailure;
    // The seed was sent and its outcome is unknown (the token went away or the PC/SC service was lost
    // before it answered): the token may hold it.
    bool seedMayBeWritten = false;
    // The write failed because the token went away (pulled out) or the PC/SC service was lost.
    OperationContext::TokenLoss tokenLoss = OperationContext::TokenLoss::None;
};

// "%d-CardBurnSeed failed![%08X]".
QString BurnFailedMessage(int profile, int32_t status);

// One burn attempt on the token in ctx (RunSeedBurn), on whichever thread offers the token: authenticates,
// applies the profile settings the seed source gives for this serial number (time kept), writes the seed,
// then calls disarm, adds one log row and appends the whole log line (timestamp of the start, serial,
// "Success" or "fail") to logFile; a line the file refuses is told once. Messages go through ctx.prompts.
SeedBurnOutcome RunSeedBurn(const OperationContext& ctx, const SeedInput& input, LogFile& logFile,
                            const IClock& clock, const std::function<void()>& disarm);

} // namespace tarvik
