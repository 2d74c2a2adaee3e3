// Stations racing on one PostgreSQL journal, each with a connection of its own: a token claimed by many at
// once is taken by one, a pool seed drawn by many at once goes to one, and an export of the new records
// holds them until it has marked them, so a second export waits and then finds none.
#include "PostgresCluster.h"
#include "journal/Journal.h"

#include <QString>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

namespace tarvik::testing {
namespace {

// Eight threads race in each test; the expected refusal and pool-empty counts are derived from
// this number.
constexpr int kStations = 8;

// Every connection opens with the same 32-byte key, so each station can read the records and
// secrets the others wrote.
SecretBytes Key() {
    return SecretBytes(QByteArray(32, 'j').constData(), 32);
}

SecretBytes Secret(const QByteArray& text) {
    return SecretBytes(text.constData(), static_cast<std::size_t>(text.size()));
}

// Turns a drawn secret back into bytes so the secrets can be compared and counted in an ordered
// set.
QByteArray Text(const SecretBytes& s) {
    return QByteArray(reinterpret_cast<const char*>(s.data()), static_cast<qsizetype>(s.size()));
}

class SharedJournalTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::PostgresCluster::Available())
            GTEST_SKIP() << "PostgreSQL 15 is not installed (Debian package postgresql-15)";
        // A new cluster is made for each test, so the row counts checked at the end see only that
        // test's own records.
        cluster = std::make_unique<test::PostgresCluster>();
        ASSERT_TRUE(cluster->ok()) << cluster->error().toStdString();
    }
    // Runs body(station, journal) on every station's thread at once, each with its own connection.
    template <class Body> void AtOnce(Body body) {
        // ready counts threads that have opened their journal; each one spins until all kStations
        // have, so the bodies start together instead of one station finishing before the last one
        // connects.
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int s = 0; s < kStations; ++s) {
            threads.emplace_back([&, s] {
                QString error;
                std::unique_ptr<Journal> journal = Journal::Open(cluster->Uri(), Key(), error);
                // The count goes up before the assertion, so a station whose open failed still
                // releases the others from their spin; the assertion then ends only that thread's
                // lambda.
                ++ready;
                ASSERT_TRUE(journal) << error.toStdString();
                while (ready < kStations)
                    std::this_thread::yield();
                body(s, *journal);
            });
        }
        for (std::thread& t : threads)
            t.join();
    }

    std::unique_ptr<test::PostgresCluster> cluster;
};

TEST_F(SharedJournalTest, ATokenClaimedByEveryStationAtOnceIsTakenByOne) {
    constexpr int kTokens = 60;
    std::mutex mutex;
    std::map<QString, std::vector<int>> takers;
    std::map<QString, int> refusals;
    AtOnce([&](int station, Journal& journal) {
        std::vector<int> order(kTokens);
        for (int i = 0; i < kTokens; ++i)
            order[static_cast<std::size_t>(i)] = i;
        // The order is seeded with the station number, so the stations reach the tokens in
        // different orders, and the same orders on every run.
        std::shuffle(order.begin(), order.end(), std::mt19937(static_cast<unsigned>(station)));
        for (int i : order) {
            const QString serial = QStringLiteral("RACE-%1").arg(i);
            ClaimResult result;
            QString error;
            ASSERT_TRUE(
                journal.Claim(ClaimRequest{serial, 0, QStringLiteral("s%1").arg(station), false, false,
                                           PoolSeed{"SHA1", 6, 30, Secret("secret-" + serial.toLatin1())}},
                              result, error))
                << error.toStdString();
            // The maps are shared by all station threads, so they are only updated under the
            // mutex.
            std::lock_guard lock(mutex);
            // Only a Fresh result counts as taking the token, and a refusal counts only when its
            // text names a burn at another station; other outcomes are ignored.
            if (result.kind == ClaimResult::Kind::Fresh)
                takers[serial].push_back(station);
            else if (result.kind == ClaimResult::Kind::Refused &&
                     result.refusal.contains(QStringLiteral("is being burned at station s")))
                ++refusals[serial];
        }
    });
    // All 60 serials must have been taken by some station.
    ASSERT_EQ(takers.size(), static_cast<std::size_t>(kTokens));
    for (const auto& [serial, stations] : takers) {
        EXPECT_EQ(stations.size(), 1u) << serial.toStdString() << " taken more than once";
        // With one taker, each of the other seven stations must have been refused for that token.
        EXPECT_EQ(refusals[serial], kStations - 1) << serial.toStdString();
    }
    // Exactly one record per token means that no refused claim left a row behind.
    EXPECT_EQ(cluster->Number(QStringLiteral("SELECT COUNT(*) FROM records")), kTokens);
}

