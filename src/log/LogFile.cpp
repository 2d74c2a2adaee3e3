#include "log/LogFile.h"

#include "device/SerialKey.h"

#include <QFileInfo>
#include <cstdio>

namespace tarvik {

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
    }
    return !failed_;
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
    // Unbuffered, the write is the system call itself: a full disk refuses it here, not at some later flush.
    const qint64 written = file_.write(line.data(), static_cast<qint64>(line.size()));
    if (written == static_cast<qint64>(line.size()))
        return LogWrite::Written;
    failed_ = true;
    reason_ = file_.errorString();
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
