#pragma once

#include "seed/SeedSource.h"

#include <QByteArray>
#include <QString>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

namespace tarvik {

// One token of an OATH CSV file: "serial, hex secret, TOTP, digits, step" and, optionally, a sixth column
// naming the hash (SHA1 or SHA256). Without it the hash follows from the secret's length: 20 bytes SHA1,
// 32 SHA256.
struct OathCsvEntry {
    QByteArray serial;
    std::vector<std::uint8_t> secret;
    SeedSettings settings;
};

struct OathCsvContent {
    bool ok = true;
    int badLine = 0; // 1-based number of the first line refused; 0 when none
    QString problem; // why it was refused
    std::vector<OathCsvEntry> entries;
    ~OathCsvContent();
};

// Parses the file's text: empty lines and lines starting with '#' are skipped; every other line must be an
// entry, and a serial number may appear once. Without serials (seeds for the pool) every line's serial
// column must be empty. Stops at the first line refused. Pure.
OathCsvContent ParseOathCsvText(std::string_view text, bool serials = true);

// Reads and parses the file; false with a reason naming the file (and a refused line's number).
bool ReadOathCsvFile(const QString& path, bool serials, std::vector<OathCsvEntry>& entries, QString& error);

// The longest secret an OATH CSV line may carry.
inline constexpr std::size_t kOathCsvMaxSecretBytes = 64;

// A loaded OATH CSV file as a serial-to-seed source whose entries bring their own settings. Immutable.
class OathCsvSeedSource final : public ISerialSeedSource {
public:
    // Null with a reason (naming the file and, for a refused line, its number) when the file cannot be
    // read or holds a bad line.
    static std::shared_ptr<const OathCsvSeedSource> Load(const QString& path, QString& error);
    explicit OathCsvSeedSource(std::vector<OathCsvEntry> entries);
    ~OathCsvSeedSource() override;

    const OathCsvEntry* Find(const QByteArray& serial) const;
    bool SeedFor(const QByteArray& serial, std::vector<std::uint8_t>& seed) const override;
    std::optional<SeedSettings> SettingsFor(const QByteArray& serial) const override;

private:
    std::vector<OathCsvEntry> entries_;
};

} // namespace tarvik
