// pool import: seeds for deliveries not tied to serial numbers, put into the journal's pool (sealed under the
// journal key), from which "line --pool" draws one per token.
#include "cli/Commands.h"
#include "device/DeviceStatus.h"
#include "journal/Journal.h"
#include "seed/GeneratedSeed.h"
#include "seed/oathcsv/OathCsv.h"
#include "seed/pskc/PskcReader.h"
#include "seed/pskc/PskcSeedSource.h"

#include <QFile>

namespace tarvik::cli {

namespace {

// The most seeds one --generate makes: a pool is refilled, not filled for years ahead.
constexpr int kMaxGenerated = 1'000'000;

// --generate N: fresh secrets with the settings given. False after preparing the failure.
bool GeneratedSeeds(Session& s, std::vector<PoolSeed>& seeds) {
    QCommandLineParser& p = s.Options();
    bool ok = false;
    const int count = p.value(QStringLiteral("generate")).toInt(&ok);
    if (!ok || count < 1 || count > kMaxGenerated)
        return s.Fail(kExitUsage, STATUS_OK,
                      QStringLiteral("--generate takes a number of seeds from 1 to %1, not \"%2\"")
                          .arg(kMaxGenerated)
                          .arg(p.value(QStringLiteral("generate"))));
    const QByteArray algorithm = p.value(QStringLiteral("algorithm")).toUpper().toLatin1();
    const int digits = p.value(QStringLiteral("digits")).toInt(&ok);
    const int step = p.value(QStringLiteral("step")).toInt();
    if (algorithm != "SHA1" && algorithm != "SHA256")
        return s.Fail(kExitUsage, STATUS_OK, QStringLiteral("--algorithm takes SHA1 or SHA256"));
    if (!ok || digits < 4 || digits > 10)
        return s.Fail(kExitUsage, STATUS_OK, QStringLiteral("--digits takes a number from 4 to 10"));
    if (step != 30 && step != 60)
        return s.Fail(kExitUsage, STATUS_OK, QStringLiteral("--step takes 30 or 60"));
    const std::optional<std::size_t> bytes = SecretBytesOption(s, algorithm);
    if (!bytes)
        return false;
    seeds.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        PoolSeed seed{algorithm, digits, step, {}};
        QString error;
        if (!GenerateSecret(*bytes, seed.secret, error))
            return s.Fail(kExitInput, STATUS_OK, error);
        seeds.push_back(std::move(seed));
    }
    return true;
}

// A PSKC document whose packages name no token. False after preparing the failure.
bool PskcSeeds(Session& s, const QString& path, std::vector<PoolSeed>& seeds) {
    const std::optional<PskcUnlock> unlock = ReadPskcUnlock(s);
    if (!unlock)
        return false;
    PskcReadResult read = ReadPskcFile(path, *unlock);
    if (!read.ok())
        return s.Fail(kExitInput, STATUS_OK, read.error);
    for (PskcKeyPackage& package : read.document.packages) {
        SeedSettings settings;
        if (QString why = PskcPackageRefusal(package, settings, PskcSerials::None); !why.isEmpty()) {
            if (!package.serial.isEmpty())
                why += QStringLiteral(" (burn a delivery for named tokens with line --pskc).");
            return s.Fail(kExitInput, STATUS_OK, QStringLiteral("%1: %2").arg(path, why));
        }
        seeds.push_back(
            PoolSeed{settings.algorithm, settings.digits, settings.timeStep, std::move(package.secret)});
    }
    return true;
}

// An OATH CSV file whose serial column is empty. False after preparing the failure.
bool OathCsvSeeds(Session& s, const QString& path, std::vector<PoolSeed>& seeds) {
    std::vector<OathCsvEntry> entries;
    QString error;
    if (!ReadOathCsvFile(path, false, entries, error))
        return s.Fail(kExitInput, STATUS_OK, error);
    for (OathCsvEntry& e : entries) {
        seeds.push_back(PoolSeed{e.settings.algorithm, e.settings.digits, e.settings.timeStep,
                                 SecretBytes(std::span<const std::uint8_t>(e.secret))});
        WipeBytes(e.secret);
    }
    return true;
}

// A file is PSKC when it starts as XML, else OATH CSV.
bool LooksLikeXml(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    return f.peek(256).trimmed().startsWith('<') || f.peek(256).startsWith("\xEF\xBB\xBF<");
}

} // namespace

