// The bulk run against the recording device: device calls, progress texts, rows, the profile, the flag.
#include "operations/BulkImport.h"

#include "FakeDevice.h"
#include "FakePrompts.h"
#include "device/DeviceStatus.h"

#include <QStringList>
#include <condition_variable>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>

using namespace tarvik;
using tarvik::test::FakeDevice;
using tarvik::test::FakePrompts;
using tarvik::test::RecordingLog;
using Row = RecordingLog::Row;

namespace {

// Reader name, access key and serial go into every context from Ctx; the tests check that reader
// and key reach each device call as its first two arguments and that the serial heads every log
// row.
const QString kReader = QStringLiteral("Tarvik Token 00 00");
const QString kKey = QStringLiteral("00112233445566778899AABBCCDDEEFF");
const QString kSerial = QStringLiteral("TVK-BULK-01");
// Profile the context starts with; each run that goes ahead is expected to set it back last, so it
// ends the `profiles` list even after a failure or a stop.
constexpr int kProfileBefore = 42;

// Zeroes the whole record first, so each strncpy, which copies at most size minus one bytes,
// leaves a terminated string; the seed is copied at its full size, so it must fit in bySeed, and
// its length is stored beside it.
BlkConfigItemTag Record(int profile, const char* alg, int otpLen, int step, int setTime, int enter,
                        const char* title, std::vector<uint8_t> seed) {
    BlkConfigItemTag r;
    std::memset(&r, 0, sizeof r);
    r.nProfile = profile;
    std::strncpy(r.szAlgorithm, alg, sizeof r.szAlgorithm - 1);
    r.nOtpLen = otpLen;
    r.nTimeStep = step;
    r.nSetTime = setTime;
    r.nAutoEnter = enter;
    std::strncpy(r.szTitle, title, sizeof r.szTitle - 1);
    std::memcpy(r.bySeed, seed.data(), seed.size());
    r.nSeedLen = static_cast<int32_t>(seed.size());
    return r;
}
// A record that is zero except for its profile and delete flag; the run answers it with a single
// CardDeleteSeed call carrying the reader and that profile.
BlkConfigItemTag Removal(int profile) {
    BlkConfigItemTag r;
    std::memset(&r, 0, sizeof r);
    r.nProfile = profile;
    r.nDeleteFlag = 1;
    return r;
}

class BulkRunTest : public ::testing::Test {
protected:
    // Each hook records under the mutex because the worker tests call them from another thread;
    // readTimeText ends its text in the two-digit count of reads, so the first read gives "/01"
    // and the second "/02", showing which record read the time.
    void SetUp() override {
        hooks.readTimeText = [this] {
            std::lock_guard lock(mutex);
            ++timeReads;
            return QStringLiteral("2026/12/13/10/00/%1").arg(timeReads, 2, 10, QLatin1Char('0'));
        };
        hooks.setProfile = [this](int p) {
            std::lock_guard lock(mutex);
            profiles.push_back(p);
        };
        hooks.showProgress = [this](const QString& text) {
            std::lock_guard lock(mutex);
            progress << text;
            // The flag is held from the first step to the last.
            flagHeldAtEachProgress = flagHeldAtEachProgress && session.IsBusy();
        };
        // Both values are passed on to CardConfig: 1 appears as its seventh argument and 77 as its
        // last.
        device.clearSeed = 1;
        device.reserve = 77;
    }

    // Session points at the fixture's own ReaderSession, so the run takes its busy flag there, and
    // a test can hold that flag first or check that it was let go.
    OperationContext Ctx() {
        OperationContext ctx{device.Api(), prompts, log, kReader, kKey, kSerial, kProfileBefore};
        ctx.session = &session;
        return ctx;
    }
    BulkRunResult Run(const std::list<BlkConfigItemTag>& items) { return RunBulkImport(Ctx(), items, hooks); }

    static std::vector<std::string> Args(const FakeDevice::Call& c) { return c.args; }

