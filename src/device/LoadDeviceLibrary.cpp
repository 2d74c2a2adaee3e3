#include "device/LoadDeviceLibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tarvik {

QString LoadLibraryFailedText() {
    return QStringLiteral("Load library failed");
}

bool LoadDeviceLibrary(DeviceLibrary& library, const QString& executableDir, const QString& name) {
    QString chosen = name;
    // The executable's RUNPATH ($ORIGIN) says the same, but a dlopen made through an interposed dlopen (a
    // sanitizer's) is resolved for the interposer, not for this program: so the folder is looked at here.
    if (!name.contains(u'/') && !executableDir.isEmpty()) {
        const QString beside = QDir(executableDir).filePath(name);
        if (QFileInfo::exists(beside))
            chosen = beside;
    }
    return library.Load(QFile::encodeName(chosen).toStdString());
}

} // namespace tarvik
