// Claims per second on a shared journal: N stations (threads, each with its own connection, as separate
// line processes have) claim distinct tokens through Journal::Claim and record each one burned, as a line
// does per token. Prints the total rate and each claim's time (claim with its pending record, and the
// outcome), so the time a claim adds to a token's burn can be read off.
//
//   tarvik_journal_claim_bench JOURNAL STATIONS CLAIMS_PER_STATION
#include "journal/Journal.h"
#include "seed/GeneratedSeed.h"

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

tarvik::SecretBytes BenchKey() {
    std::vector<std::uint8_t> k(32, 0x5a);
    return tarvik::SecretBytes(std::span<const std::uint8_t>(k));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s JOURNAL STATIONS CLAIMS_PER_STATION\n", argv[0]);
        return 2;
    }
    const QString location = QString::fromLocal8Bit(argv[1]);
    const int stations = std::atoi(argv[2]);
    const int perStation = std::atoi(argv[3]);
    // The run's start time in milliseconds goes into every token name, so repeated runs against
    // the same journal ask for new names; a claim that does not come back Fresh counts as a
    // failure.
    const QString run = QString::number(QDateTime::currentMSecsSinceEpoch());

    // Guards claimMs and outcomeMs, which each station appends to once, after its last claim.
    std::mutex mutex;
    std::vector<double> claimMs, outcomeMs;
    std::atomic<int> ready{0}, failures{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int s = 0; s < stations; ++s) {
        threads.emplace_back([&, s] {
            QString error;
            std::unique_ptr<tarvik::Journal> journal = tarvik::Journal::Open(location, BenchKey(), error);
            // Counted before the null check so that a failed open still releases main's wait for
            // all stations below.
            ++ready;
            if (!journal) {
                std::fprintf(stderr, "%s\n", qPrintable(error));
                ++failures;
                return;
            }
            // Spins until main sets go, so all stations start claiming together and the timed span
            // leaves out opening the journal.
            while (!go)
                std::this_thread::yield();
            std::vector<double> mine, mineOutcome;
            for (int i = 0; i < perStation; ++i) {
                // Names are B<run>-<station>-<index>, e.g. B42-2-15 for station 2's sixteenth
                // claim in run 42, so no two stations ask for the same token.
                tarvik::ClaimRequest request{QStringLiteral("B%1-%2-%3").arg(run).arg(s).arg(i),
                                             0,
                                             QStringLiteral("bench-%1").arg(s),
                                             false,
                                             false,
                                             tarvik::PoolSeed{"SHA1", 6, 30, {}}};
                // Each request gets a new 20-byte secret; generating it falls outside the timed
                // span t0..t2.
                if (!tarvik::GenerateSecret(20, request.fresh.secret, error)) {
                    ++failures;
                    return;
                }
                tarvik::ClaimResult result;
                const Clock::time_point t0 = Clock::now();
                const bool claimed =
                    journal->Claim(request, result, error) && result.kind == tarvik::ClaimResult::Kind::Fresh;
                const Clock::time_point t1 = Clock::now();
                // SetOutcome runs only after a Fresh claim, marking that record Burned; t1..t2
                // times this step alone.
                const bool recorded =
                    claimed && journal->SetOutcome(result.record.id, tarvik::JournalOutcome::Burned, error);
                const Clock::time_point t2 = Clock::now();
                // On a failed claim or record the station stops at once, and its samples so far
                // are never merged.
                if (!recorded) {
                    std::fprintf(stderr, "%s\n", qPrintable(error));
                    ++failures;
                    return;
                }
                mine.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
                mineOutcome.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
            }
            // Each station appends both vectors in one locked step, so index i of claimMs and
            // outcomeMs belongs to the same token, which the sum below relies on.
            std::lock_guard lock(mutex);
            claimMs.insert(claimMs.end(), mine.begin(), mine.end());
            outcomeMs.insert(outcomeMs.end(), mineOutcome.begin(), mineOutcome.end());
        });
    }
    while (ready < stations)
        std::this_thread::yield();
    const Clock::time_point start = Clock::now();
    go = true;
    for (std::thread& t : threads)
        t.join();
    // Wall time from go to the last join; the claims/s figure divides all recorded claims by it.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Any failure discards the whole run instead of printing partial figures.
    if (failures > 0) {
        std::fprintf(stderr, "%d stations failed\n", failures.load());
        return 1;
    }
    // Takes index floor(p*(n-1)) of a sorted copy: with 100 samples, p 0.95 picks index 94 and p
    // 0.5 index 49; an empty vector gives 0.
    auto percentile = [](std::vector<double> v, double p) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
    };
    std::vector<double> total(claimMs.size());
    for (std::size_t i = 0; i < total.size(); ++i)
        total[i] = claimMs[i] + outcomeMs[i];
    std::printf("%d stations x %d claims: %.0f claims/s (%.2f s)\n", stations, perStation,
                static_cast<double>(claimMs.size()) / seconds, seconds);
    std::printf("  per token: claim+pending record median %.2f ms p95 %.2f ms; outcome median %.2f ms p95 "
                "%.2f ms; together median %.2f ms p95 %.2f ms\n",
                percentile(claimMs, 0.5), percentile(claimMs, 0.95), percentile(outcomeMs, 0.5),
                percentile(outcomeMs, 0.95), percentile(total, 0.5), percentile(total, 0.95));
    return 0;
}