    FakeDevice device;
    FakePrompts prompts;
    RecordingLog log;
    ReaderSession session;
    BulkRunHooks hooks;
    std::mutex mutex;
    int timeReads = 0;
    QStringList progress;
    std::vector<int> profiles;
    bool flagHeldAtEachProgress = true;
};

// Two of the three records share profile 3, so the profile list also shows that each record sets
// its own profile, even a repeated one.
TEST_F(BulkRunTest, AppliesEachRecordInOrderWithItsOwnProfile) {
    const std::list<BlkConfigItemTag> items = {
        Record(3, "SHA1", 6, 30, 1, 1, "Mail", {0x01, 0x02, 0x03}),
        Record(17, "SHA256", 8, 60, 0, 0, "", {0xAA}),
        Record(3, "SHA1", 10, 30, 1, 0, "ABCDEFGHIJKL", {0xFF, 0x00}),
    };
    const BulkRunResult result = Run(items);
    EXPECT_TRUE(result.ran);
    EXPECT_EQ(result.started, 3);

    // One text before each record and a last one after the final record: four texts for three
    // records.
    EXPECT_EQ(progress, (QStringList{"Progress: 0/3", "Progress: 1/3", "Progress: 2/3", "Progress: 3/3"}));
    EXPECT_EQ(log.Rows(), (std::vector<Row>{{kSerial, 3, true}, {kSerial, 17, true}, {kSerial, 3, true}}));
    // Three record profiles in file order, then the starting profile set back once at the end.
    EXPECT_EQ(profiles, (std::vector<int>{3, 17, 3, kProfileBefore}));
    EXPECT_TRUE(flagHeldAtEachProgress);
    EXPECT_FALSE(session.IsBusy());

    // Every full record runs the same three calls in this order: read seed info, configure, burn.
    EXPECT_EQ(device.Entries(), (std::vector<std::string>{"CardReadSeedInfo", "CardConfig", "CardBurnSeed",
                                                          "CardReadSeedInfo", "CardConfig", "CardBurnSeed",
                                                          "CardReadSeedInfo", "CardConfig", "CardBurnSeed"}));
    const auto infos = device.CallsOf("CardReadSeedInfo");
    EXPECT_EQ(Args(infos[1]), (std::vector<std::string>{kReader.toStdString(), "17", "<null>"}));
    // The time text as it stood when its record started; no text at all for "NO".
    const auto configs = device.CallsOf("CardConfig");
    // CardConfig arguments in order: reader, key, profile, algorithm, time step, OTP length,
    // clearSeed, time text, title, auto-enter flag, reserve; record 1 has setTime 1, so it takes
    // the first read, "/01".
    EXPECT_EQ(Args(configs[0]),
              (std::vector<std::string>{kReader.toStdString(), kKey.toStdString(), "3", "SHA1", "30", "6",
                                        "1", "2026/12/13/10/00/01", "Mail", "1", "77"}));
    EXPECT_EQ(Args(configs[1]),
              (std::vector<std::string>{kReader.toStdString(), kKey.toStdString(), "17", "SHA256", "60", "8",
                                        "1", "<null>", "", "0", "77"}));
    // The third record makes the second time read, since record 2 has setTime 0 and reads none;
    // its twelve-character title comes through whole.
    EXPECT_EQ(configs[2].args[7], "2026/12/13/10/00/02");
    EXPECT_EQ(configs[2].args[8], "ABCDEFGHIJKL");
    EXPECT_EQ(timeReads, 2);
    const auto burns = device.CallsOf("CardBurnSeed");
    // Burn arguments are reader, key, profile, the seed as upper-case hex and its length: {0xFF,
    // 0x00} gives "FF00" and "2".
    EXPECT_EQ(Args(burns[0]),
              (std::vector<std::string>{kReader.toStdString(), kKey.toStdString(), "3", "010203", "3"}));
    EXPECT_EQ(Args(burns[2]),
              (std::vector<std::string>{kReader.toStdString(), kKey.toStdString(), "3", "FF00", "2"}));
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(BulkRunTest, LeavesAtTheFirstFailingSeedInfoRead) {
    // Statuses are queued per entry and used in call order: the first seed-info read succeeds and
    // the second reports no connection.
    device.SetStatusOnce("CardReadSeedInfo", STATUS_OK);
    device.SetStatusOnce("CardReadSeedInfo", STATUS_NOT_CONNECTED);
    const std::list<BlkConfigItemTag> items = {Record(1, "SHA1", 6, 30, 0, 0, "a", {1}),
                                               Record(2, "SHA1", 6, 30, 0, 0, "b", {2}),
                                               Record(3, "SHA1", 6, 30, 0, 0, "c", {3})};
    const BulkRunResult result = Run(items);
    // The failing record still counts as started (2), yet it gets no row, no config and no burn,
    // and the third record never begins.
    EXPECT_EQ(result.started, 2);
    EXPECT_EQ(progress, (QStringList{"Progress: 0/3", "Progress: 1/3", "Progress: 2/3"}));
    EXPECT_EQ(log.Rows(), (std::vector<Row>{{kSerial, 1, true}}));
    EXPECT_EQ(device.Entries(), (std::vector<std::string>{"CardReadSeedInfo", "CardConfig", "CardBurnSeed",
                                                          "CardReadSeedInfo"}));
    // The starting profile is set back even when the run leaves early, and the busy flag is let
    // go.
    EXPECT_EQ(profiles.back(), kProfileBefore);
    EXPECT_FALSE(session.IsBusy());
}

TEST_F(BulkRunTest, FailuresOfConfigBurnAndRemovalEachGetARowAndTheRunGoesOn) {
    // Removals: removed, already empty (success), refused (failure).
    device.SetStatusOnce("CardDeleteSeed", STATUS_OK);
    // An already-empty slot counts as a success for a removal.
    device.SetStatusOnce("CardDeleteSeed", STATUS_EMPTY_SEED);
    device.SetStatusOnce("CardDeleteSeed", 0x1234);
    // Config refused for the first full record: its seed is not written. Burn refused for the second.
    device.SetStatusOnce("CardConfig", 0x6A80);
    device.SetStatusOnce("CardBurnSeed", 0x1004);
    const std::list<BlkConfigItemTag> items = {Removal(5),
                                               Removal(6),
                                               Removal(7),
                                               Record(8, "SHA1", 6, 30, 0, 0, "", {8}),
                                               Record(9, "SHA1", 6, 30, 0, 0, "", {9}),
                                               Record(10, "SHA1", 6, 30, 0, 0, "", {10})};
    Run(items);
    EXPECT_EQ(log.Rows(), (std::vector<Row>{{kSerial, 5, true},
                                            {kSerial, 6, true},
                                            {kSerial, 7, false},
                                            {kSerial, 8, false},
                                            {kSerial, 9, false},
                                            {kSerial, 10, true}}));
    EXPECT_EQ(device.CallsOf("CardDeleteSeed")[2].args,
              (std::vector<std::string>{kReader.toStdString(), "7"}));
    const auto burns = device.CallsOf("CardBurnSeed");
    // Record 8 was refused at config, so only records 9 and 10 were burned; burns[0] is record 9,
    // whose burn then fails.
    ASSERT_EQ(burns.size(), 2u);
    EXPECT_EQ(burns[0].args[2], "9");
    // No failure among these entries ends the run; it reaches the last record.
    EXPECT_EQ(progress.back(), "Progress: 6/6");
}

TEST_F(BulkRunTest, DoesNothingWhileAnotherOperationHoldsTheFlag) {
    {
        // A second holder of the same session's flag, kept until the end of the block, so the run
        // cannot take it.
        const DeviceBusyScope other(&session);
        ASSERT_TRUE(other.Acquired());
        const BulkRunResult result = Run({Record(1, "SHA1", 6, 30, 1, 0, "", {1}), Removal(2)});
        EXPECT_FALSE(result.ran);
    }
    // Not even the starting profile is set back when the run never started.
    EXPECT_TRUE(device.Calls().empty());
    EXPECT_TRUE(progress.isEmpty());
    EXPECT_TRUE(profiles.empty());
    EXPECT_TRUE(log.Rows().empty());
    EXPECT_EQ(timeReads, 0);
}

TEST_F(BulkRunTest, AFileWithoutRecordsShowsZeroOfZero) {
    const BulkRunResult result = Run({});
    EXPECT_TRUE(result.ran);
    EXPECT_EQ(progress, QStringList{"Progress: 0/0"});
    EXPECT_TRUE(log.Rows().empty());
    EXPECT_TRUE(device.Calls().empty());
    // An empty list still counts as run, shows "0/0" and sets the starting profile back, with no
    // device call.
    EXPECT_EQ(profiles, std::vector<int>{kProfileBefore});
}

TEST_F(BulkRunTest, EndsBeforeTheNextRecordWhenStopped) {
    int checks = 0;
    // The first check returns false and each later one true, so exactly one record runs before the
    // stop.
    hooks.stopRequested = [&checks] { return ++checks > 1; };
    Run({Removal(1), Removal(2), Removal(3)});
    EXPECT_EQ(progress, (QStringList{"Progress: 0/3", "Progress: 1/3"}));
    EXPECT_EQ(log.Rows().size(), 1u);
    EXPECT_EQ(device.Entries(), std::vector<std::string>{"CardDeleteSeed"});
    EXPECT_EQ(profiles.back(), kProfileBefore);
}

TEST_F(BulkRunTest, AMissingEntryIsReportedAndNothingIsSent) {
    // With one needed entry missing, the run refuses before any call, the removal included, and
    // shows a message naming that entry.
    device.Unbind("CardBurnSeed");
    Run({Removal(1), Record(2, "SHA1", 6, 30, 0, 0, "", {2})});
    EXPECT_TRUE(device.Calls().empty());
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_NE(prompts.messages[0].text.indexOf("CardBurnSeed"), -1) << prompts.messages[0].text.toStdString();
    EXPECT_TRUE(log.Rows().empty());

    // A file of removals needs no more than CardDeleteSeed.
    prompts.messages.clear();
    // Entries() holds only this call, since the first run made none.
    Run({Removal(1)});
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(device.Entries(), std::vector<std::string>{"CardDeleteSeed"});
}

// The worker: its own thread and its own copy of the records; a stop lets the record under way finish.
class BulkWorkerTest : public BulkRunTest {
protected:
    // Holds the run inside its first progress text until released.
    void GateFirstProgress() {
        // The first text marks inGate and blocks this thread until Release; the wait gives up the
        // mutex while blocked, so the test thread can take it. This hook no longer checks the busy
        // flag.
        hooks.showProgress = [this](const QString& text) {
            std::unique_lock lock(mutex);
            progress << text;
            if (progress.size() == 1) {
                inGate = true;
                changed.notify_all();
                changed.wait(lock, [this] { return released; });
            }
        };
    }
    // Returns only once the run sits inside its first progress text, so the test acts at a known
    // point of the run.
    void WaitInGate() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return inGate; });
    }
    void Release() {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    void WaitFinished() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return finishedResult.has_value(); });
    }
    // The worker reports its result through this callback; storing it under the mutex and
    // notifying wakes WaitFinished.
    std::function<void(const BulkRunResult&)> Finished() {
        return [this](const BulkRunResult& r) {
            std::lock_guard lock(mutex);
            finishedResult = r;
            changed.notify_all();
        };
    }

    // One condition variable serves three conditions; every wait has its own predicate, so a
    // wake-up meant for another condition only makes the waiter check again.
    std::condition_variable changed;
    bool inGate = false;
    bool released = false;
    std::optional<BulkRunResult> finishedResult;
};

