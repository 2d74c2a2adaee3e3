#pragma once

#include <QString>
#include <QStringList>

namespace tarvik::cli {

// The program's arguments as Qt strings, with every file named in them still reachable. File names are
// bytes: one that is not UTF-8 (a Latin-1 "é" in it) would not survive Qt's decoding, which turns each such
// byte into U+FFFD, and would then name a file that is not there. Such an argument (the whole of it, the
// value after "--option=" or after a seed's "@") is opened by its bytes instead and handed on as
// /proc/self/fd/N, which reaches the same file; for a file not yet there (an export, a log), its folder is
// opened and the name follows it when that name itself is UTF-8. Called once, before anything else runs.
QStringList ArgumentsWithReachableFiles(int argc, char** argv);

// text with each /proc/self/fd/N that ArgumentsWithReachableFiles made shown as the name that was given (its
// bytes that are not UTF-8 shown as U+FFFD), so messages name the file the operator typed.
QString WithGivenFileNames(const QString& text);

} // namespace tarvik::cli
