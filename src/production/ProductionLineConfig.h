#pragma once

#include "device/DeviceApi.h"
#include "journal/JournalSeedSource.h"
#include "log/LogFile.h"
#include "seed/SeedSource.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace tarvik {

// pcsc-lite serves at most this many readers at once (PCSCLITE_MAX_READERS_CONTEXTS).
inline constexpr int kMaxLineReaders = 16;

// Everything a production line runs with. The front end loads and checks each part (the device library,
// the key, the seed source, the journal, the log) before the line starts, so that nothing is refused once
// tokens are under way.
struct ProductionLineConfig {
    const DeviceApi* api = nullptr; // the loaded device library's entry table
    QString key;                    // the access key every token is opened with
    int profile = 0;                // the profile each token's seed goes into
    // The readers served. Following the reader list: every reader attached now or later (readers empty),
    // or those named as they come and go. Otherwise each reader named, from the start to the end.
    QStringList readers;
    bool followReaders = false;
    // The bound seed source (a seed file, a provider, a PSKC delivery, an OATH CSV file) as the burn reads
    // it; with a journal, the journal's source stands in for it.
    SeedInput seeds;
    // Set in the profile before each seed from a source that carries none; a delivery's own come first.
    std::optional<SeedSettings> settings;
    // Generated or pooled seeds, or the bound source's recorded ahead of each write; null: no journal.
    std::shared_ptr<JournalSeedSource> journal;
    bool verify = false;    // read the token's code after each write and compare it with the seed's
    LogFile* log = nullptr; // open: every token's Tarvik-Log.txt line, written before the next token
};

} // namespace tarvik