void AddPoolImportOptions(QCommandLineParser& parser) {
    AddJournalOptions(parser);
    parser.addOption({QStringLiteral("generate"),
                      QStringLiteral("Put n fresh secrets from this computer's random source into the pool, "
                                     "with --algorithm, --digits and --step, in place of a file."),
                      QStringLiteral("n")});
    parser.addOption({QStringLiteral("algorithm"),
                      QStringLiteral("The generated seeds' hash, SHA1 or SHA256. Default: SHA1."),
                      QStringLiteral("SHA1|SHA256"), QStringLiteral("SHA1")});
    parser.addOption({QStringLiteral("digits"),
                      QStringLiteral("The generated seeds' code length, 4 to 10. Default: 6."),
                      QStringLiteral("4-10"), QStringLiteral("6")});
    parser.addOption({QStringLiteral("step"),
                      QStringLiteral("The generated seeds' time step, 30 or 60. Default: 30."),
                      QStringLiteral("30|60"), QStringLiteral("30")});
    parser.addOption({QStringLiteral("secret-bytes"),
                      QStringLiteral("The generated secrets' length, 16 to 64 bytes. Default: 20 for SHA1, "
                                     "32 for SHA256."),
                      QStringLiteral("n")});
    parser.addOption({QStringLiteral("pskc-key-file"),
                      QStringLiteral("The pre-shared key that unlocks a PSKC file's secrets."),
                      QStringLiteral("path")});
    parser.addOption({QStringLiteral("pskc-password-file"),
                      QStringLiteral("The password (its file's first line) that unlocks a PSKC file's "
                                     "secrets."),
                      QStringLiteral("path")});
}

int RunPoolImport(Session& s) {
    QCommandLineParser& p = s.Options();
    const QStringList files = p.positionalArguments();
    const bool generate = p.isSet(QStringLiteral("generate"));
    if (files.size() + (generate ? 1 : 0) != 1) {
        s.Fail(kExitUsage, STATUS_OK,
               QStringLiteral("give one file (PSKC or OATH CSV without serial numbers) or --generate N"));
        return s.FinishFailure();
    }
    std::vector<PoolSeed> seeds;
    const QString file = files.value(0);
    const bool read = generate             ? GeneratedSeeds(s, seeds)
                      : LooksLikeXml(file) ? PskcSeeds(s, file, seeds)
                                           : OathCsvSeeds(s, file, seeds);
    if (!read)
        return s.FinishFailure();
    if (seeds.empty()) {
        s.Fail(kExitInput, STATUS_OK, QStringLiteral("%1 holds no seed").arg(file));
        return s.FinishFailure();
    }
    std::unique_ptr<Journal> journal = OpenJournal(s);
    if (!journal)
        return s.FinishFailure();
    QString error;
    qint64 size = 0;
    if (!journal->AddToPool(seeds, error) || !journal->PoolSize(size, error)) {
        s.Fail(kExitInput, STATUS_OK, error);
        return s.FinishFailure();
    }
    CommandResult r = s.Result(STATUS_OK);
    r.fields.insert("imported", static_cast<int>(seeds.size()));
    r.fields.insert("pool", size);
    r.lines.append(QStringLiteral("%1 seeds put into the pool of %2; it holds %3")
                       .arg(seeds.size())
                       .arg(journal->Path())
                       .arg(size));
    return s.Emit(r);
}

} // namespace tarvik::cli
