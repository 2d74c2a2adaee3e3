/*
 * Replaces a file by writing a hidden temporary beside it, syncing it, renaming it over the target
 * and then syncing the folder. A failure at any step up to the rename removes the temporary and
 * leaves the target as it was.
 */
#include "journal/export/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tarvik {

namespace {

QString Reason() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

bool WriteFileAtomically(const QString& path, const QByteArray& data, QString& error) {
    const QFileInfo info(path);
    // The temporary lives in the target's own folder, because rename only replaces a file within
    // one file system.
    QByteArray pattern = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                                           QStringLiteral(".XXXXXX"));
    // mkstemp makes the file owner-only: the secrets are never readable by others, not even for a moment.
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        error = QStringLiteral("cannot write %1: %2").arg(path, Reason());
        return false;
    }
    const char* p = data.constData();
    qsizetype left = data.size();
    bool ok = true;
    // write may store fewer bytes than asked, so the loop advances by what was written. EINTR
    // retries, and a return of 0 ends the loop as a failure rather than spinning.
    while (ok && left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<std::size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok) {
            p += n;
            left -= n;
        }
    }
    ok = ok && ::fsync(fd) == 0;
    if (!ok)
        error = QStringLiteral("cannot write %1: %2").arg(path, Reason());
    ::close(fd);
    if (ok && ::rename(pattern.constData(), QFile::encodeName(path).constData()) != 0) {
        error = QStringLiteral("cannot write %1: %2").arg(path, Reason());
        ok = false;
    }
    if (!ok) {
        ::unlink(pattern.constData());
        return false;
    }
    // The rename itself is on disk once the folder is synced.
    const int dir =
        ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

} // namespace tarvik
