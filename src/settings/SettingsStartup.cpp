#include "settings/SettingsStartup.h"

#include "settings/IniFile.h"
#include "settings/SettingsFile.h"

#include <QFileInfo>

namespace tarvik {

SettingsStartup EnsureSettingsFile(const QString& settingsDir, IUserPrompts& prompts,
                                   const AskAccessKey& askAccessKey, SharedString& customerKey) {
    const QString path = SettingsFilePath(settingsDir);
    const QFileInfo info(path);
    if (info.exists() || info.isSymLink()) {
        QString error;
        StoredKeyProblem problem = StoredKeyProblem::None;
        if (const std::optional<QString> stored = LoadStoredCustomerKey(path, error, &problem)) {
            customerKey.Set(*stored);
            return SettingsStartup::Loaded;
        }
        // A file that holds no usable key is asked about as on a first run; its text would only cost the
        // token its tries. One whose key was never entered (its first start cancelled) is simply asked again.
        if (problem != StoredKeyProblem::NoneStored)
            prompts.ShowMessage(QStringLiteral("Hints"), UnusableSettingsMessage(error), MsgIcon::Error);
        const std::optional<QString> key = askAccessKey ? askAccessKey() : std::nullopt;
        if (!key)
            return SettingsStartup::Cancelled;
        customerKey.Set(*key);
        // Only a regular file of our own is rewritten; a folder, a link or a device is left as it is, and the
        // key serves this session alone.
        QString unused;
        const bool plainFile = info.isFile() && !info.isSymLink();
        if (plainFile && (ReadIniFile(path, unused) || CreateSettingsFile(path) != 0))
            SaveCustomerKey(path, *key);
        return SettingsStartup::Replaced;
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

QString UnusableSettingsMessage(const QString& reason) {
    QString text = reason;
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text + QStringLiteral(". Enter the access key.");
}

void StoreAccessKey(const QString& settingsDir, const QString& key, SharedString& customerKey) {
    // A failed write goes unreported: the key still works for this session.
    SaveCustomerKey(SettingsFilePath(settingsDir), key);
    customerKey.Set(key);
}

} // namespace tarvik
