#include "settings/SettingsDir.h"

#include "settings/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace tarvik {

QString DefaultSettingsDir(const QString& executableDir) {
    if (QFileInfo::exists(SettingsFilePath(executableDir)) || QFileInfo(executableDir).isWritable())
        return executableDir;
    // One folder for the window and the command line, whatever each calls itself.
    const QString configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (configHome.isEmpty())
        return executableDir;
    const QString userDir = configHome + QStringLiteral("/tarvik-usb-config");
    if (!QFileInfo::exists(userDir) && QDir().mkpath(userDir))
        QFile::setPermissions(userDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return userDir;
}

} // namespace tarvik
