#pragma once

#include "device/OperationContext.h"
#include "seed/SeedSource.h"

#include <QString>
#include <cstdint>
#include <vector>

namespace tarvik {

// The overwrite question for a profile that already holds a seed.
QString OverwriteSeedQuestion(int profile);

// Why a seed of this many bytes is refused: more than a profile holds.
QString SeedTooLongMessage(std::size_t bytes);

// The seed bytes of the current source for the token in ctx, or false when there is none (having said why,
// where the operator must be told). A serial source that failed as a whole (a seed provider that crashed,
// hung or ended) is shown as an error, and its text is also put in sourceFailure when given.
bool ObtainSeed(const OperationContext& ctx, const SeedInput& input, std::vector<std::uint8_t>& seed,
                QString* sourceFailure = nullptr);

// Stores seed bytes already obtained in ctx.profile of the connected token, after the overwrite question
// when the profile holds a seed, and only when the token in the reader is still the one ctx names
// (STATUS_TOKEN_CHANGED otherwise, with its message). The caller has authenticated. Returns 0 when written;
// STATUS_NOTHING_WRITTEN when the operator cancelled the overwrite; otherwise the failing call's status.
// burnSent, when given, tells whether CardBurnSeed itself was called.
int32_t WriteObtainedSeed(const OperationContext& ctx, const std::vector<std::uint8_t>& seed,
                          bool* burnSent = nullptr);
// After a write that failed: whether the token may hold the seed all the same (CardBurnSeed was sent and
// no answer came, since the token went away or the PC/SC service was lost). Says which of the two it was, and
// puts it in loss when given.
bool ReportSeedFate(const OperationContext& ctx, int32_t status, bool burnSent,
                    OperationContext::TokenLoss* loss = nullptr);
// "%d-The token may hold the new seed: its write was sent, but no answer came."
QString SeedMayBeWrittenMessage(int profile);

// Stores the seed of the current source in ctx.profile of the connected token. The caller has
// authenticated. Returns 0 when the seed was written; STATUS_NOTHING_WRITTEN (1) when the operator
// cancelled the overwrite, the typed seed was illegal ("The seed has illegal characters!") or the serial
// source had no seed for this token (no message) or failed (its message, also in sourceFailure);
// STATUS_TOKEN_CHANGED; otherwise the status of CardGetSeedFlag or CardBurnSeed. Writes no log row.
int32_t WriteSeedToProfile(const OperationContext& ctx, const SeedInput& input,
                           QString* sourceFailure = nullptr);

} // namespace tarvik
