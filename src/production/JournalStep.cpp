#include "production/JournalStep.h"

#include "device/DeviceStatus.h"

namespace tarvik {

JournalOutcome SeedVerdict(int32_t burnStatus, bool seedMayBeWritten, bool verified, int32_t verifyStatus) {
    if (burnStatus != STATUS_OK)
        return seedMayBeWritten ? JournalOutcome::Pending : JournalOutcome::Failed;
    if (!verified || verifyStatus == STATUS_OK)
        return JournalOutcome::Burned;
    // A code that is not the seed's: the token does not hold it. Anything else (the token gone before
    // its code was read, a clock off with the right code) leaves the written seed where it may be.
    return verifyStatus == STATUS_VERIFY_MISMATCH ? JournalOutcome::Failed : JournalOutcome::Pending;
}

std::optional<TokenRecord> FinishTokenRecord(JournalSeedSource& journal, JournalOutcome verdict) {
    const std::optional<JournalSeedSource::Given> given = journal.Current();
    if (!given)
        return std::nullopt;
    TokenRecord record;
    record.serial = given->serial;
    record.id = given->id;
    record.resumed = given->resumed;
    record.recordTime = given->recordTime;
    record.verdict = verdict;
    record.finished = journal.Finish(verdict, record.error);
    return record;
}

} // namespace tarvik
