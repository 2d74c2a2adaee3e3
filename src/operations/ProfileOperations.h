#pragma once

#include "config/ProfileConfig.h"
#include "config/ProfileInput.h"
#include "device/OperationContext.h"
#include "seed/SeedSource.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

namespace tarvik {

// The per-profile operations of the main window's lower half. Each does nothing without a reader
// (STATUS_NO_READER); those that take the device-busy flag do nothing when it is taken
// (STATUS_DEVICE_BUSY). Otherwise each returns the status of its last step.

// "remove seed": asks first; a profile without a seed gets a warning and no log row.
int32_t RemoveSeed(const OperationContext& ctx);

// "copy OTP": reads the profile's current code and hands it to deliver (the clipboard, the command line's
// output) before the success row.
int32_t CopyOtp(const OperationContext& ctx, const std::function<void(const QString&)>& deliver);

// "provision profile": configuration with the title, then the seed; exactly one log row. seed.typedText
// (the seed box) must not be empty whatever the source. The seed, the title and the time text are checked
// before the first device call (STATUS_INPUT_INVALID, or 0x1006 for an empty time text, after their
// message), so bad input never changes the profile. Before each write the token's serial number is read
// again: a token swapped in meanwhile ends it with STATUS_TOKEN_CHANGED and nothing written.
// seedMayBeWritten, when given, tells a failure after which the token may hold the seed (ReportSeedFate).
int32_t ProvisionProfile(const OperationContext& ctx, const ProfileConfigRequest& config,
                         const QString& title, const SeedInput& seed, bool* seedMayBeWritten = nullptr);

// The provision's input that needs no token, in the order the operation checks it: the seed box not
// empty, a typed or scanned seed, the title, the time text. Each refusal shows its message and returns
// STATUS_INPUT_INVALID (0x1006 for the time text) before any device call; a typed or scanned seed is decoded
// into seedBytes. A front end that must find its token first (reading its serial number) calls it before
// that, so input that cannot be used never reaches the token at all.
int32_t CheckProvisionInputBeforeToken(const OperationContext& ctx, const ProfileConfigRequest& config,
                                       const QString& title, const SeedInput& seed,
                                       std::vector<std::uint8_t>& seedBytes);

// "set title": the title alone; no busy flag, no log row. A title the token cannot keep is refused with its
// message before any device call (STATUS_INPUT_INVALID).
int32_t SetTitle(const OperationContext& ctx, const QString& title);

// "Warning,empty seed under profile #<n>."
QString EmptySeedWarning(int profile);

} // namespace tarvik
