#pragma once

#include "seed/SeedSource.h"
#include "seed/SeedSourceState.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <mutex>

namespace tarvik {

// GetSeed of a seed-provider library (C calling convention): the serial number as NUL-terminated 8-bit text
// and its length in bytes, the seed buffer, and the seed length, which holds the buffer's capacity on entry
// and the number of seed bytes written on return. 0 when it supplied a seed (raw bytes, not base32).
extern "C" {
using GetSeedFunction = std::int32_t (*)(const char* serial, std::int32_t serialLength, std::uint8_t* seed,
                                         std::int32_t* seedLength);
}

// A seed-provider library as the serial-to-seed source. A library once loaded is never unloaded, so a new
// load never pulls it from under a call under way.
class SeedProviderLibrary final : public ISerialSeedSource {
public:
    enum class Error { None, CannotLoad, NoGetSeed };

    // Loads the library from its full path (dlopen) and looks up GetSeed.
    static std::shared_ptr<const SeedProviderLibrary> Load(const QString& path, Error& error);
    ~SeedProviderLibrary() override;
    SeedProviderLibrary(const SeedProviderLibrary&) = delete;
    SeedProviderLibrary& operator=(const SeedProviderLibrary&) = delete;

    // Calls GetSeed with a capacity of kProviderSeedCapacity bytes. A non-zero status, or a length below 1
    // or above the capacity, is no seed; nothing beyond the capacity is read.
    bool SeedFor(const QByteArray& serial, std::vector<std::uint8_t>& seed) const override;

private:
    explicit SeedProviderLibrary(GetSeedFunction getSeed) : getSeed_(getSeed) {}

    GetSeedFunction getSeed_;
    // A provider is not promised to be reentrant; calls from several threads take turns.
    mutable std::mutex callMutex_;
};

enum class SeedProviderLoad { Loaded, CannotLoad, NoGetSeed };

// Selects the provider as the seed source and loads the library into it. A library that cannot be loaded
// leaves a provider bound by an earlier load bound; one without GetSeed leaves none bound.
SeedProviderLoad LoadSeedProvider(const QString& path, SeedSourceState& state);

} // namespace tarvik
