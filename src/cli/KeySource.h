#pragma once

#include <QString>
#include <optional>

namespace tarvik::cli {

// Where a key comes from. Never the command line itself: other users can read a process's arguments.
struct KeySource {
    QString file;    // --key-file: the key's text in a file
    QString envName; // --key-env: the name of an environment variable holding it
};

// The key text with white space at both ends and every space inside removed; nothing, and a reason naming
// where it came from, unless that leaves 32 hex digits: a text that cannot be the key is never presented.
std::optional<QString> NormalizeKeyText(const QString& text, const QString& from, QString& error);

// Reads a key from a file or an environment variable (exactly one of them set). nullopt and a reason when
// the file cannot be read, the variable is not set, or the text is not a key. warning is set when the file
// is readable by other users.
std::optional<QString> ReadKeyFrom(const KeySource& source, QString& error, QString* warning = nullptr);

// The customer key: from the file or variable when one is named, otherwise the key stored in the settings
// file at settingsPath (the same file and cipher the window uses). A missing, unreadable or unusable settings
// file is an error here: only the window's first run creates one, after asking for the key.
std::optional<QString> LoadCustomerKeyFrom(const KeySource& source, const QString& settingsPath,
                                           QString& error, QString* warning = nullptr);

} // namespace tarvik::cli
