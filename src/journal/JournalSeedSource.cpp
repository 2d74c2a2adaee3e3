#include "journal/JournalSeedSource.h"

#include "journal/JournalLog.h"
#include "seed/GeneratedSeed.h"

namespace tarvik {

JournalSeedSource::JournalSeedSource(Options options, SecretBytes key)
    : options_(std::move(options)), key_(std::move(key)) {}

JournalSeedSource::~JournalSeedSource() {
    WipeBytes(seed_);
}

std::shared_ptr<JournalSeedSource> JournalSeedSource::Another() const {
    return std::make_shared<JournalSeedSource>(options_, key_.Copy());
}

bool JournalSeedSource::EnsureOpen(QString& error, bool& unreachable) const {
    unreachable = false;
    if (journal_ && journalThread_ == std::this_thread::get_id())
        return true;
    journal_.reset();
    journal_ = Journal::Open(options_.journalPath, key_.Copy(), error, &unreachable);
    journalThread_ = std::this_thread::get_id();
    return journal_ != nullptr;
}

bool JournalSeedSource::WithJournal(const std::function<bool(QString&)>& op, QString& error) const {
    std::chrono::milliseconds delay = JournalOutage::kFirstDelay;
    bool lost = false;
    for (;;) {
        bool unreachable = false;
        // A connection that could not be made again is not asked anything until it is.
        if (EnsureOpen(error, unreachable) && journal_->Connected() && op(error)) {
            if (lost) {
                qCDebug(lcJournal).noquote() << journal_->Path() << "answers again";
                options_.outage->Back(options_.journalPath);
            }
            // The tries that failed on the way were told as the outage; they are not this call's failure.
            error.clear();
            return true;
        }
        // A full disk does not pass by waiting: the line is told, and stops.
        if (journal_ && journal_->RanOutOfSpace()) {
            noSpace_ = true;
            if (lost)
                options_.outage->Back(options_.journalPath);
            return false;
        }
        // A statement refused by a database that answers is a real failure, not an outage; one that failed
        // in passing (the file busy with another process's work) is tried again on the journal opened anew.
        if (!unreachable && journal_)
            unreachable = journal_->FailedInPassing() || !journal_->Answers();
        if (!unreachable || !options_.outage) {
            if (lost)
                options_.outage->Back(options_.journalPath);
            return false;
        }
        if (!lost)
            options_.outage->Lost(options_.journalPath, error);
        lost = true;
        qCDebug(lcJournal).noquote() << QStringLiteral("%1 does not answer (%2); trying again in %3 ms")
                                            .arg(journal_ ? journal_->Path() : QStringLiteral("the journal"),
                                                 error.simplified(), QString::number(delay.count()));
        if (!options_.outage->Wait(delay)) {
            options_.outage->Back(options_.journalPath);
            error = QStringLiteral("stopped while waiting for the journal: %1").arg(error);
            return false;
        }
        delay = std::min(delay * 2, JournalOutage::kLongestDelay);
        // A connection that cannot be made again as it is (an SQLite file) is opened anew.
        QString reconnectError;
        if (journal_ && !journal_->MayReconnect())
            journal_.reset();
        else if (journal_ && !journal_->Reconnect(reconnectError))
            error = reconnectError;
    }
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
    poolRanDry_ = false;
    refused_.reset();
    ClaimRequest request{
        QString::fromUtf8(serial),
        options_.profile,
        options_.station,
        options_.force,
        options_.fromPool,
        PoolSeed{options_.settings.algorithm, options_.settings.digits, options_.settings.timeStep, {}}};
    if (options_.source) {
        // The bound source's seed for this token, with its own settings (a delivery's) or the line's.
        std::vector<std::uint8_t> given;
        if (!options_.source->SeedOrFailure(serial, given, failure) || given.empty())
            return false;
        request.fresh.secret = SecretBytes(std::span<const std::uint8_t>(given));
        WipeBytes(given);
        if (const std::optional<SeedSettings> own = options_.source->SettingsFor(serial))
            request.fresh =
                PoolSeed{own->algorithm, own->digits, own->timeStep, std::move(request.fresh.secret)};
    } else if (!options_.fromPool && !GenerateSecret(options_.secretBytes, request.fresh.secret, failure)) {
        return false;
    }
    ClaimResult claim;
    if (!WithJournal(
            [&](QString& error) { return journal_->Claim(request, claim, error, options_.sourceName); },
            failure))
        return false;
    if (claim.kind == ClaimResult::Kind::Refused || claim.kind == ClaimResult::Kind::PoolEmpty) {
        poolRanDry_ = claim.kind == ClaimResult::Kind::PoolEmpty;
        refused_ = Refused{claim.refusedAs, claim.record.station, claim.record.time};
        failure = options_.wordRefusal ? options_.wordRefusal(claim) : claim.refusal;
        return false;
    }
    const JournalEntry& e = claim.record.entry;
    given_ = Given{serial, claim.record.id, claim.kind == ClaimResult::Kind::Resumed, claim.record.time,
                   SeedSettings{e.algorithm, e.digits, e.step}};
    WipeBytes(seed_);
    seed_.assign(e.secret.data(), e.secret.data() + e.secret.size());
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

std::optional<JournalSeedSource::Refused> JournalSeedSource::LastRefusal() const {
    std::lock_guard lock(mutex_);
    return refused_;
}

void JournalSeedSource::NextToken() {
    std::lock_guard lock(mutex_);
    given_.reset();
    refused_.reset();
    WipeBytes(seed_);
}

bool JournalSeedSource::PoolRanDry() const {
    std::lock_guard lock(mutex_);
    return poolRanDry_;
}

bool JournalSeedSource::RanOutOfSpace() const {
    std::lock_guard lock(mutex_);
    return noSpace_;
}

bool JournalSeedSource::Finish(JournalOutcome verdict, QString& error) {
    std::lock_guard lock(mutex_);
    if (!given_ || verdict == JournalOutcome::Pending)
        return true;
    const qint64 id = given_->id;
    // Waited for like the claim: the token holds its seed now, and the next token waits until this one's
    // outcome is recorded.
    return WithJournal([&](QString& e) { return journal_->SetOutcome(id, verdict, e); }, error);
}

} // namespace tarvik
