#pragma once

#include "seed/SeedSource.h"

#include <memory>
#include <mutex>

namespace tarvik {

// A front end's seed source (its kind and the bound file map or provider). The window's thread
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
    // Selects kind and binds source (null: none bound) in one step. The file and the provider are two
    // sources: each keeps what was bound for it last, for SelectKind.
    void Bind(int kind, std::shared_ptr<const ISerialSeedSource> source) {
        std::lock_guard lock(mutex_);
        kind_ = kind;
        bySerial_ = std::move(source);
        if (kind == SEED_SOURCE_FILE)
            lastFile_ = bySerial_;
        else if (kind == SEED_SOURCE_PLUGIN)
            lastProvider_ = bySerial_;
    }
    // Selects kind and binds again what was bound for it last (the file's map, the provider; for any other
    // kind, none), as when a load of that kind fails before it has anything new.
    void SelectKind(int kind) {
        std::lock_guard lock(mutex_);
        kind_ = kind;
        bySerial_ = kind == SEED_SOURCE_FILE     ? lastFile_
                    : kind == SEED_SOURCE_PLUGIN ? lastProvider_
                                                 : nullptr;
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
    std::shared_ptr<const ISerialSeedSource> lastFile_;
    std::shared_ptr<const ISerialSeedSource> lastProvider_;
};

} // namespace tarvik
