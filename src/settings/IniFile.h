#pragma once

#include <QString>
#include <QStringView>
#include <optional>

namespace tarvik {

// Minimal INI access: read one value, replace one value. Section and key names match without regard to
// case and surrounding blanks; the first match wins. Lines starting with ';' or '#' are comments.

// The value (blanks around it removed), or nothing when the file cannot be read or lacks the section or key.
std::optional<QString> ReadIniValue(const QString& path, QStringView section, QStringView key);

// Sets key=value in the section and leaves every other line as it was. Adds the key at the end of its
// section, the section at the end of the file, or creates the file (owner-only) when missing. Returns false
// when the file could not be written; an existing file that cannot be read is left alone.
bool WriteIniValue(const QString& path, QStringView section, QStringView key, QStringView value);

} // namespace tarvik
