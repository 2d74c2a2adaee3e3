#pragma once

#include <QString>

namespace tarvik {

// The folder of the settings file: beside the executable, as the tool has always kept it, unless the file is
// not there and that folder cannot be written (an installed package in /usr/bin run by an ordinary user);
// then the user's own configuration folder, created owner-only.
QString DefaultSettingsDir(const QString& executableDir);

} // namespace tarvik
