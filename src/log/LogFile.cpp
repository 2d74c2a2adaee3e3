#include "log/LogFile.h"

#include <QFile>
#include <cstdio>

namespace tarvik {

LogFile g_logFile;

std::string FormatLogTimestamp(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d ", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return buf;
}

std::string LogSerialText(const QString& serial) {
    QByteArray bytes = serial.toLocal8Bit();
    if (bytes.size() > kLogSerialMaxBytes) {
        qsizetype cut = kLogSerialMaxBytes;
        // Step back over continuation bytes so a multi-byte character is dropped whole.
        while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        bytes.truncate(cut);
    }
    return bytes.toStdString();
}

bool LogFile::Open(const QString& path) {
    std::lock_guard lock(mutex_);
    if (stream_.is_open()) {
        stream_.close();
    }
    stream_.clear();
    // Binary so the bytes written are exactly the line's bytes; append so nothing already there is touched.
    stream_.open(QFile::encodeName(path).toStdString(), std::ios::out | std::ios::binary | std::ios::app);
    return stream_.is_open() && !stream_.fail();
}

bool LogFile::IsOpen() const {
    std::lock_guard lock(mutex_);
    return stream_.is_open();
}

bool LogFile::IsFailed() const {
    std::lock_guard lock(mutex_);
    return stream_.fail();
}

void LogFile::Close() {
    std::lock_guard lock(mutex_);
    if (stream_.is_open() && !stream_.fail()) {
        stream_.close();
    }
}

void LogFile::WriteBurnStart(std::time_t started, const QString& serial) {
    std::lock_guard lock(mutex_);
    WriteStartLocked(started, serial);
}

void LogFile::WriteBurnResult(bool success) {
    std::lock_guard lock(mutex_);
    WriteResultLocked(success);
}

void LogFile::AppendBurnLine(std::time_t started, const QString& serial, bool success) {
    std::lock_guard lock(mutex_);
    WriteStartLocked(started, serial);
    WriteResultLocked(success);
}

void LogFile::WriteStartLocked(std::time_t started, const QString& serial) {
    if (!CanWriteLocked()) {
        return;
    }
    stream_ << FormatLogTimestamp(started) << LogSerialText(serial);
}

void LogFile::WriteResultLocked(bool success) {
    if (!CanWriteLocked()) {
        return;
    }
    stream_ << (success ? " Success" : " fail") << "\r\n";
    stream_.flush();
}

bool OpenLogFile(const QString& path) {
    return g_logFile.Open(path);
}

} // namespace tarvik
