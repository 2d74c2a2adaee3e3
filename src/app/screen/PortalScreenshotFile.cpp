/*
 * Reads the picture a portal saved at a file URI into memory, then removes that file only if it
 * still looks like the one written for this request. The containing folder is opened once as a
 * descriptor. Both the open of the file and the later stat and removal by name go through that
 * descriptor, so each step acts on the same directory even if the path above it changes.
 * FileClockNow supplies the time to compare with the file's modification stamp, and the caller
 * must read it before asking the portal.
 */
#include "app/screen/PortalScreenshotFile.h"

#include "qr/GreyImage.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QUrl>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvik {

namespace {

// A closed-on-scope file descriptor.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_;
};

// True when t equals or follows start, comparing seconds first and nanoseconds only on a tie:
// {5,100} against {5,100} gives true, {4,999999999} against {5,0} gives false.
bool NotBefore(const timespec& t, const timespec& start) {
    return t.tv_sec > start.tv_sec || (t.tv_sec == start.tv_sec && t.tv_nsec >= start.tv_nsec);
}

QImage ReadPicture(int fd) {
    QFile file;
    // The Fd wrapper owns and closes the descriptor, so QFile is told to leave it open.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return {};
    QImageReader reader(&file);
    return ReadBoundedImage(reader);
}

} // namespace

timespec FileClockNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now;
}

QImage TakePortalScreenshot(const QString& uri, const timespec& requestedAt) {
    const QUrl url(uri);
    if (!url.isLocalFile())
        return {};
    const QFileInfo path(url.toLocalFile());
    if (!path.isAbsolute() || path.fileName().isEmpty())
        return {};
    // The folder is held open so that the file read, the file checked and the name removed are one.
    const Fd folder(::open(QFile::encodeName(path.path()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder.ok())
        return {};
    const QByteArray name = QFile::encodeName(path.fileName());

    struct stat opened {};
    // O_NONBLOCK keeps the open from blocking when a FIFO sits under the name, and the S_ISREG
    // test then turns that FIFO away.
    const Fd file(::openat(folder.get(), name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file.ok() || ::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode))
        return {};
    QImage picture = ReadPicture(file.get());

    struct stat named {};
    // AT_SYMLINK_NOFOLLOW stats a link itself, so a link fails S_ISREG. The device and inode must
    // match the file that was read, and a failed unlinkat is ignored: the picture is returned
    // either way.
    if (::fstatat(folder.get(), name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(named.st_mode) && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino &&
        named.st_nlink == 1 && named.st_uid == ::geteuid() && NotBefore(named.st_mtim, requestedAt))
        ::unlinkat(folder.get(), name.constData(), 0);
    return picture;
}

} // namespace tarvik
