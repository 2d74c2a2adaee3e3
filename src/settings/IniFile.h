#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <optional>

namespace tarvik {

// Minimal INI access: read one value, replace one value. Section and key names match without regard to
// case and surrounding blanks; the first match wins. Lines starting with ';' or '#' are comments.

// The most a settings file may hold; anything larger is not one.
inline constexpr qint64 kMaxIniFileBytes = qint64{64} * 1024;

// The file's bytes (without a leading byte-order mark), or nothing and the reason naming the file when it is
// a folder, cannot be read, is larger than kMaxIniFileBytes or holds a NUL byte.
std::optional<QByteArray> ReadIniFile(const QString& path, QString& error);

// The value in a file's bytes (blanks around it removed), or nothing when the section or key is missing.
std::optional<QString> IniValue(const QByteArray& data, QStringView section, QStringView key);

// The value (blanks around it removed), or nothing when the file cannot be read (as ReadIniFile refuses it)
// or lacks the section or key.
std::optional<QString> ReadIniValue(const QString& path, QStringView section, QStringView key);

// Sets key=value in the section and leaves every other line as it was. Adds the key at the end of its
// section, the section at the end of the file, or creates the file (owner-only) when missing. Returns false
// when the file could not be written; an existing file that cannot be read (as ReadIniFile refuses it) is
// left alone.
bool WriteIniValue(const QString& path, QStringView section, QStringView key, QStringView value);

} // namespace tarvik
