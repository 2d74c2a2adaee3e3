#pragma once

#include "common/SharedString.h"
#include "settings/SettingsStartup.h"

#include <QString>

namespace tarvik {

// The customer key that a front end's device operations present (normally 32 hex digits), with the settings
// file it is loaded from and stored in. Loaded at start-up from the file or the first-run dialog, and
// replaced by the "Access Key" menu, "change key" and "factory reset". Safe from any thread.
class CustomerKey {
public:
    explicit CustomerKey(QString settingsDir = QString()) : settingsDir_(std::move(settingsDir)) {}
    CustomerKey(const CustomerKey&) = delete;
    CustomerKey& operator=(const CustomerKey&) = delete;

    // The working key.
    QString Get() const { return key_.Get(); }
    // A new working key for this session only (the token's key changed); the file is left alone.
    void Set(const QString& key) { key_.Set(key); }

    // The start-up step: the stored key, or the key asked for when there is none usable (EnsureSettingsFile).
    SettingsStartup Load(IUserPrompts& prompts, const AskAccessKey& askAccessKey) {
        return EnsureSettingsFile(settingsDir_, prompts, askAccessKey, key_);
    }
    // A key the operator entered: stored in the settings file and the working key from now on.
    void Store(const QString& key) { StoreAccessKey(settingsDir_, key, key_); }

    const QString& SettingsDir() const { return settingsDir_; }

private:
    QString settingsDir_;
    SharedString key_;
};

} // namespace tarvik
