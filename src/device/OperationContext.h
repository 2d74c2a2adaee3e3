#pragma once

#include "common/Clock.h"
#include "common/UserPrompts.h"
#include "device/DeviceApi.h"
#include "device/ReaderSession.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace tarvik {

// Where an operation's outcome rows go; each front end shows them its own way.
class IOperationLog {
public:
    virtual ~IOperationLog() = default;
    virtual void AddLogRow(const QString& serial, int profile, bool success) = 0;
};

// Everything a device operation works with, gathered by its caller at the moment of the request: the device
// table, the prompts, the log, the reader worked on (empty: none chosen), the working customer key, the
// serial number of the token read there, the current profile, and the session whose busy flag the operation
// takes. Operations read nothing process-wide.
struct OperationContext {
    const DeviceApi& api;
    IUserPrompts& prompts;
    IOperationLog& log;
    QString reader;
    QString customerKey;
    QString serialNumber;
    int profile = 0;
    const IClock* clock = nullptr; // the computer's clock (TheSystemClock when null)
    // Null for a caller that runs one operation at a time by itself (a command line run, a test): there is
    // then no flag to take.
    ReaderSession* session = nullptr;

    const IClock& Clock() const { return clock != nullptr ? *clock : TheSystemClock(); }

    // Presents the customer key (CardVerify); on refusal its message has been shown.
    int32_t Authenticate() const;
    void AddLogRow(bool success) const { log.AddLogRow(serialNumber, profile, success); }
    // The reader name and key as the device library takes them: NUL-terminated 8-bit text.
    QByteArray ReaderText() const { return reader.toLocal8Bit(); }
    QByteArray KeyText() const { return customerKey.toLocal8Bit(); }
    // "Hints" message boxes.
    void Hint(const QString& text, MsgIcon icon) const;
    MsgResult Ask(const QString& text) const;
    // Reads the serial number of the token in the reader again before a write: STATUS_OK when it is still
    // the token the operation started on; otherwise STATUS_TOKEN_CHANGED after TokenChangedMessage, so that
    // a token swapped while a question was open is never written with another token's seed.
    int32_t CheckSameToken() const;
    // After a failure: true when the token the operation began on still answers in the reader.
    bool TokenStillThere() const;
    // After a device failure: when the token no longer answers, says so (TokenPulledMessage), or that the
    // PC/SC service was lost (ServiceLostMessage), since the status alone does not. True when either.
    bool ReportIfTokenPulled(int32_t status) const { return ReportIfTokenLost(status) != TokenLoss::None; }
    enum class TokenLoss { None, Pulled, ServiceLost };
    TokenLoss ReportIfTokenLost(int32_t status) const;
};

// "%d-The connection to the PC/SC service was lost during the operation!"
QString ServiceLostMessage(int profile);

// "%d-The token was pulled out during the operation!"
QString TokenPulledMessage(int profile);

// A status that came from the device or its library as the outcome of a request, as opposed to the tool's own
// statuses, the key's statuses and the token's answers that say why it refused (empty seed, time-out,
// cancel).
bool IsDeviceFailure(int32_t status);

// "%d-The token changed! Nothing was written to it." with the serial numbers expected and found.
QString TokenChangedMessage(int profile, const QString& expected, const QString& found);

// Shows the missing-entry message; returns false.
bool ReportMissingEntry(const OperationContext& ctx, const char* name);

// True when the entry is bound; otherwise shows the missing-entry message. Operations call it before an
// entry they need and end with STATUS_ENTRY_MISSING when it is false.
template <class Entry> bool HasEntry(const OperationContext& ctx, Entry entry, const char* name) {
    return entry != nullptr || ReportMissingEntry(ctx, name);
}

// "<text>![%08X]": the failure texts that carry a device status.
QString WithStatus(const QString& text, int32_t status);

// Takes a session's device-busy flag for a scope; a request that finds it taken is dropped, not queued.
// Without a session there is no flag, and the scope always counts as acquired.
class DeviceBusyScope {
public:
    explicit DeviceBusyScope(ReaderSession* session);
    ~DeviceBusyScope();
    DeviceBusyScope(const DeviceBusyScope&) = delete;
    DeviceBusyScope& operator=(const DeviceBusyScope&) = delete;
    bool Acquired() const { return acquired_; }

private:
    ReaderSession* session_;
    bool acquired_;
};

// The start of an operation that takes the device-busy flag: STATUS_NO_READER without a reader (the flag
// is not touched), STATUS_DEVICE_BUSY when another operation holds it, else 0 with the flag held until the
// scope ends.
class DeviceOperationScope {
public:
    explicit DeviceOperationScope(const OperationContext& ctx);
    int32_t Status() const;

private:
    std::optional<DeviceBusyScope> busy_; // none without a reader
};

} // namespace tarvik
