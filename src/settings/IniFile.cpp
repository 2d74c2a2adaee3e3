#include "settings/IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvik {
namespace {

struct IniLine {
    QByteArray raw;    // the line's bytes without its end
    QByteArray ending; // "\r\n", "\n" or empty for a last line without one
};

struct ParsedName {
    enum Kind { Other, Section, Key } kind = Other;
    QString name;
    QString value;
};

ParsedName Parse(const QByteArray& raw) {
    const QString text = QString::fromLocal8Bit(raw).trimmed();
    ParsedName parsed;
    if (text.isEmpty() || text.startsWith(u';') || text.startsWith(u'#')) {
        return parsed;
    }
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        if (close > 0) {
            parsed.kind = ParsedName::Section;
            parsed.name = text.mid(1, close - 1).trimmed();
        }
        return parsed;
    }
    const qsizetype equals = text.indexOf(u'=');
    if (equals > 0) {
        parsed.kind = ParsedName::Key;
        parsed.name = text.left(equals).trimmed();
        parsed.value = text.mid(equals + 1).trimmed();
    }
    return parsed;
}

bool SameName(QStringView a, QStringView b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

// The file's bytes without a leading byte-order mark (reported through hadBom so a rewrite keeps it). A file
// that is not a readable, regular-sized text file is refused with the reason.
std::optional<QByteArray> ReadAll(const QString& path, QString* error, bool* hadBom = nullptr) {
    const auto fail = [&](const QString& reason) -> std::optional<QByteArray> {
        if (error != nullptr)
            *error = reason;
        return std::nullopt;
    };
    if (QFileInfo(path).isDir())
        return fail(QStringLiteral("the file %1 is a folder").arg(path));
    // Opened without blocking and checked before it is read: a FIFO would wait for a writer for ever, and a
    // device such as /dev/zero would never end.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return fail(QStringLiteral("the file %1 cannot be read: %2").arg(path, qt_error_string(errno)));
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(QStringLiteral("the file %1 is not a regular file").arg(path));
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(QStringLiteral("the file %1 cannot be read: %2").arg(path, file.errorString()));
    }
    QByteArray data = file.read(kMaxIniFileBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return fail(QStringLiteral("the file %1 cannot be read: %2").arg(path, file.errorString()));
    if (data.size() > kMaxIniFileBytes)
        return fail(
            QStringLiteral("the file %1 is larger than %2 KiB").arg(path).arg(kMaxIniFileBytes / 1024));
    if (data.contains('\0'))
        return fail(QStringLiteral("the file %1 is not text").arg(path));
    const bool bom = data.startsWith(kUtf8Bom);
    if (bom) {
        data.remove(0, 3);
    }
    if (hadBom != nullptr) {
        *hadBom = bom;
    }
    return data;
}

QList<IniLine> SplitLines(const QByteArray& data) {
    QList<IniLine> lines;
    qsizetype start = 0;
    while (start < data.size()) {
        const qsizetype newline = data.indexOf('\n', start);
        if (newline < 0) {
            lines.append({data.mid(start), {}});
            break;
        }
        qsizetype end = newline;
        if (end > start && data.at(end - 1) == '\r') {
            --end;
        }
        lines.append({data.mid(start, end - start), data.mid(end, newline + 1 - end)});
        start = newline + 1;
    }
    return lines;
}

bool WriteAll(const QString& path, const QByteArray& data) {
    QFile file(path);
    // The permissions apply only when the file is created: the key must not be readable by others.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        return false;
    }
    const bool written = file.write(data) == data.size();
    file.close();
    return written && file.error() == QFileDevice::NoError;
}

} // namespace

std::optional<QByteArray> ReadIniFile(const QString& path, QString& error) {
    return ReadAll(path, &error);
}

std::optional<QString> IniValue(const QByteArray& data, QStringView section, QStringView key) {
    bool inSection = false;
    for (const IniLine& line : SplitLines(data)) {
        const ParsedName parsed = Parse(line.raw);
        if (parsed.kind == ParsedName::Section) {
            inSection = SameName(parsed.name, section);
        } else if (inSection && parsed.kind == ParsedName::Key && SameName(parsed.name, key)) {
            return parsed.value;
        }
    }
    return std::nullopt;
}

std::optional<QString> ReadIniValue(const QString& path, QStringView section, QStringView key) {
    const std::optional<QByteArray> data = ReadAll(path, nullptr);
    if (!data) {
        return std::nullopt;
    }
    return IniValue(*data, section, key);
}

bool WriteIniValue(const QString& path, QStringView section, QStringView key, QStringView value) {
    QByteArray data;
    bool hadBom = false;
    if (QFileInfo::exists(path)) {
        std::optional<QByteArray> existing = ReadAll(path, nullptr, &hadBom);
        if (!existing) {
            return false;
        }
        data = std::move(*existing);
    }
    QList<IniLine> lines = SplitLines(data);
    const QByteArray eol = (!lines.isEmpty() && lines.front().ending == "\n") ? QByteArray("\n") : "\r\n";
    const QByteArray keyLine = (key.toString() + u'=' + value.toString()).toLocal8Bit();

    qsizetype sectionAt = -1;
    qsizetype lastInSection = -1; // last non-blank line of the section
    qsizetype keyAt = -1;
    for (qsizetype i = 0; i < lines.size() && keyAt < 0; ++i) {
        const ParsedName parsed = Parse(lines[i].raw);
        if (parsed.kind == ParsedName::Section) {
            if (sectionAt >= 0) {
                break; // past the end of our section
            }
            if (SameName(parsed.name, section)) {
                sectionAt = lastInSection = i;
            }
        } else if (sectionAt >= 0) {
            if (!lines[i].raw.trimmed().isEmpty()) {
                lastInSection = i;
            }
            if (parsed.kind == ParsedName::Key && SameName(parsed.name, key)) {
                keyAt = i;
            }
        }
    }

    if (keyAt >= 0) {
        lines[keyAt].raw = keyLine;
    } else if (sectionAt >= 0) {
        if (lines[lastInSection].ending.isEmpty()) {
            lines[lastInSection].ending = eol;
        }
        lines.insert(lastInSection + 1, {keyLine, eol});
    } else {
        if (!lines.isEmpty() && lines.back().ending.isEmpty()) {
            lines.back().ending = eol;
        }
        lines.append({(u'[' + section.toString() + u']').toLocal8Bit(), eol});
        lines.append({keyLine, eol});
    }

    QByteArray out;
    out.reserve(data.size() + keyLine.size() + 32);
    if (hadBom) {
        out += kUtf8Bom;
    }
    for (const IniLine& line : lines) {
        out += line.raw;
        out += line.ending;
    }
    return WriteAll(path, out);
}

} // namespace tarvik
