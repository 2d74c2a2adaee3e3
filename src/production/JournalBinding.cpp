/*
 * Binds a line's journal before any token is touched. It reads the key file, opens the journal
 * once to prove the key and the location, then builds a JournalSeedSource from the choice's
 * station, profile, force, outage and refusal wording. The two public binders fill in only what
 * differs, either generated secrets or a given source, and share Bind. Any failure comes back in
 * the binding's failure and detail, with source left null.
 */
#include "production/JournalBinding.h"

#include "journal/JournalKey.h"

#include <QFileInfo>
#include <QSysInfo>

namespace tarvik {

namespace {

// options arrive with the source-specific fields already set by the caller; the choice's fields
// are added here.
JournalBinding Bind(const JournalChoice& choice, JournalSeedSource::Options options) {
    JournalBinding binding;
    SecretBytes key;
    // ReadChoiceKey has already set failure and, where it can, detail.
    if (!ReadChoiceKey(choice.keyFile, key, binding))
        return binding;
    options.journalPath = choice.location;
    // Opened with a copy of the key so that a wrong key, a damaged file or an unreachable server
    // is refused now; the key itself goes to the source below.
    if (!Journal::Open(options.journalPath, key.Copy(), binding.detail)) {
        binding.failure = JournalBindFailure::JournalRefused;
        return binding;
    }
    options.profile = choice.profile;
    options.force = choice.force;
    // An empty station becomes the host name, so each record names a station.
    options.station = StationNameOrHost(choice.station);
    options.outage = choice.outage;
    options.wordRefusal = choice.wordRefusal;
    binding.source = std::make_shared<JournalSeedSource>(std::move(options), std::move(key));
    return binding;
}

} // namespace

bool ReadChoiceKey(const QString& keyFile, SecretBytes& key, JournalBinding& binding) {
    // A missing key file is told apart from an unreadable one, so the front end can ask for it by
    // name.
    if (keyFile.isEmpty()) {
        binding.failure = JournalBindFailure::NoKeyFile;
        return false;
    }
    if (!ReadJournalKeyFile(keyFile, key, binding.detail)) {
        binding.failure = JournalBindFailure::KeyUnreadable;
        return false;
    }
    // The key is still taken when group or others may read the file; the flag only lets the
    // operator hear of it.
    binding.keyReadableByOthers =
        (QFileInfo(keyFile).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther)) != 0;
    return true;
}

QString StationNameOrHost(const QString& given) {
    return given.isEmpty() ? QSysInfo::machineHostName() : given;
}

JournalBinding BindGeneratingJournal(const JournalChoice& choice, const SeedSettings& settings,
                                     std::size_t secretBytes, bool fromPool) {
    JournalSeedSource::Options options;
    options.settings = settings;
    options.secretBytes = secretBytes;
    options.fromPool = fromPool;
    return Bind(choice, std::move(options));
}

JournalBinding BindJournaledSource(const JournalChoice& choice,
                                   std::shared_ptr<const ISerialSeedSource> source, const QString& sourceName,
                                   const SeedSettings& settings) {
    JournalSeedSource::Options options;
    options.settings = settings;
    options.source = std::move(source);
    options.sourceName = sourceName;
    return Bind(choice, std::move(options));
}

QString JournalSourceName(LineSourceKind kind, const QString& path) {
    // Generated and Pool seeds have no given source, so the bare path comes back; for example,
    // SeedFile with "seeds.txt" gives "seed file seeds.txt".
    switch (kind) {
    case LineSourceKind::SeedFile:
        return QStringLiteral("seed file %1").arg(path);
    case LineSourceKind::Provider:
        return QStringLiteral("provider %1").arg(path);
    case LineSourceKind::Pskc:
        return QStringLiteral("PSKC %1").arg(path);
    case LineSourceKind::OathCsv:
        return QStringLiteral("OATH CSV %1").arg(path);
    case LineSourceKind::Generated:
    case LineSourceKind::Pool:
        break;
    }
    return path;
}

} // namespace tarvik
