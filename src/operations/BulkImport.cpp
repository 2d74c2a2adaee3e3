/*
 * Applies a list of bulk-import records to the token, one after another, either on the caller's
 * thread through RunBulkImport or on a thread of its own through BulkImportWorker. RunBulkImport
 * takes the device-busy scope and checks that the library has every entry the records need. For
 * each record it then sets the window's profile, shows progress, and either deletes the profile's
 * seed or configures the profile and burns its seed, adding one log row per record through addRow.
 * addRow also fills rowStatuses and calls recordEnded. The worker copies the context, the records
 * and the hooks into its thread, puts its own stop flag behind stopRequested, and clears running_
 * before it calls finished.
 */
#include "operations/BulkImport.h"

#include "device/DeviceStatus.h"

#include <QByteArray>
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace tarvik {

namespace {

// The entries the records need, each reported when the library lacks it.
bool HasRunEntries(const OperationContext& ctx, const std::list<BlkConfigItemTag>& items,
                   const BulkRunHooks& hooks) {
    // The entries needed depend on the mix of records: removals need only CardDeleteSeed, full
    // records need the read, config and burn entries, and they need CardGetSeedFlag only when
    // keepSeedOf is set; an empty list needs none and passes.
    const bool removals =
        std::any_of(items.begin(), items.end(), [](const auto& r) { return r.nDeleteFlag; });
    const bool records =
        std::any_of(items.begin(), items.end(), [](const auto& r) { return !r.nDeleteFlag; });
    if (removals && !HasEntry(ctx, ctx.api.CardDeleteSeed, "CardDeleteSeed"))
        return false;
    if (records && hooks.keepSeedOf && !HasEntry(ctx, ctx.api.CardGetSeedFlag, "CardGetSeedFlag"))
        return false;
    return !records || (HasEntry(ctx, ctx.api.CardReadSeedInfo, "CardReadSeedInfo") &&
                        HasEntry(ctx, ctx.api.CardConfig, "CardConfig") &&
                        HasEntry(ctx, ctx.api.CardBurnSeed, "CardBurnSeed"));
}

} // namespace

QString BulkProgressText(int started, int total) {
    return QString::asprintf("Progress: %d/%d", started, total);
}

BulkRunResult RunBulkImport(const OperationContext& ctx, const std::list<BlkConfigItemTag>& items,
                            const BulkRunHooks& hooks) {
    BulkRunResult result;
    result.total = static_cast<int>(items.size());
    const DeviceBusyScope busy(ctx.session);
    // When the flag is taken or an entry is missing, ran stays false and started stays 0, while
    // total still counts the records handed in.
    if (!busy.Acquired() || !HasRunEntries(ctx, items, hooks))
        return result;
    result.ran = true;

    const QByteArray reader = ctx.ReaderText();
    const QByteArray key = ctx.KeyText();
    const int n = result.total;
    // i counts the records started; progress is shown before it is raised, so the first record
    // shows "Progress: 0/n".
    int i = 0;
    // Each row carries its record's profile.
    const auto addRow = [&ctx, &result, &hooks](int profile, int32_t status) {
        ctx.log.AddLogRow(ctx.serialNumber, profile, status == STATUS_OK);
        result.rowStatuses.push_back(status);
        if (hooks.recordEnded)
            hooks.recordEnded(result.rowStatuses.size() - 1, status);
    };
    for (const BlkConfigItemTag& item : items) {
        // Stop is checked only here, before a record begins, so a record under way ends with its
        // row.
        if (hooks.stopRequested && hooks.stopRequested())
            break;
        hooks.setProfile(item.nProfile);
        std::optional<QString> strTime;
        // The time text is read only for a full record that sets the time; every other record
        // passes a null time to CardConfig.
        if (item.nDeleteFlag == 0 && item.nSetTime == 1)
            strTime = hooks.readTimeText();
        hooks.showProgress(BulkProgressText(i, n));
        if (hooks.recordStarted)
            hooks.recordStarted(i);
        ++i;

        if (item.nDeleteFlag == 1) {
            const int32_t status = ctx.api.CardDeleteSeed(reader.constData(), item.nProfile);
            // A profile that held no seed is as empty as asked.
            addRow(item.nProfile, status == STATUS_EMPTY_SEED ? STATUS_OK : status);
            continue;
        }

        int32_t nClearSeedFlag = 0;
        int32_t nReserve = 0;
        // A failing seed-info read ends the whole run with no row for this record; endedBy keeps
        // the status, and started still counts this record because i was already raised.
        if (const int32_t status = ctx.api.CardReadSeedInfo(reader.constData(), item.nProfile,
                                                            &nClearSeedFlag, nullptr, &nReserve);
            status != STATUS_OK) {
            result.endedBy = status;
            break;
        }

        // Before the configuration, which may drop the seed the profile is to keep.
        if (hooks.keepSeedOf) {
            int32_t hasSeed = 0;
            if (const int32_t status = ctx.api.CardGetSeedFlag(reader.constData(), item.nProfile, &hasSeed);
                status != STATUS_OK) {
                addRow(item.nProfile, status);
                continue;
            }
            // A profile that holds a seed and is to be kept gets a failed row with
            // STATUS_NOTHING_WRITTEN; neither CardConfig nor CardBurnSeed is called for it.
            if (hasSeed == 1 && hooks.keepSeedOf(item.nProfile)) {
                addRow(item.nProfile, STATUS_NOTHING_WRITTEN);
                continue;
            }
        }

        const QByteArray time = strTime ? strTime->toLocal8Bit() : QByteArray();
        // The library is handed a 16-byte buffer for the algorithm name.
        std::array<char, 16> algorithm{};
        std::memcpy(algorithm.data(), item.szAlgorithm, sizeof item.szAlgorithm);
        if (const int32_t status = ctx.api.CardConfig(reader.constData(), key.constData(), item.nProfile,
                                                      algorithm.data(), item.nTimeStep, item.nOtpLen,
                                                      nClearSeedFlag, strTime ? time.constData() : nullptr,
                                                      item.szTitle, item.nAutoEnter, nReserve);
            status != STATUS_OK) {
            addRow(item.nProfile, status);
            continue;
        }
        // The record's row takes CardBurnSeed's status as it comes.
        addRow(item.nProfile, ctx.api.CardBurnSeed(reader.constData(), key.constData(), item.nProfile,
                                                   item.bySeed, item.nSeedLen));
    }

    // The last progress shows how many records started, e.g. a stop after 3 of 5 shows "Progress:
    // 3/5"; the window's profile then returns to ctx.profile.
    hooks.showProgress(BulkProgressText(i, n));
    hooks.setProfile(ctx.profile);
    result.started = i;
    return result;
}

BulkImportWorker::~BulkImportWorker() {
    // The thread's lambda captures this, so the destructor stops the run and waits for it before
    // the flags and thread_ go away.
    RequestStop();
    Join();
}

bool BulkImportWorker::Start(const OperationContext& ctx, std::list<BlkConfigItemTag> items,
                             BulkRunHooks hooks, std::function<void(const BulkRunResult&)> finished) {
    if (running_)
        return false;
    // A previous run that has ended (running_ false) may still be joinable; joining it first is
    // needed because assigning to a joinable std::thread terminates.
    Join();
    stop_ = false;
    running_ = true;
    // Whatever stopRequested the caller passed is replaced, so only RequestStop can end the run.
    hooks.stopRequested = [this] { return stop_.load(); };
    thread_ = std::thread(
        [this, ctx, items = std::move(items), hooks = std::move(hooks), finished = std::move(finished)] {
            const BulkRunResult result = RunBulkImport(ctx, items, hooks);
            // Before finished: whoever finished tells may start the next run at once.
            running_ = false;
            if (finished)
                finished(result);
        });
    return true;
}

void BulkImportWorker::Join() {
    if (thread_.joinable())
        thread_.join();
}

} // namespace tarvik
