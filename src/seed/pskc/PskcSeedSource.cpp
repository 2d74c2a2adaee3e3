#include "seed/pskc/PskcSeedSource.h"

#include "seed/SeedLog.h"

namespace tarvik {

using pskc::Capitalised;

namespace {

bool IsAlgorithm(const QString& uri, QLatin1StringView name) {
    // Deliveries written to the drafts before RFC 6030 say "...:pskc#totp".
    const QLatin1StringView base(kPskcNamespace);
    return uri.size() == base.size() + 1 + name.size() && uri.startsWith(base) &&
           (uri.at(base.size()) == u':' || uri.at(base.size()) == u'#') && uri.endsWith(name);
}

// The token's name for the suite's hash, or empty when the token computes no such hash.
QByteArray TokenHash(const QString& suite) {
    QString s = suite.toUpper();
    if (s.isEmpty())
        return "SHA1"; // what TOTP uses when nothing else is said
    if (s.startsWith(QLatin1String("HMAC-")))
        s = s.mid(5);
    s.remove(u'-');
    if (s == u"SHA1")
        return "SHA1";
    if (s == u"SHA256")
        return "SHA256";
    return {};
}

} // namespace

QString PskcPackageRefusal(const PskcKeyPackage& p, SeedSettings& settings, PskcSerials serials) {
    const QString who = Capitalised(p.Describe());
    if (p.algorithm.isEmpty())
        return QStringLiteral("%1 holds no key.").arg(who);
    if (IsAlgorithm(p.algorithm, QLatin1StringView("hotp")))
        return QStringLiteral(
                   "%1 holds an HOTP (counter-based) key; the token computes time-based (TOTP) codes "
                   "only.")
            .arg(who);
    if (!IsAlgorithm(p.algorithm, QLatin1StringView("totp")))
        return QStringLiteral("%1 has the unknown algorithm \"%2\"; only TOTP (%3) is accepted.")
            .arg(who, p.algorithm, QLatin1StringView(kPskcTotpAlgorithm));
    if (serials == PskcSerials::None && !p.serial.isEmpty())
        return QStringLiteral("%1 names a token; seeds for the pool belong to none").arg(who);
    if (serials == PskcSerials::Required && p.serial.isEmpty())
        return QStringLiteral("%1 carries no device serial number (DeviceInfo/SerialNo).").arg(who);
    if (p.serial.size() > kPskcMaxSerialChars)
        return QStringLiteral("%1: the serial number is longer than the token's %2 characters.")
            .arg(who)
            .arg(kPskcMaxSerialChars);
    if (p.secret.empty())
        return QStringLiteral("%1 carries no secret.").arg(who);
    if (p.secret.size() > kPskcMaxSecretBytes)
        return QStringLiteral("%1: the secret is %2 bytes; the token holds at most %3.")
            .arg(who)
            .arg(p.secret.size())
            .arg(kPskcMaxSecretBytes);
    if (!p.responseEncoding.isEmpty() && p.responseEncoding.compare(u"DECIMAL", Qt::CaseInsensitive) != 0)
        return QStringLiteral("%1: codes encoded as %2; the token shows decimal codes.")
            .arg(who, p.responseEncoding);
    if (p.checkDigit)
        return QStringLiteral("%1: codes with a check digit; the token shows none.").arg(who);
    const int digits = p.digits.value_or(6);
    if (digits < 4 || digits > 10)
        return QStringLiteral("%1: codes of %2 digits; the token shows 4 to 10.").arg(who).arg(digits);
    const qint64 step = p.timeStep.value_or(30);
    if (step != 30 && step != 60)
        return QStringLiteral("%1: a time step of %2 s; the token steps 30 or 60 s.").arg(who).arg(step);
    if (p.timeOrigin.value_or(0) != 0)
        return QStringLiteral("%1: time counted from %2 s after 1970; the token counts from 1970.")
            .arg(who)
            .arg(*p.timeOrigin);
    const QByteArray hash = TokenHash(p.suite);
    if (hash.isEmpty())
        return QStringLiteral("%1: the suite \"%2\"; the token computes HMAC-SHA1 or HMAC-SHA256.")
            .arg(who, p.suite);
    settings.algorithm = hash;
    settings.digits = digits;
    settings.timeStep = static_cast<int32_t>(step);
    return {};
}

std::shared_ptr<const PskcSeedSource> PskcSeedSource::FromDocument(PskcDocument document, QString& error) {
    error.clear();
    // make_shared needs a public constructor; the source stays constructible only through here.
    std::shared_ptr<PskcSeedSource> source(new PskcSeedSource());
    source->entries_.reserve(document.packages.size());
    for (PskcKeyPackage& package : document.packages) {
        Entry entry;
        if (QString why = PskcPackageRefusal(package, entry.settings, PskcSerials::Required);
            !why.isEmpty()) {
            error = why;
            return nullptr;
        }
        // Every package before this one became an entry, so an entry's index is its package's.
        if (const auto twice = source->bySerial_.find(package.serial); twice != source->bySerial_.end()) {
            error = QStringLiteral("%1: the serial number %2 stands twice (also in %3).")
                        .arg(Capitalised(package.Describe()), QString::fromUtf8(package.serial),
                             document.packages[twice->second].Describe());
            return nullptr;
        }
        entry.serial = package.serial;
        entry.seed = std::move(package.secret);
        source->bySerial_.emplace(entry.serial, source->entries_.size());
        source->entries_.push_back(std::move(entry));
    }
    if (source->entries_.empty()) {
        error = QStringLiteral("The PSKC file holds no key package.");
        return nullptr;
    }
    return source;
}

std::shared_ptr<const PskcSeedSource> PskcSeedSource::Load(const QString& path, const PskcUnlock& unlock,
                                                           QString& error, const PskcLimits& limits) {
    PskcReadResult read = ReadPskcFile(path, unlock, limits);
    if (!read.ok()) {
        error = read.error;
        qCDebug(lcSeed).noquote() << "PSKC file" << path << "cannot be read:" << error;
        return nullptr;
    }
    std::shared_ptr<const PskcSeedSource> source = FromDocument(std::move(read.document), error);
    if (source)
        qCDebug(lcSeed).noquote() << "PSKC file" << path << "loaded:" << source->Size() << "key packages";
    else
        qCDebug(lcSeed).noquote() << "PSKC file" << path << "refused:" << error;
    return source;
}

const PskcSeedSource::Entry* PskcSeedSource::Find(const QByteArray& serial) const {
    const auto it = bySerial_.find(serial);
    return it == bySerial_.end() ? nullptr : &entries_[it->second];
}

bool PskcSeedSource::SeedFor(const QByteArray& serial, std::vector<std::uint8_t>& seed) const {
    const Entry* entry = Find(serial);
    if (!entry)
        return false;
    seed.assign(entry->seed.data(), entry->seed.data() + entry->seed.size());
    return true;
}

std::optional<SeedSettings> PskcSeedSource::SettingsFor(const QByteArray& serial) const {
    const Entry* entry = Find(serial);
    if (!entry)
        return std::nullopt;
    return entry->settings;
}

} // namespace tarvik
