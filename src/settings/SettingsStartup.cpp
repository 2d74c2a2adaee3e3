#include "settings/SettingsStartup.h"

#include "settings/SettingsFile.h"

#include <QFileInfo>

namespace tarvik {

SettingsStartup EnsureSettingsFile(const QString& settingsDir, IUserPrompts& prompts,
                                   const AskAccessKey& askAccessKey, SharedString& customerKey) {
    const QString path = SettingsFilePath(settingsDir);
    // Anything at the path counts as the file, even one that cannot be read: its key then reads as the
    // default.
    if (QFileInfo::exists(path)) {
        customerKey.Set(LoadCustomerKey(path));
        return SettingsStartup::Loaded;
    }
    if (CreateSettingsFile(path) == 0) {
        prompts.ShowMessage(QStringLiteral("Hints"),
                            QStringLiteral("Failed to create the configuration file!"), MsgIcon::Error);
        return SettingsStartup::CreateFailed;
    }
    const std::optional<QString> key = askAccessKey ? askAccessKey() : std::nullopt;
    if (!key) {
        return SettingsStartup::Cancelled;
    }
    StoreAccessKey(settingsDir, *key, customerKey);
    return SettingsStartup::Created;
}

void StoreAccessKey(const QString& settingsDir, const QString& key, SharedString& customerKey) {
    // A failed write goes unreported: the key still works for this session.
    SaveCustomerKey(SettingsFilePath(settingsDir), key);
    customerKey.Set(key);
}

} // namespace tarvik
