/*
 * Explains to the operator why a seed file does not load. SeedFileProblem first checks that the
 * path is a regular file, then runs the real parser, ReadSeedFile. Only when that parser refuses a
 * line does it read the raw bytes again, walk with ForEachLine to the refused line number, and
 * pass that line to LineReason. LineReason tests the line against the base32 rules to name a
 * cause. The result is an empty string when the file loads whole.
 */
#include "cli/SeedFileProblem.h"

#include "common/TextLines.h"
#include "seed/Base32.h"
#include "seed/SeedFile.h"

#include <QFile>
#include <QFileInfo>
#include <array>
#include <string_view>

namespace tarvik::cli {

namespace {

// What is wrong with a line the seed-file parser refuses.
QString LineReason(std::string_view line) {
    // Drop a trailing carriage return so that lines from CRLF files are not refused for a '\r'
    // that is not in the base32 set.
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    if (line.find('\0') != std::string_view::npos)
        return QStringLiteral("it holds a NUL byte");
    // The seed is the text after the first space. With no space, find gives npos, and npos + 1
    // wraps to 0, so the whole line is taken: "ab JBSW" gives "JBSW", and "JBSW" stays "JBSW".
    const std::string_view seed = line.substr(line.find(' ') + 1);
    // Only upper-case letters, 2-7, padding and spaces pass, so a lower-case seed is reported
    // here.
    if (seed.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567= ") != std::string_view::npos)
        return QStringLiteral("the seed has characters that are not base32 (A-Z, 2-7)");
    // A seed of nothing but padding and spaces, such as "==== ", counts as empty.
    if (seed.find_first_not_of("= ") == std::string_view::npos)
        return QStringLiteral("the seed is empty");
    std::array<std::uint8_t, kSeedFileMaxSeedBytes> buffer{};
    // Length is blamed only when decoding fails. Each character carries 5 bits, so 40 characters
    // give 40*5/8 = 25 bytes, and that is compared with kSeedFileMaxSeedBytes.
    if (Base32Decode(seed.data(), seed.size(), buffer.data(), buffer.size()) <= 0 &&
        seed.size() * 5 / 8 > kSeedFileMaxSeedBytes)
        return QStringLiteral("the seed is longer than %1 bytes").arg(kSeedFileMaxSeedBytes);
    // Every other refusal, such as padding in the wrong place, falls through to this general
    // reason.
    return QStringLiteral("the seed cannot be decoded");
}

} // namespace

QString SeedFileProblem(const QString& path) {
    // A missing path or a directory is reported before any parse is tried.
    if (!QFileInfo(path).isFile())
        return QStringLiteral("%1 is not a file that can be read").arg(path);
    const SeedFileRead read = ReadSeedFile(path);
    if (!read.opened)
        return QStringLiteral("%1 cannot be read").arg(path);
    // An empty string is the "loads whole" answer that callers test for.
    if (read.content.ok)
        return {};
    // The file is opened again because the parse result gives only the refused line's number, not
    // its text.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("%1 cannot be read").arg(path);
    const QByteArray text = file.readAll();
    QString reason;
    int number = 0;
    ForEachLine(std::string_view(text.constData(), static_cast<std::size_t>(text.size())),
                [&](std::string_view line) {
                    if (++number < read.content.badLine)
                        return true;
                    reason = LineReason(line);
                    return false;
                });
    return QStringLiteral("%1, line %2: %3").arg(path).arg(read.content.badLine).arg(reason);
}

} // namespace tarvik::cli
