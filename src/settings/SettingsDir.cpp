#include "settings/SettingsDir.h"

#include "settings/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace tarvik {
namespace {

// The trees that packages and `make install` write to. /bin and /sbin are links into /usr on current
// systems, but an older one still has them as folders.
constexpr const char* kSystemTrees[] = {"/usr", "/bin", "/sbin", "/opt", "/snap"};

bool IsInTree(const QString& dir, const QString& tree) {
    return dir == tree || dir.startsWith(tree + u'/');
}

// The user whose files the tool writes. Where files have no owners, every folder counts as the user's own.
uint CurrentUserId(uint folderOwner) {
#ifdef Q_OS_UNIX
    Q_UNUSED(folderOwner);
    return ::geteuid();
#else
    return folderOwner;
#endif
}

QString UserSettingsDir() {
    // One folder for the window and the command line, whatever each calls itself.
    QString configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (configHome.isEmpty())
        configHome = QDir::homePath() + QStringLiteral("/.config");
    QString userDir = configHome + QStringLiteral("/tarvik-usb-config");
    if (!QFileInfo::exists(userDir) && QDir().mkpath(userDir))
        QFile::setPermissions(userDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return userDir;
}

} // namespace

bool IsInstalledExecutableDir(const QString& canonicalDir, uint ownerId, uint userId) {
    const QString dir = QDir::cleanPath(canonicalDir);
    for (const char* tree : kSystemTrees) {
        if (IsInTree(dir, QLatin1String(tree)))
            return true;
    }
    return ownerId != userId;
}

QString DefaultSettingsDir(const QString& executableDir) {
    const QFileInfo folder(executableDir);
    // A folder that does not exist has no owner (-2) and resolves to nothing; it counts as installed.
    const QString canonical = folder.canonicalFilePath();
    const bool installed = IsInstalledExecutableDir(canonical.isEmpty() ? executableDir : canonical,
                                                    folder.ownerId(), CurrentUserId(folder.ownerId()));
    if (!installed && (QFileInfo::exists(SettingsFilePath(executableDir)) || folder.isWritable()))
        return executableDir;
    return UserSettingsDir();
}

} // namespace tarvik
