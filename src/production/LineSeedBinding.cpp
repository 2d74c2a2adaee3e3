/*
 * Turns the operator's seed choice into what a line burns from. The chosen source is loaded into a
 * SeedSourceState, the journal is bound over it when one was chosen, and the state is then
 * snapshotted as the line's SeedInput. The journal source is bound in the same slot as the
 * file-based sources, so with a journal the snapshot reads every seed through it. Each failure
 * returns early with its own LineSeedFailure and no seeds or journal.
 */
#include "production/LineSeedBinding.h"

#include "seed/GeneratedSeed.h"
#include "seed/SeedFile.h"
#include "seed/SeedProvider.h"
#include "seed/SeedSourceState.h"
#include "seed/oathcsv/OathCsv.h"
#include "seed/pskc/PskcSeedSource.h"

namespace tarvik {

namespace {

// Only failure and detail are set; seeds, journal and settings stay empty.
LineSeedBinding Failed(LineSeedFailure failure, QString detail = QString()) {
    LineSeedBinding binding;
    binding.failure = failure;
    binding.detail = std::move(detail);
    return binding;
}

} // namespace

LineSeedBinding BindLineSeeds(const LineSeedChoice& choice) {
    const LineSourceKind kind = choice.kind;
    // Generated and pool seeds load nothing here: their seeds come from the journal.
    const bool generating = kind == LineSourceKind::Generated || kind == LineSourceKind::Pool;
    SeedSourceState state;
    QString error;
    switch (kind) {
    case LineSourceKind::SeedFile:
        // LoadSeedFile reports success as 1; any other result is refused without detail.
        if (LoadSeedFile(choice.path, state) != 1)
            return Failed(LineSeedFailure::SeedFileUnloadable);
        break;
    case LineSourceKind::Provider:
        if (LoadSeedProvider(choice.path, state) != SeedProviderLoad::Loaded)
            return Failed(LineSeedFailure::ProviderUnloadable);
        break;
    case LineSourceKind::Pskc: {
        PskcUnlock unlock;
        // An empty unlock file leaves the default unlock, for a delivery that is not enciphered.
        if (!choice.pskcUnlockFile.isEmpty()) {
            SecretBytes secret;
            // The same file is read either as a password or as a key, by the flag; error carries
            // the reader's reason.
            const bool read = choice.pskcUnlockIsPassword
                                  ? ReadPskcPasswordFile(choice.pskcUnlockFile, secret, error)
                                  : ReadPskcKeyFile(choice.pskcUnlockFile, secret, error);
            if (!read)
                return Failed(LineSeedFailure::PskcUnlockUnreadable, error);
            unlock = choice.pskcUnlockIsPassword ? PskcUnlock::WithPassword(std::move(secret))
                                                 : PskcUnlock::WithKey(std::move(secret));
        }
        std::shared_ptr<const PskcSeedSource> pskc = PskcSeedSource::Load(choice.path, unlock, error);
        if (!pskc)
            return Failed(LineSeedFailure::SourceUnreadable, error);
        state.Bind(SEED_SOURCE_FILE, std::move(pskc));
        break;
    }
    case LineSourceKind::OathCsv: {
        std::shared_ptr<const OathCsvSeedSource> csv = OathCsvSeedSource::Load(choice.path, error);
        if (!csv)
            return Failed(LineSeedFailure::SourceUnreadable, error);
        state.Bind(SEED_SOURCE_FILE, std::move(csv));
        break;
    }
    case LineSourceKind::Generated:
    case LineSourceKind::Pool:
        break;
    }

    LineSeedBinding bound;
    if (choice.journal) {
        // Generating kinds have the journal make secrets of the algorithm's default length, from
        // the pool only for Pool. Other kinds have it journal the loaded source's per-serial
        // seeds, taken from the state now and labelled as JournalSourceName words it.
        const JournalBinding journal =
            generating ? BindGeneratingJournal(*choice.journal, choice.settings,
                                               DefaultSecretBytes(choice.settings.algorithm),
                                               kind == LineSourceKind::Pool)
                       : BindJournaledSource(*choice.journal, state.Snapshot(choice.path).bySerial,
                                             JournalSourceName(kind, choice.path), choice.settings);
        if (journal.failure != JournalBindFailure::None) {
            // The journal's detail and its own failure go back, so the front end can word the
            // journal's reason.
            LineSeedBinding failed = Failed(LineSeedFailure::Journal, journal.detail);
            failed.journalFailure = journal.failure;
            return failed;
        }
        bound.journal = journal.source;
        // Bound after the journal check, so a refused journal leaves nothing bound.
        state.Bind(SEED_SOURCE_FILE, bound.journal);
    }
    bound.seeds = state.Snapshot(choice.path);
    // A delivery carries each token's own settings; the other sources take the profile's.
    if (kind == LineSourceKind::SeedFile || kind == LineSourceKind::Provider ||
        kind == LineSourceKind::Generated)
        bound.settings = choice.settings;
    return bound;
}

} // namespace tarvik
