#pragma once

#include "device/OperationContext.h"

#include <QString>
#include <QStringView>
#include <cstdint>
#include <functional>

namespace tarvik {

// The two operations that change the key stored on the token. Each hands the key the tool must present from
// then on to `setWorkingKey` (each front end keeps its working key its own way), and
// neither touches the settings file: the operator stores a key with "Access Key". Both take the device-busy
// flag, so a bulk run never finds the token's key changed under it; a click that finds the flag taken does
// nothing (STATUS_DEVICE_BUSY). Without a reader both do nothing (STATUS_NO_READER).
using WorkingKeySink = std::function<void(const QString&)>;

// The longest customer key: the key edits hold no more, and "Enter" accepts no longer one.
inline constexpr int kMaxCustomerKeyChars = 32;

// "Press the button on the token to confirm…": both operations say it (IUserPrompts::NoteWaiting) just
// before the call that waits for the person at the token.
QString ConfirmOnTokenText();

// True for a key that "change key" may send: at most 32 characters, non-empty even-length hex.
bool IsValidNewKey(QStringView key);
QString KeyFormatErrorMessage();

// "change key": checks the new key's format (STATUS_NOTHING_WRITTEN after the format message), presents the
// current key, then asks the token to take the new one. On success the working key becomes `newKey` exactly
// as typed. Every answer of the token is logged, success or failure; a refused key or a format error is not.
// Returns the authentication's refusal or the device's status.
int32_t ChangeKey(const OperationContext& ctx, const QString& newKey, const WorkingKeySink& setWorkingKey);

// "factory reset": the token goes back to the default key. When it has, the working key becomes the default
// key at once, then that key is presented (a refusal only shows its message) and the keypad is turned off
// whatever happens. No log row. Returns the status of the reset itself.
int32_t FactoryReset(const OperationContext& ctx, const WorkingKeySink& setWorkingKey);

} // namespace tarvik