TEST_F(SharedJournalTest, PoolSeedsDrawnByEveryStationAtOnceGoEachToOneToken) {
    constexpr int kSeeds = 200;
    {
        QString error;
        std::unique_ptr<Journal> journal = Journal::Open(cluster->Uri(), Key(), error);
        // The pool is filled on a connection of its own, which closes at the end of this block
        // before the race starts.
        ASSERT_TRUE(journal) << error.toStdString();
        std::vector<PoolSeed> seeds;
        for (int i = 0; i < kSeeds; ++i)
            seeds.push_back(PoolSeed{"SHA1", 6, 30, Secret(QByteArray("pool-") + QByteArray::number(i))});
        ASSERT_TRUE(journal->AddToPool(seeds, error)) << error.toStdString();
    }
    std::mutex mutex;
    std::multiset<QByteArray> drawn;
    std::atomic<int> empties{0};
    AtOnce([&](int station, Journal& journal) {
        for (int i = 0;; ++i) {
            ClaimResult result;
            QString error;
            // Each serial joins the station and loop index, so no two claims share a serial and
            // only the pool can refuse them.
            ASSERT_TRUE(journal.Claim(ClaimRequest{QStringLiteral("POOL-%1-%2").arg(station).arg(i),
                                                   0,
                                                   QStringLiteral("s%1").arg(station),
                                                   false,
                                                   true,
                                                   {}},
                                      result, error))
                << error.toStdString();
            // Each station stops at its first PoolEmpty, so empties ends equal to kStations
            // exactly when every station drained the pool.
            if (result.kind == ClaimResult::Kind::PoolEmpty) {
                ++empties;
                return;
            }
            ASSERT_EQ(result.kind, ClaimResult::Kind::Fresh);
            std::lock_guard lock(mutex);
            // A multiset keeps duplicates, so a seed handed out twice makes the distinct count
            // below fall short of kSeeds.
            drawn.insert(Text(result.record.entry.secret));
        }
    });
    EXPECT_EQ(drawn.size(), static_cast<std::size_t>(kSeeds));
    EXPECT_EQ(std::set<QByteArray>(drawn.begin(), drawn.end()).size(), static_cast<std::size_t>(kSeeds))
        << "a seed drawn twice";
    EXPECT_EQ(empties, kStations);
    // An empty pool table shows that every seed drawn was also removed.
    EXPECT_EQ(cluster->Number(QStringLiteral("SELECT COUNT(*) FROM pool")), 0);
}

TEST_F(SharedJournalTest, AnExportOfTheNewRecordsHoldsThemUntilMarkedSoASecondFindsNone) {
    QString error;
    std::unique_ptr<Journal> first = Journal::Open(cluster->Uri(), Key(), error);
    std::unique_ptr<Journal> second;
    ASSERT_TRUE(first) << error.toStdString();
    for (int i = 0; i < 5; ++i) {
        ClaimResult result;
        ASSERT_TRUE(first->Claim(ClaimRequest{QStringLiteral("EXP-%1").arg(i), 0, QStringLiteral("s"), false,
                                              false, PoolSeed{"SHA1", 6, 30, Secret("exported-secret")}},
                                 result, error));
        // Each of the five records is marked Burned, which is what the first export is expected to
        // hand out.
        ASSERT_TRUE(first->SetOutcome(result.record.id, JournalOutcome::Burned, error));
    }
    // secondCount starts at 99, so a second export that never ran its callback fails the check for
    // 0 as well.
    std::size_t firstCount = 0, secondCount = 99;
    std::thread other;
    // While the first export writes its file, a second one starts on another connection.
    ASSERT_TRUE(first->Export(
        {}, true,
        [&](const std::vector<JournalRecord>& records, QString&) {
            firstCount = records.size();
            // The second export starts inside the first one's callback, while the first still
            // holds the records and has not yet marked them.
            other = std::thread([&] {
                QString e;
                second = Journal::Open(cluster->Uri(), Key(), e);
                if (second)
                    second->Export(
                        {}, true,
                        [&](const std::vector<JournalRecord>& r, QString&) {
                            secondCount = r.size();
                            return true;
                        },
                        e);
            });
            // The half-second sleep keeps the first export open long enough for the second to
            // reach the records and have to wait.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            return true;
        },
        error))
        << error.toStdString();
    // The second thread is joined only after the first export has returned, since that export's
    // callback is what started the thread.
    other.join();
    EXPECT_EQ(firstCount, 5u);
    EXPECT_EQ(secondCount, 0u) << "the second export handed out records the first had taken";
    second.reset();
}

} // namespace
} // namespace tarvik::testing
