#include "log/LogFile.h"

#include "device/SerialKey.h"

#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvik {

namespace {

bool EndsWithLineBreak(const QString& path) {
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly) || file.size() == 0)
        return true;
    char last = '\n';
    return !file.seek(file.size() - 1) || !file.getChar(&last) || last == '\n';
}

} // namespace

int AppendWhole(int fd, const std::string& text) {
    // The file's length before the write: a line that cannot be written whole is taken back to it, so the
    // file never holds half a record, neither now nor once the next run appends after space was freed.
    struct stat st {};
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    std::size_t done = 0;
    int error = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A short write is followed by one that says why (ENOSPC, EFBIG, EIO).
            error = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (error != 0 && done > 0 && regular) {
        // A file that cannot even be cut back keeps its cut line; the write's own reason is the one told.
        [[maybe_unused]] const int cut = ftruncate(fd, st.st_size);
    }
    return error;
}

std::string FormatLogTimestamp(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d ", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return buf;
}

std::string FormatBurnLine(std::time_t started, const QString& serial, bool success) {
    return FormatLogTimestamp(started) + SerialKey(serial) + (success ? " Success\r\n" : " fail\r\n");
}

bool LogFile::Open(const QString& path) {
    std::lock_guard lock(mutex_);
    if (file_.isOpen())
        file_.close();
    failed_ = false;
    reason_.clear();
    // A directory opens for nothing useful; it is refused like a path that cannot be created.
    file_.setFileName(path);
    if (path.isEmpty() || QFileInfo(path).isDir()) {
        failed_ = true;
        reason_ = QStringLiteral("not a file");
        return false;
    }
    // Unbuffered: every write reaches the file at once, in one piece. Append: nothing there is touched, and
    // another process's lines written meanwhile are followed, not overwritten.
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        failed_ = true;
        reason_ = file_.errorString();
        return false;
    }
    // A file left with a cut last line (a crash of some other writer, a disk that filled) gets its own line
    // end before our first line, so that line is not glued onto it.
    lineBreakFirst_ = !EndsWithLineBreak(path);
    return true;
}

bool LogFile::IsOpen() const {
    std::lock_guard lock(mutex_);
    return file_.isOpen();
}

bool LogFile::IsFailed() const {
    std::lock_guard lock(mutex_);
    return failed_;
}

void LogFile::Close() {
    std::lock_guard lock(mutex_);
    if (file_.isOpen() && !failed_)
        file_.close();
}

LogWrite LogFile::AppendBurnLine(std::time_t started, const QString& serial, bool success) {
    // Formatted before the lock: the lock guards only the write.
    const std::string line = FormatBurnLine(started, serial, success);
    std::lock_guard lock(mutex_);
    if (failed_ || !file_.isOpen())
        return LogWrite::Skipped;
    const std::string text = lineBreakFirst_ ? "\r\n" + line : line;
    const int error = AppendWhole(file_.handle(), text);
    if (error == 0) {
        lineBreakFirst_ = false;
        return LogWrite::Written;
    }
    failed_ = true;
    reason_ = qt_error_string(error);
    return LogWrite::Failed;
}

QString LogFile::Path() const {
    std::lock_guard lock(mutex_);
    return file_.fileName();
}

QString LogFile::FailureReason() const {
    std::lock_guard lock(mutex_);
    return reason_;
}

QString LogWriteFailedMessage(const LogFile& log) {
    return QStringLiteral("Can't write log file! (%1: %2)").arg(log.Path(), log.FailureReason());
}

} // namespace tarvik
