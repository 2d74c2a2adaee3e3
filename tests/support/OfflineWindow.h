#pragma once

#include "app/SeldruneDlg.h"
#include "settings/SettingsFile.h"

#include <QString>
#include <memory>

namespace tarvik::test {

// The window with the device table given and no pollers, its settings and log in folder, whose settings file
// holds a key so that it starts without asking for one. env must outlive the window.
inline std::unique_ptr<CSeldruneDlg> StartOfflineWindow(SeldruneEnvironment& env, const QString& folder,
                                                        const DeviceApi* api, IUserPrompts* prompts) {
    if (!SaveCustomerKey(SettingsFilePath(folder), QStringLiteral("00112233445566778899AABBCCDDEEFF")))
        return nullptr;
    env.deviceApiOverride = api;
    env.settingsDir = folder;
    env.logFilePath = folder + QStringLiteral("/Tarvik-Log.txt");
    env.prompts = prompts;
    env.startPollers = false;
    auto dlg = std::make_unique<CSeldruneDlg>(env);
    dlg->OnInitDialog();
    return dlg;
}

} // namespace tarvik::test
