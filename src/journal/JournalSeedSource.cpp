#include "journal/JournalSeedSource.h"

#include "seed/GeneratedSeed.h"

#include <openssl/crypto.h>

namespace tarvik {

namespace {

void Wipe(std::vector<std::uint8_t>& v) {
    if (!v.empty())
        OPENSSL_cleanse(v.data(), v.size());
    v.clear();
}

} // namespace

JournalSeedSource::JournalSeedSource(Options options, SecretBytes key)
    : options_(std::move(options)), key_(std::move(key)) {}

JournalSeedSource::~JournalSeedSource() {
    Wipe(seed_);
}

std::shared_ptr<JournalSeedSource> JournalSeedSource::Another() const {
    return std::make_shared<JournalSeedSource>(options_, key_.Copy());
}

bool JournalSeedSource::EnsureOpen(QString& error) const {
    if (journal_ && journalThread_ == std::this_thread::get_id())
        return true;
    journal_.reset();
    journal_ = Journal::Open(options_.journalPath, key_.Copy(), error);
    journalThread_ = std::this_thread::get_id();
    return journal_ != nullptr;
}

bool JournalSeedSource::SeedFor(const QByteArray& serial, std::vector<std::uint8_t>& seed) const {
    QString failure;
    return SeedOrFailure(serial, seed, failure);
}

bool JournalSeedSource::SeedOrFailure(const QByteArray& serial, std::vector<std::uint8_t>& seed,
                                      QString& failure) const {
    failure.clear();
    std::lock_guard lock(mutex_);
    if (given_ && given_->serial == serial) {
        seed = seed_;
        return true;
    }
    if (!EnsureOpen(failure))
        return false;
    const QString serialText = QString::fromUtf8(serial);
    QString error;
    if (std::optional<JournalRecord> pending = journal_->NewestPending(serialText, options_.profile, error)) {
        const JournalEntry& e = pending->entry;
        given_ = Given{serial, pending->id, true, pending->time, SeedSettings{e.algorithm, e.digits, e.step}};
        Wipe(seed_);
        seed_.assign(e.secret.data(), e.secret.data() + e.secret.size());
        seed = seed_;
        return true;
    }
    if (!error.isEmpty()) {
        failure = error;
        return false;
    }
    bool burned = false;
    if (!journal_->HasBurned(serialText, options_.profile, error, burned)) {
        failure = error;
        return false;
    }
    if (burned && !options_.force) {
        failure = QStringLiteral("the journal already holds a burned seed for the token %1, profile %2; "
                                 "--force burns a new one and keeps both records")
                      .arg(serialText)
                      .arg(options_.profile);
        return false;
    }
    JournalEntry entry{serialText,
                       options_.profile,
                       options_.settings.algorithm,
                       options_.settings.digits,
                       options_.settings.timeStep,
                       {}};
    if (!GenerateSecret(options_.secretBytes, entry.secret, failure))
        return false;
    const std::optional<qint64> id = journal_->AddPending(entry, failure);
    if (!id)
        return false;
    given_ = Given{serial, *id, false, QDateTime::currentDateTimeUtc(), options_.settings};
    Wipe(seed_);
    seed_.assign(entry.secret.data(), entry.secret.data() + entry.secret.size());
    seed = seed_;
    return true;
}

std::optional<SeedSettings> JournalSeedSource::SettingsFor(const QByteArray& serial) const {
    std::lock_guard lock(mutex_);
    if (!given_ || given_->serial != serial)
        return std::nullopt;
    return given_->settings;
}

std::optional<JournalSeedSource::Given> JournalSeedSource::Current() const {
    std::lock_guard lock(mutex_);
    return given_;
}

void JournalSeedSource::NextToken() {
    std::lock_guard lock(mutex_);
    given_.reset();
    Wipe(seed_);
}

bool JournalSeedSource::Finish(bool burned, QString& error) {
    std::lock_guard lock(mutex_);
    if (!given_)
        return true;
    if (!EnsureOpen(error))
        return false;
    return journal_->SetOutcome(given_->id, burned ? JournalOutcome::Burned : JournalOutcome::Failed, error);
}

} // namespace tarvik
