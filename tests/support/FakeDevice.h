#pragma once

// A recording fake of the device library's table, for unit tests of the operations. Every entry records its
// call (name and arguments as text) and answers the status set for it (0 unless set). The entries are plain
// C functions, so they reach the one active fake through a global; create one FakeDevice per test and keep
// it alive while the table is used. Thread-safe, so workers may call it.

#include "device/DeviceApi.h"
#include "device/OperationContext.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace tarvik::test {

class FakeDevice {
public:
    struct Call {
        std::string entry;
        std::vector<std::string>
            args; // each argument as text; byte buffers as upper-case hex; null as "<null>"
    };

    FakeDevice();
    ~FakeDevice();
    FakeDevice(const FakeDevice&) = delete;
    FakeDevice& operator=(const FakeDevice&) = delete;

    // The table: every entry bound. Unbind(name) makes one entry null.
    const DeviceApi& Api() const { return api_; }
    void Unbind(const std::string& entry);

    // The status an entry answers from now on (all calls), or for its next call only.
    void SetStatus(const std::string& entry, int32_t status);
    void SetStatusOnce(const std::string& entry, int32_t status);

    // Values the entries hand back.
    int32_t hasSeed = 0;                       // CardGetSeedFlag
    int32_t clearSeed = 0, autoEnter = 0;      // CardReadSeedInfo
    int32_t reserve = 0;                       // CardReadSeedInfo
    std::string otp = "123456";                // CardReadOTP
    std::string serial = "TVK0000000001";      // CardReadSnAndTime
    std::string clock = "2026/12/13/10/00/00"; // CardReadSnAndTime

    std::vector<Call> Calls() const;
    // The entries called, in order.
    std::vector<std::string> Entries() const;
    // Calls of one entry.
    std::vector<Call> CallsOf(const std::string& entry) const;
    void ClearCalls();

    // Used by the entries.
    static FakeDevice& Active();
    int32_t Record(const std::string& entry, std::vector<std::string> args);
    mutable std::mutex mutex;

private:
    DeviceApi api_;
    std::map<std::string, int32_t> statuses_;
    std::map<std::string, std::vector<int32_t>> onceStatuses_;
    std::vector<Call> calls_;
};

// Records log rows instead of showing them.
class RecordingLog final : public IOperationLog {
public:
    struct Row {
        QString serial;
        int profile;
        bool success;
        bool operator==(const Row&) const = default;
    };
    void AddLogRow(const QString& serial, int profile, bool success) override {
        std::lock_guard lock(mutex_);
        rows.push_back({serial, profile, success});
    }
    std::vector<Row> Rows() const {
        std::lock_guard lock(mutex_);
        return rows;
    }
    std::vector<Row> rows;

private:
    mutable std::mutex mutex_;
};

} // namespace tarvik::test
