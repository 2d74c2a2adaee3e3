#pragma once

#include <QString>
#include <ctime>
#include <fstream>
#include <mutex>
#include <string>

namespace tarvik {

// The longest serial number, in bytes of 8-bit text, that a log line carries.
inline constexpr int kLogSerialMaxBytes = 31;

// "YYYY-MM-DD hh:mm:ss " of the given moment in local time (19 characters and a space).
std::string FormatLogTimestamp(std::time_t t);

// The serial number as 8-bit text, cut to kLogSerialMaxBytes without splitting a character.
std::string LogSerialText(const QString& serial);

// The append-only burn log. The burn writes it from a worker thread while the window may close it, so
// every member takes the stream's lock. Once a write fails the stream stays failed and later writes are
// skipped silently.
class LogFile {
public:
    LogFile() = default;
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Opens (creating if needed) for appending; returns false and leaves the stream failed when it cannot.
    bool Open(const QString& path);
    bool IsOpen() const;
    // True after a failed open or a failed write.
    bool IsFailed() const;
    // Closes a healthy stream; a failed one is left as it is.
    void Close();

    // The first half of a burn line: timestamp of the moment the burn started, then the serial number.
    void WriteBurnStart(std::time_t started, const QString& serial);
    // The second half: " Success" or " fail", CR LF, then flush so the line reaches the file at once.
    void WriteBurnResult(bool success);
    // Both halves in one step, for callers that have nothing to do in between.
    void AppendBurnLine(std::time_t started, const QString& serial, bool success);

private:
    void WriteStartLocked(std::time_t started, const QString& serial);
    void WriteResultLocked(bool success);
    bool CanWriteLocked() const { return stream_.is_open() && !stream_.fail(); }

    mutable std::mutex mutex_;
    std::ofstream stream_;
};

// The tool's log file stream; unopened until OpenLogFile.
extern LogFile g_logFile;

// Opens g_logFile on path for appending. Returns false when it could not be opened; the caller shows
// "Can't open log file!".
bool OpenLogFile(const QString& path);

} // namespace tarvik
