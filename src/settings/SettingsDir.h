#pragma once

#include <QString>

namespace tarvik {

// Whether an executable in this folder is an installed copy, which must never write beside itself: the
// folder lies in one of the system's trees (/usr, /bin, /sbin, /opt, /snap; /usr/local too), where a run as
// root would leave the file behind when the package is removed, or it belongs to another user than the one
// running the tool. A build tree or a copy in the user's own folder is not. `canonicalDir` is the folder
// with links resolved; the ids are the folder's owner and the user running the tool.
bool IsInstalledExecutableDir(const QString& canonicalDir, uint ownerId, uint userId);

// The folder of the settings file. Beside a build tree's or a user's own copy of the executable, as the tool
// has always kept it, unless the file is not there and that folder cannot be written. Otherwise, and always
// for an installed executable, the user's own configuration folder (~/.config/tarvik-usb-config/, created
// owner-only), even for root.
QString DefaultSettingsDir(const QString& executableDir);

} // namespace tarvik
