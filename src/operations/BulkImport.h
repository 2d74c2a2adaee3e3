#pragma once

#include "bulk/BlkFile.h"
#include "device/DeviceStatus.h"
#include "device/OperationContext.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <thread>
#include <vector>

namespace tarvik {

// What the bulk run asks of its window while it goes. Each hook is called on the run's thread.
struct BulkRunHooks {
    // The "UTC Time:" text as it stands now, for a record that sets the time.
    std::function<QString()> readTimeText;
    // The window's current profile: each record's, then the one from before the run.
    std::function<void(int)> setProfile;
    // "Progress: %d/%d".
    std::function<void(const QString&)> showProgress;
    // Checked before each record: true ends the run once the record under way has finished.
    std::function<bool()> stopRequested;
    // Optional: a record is starting (counted from 0).
    std::function<void(int index)> recordStarted;
    // Optional: a record has ended with this status, its log row added (row counts from 0), so its outcome
    // can be reported before the next record starts.
    std::function<void(std::size_t row, int32_t status)> recordEnded;
    // Optional: asked, before a record changes a profile that holds a seed, whether to leave that profile
    // as it is; the record then writes nothing and fails with STATUS_NOTHING_WRITTEN. Without it the run
    // overwrites such profiles without a question, as the window's bulk import does.
    std::function<bool(int profile)> keepSeedOf;
};

struct BulkRunResult {
    bool ran = false; // false: another operation held the device-busy flag, nothing was done
    int started = 0;  // records started
    int total = 0;    // records handed to the run
    // One per log row, in order: STATUS_OK for a record that succeeded, else the status that failed it.
    std::vector<int32_t> rowStatuses;
    // The failing CardReadSeedInfo status of the record that ended the run (it has no row); else STATUS_OK.
    int32_t endedBy = STATUS_OK;
};

// "Progress: %d/%d".
QString BulkProgressText(int started, int total);

// Applies the records in order: a removal empties its profile, a full record configures its profile and
// then writes its seed; one log row per record, carrying that record's profile. Holds the device-busy flag
// throughout and does nothing when it is taken. Leaves at the first failing CardReadSeedInfo. ctx is
// authenticated already; its profile is the one restored at the end.
BulkRunResult RunBulkImport(const OperationContext& ctx, const std::list<BlkConfigItemTag>& items,
                            const BulkRunHooks& hooks);

// The bulk run on a thread of its own. The worker keeps its own copy of the context's
// values and of the records; its owner joins it before the device table or the log go away.
class BulkImportWorker {
public:
    BulkImportWorker() = default;
    ~BulkImportWorker();
    BulkImportWorker(const BulkImportWorker&) = delete;
    BulkImportWorker& operator=(const BulkImportWorker&) = delete;

    // Starts a run; false (and nothing started) while one is going. hooks.stopRequested is the worker's
    // own. finished is called on the worker's thread once the run has ended and the flag is released.
    bool Start(const OperationContext& ctx, std::list<BlkConfigItemTag> items, BulkRunHooks hooks,
               std::function<void(const BulkRunResult&)> finished);
    bool Running() const { return running_.load(); }
    // Lets the record under way finish, then ends the run.
    void RequestStop() { stop_ = true; }
    void Join();

private:
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stop_{false};
};

} // namespace tarvik
