#pragma once

#include "common/SharedString.h"
#include "common/UserPrompts.h"

#include <QString>
#include <functional>
#include <optional>

namespace tarvik {

enum class SettingsStartup {
    Loaded,       // the file existed; its key is now the working key
    Created,      // first run: the file was created and the entered key stored and made the working key
    CreateFailed, // the file could not be created; the operator was told and the working key is unchanged
    Cancelled, // first run or unusable file: the key dialog was cancelled; the caller closes the main window
    Replaced,  // the file held no usable key (unreadable, not text, no valid key): the entered key is the
               // working key, and stored when the file is a plain file
};

// Asks the operator for an access key: the entered text, or nothing when cancelled.
using AskAccessKey = std::function<std::optional<QString>()>;

// Start-up step: loads the stored key, or on the first run creates the file and asks for the key. A file that
// holds no usable key is reported (UnusableSettingsMessage) and the key is asked for as on a first run.
SettingsStartup EnsureSettingsFile(const QString& settingsDir, IUserPrompts& prompts,
                                   const AskAccessKey& askAccessKey, SharedString& customerKey);

// The reason a settings file holds no usable key, as a sentence, and "Enter the access key."
QString UnusableSettingsMessage(const QString& reason);

// A key the operator entered: stored in the settings file and used as entered from now on (the "Access Key"
// menu calls this after the dialog's OK).
void StoreAccessKey(const QString& settingsDir, const QString& key, SharedString& customerKey);

} // namespace tarvik
