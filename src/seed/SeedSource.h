#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tarvik {

// Where the next seed write takes its seed from. SEED_SOURCE_FILE and SEED_SOURCE_PLUGIN take each token's
// seed by its serial number from the bound source (ISerialSeedSource): the provider library for PLUGIN; for
// FILE a seed file, and on the command line also a PSKC delivery, an OATH CSV file or the journal. The others
// write the seed box's text (typed, filled from a QR code, or a bulk file's record). FILE, PLUGIN and QR also
// let "write seed" arm with an empty seed box.
enum SeedSourceKind : int {
    SEED_SOURCE_TYPED = 0,
    SEED_SOURCE_FILE = 1,
    SEED_SOURCE_PLUGIN = 2,
    SEED_SOURCE_QR = 3,
    SEED_SOURCE_BULK = 4,
};

// The most bytes a seed-provider library may write.
inline constexpr int32_t kProviderSeedCapacity = 96;

// The most seed bytes one profile of the token holds; the token refuses a longer seed.
inline constexpr std::size_t kProfileMaxSeedBytes = 128;

// The profile settings a seed was issued for, where its source says (a seed delivery does; the plain seed
// file and the provider libraries do not).
struct SeedSettings {
    QByteArray algorithm; // "SHA1" or "SHA256"
    int32_t digits = 6;
    int32_t timeStep = 30;
};

// A source that gives each token its own seed by serial number: the seed file's map or a seed-provider
// library. Implementations are immutable once built, or guard themselves, since the burn reads them on the
// poller's thread.
class ISerialSeedSource {
public:
    virtual ~ISerialSeedSource() = default;
    // The raw seed for the token whose serial number is serial (8-bit text, at most 31 bytes, as its 32-byte
    // buffer reads it); false when the source has none for it.
    virtual bool SeedFor(const QByteArray& serial, std::vector<std::uint8_t>& seed) const = 0;
    // SeedFor that also tells a source that failed (a seed provider that crashed, hung or ended) from one
    // that merely has no seed for this token: failure then says what happened, for the operator; it is
    // empty otherwise.
    virtual bool SeedOrFailure(const QByteArray& serial, std::vector<std::uint8_t>& seed,
                               QString& failure) const {
        failure.clear();
        return SeedFor(serial, seed);
    }
    // The settings to configure the profile with before the seed is written; none: leave them as they are.
    virtual std::optional<SeedSettings> SettingsFor(const QByteArray& /*serial*/) const {
        return std::nullopt;
    }
};

// What a seed write needs to know of the seed source at the moment it starts.
struct SeedInput {
    int source = SEED_SOURCE_TYPED;
    QString typedText;                                 // the seed edit box
    std::shared_ptr<const ISerialSeedSource> bySerial; // sources FILE and PLUGIN; null when none is bound
};

} // namespace tarvik
