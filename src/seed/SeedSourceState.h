#pragma once

#include "seed/SeedSource.h"

#include <memory>
#include <mutex>

namespace tarvik {

// The process's seed source (g_nSeedSource and the bound file map or provider). The window's thread
// changes it while the poller's thread may be burning from it, so it is read as one consistent snapshot.
class SeedSourceState {
public:
    int Kind() const {
        std::lock_guard lock(mutex_);
        return kind_;
    }
    void SetKind(int kind) {
        std::lock_guard lock(mutex_);
        kind_ = kind;
    }
    // Selects kind and binds source (null: none bound) in one step.
    void Bind(int kind, std::shared_ptr<const ISerialSeedSource> source) {
        std::lock_guard lock(mutex_);
        kind_ = kind;
        bySerial_ = std::move(source);
    }
    std::shared_ptr<const ISerialSeedSource> BySerial() const {
        std::lock_guard lock(mutex_);
        return bySerial_;
    }
    // What a write starting now works with; typedText is the seed box's text.
    SeedInput Snapshot(const QString& typedText) const {
        std::lock_guard lock(mutex_);
        return SeedInput{kind_, typedText, bySerial_};
    }

private:
    mutable std::mutex mutex_;
    int kind_ = SEED_SOURCE_TYPED;
    std::shared_ptr<const ISerialSeedSource> bySerial_;
};

} // namespace tarvik
