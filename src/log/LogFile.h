#pragma once

#include <QFile>
#include <QString>
#include <ctime>
#include <mutex>
#include <string>

namespace tarvik {

// "YYYY-MM-DD hh:mm:ss " of the given moment in local time (19 characters and a space).
std::string FormatLogTimestamp(std::time_t t);

// The State text of a row in the window's log list: "%d-Successful operation" or "%d-Operation failed".
inline QString LogStateText(int profile, bool success) {
    return success ? QString::asprintf("%d-Successful operation", profile)
                   : QString::asprintf("%d-Operation failed", profile);
}

// The whole log line of one burn: timestamp, serial number, " Success" or " fail", CR LF.
std::string FormatBurnLine(std::time_t started, const QString& serial, bool success);

// What became of one log line.
enum class LogWrite {
    Written, // the line is in the file
    Skipped, // the file was never opened, or failed earlier: nothing was tried
    Failed,  // this line could not be written (a full disk); the file stays failed from now on
};

// Appends text to the file open on fd, whole or not at all: when the write stops short (a full disk), the
// file is cut back to its length before it. 0, or the system's error number.
int AppendWhole(int fd, const std::string& text);

// The append-only burn log. A line is handed to the file whole, once its outcome is known, in one write
// that goes straight to the file (no buffer of ours), so a crash never leaves half a line and lines written
// from several threads never interleave. A line the disk has no room for is taken back. Once a write fails
// the file stays failed and later writes are skipped; only the write that failed says so, with the system's
// reason, so its caller can tell the operator once.
class LogFile {
public:
    LogFile() = default;
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Opens (creating if needed) for appending; returns false and leaves the file failed when it cannot.
    bool Open(const QString& path);
    bool IsOpen() const;
    // True after a failed open or a failed write.
    bool IsFailed() const;
    // Closes a healthy file; a failed one is left as it is.
    void Close();

    // Appends the burn's line.
    LogWrite AppendBurnLine(std::time_t started, const QString& serial, bool success);

    // The path given to Open.
    QString Path() const;
    // Why the file failed (the system's reason); empty while it has not.
    QString FailureReason() const;

private:
    mutable std::mutex mutex_;
    QFile file_;
    bool failed_ = false;
    bool lineBreakFirst_ = false; // the file ended in a cut line when it was opened
    QString reason_;
};

// "Can't write log file! (<path>: <reason>)": a log line was lost, and so will every later one be.
QString LogWriteFailedMessage(const LogFile& log);

} // namespace tarvik