TEST_F(BulkWorkerTest, RunsOnItsOwnCopyAndRefusesASecondStart) {
    GateFirstProgress();
    BulkImportWorker worker;
    std::list<BlkConfigItemTag> items = {Removal(1), Removal(2)};
    ASSERT_TRUE(worker.Start(Ctx(), items, hooks, Finished()));
    WaitInGate();
    EXPECT_TRUE(worker.Running());
    EXPECT_TRUE(session.IsBusy());
    // The caller's list may change; the run keeps what it was given.
    items.clear();
    // Refused while the first run holds the worker; Removal(50) never reaches the log.
    EXPECT_FALSE(worker.Start(Ctx(), {Removal(50)}, hooks, Finished()));
    Release();
    WaitFinished();
    worker.Join();
    EXPECT_FALSE(worker.Running());
    EXPECT_EQ(finishedResult->started, 2);
    EXPECT_EQ(log.Rows(), (std::vector<Row>{{kSerial, 1, true}, {kSerial, 2, true}}));
    EXPECT_FALSE(session.IsBusy());

    // A finished worker starts again.
    finishedResult.reset();
    // The gating hook is replaced for the second run; this one records nothing.
    hooks.showProgress = [](const QString&) {};
    ASSERT_TRUE(worker.Start(Ctx(), {Removal(3)}, hooks, Finished()));
    WaitFinished();
    worker.Join();
    EXPECT_EQ(log.Rows().back(), (Row{kSerial, 3, true}));
}

TEST_F(BulkWorkerTest, AStopLetsTheRecordUnderWayFinish) {
    GateFirstProgress();
    BulkImportWorker worker;
    ASSERT_TRUE(worker.Start(Ctx(), {Record(1, "SHA1", 6, 30, 0, 0, "", {1}), Removal(2), Removal(3)}, hooks,
                             Finished()));
    WaitInGate();
    worker.RequestStop();
    Release();
    // No WaitFinished here: the check below expects the finished callback to have run by the time
    // Join returns.
    worker.Join();
    ASSERT_TRUE(finishedResult.has_value());
    EXPECT_EQ(finishedResult->started, 1);
    // The first record was written whole.
    EXPECT_EQ(device.Entries(), (std::vector<std::string>{"CardReadSeedInfo", "CardConfig", "CardBurnSeed"}));
    EXPECT_EQ(log.Rows(), (std::vector<Row>{{kSerial, 1, true}}));
    EXPECT_EQ(profiles.back(), kProfileBefore);
    EXPECT_FALSE(session.IsBusy());
}

} // namespace
