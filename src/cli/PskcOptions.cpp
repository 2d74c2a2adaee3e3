// Seed deliveries in PSKC files for provision and the production line.
#include "cli/Commands.h"
#include "seed/pskc/PskcSeedSource.h"

namespace tarvik::cli {

void AddPskcOptions(QCommandLineParser& parser) {
    // Its value is the delivery path that LoadPskcSource reads. That function also refuses
    // --algorithm, --digits and --step when this option is given.
    parser.addOption({QStringLiteral("pskc"),
                      QStringLiteral("Take each token's seed, digits, step and hash from this PSKC delivery "
                                     "(RFC 6030), by the token's serial number; --algorithm, --digits and "
                                     "--step cannot be given with it."),
                      QStringLiteral("file")});
    // This option and --pskc-password-file exclude each other; ReadPskcUnlock refuses both
    // together.
    parser.addOption(
        {QStringLiteral("pskc-key-file"),
         QStringLiteral("The delivery's pre-shared key: a file holding it in hex or as raw bytes."),
         QStringLiteral("path")});
    parser.addOption({QStringLiteral("pskc-password-file"),
                      QStringLiteral("The delivery's password: a file holding it on its first line."),
                      QStringLiteral("path")});
}

// Returns nullopt only after s.Fail has recorded the failure, so the caller just stops. Giving
// both files is a usage error (exit 2), and a file that cannot be read is an input error (exit 5).
std::optional<PskcUnlock> ReadPskcUnlock(Session& s) {
    QCommandLineParser& p = s.Options();
    const QString keyFile = p.value(QStringLiteral("pskc-key-file"));
    const QString passwordFile = p.value(QStringLiteral("pskc-password-file"));
    // Checked before either file is read, so no secret is loaded when the options conflict.
    if (!keyFile.isEmpty() && !passwordFile.isEmpty()) {
        s.Fail(kExitUsage, 0, QStringLiteral("give either --pskc-key-file or --pskc-password-file"));
        return std::nullopt;
    }
    QString error;
    SecretBytes secret;
    if (!keyFile.isEmpty()) {
        if (!ReadPskcKeyFile(keyFile, secret, error)) {
            s.Fail(kExitInput, 0, error);
            return std::nullopt;
        }
        // The secret is moved into the unlock, so the local SecretBytes is left empty.
        return PskcUnlock::WithKey(std::move(secret));
    }
    if (!passwordFile.isEmpty()) {
        if (!ReadPskcPasswordFile(passwordFile, secret, error)) {
            s.Fail(kExitInput, 0, error);
            return std::nullopt;
        }
        return PskcUnlock::WithPassword(std::move(secret));
    }
    // With neither option, a default PskcUnlock is returned, and PskcSeedSource::Load alone
    // decides whether the delivery can be read without one.
    return PskcUnlock{};
}

// Checks run in a fixed order: setting conflicts, then the unlock files, then the delivery itself.
// Each failure is recorded through Fail and returns nullptr.
std::shared_ptr<const PskcSeedSource> LoadPskcSource(Session& s) {
    QCommandLineParser& p = s.Options();
    // The delivery says which settings each key was issued for; another value would give codes that the
    // server holding the delivery does not expect.
    for (const char* name : {"algorithm", "digits", "step"}) {
        if (p.isSet(QString::fromLatin1(name))) {
            s.Fail(kExitUsage, 0,
                   QStringLiteral("--%1 cannot be given with --pskc: the delivery gives each token's "
                                  "algorithm, digits and step")
                       .arg(QLatin1String(name)));
            return nullptr;
        }
    }
    std::optional<PskcUnlock> unlock = ReadPskcUnlock(s);
    if (!unlock)
        return nullptr;
    QString error;
    std::shared_ptr<const PskcSeedSource> source =
        PskcSeedSource::Load(p.value(QStringLiteral("pskc")), *unlock, error);
    // Load reports its reason through error only when it returns null.
    if (!source)
        s.Fail(kExitInput, 0, error);
    return source;
}

} // namespace tarvik::cli
