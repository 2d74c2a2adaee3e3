#pragma once

#include "journal/Journal.h"
#include "seed/SeedSource.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace tarvik {

// Generated seeds with the journal written ahead: asked for a token's seed, it first looks for a pending
// record of the token's profile (a run that ended before its verdict) and hands out that record's secret
// and settings again; otherwise it refuses a token already burned (unless forced), makes a fresh secret,
// and commits it as pending before returning it. Nothing reaches the token before its record is on disk.
// The journal is opened on the thread that asks, since its connection belongs to one thread.
class JournalSeedSource final : public ISerialSeedSource {
public:
    struct Options {
        QString journalPath;
        int profile = 0;
        SeedSettings settings; // for fresh secrets
        std::size_t secretBytes = 20;
        bool force = false; // burn a token the journal has burned before, keeping both records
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
    // Another source on the same journal and key, with a token under way of its own: one per worker when
    // several readers burn at once (each opens its own connection on its own thread).
    std::shared_ptr<JournalSeedSource> Another() const;
    // A new token: its seed is looked up anew.
    void NextToken();
    // The verdict on the token under way: the record becomes burned or failed. False with a reason when
    // the journal refuses it.
    bool Finish(bool burned, QString& error);

private:
    bool EnsureOpen(QString& error) const;

    const Options options_;
    const SecretBytes key_;
    mutable std::mutex mutex_;
    mutable std::unique_ptr<Journal> journal_;
    mutable std::thread::id journalThread_;
    mutable std::optional<Given> given_;
    mutable std::vector<std::uint8_t> seed_;
};

} // namespace tarvik
