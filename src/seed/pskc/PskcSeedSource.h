#pragma once

#include "device/SerialKey.h"
#include "seed/SeedSource.h"
#include "seed/pskc/PskcReader.h"
#include "seed/pskc/SecretBytes.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tarvik {

// Whether a package must name its token (a delivery) or must not (seeds for the pool).
enum class PskcSerials { Required, None };
// Why the token cannot take this package, or empty with the settings the package gives.
QString PskcPackageRefusal(const PskcKeyPackage& package, SeedSettings& settings, PskcSerials serials);

// The longest secret a delivery may carry: what one profile of the token holds. Every seed write refuses a
// longer seed before it reaches the token, so such a file is refused at once.
inline constexpr std::size_t kPskcMaxSecretBytes = kProfileMaxSeedBytes;
// The token's serial numbers are at most this long; a longer one could never match a token.
inline constexpr int kPskcMaxSerialChars = kSerialKeyMaxBytes;

// A PSKC delivery as a serial-to-seed source: each token's seed, with the digits, time step and hash the
// delivery issued it for. Built whole or not at all: one unusable key package refuses the file. Immutable
// once built; the seeds are overwritten when the source is dropped.
class PskcSeedSource final : public ISerialSeedSource {
public:
    struct Entry {
        QByteArray serial;
        SecretBytes seed;
        SeedSettings settings;
    };

    // Checks every key package and takes them all, or none with a message naming the first package refused:
    // HOTP or any algorithm other than TOTP, no or a too long serial number, a serial number that stands
    // twice, no secret or a longer one than kPskcMaxSecretBytes, settings the token cannot take (digits 4 to
    // 10 in decimal, a step of 30 or 60 s, HMAC-SHA1 or HMAC-SHA256, time counted from 1970).
    static std::shared_ptr<const PskcSeedSource> FromDocument(PskcDocument document, QString& error);
    // ReadPskcFile, then FromDocument.
    static std::shared_ptr<const PskcSeedSource> Load(const QString& path, const PskcUnlock& unlock,
                                                      QString& error, const PskcLimits& limits = {});

    bool SeedFor(const QByteArray& serial, std::vector<std::uint8_t>& seed) const override;
    std::optional<SeedSettings> SettingsFor(const QByteArray& serial) const override;

    // The entries in the file's order.
    const std::vector<Entry>& Entries() const { return entries_; }
    const Entry* Find(const QByteArray& serial) const;
    std::size_t Size() const { return entries_.size(); }

private:
    PskcSeedSource() = default;
    std::vector<Entry> entries_;
    std::map<QByteArray, std::size_t> bySerial_;
};

} // namespace tarvik
