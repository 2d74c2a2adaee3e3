#pragma once

#include "journal/Journal.h"
#include "journal/JournalOutage.h"
#include "seed/SeedSource.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace tarvik {

// Generated, pooled or given seeds (a seed file's, a provider's, a delivery's) with the journal written
// ahead: asked for a token's seed, it claims the token's profile for this station. The token's own pending
// record (a run that ended before its verdict) is handed out again with its secret and settings; a token
// already burned, or being burned at another station, is refused (unless forced); otherwise a fresh secret
// (or the pool's next seed) is committed as pending with the claim before it is returned. Nothing reaches the
// token before its record is on disk. The journal is opened on the thread that asks, since its connection
// belongs to one thread. With an outage to report to, a journal that stops answering is waited for, with
// back-off, rather than failing the token.
class JournalSeedSource final : public ISerialSeedSource {
public:
    struct Options {
        QString journalPath;
        int profile = 0;
        SeedSettings settings; // for fresh secrets
        std::size_t secretBytes = 20;
        bool force = false; // burn a token the journal has burned before, keeping both records
        QString station;    // this station's name, recorded with each claim
        bool fromPool = false;
        std::shared_ptr<JournalOutage> outage; // null: a journal that does not answer fails the token
        // The front end's words for a refused claim (what its operator may do); null: the journal's alone.
        std::function<QString(const ClaimResult&)> wordRefusal;
        // Seeds from a seed file, a provider or a delivery, journaled as they are written; null for fresh
        // or pooled ones. Its name is recorded with each record.
        std::shared_ptr<const ISerialSeedSource> source;
        QString sourceName;
    };
    JournalSeedSource(Options options, SecretBytes key);
    ~JournalSeedSource() override;

    bool SeedFor(const QByteArray& serial, std::vector<std::uint8_t>& seed) const override;
    bool SeedOrFailure(const QByteArray& serial, std::vector<std::uint8_t>& seed,
                       QString& failure) const override;
    std::optional<SeedSettings> SettingsFor(const QByteArray& serial) const override;

    // The record handed out for the token under way.
    struct Given {
        QByteArray serial;
        qint64 id = 0;
        bool resumed = false; // a pending record finished, not a fresh secret
        QDateTime recordTime; // when the record was first made
        SeedSettings settings;
    };
    std::optional<Given> Current() const;
    // Why the journal refused the last token asked for (burned before, or being burned at another station,
    // or the pool empty), with the station and time of the record it found; nullopt when it did not.
    struct Refused {
        ClaimResult::Refusal kind = ClaimResult::Refusal::None;
        QString station;
        QDateTime time;
    };
    std::optional<Refused> LastRefusal() const;
    // Another source on the same journal and key, with a token under way of its own: one per worker when
    // several readers burn at once (each opens its own connection on its own thread).
    std::shared_ptr<JournalSeedSource> Another() const;
    // A new token: its seed is looked up anew.
    void NextToken();
    // The verdict on the token under way: the record becomes burned or failed, or stays pending (the token
    // may hold its seed; its next burn finishes it). False with a reason when the journal refuses it.
    bool Finish(JournalOutcome verdict, QString& error);
    // The pool had no seed for the last token asked for.
    bool PoolRanDry() const;
    // The journal's disk ran full while the last token was recorded; nothing more can be.
    bool RanOutOfSpace() const;

private:
    bool EnsureOpen(QString& error, bool& unreachable) const;
    // Runs op on the journal; while the journal does not answer (and an outage is given) waits and tries
    // again. False with op's reason otherwise.
    bool WithJournal(const std::function<bool(QString&)>& op, QString& error) const;

    const Options options_;
    const SecretBytes key_;
    mutable std::mutex mutex_;
    mutable std::unique_ptr<Journal> journal_;
    mutable std::thread::id journalThread_;
    mutable std::optional<Given> given_;
    mutable std::vector<std::uint8_t> seed_;
    mutable bool poolRanDry_ = false;
    mutable std::optional<Refused> refused_;
    mutable bool noSpace_ = false;
};

} // namespace tarvik
