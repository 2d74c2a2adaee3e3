#pragma once

#include "seed/SeedSource.h"

#include <QByteArray>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tarvik {

// The production line's seeds: the bound source's (seed file, provider library or delivery), each token's
// asked for once, so that the seed a verify checks is the one that was written even from a provider that
// hands out a fresh seed on every call. With settings, a token the source has a seed for gets its profile
// set to them before the seed is written; a delivery's own settings come first.
class LineSeedSource final : public ISerialSeedSource {
public:
    LineSeedSource(std::shared_ptr<const ISerialSeedSource> source, std::optional<SeedSettings> settings)
        : source_(std::move(source)), settings_(std::move(settings)) {}

    bool SeedFor(const QByteArray& serial, std::vector<std::uint8_t>& seed) const override;
    // The bound source's failure (a seed provider that crashed, hung or ended) passes through.
    bool SeedOrFailure(const QByteArray& serial, std::vector<std::uint8_t>& seed,
                       QString& failure) const override;
    std::optional<SeedSettings> SettingsFor(const QByteArray& serial) const override;

    // A new token: its seed is asked of the source anew, even when it carries the last one's serial number.
    void NextToken();
    // The seed handed out for serial since NextToken; false when none was.
    bool SeedGiven(const QByteArray& serial, std::vector<std::uint8_t>& seed) const;

private:
    const std::shared_ptr<const ISerialSeedSource> source_;
    const std::optional<SeedSettings> settings_;
    mutable std::mutex mutex_;
    mutable std::optional<QByteArray> givenSerial_;
    mutable std::vector<std::uint8_t> given_;
};

} // namespace tarvik
