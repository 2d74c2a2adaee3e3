#include "production/LineSeedSource.h"

#include "seed/SeedSource.h"

#include <algorithm>

namespace tarvik {

bool LineSeedSource::SeedFor(const QByteArray& serial, std::vector<std::uint8_t>& seed) const {
    QString failure;
    return SeedOrFailure(serial, seed, failure);
}

bool LineSeedSource::SeedOrFailure(const QByteArray& serial, std::vector<std::uint8_t>& seed,
                                   QString& failure) const {
    failure.clear();
    std::lock_guard lock(mutex_);
    if (givenSerial_ != serial) {
        std::vector<std::uint8_t> taken;
        if (!source_ || !source_->SeedOrFailure(serial, taken, failure))
            return false;
        givenSerial_ = serial;
        given_ = std::move(taken);
    }
    seed = given_;
    return true;
}

std::optional<SeedSettings> LineSeedSource::SettingsFor(const QByteArray& serial) const {
    if (source_) {
        if (std::optional<SeedSettings> own = source_->SettingsFor(serial))
            return own;
    }
    // A token the source has no seed for, or one longer than a profile holds (which is not written), keeps
    // its profile as it is.
    std::vector<std::uint8_t> seed;
    if (!settings_ || !SeedFor(serial, seed) || seed.empty() || seed.size() > kProfileMaxSeedBytes)
        return std::nullopt;
    return settings_;
}

void LineSeedSource::NextToken() {
    std::lock_guard lock(mutex_);
    givenSerial_.reset();
    // A seed is a secret: not left behind in memory longer than its token needs it.
    std::fill(given_.begin(), given_.end(), std::uint8_t{0});
    given_.clear();
}

bool LineSeedSource::SeedGiven(const QByteArray& serial, std::vector<std::uint8_t>& seed) const {
    std::lock_guard lock(mutex_);
    if (givenSerial_ != serial)
        return false;
    seed = given_;
    return true;
}

} // namespace tarvik
