#pragma once

#include "production/JournalBinding.h"
#include "seed/SeedSource.h"

#include <QString>
#include <memory>
#include <optional>

namespace tarvik {

// The seeds a line takes, as the operator chose them: the kind of source with its file, how a PSKC delivery
// is unlocked, the profile's settings, and the journal when the seeds are journaled.
struct LineSeedChoice {
    LineSourceKind kind = LineSourceKind::Generated;
    QString path;           // the seed file, provider library, PSKC delivery or OATH CSV file
    QString pskcUnlockFile; // empty: the delivery is not enciphered
    bool pskcUnlockIsPassword = false;
    SeedSettings settings; // the profile's, set before each seed from a source that carries none
    std::optional<JournalChoice> journal; // always for generated and pool seeds
};

// Why the seeds could not be bound; each front end words it. detail names the file and the reason where the
// loader gives one.
enum class LineSeedFailure {
    None,
    SeedFileUnloadable,
    ProviderUnloadable,
    PskcUnlockUnreadable,
    SourceUnreadable, // the PSKC delivery or the OATH CSV file
    Journal,          // journalFailure says which
};

struct LineSeedBinding {
    LineSeedFailure failure = LineSeedFailure::None;
    JournalBindFailure journalFailure = JournalBindFailure::None;
    QString detail;
    SeedInput seeds;
    std::shared_ptr<JournalSeedSource> journal;
    std::optional<SeedSettings> settings;
};

// Loads the chosen source and binds its journal, before any token is touched.
LineSeedBinding BindLineSeeds(const LineSeedChoice& choice);

} // namespace tarvik
