#pragma once

#include "common/UserPrompts.h"
#include "device/DeviceApi.h"

#include <QString>
#include <cstdint>

namespace tarvik {

// The text shown when the device library lacks an entry point an operation needs.
QString MissingEntryMessage(const char* entryName);

// The message for a working key that is not 32 hex digits, which is never presented to the token.
QString InvalidKeyTextMessage();

// The message for a CardVerify status on profile; empty for 0 (nothing to show).
QString AuthenticateMessage(int32_t status, int profile);

// Presents key to the token in reader through CardVerify and returns its status. On failure the reason is
// shown (caption "Hints", error icon, OK). A key that is not 32 hex digits is refused here with
// InvalidKeyTextMessage and STATUS_KEY_TEXT_INVALID, without a device call: the token would count it as a
// wrong key and spend one of its tries. Nothing is remembered: every call verifies again. When the library
// has no CardVerify, shows MissingEntryMessage and returns STATUS_ENTRY_MISSING.
int32_t Authenticate(const DeviceApi& api, const QString& reader, const QString& key, int profile,
                     IUserPrompts& prompts);

} // namespace tarvik
