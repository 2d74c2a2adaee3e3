#pragma once

#include "journal/JournalSeedSource.h"
#include "seed/SeedSource.h"

#include <QString>
#include <memory>
#include <optional>

namespace tarvik {

// Where a journaled line's records go, as the operator chose it in either front end.
struct JournalChoice {
    QString location; // an SQLite file's path or a postgresql:// URI
    QString keyFile;  // 64 hex digits: the key the secrets are sealed under
    QString station;  // this station's name; empty: the host name
    int profile = 0;
    bool force = false; // burn a token the journal has burned, keeping both records
    std::shared_ptr<JournalOutage> outage;
    std::function<QString(const ClaimResult&)> wordRefusal;
};

// Why a journal could not be bound; each front end words it with its own names for the choices.
enum class JournalBindFailure {
    None,
    NoKeyFile,      // no key file was named
    KeyUnreadable,  // the key file cannot be read or holds no 64 hex digits (detail says which)
    JournalRefused, // not a journal, damaged, another key, unreachable (detail says which)
};

struct JournalBinding {
    std::shared_ptr<JournalSeedSource> source;
    JournalBindFailure failure = JournalBindFailure::None;
    QString detail;                   // the reason, naming the file or the journal
    bool keyReadableByOthers = false; // taken all the same; the operator should hear of it
};

// Reads the journal key of choice into key. Fills the binding's failure and warning.
bool ReadChoiceKey(const QString& keyFile, SecretBytes& key, JournalBinding& binding);

// The station name recorded with each claim: the one given, else the host name.
QString StationNameOrHost(const QString& given);

// Fresh secrets (or the pool's seeds) journaled ahead of each write. The journal is opened here once, so
// that a wrong key or a file that is no journal is refused before any token is touched; each worker opens
// it again on its own thread.
JournalBinding BindGeneratingJournal(const JournalChoice& choice, const SeedSettings& settings,
                                     std::size_t secretBytes, bool fromPool);
// A given source's seeds (a seed file's, a provider's, a delivery's) journaled ahead of each write.
JournalBinding BindJournaledSource(const JournalChoice& choice,
                                   std::shared_ptr<const ISerialSeedSource> source, const QString& sourceName,
                                   const SeedSettings& settings);

// The kinds of seed source a line binds.
enum class LineSourceKind { SeedFile, Provider, Pskc, OathCsv, Generated, Pool };

// A given source's name as its journal records carry it ("seed file seeds.txt", "provider libseeds.so").
QString JournalSourceName(LineSourceKind kind, const QString& path);

} // namespace tarvik
