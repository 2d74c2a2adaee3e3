#include "cli/ArgumentFiles.h"

#include <QByteArray>
#include <QFile>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tarvik::cli {

namespace {

// The /proc/self/fd paths made, with the names they stand for. Filled once at start-up, before any other
// thread runs, and only read afterwards.
std::vector<std::pair<QString, QString>>& Substitutes() {
    static std::vector<std::pair<QString, QString>> substitutes;
    return substitutes;
}

bool IsUtf8(const QByteArray& bytes) {
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

// A path that reaches the file (or, for one not there yet, its place) named by bytes; empty when neither
// the file nor its folder can be opened. The descriptors stay open for the life of the process.
QString ReachablePath(const QByteArray& bytes) {
    struct stat st {};
    if (::stat(bytes.constData(), &st) == 0) {
        const int fd = ::open(bytes.constData(), O_PATH | O_CLOEXEC);
        return fd < 0 ? QString() : QStringLiteral("/proc/self/fd/%1").arg(fd);
    }
    const qsizetype slash = bytes.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : bytes.left(slash);
    const QByteArray name = bytes.mid(slash + 1);
    if (name.isEmpty() || !IsUtf8(name))
        return {};
    const int fd = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return fd < 0 ? QString() : QStringLiteral("/proc/self/fd/%1/").arg(fd) + QString::fromUtf8(name);
}

} // namespace

QStringList ArgumentsWithReachableFiles(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        const QByteArray bytes(argv[i]);
        if (i == 0 || IsUtf8(bytes)) {
            arguments << QFile::decodeName(bytes);
            continue;
        }
        // The file name's part: after "--option=", after a seed's "@".
        qsizetype start = 0;
        if (bytes.startsWith("--") && bytes.contains('='))
            start = bytes.indexOf('=') + 1;
        if (bytes.mid(start).startsWith('@'))
            ++start;
        const QByteArray prefix = bytes.left(start);
        const QByteArray name = bytes.mid(start);
        const QString reachable = IsUtf8(prefix) ? ReachablePath(name) : QString();
        if (reachable.isEmpty()) {
            arguments << QFile::decodeName(bytes);
            continue;
        }
        Substitutes().emplace_back(reachable, QFile::decodeName(name));
        arguments << QString::fromUtf8(prefix) + reachable;
    }
    return arguments;
}

QString WithGivenFileNames(const QString& text) {
    if (Substitutes().empty() || !text.contains(QLatin1String("/proc/self/fd/")))
        return text;
    QString shown = text;
    for (const auto& [path, given] : Substitutes())
        shown.replace(path, given);
    return shown;
}

} // namespace tarvik::cli
