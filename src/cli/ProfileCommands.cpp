// The per-profile commands: provision, otp, remove, title, config. Each gathers its options the way the
// window's handler gathers its controls, and calls the same operation.
#include "cli/Commands.h"
#include "cli/OtpAuthUri.h"
#include "cli/VerifyStep.h"
#include "device/DeviceStatus.h"
#include "device/SerialKey.h"
#include "journal/JournalSeedSource.h"
#include "log/LogFile.h"
#include "operations/ProfileOperations.h"
#include "qr/DecodeQrImage.h"
#include "qr/QrText.h"
#include "seed/SeedSourceState.h"
#include "seed/WriteSeed.h"
#include "seed/oathcsv/OathCsv.h"
#include "seed/pskc/PskcSeedSource.h"

#include <QFileInfo>

namespace tarvik::cli {

namespace {

QString Failed(const Session& s, int32_t status) {
    return WithStatus(QStringLiteral("%1-%2 failed").arg(s.Profile()).arg(s.Command()), status);
}

// The result of an operation that writes or asks: a refused question is told apart from a device failure.
CommandResult OperationResult(Session& s, int32_t status) {
    CommandResult r = s.Result(status);
    r.fields.insert("profile", s.Profile());
    if (status != STATUS_OK) {
        if (status == STATUS_NOTHING_WRITTEN && s.Prompts().RefusedQuestion()) {
            r.exitCode = kExitNotConfirmed;
            r.error = WithStatus(
                QStringLiteral("%1-not confirmed: nobody to ask; answer yes with --yes").arg(s.Profile()),
                status);
        } else if (IsDeviceFailure(status) && !s.Context().TokenStillThere()) {
            const DeviceApi& api = s.Context().api;
            const bool serviceLost = api.serviceAnswers != nullptr && !api.serviceAnswers();
            r.error =
                WithStatus(QStringLiteral("%1-%2 failed: %3")
                               .arg(s.Profile())
                               .arg(s.Command())
                               .arg(serviceLost ? QStringLiteral("the connection to the PC/SC service was "
                                                                 "lost during the operation")
                                                : QStringLiteral("the token was pulled out during the "
                                                                 "operation")),
                           status);
        } else {
            r.error = Failed(s, status);
        }
    }
    return r;
}

// What "provision" writes: the seed box's text and source, and the settings the seed came with (an
// otpauth URI's, or the delivery's for this token).
struct SeedChoice {
    SeedInput input;
    std::optional<OtpAuthSettings> settings;
    std::shared_ptr<const PskcSeedSource> pskc;
    std::shared_ptr<const OathCsvSeedSource> oathCsv;
    std::shared_ptr<JournalSeedSource> journal; // --generate
};

// The settings an otpauth URI in text carries, if it is one.
bool TakeUriSettings(Session& s, const QString& text, SeedChoice& choice) {
    if (!HasOtpAuthUri(text))
        return true;
    QString error;
    choice.settings = ParseOtpAuthSettings(text, error);
    return choice.settings.has_value() || s.Fail(kExitInput, STATUS_OK, error);
}

// The seed of an image's QR code, found and announced as "QR from image" does it.
bool SeedFromQrImage(Session& s, const QString& path, SeedChoice& choice) {
    if (!QFileInfo(path).isFile())
        return s.Fail(kExitInput, STATUS_OK, QStringLiteral("no image file %1").arg(path));
    QSize tooLarge;
    const QString texts = ReadBarcodeTexts(path, &tooLarge);
    // Said as what it is, not as a picture without a code: the operator would look for a code in vain.
    if (tooLarge.isValid())
        return s.Fail(kExitInput, STATUS_OK, QStringLiteral("%1: %2").arg(path, QrTooLargeText(tooLarge)));
    const QrSecret found = ExtractSecret(texts);
    SeedSourceState source;
    QString secret;
    ApplyQrSecret(
        found, s.Prompts(), [&secret](const QString& text) { secret = text; }, source);
    if (found.status != QrSecretStatus::Found)
        return s.Fail(kExitInput, STATUS_OK,
                      found.status == QrSecretStatus::NoCode ? QrNoCodeMessage() : QrNoSecretMessage());
    choice.input = source.Snapshot(secret);
    return TakeUriSettings(s, texts, choice);
}

// A seed written out among the arguments can be read by every user of the computer in the process list.
// On standard error, with --json too: it is meant for whoever wrote the command, not for the script's
// reader of results.
void WarnOfSeedInArguments(const QString& value) {
    if (value.isEmpty() || value == QLatin1String("-") || value.startsWith(u'@'))
        return;
    PrintLine(stderr, QStringLiteral("Warning: a seed given on the command line can be read by every user of "
                                     "this computer in the process list: give it as - (standard input) or "
                                     "@file, or use --seed-file on the production line"));
}

bool SeedFromText(Session& s, const QString& value, SeedChoice& choice) {
    WarnOfSeedInArguments(value);
    QString error;
    const std::optional<QString> text = ReadSecretArgument(value, error);
    if (!text)
        return s.Fail(kExitInput, STATUS_OK, error);
    if (!HasOtpAuthUri(*text)) {
        choice.input = SeedInput{SEED_SOURCE_TYPED, *text, nullptr};
        return true;
    }
    // A typed URI gives its secret as a scanned one does.
    const QrSecret found = ExtractSecret(*text);
    if (found.status != QrSecretStatus::Found)
        return s.Fail(kExitInput, STATUS_OK, QStringLiteral("the otpauth URI has no secret"));
    choice.input = SeedInput{SEED_SOURCE_TYPED, found.secret, nullptr};
    return TakeUriSettings(s, *text, choice);
}

bool ChooseSeed(Session& s, SeedChoice& choice) {
    QCommandLineParser& p = s.Options();
    const int given = (p.isSet(QStringLiteral("seed")) ? 1 : 0) + (p.isSet(QStringLiteral("qr")) ? 1 : 0) +
                      (p.isSet(QStringLiteral("pskc")) ? 1 : 0) +
                      (p.isSet(QStringLiteral("oath-csv")) ? 1 : 0) +
                      (p.isSet(QStringLiteral("generate")) ? 1 : 0);
    if (given == 0)
        return s.Fail(
            kExitUsage, STATUS_OK,
            QStringLiteral("give the seed with one of --seed, --qr, --pskc, --oath-csv or --generate"));
    if (given > 1)
        return s.Fail(kExitUsage, STATUS_OK,
                      QStringLiteral("%1 seeds given: only one of --seed, --qr, --pskc, --oath-csv and "
                                     "--generate may be given")
                          .arg(given));
    // The generated seed's source is made once the settings are known (PrepareGenerated).
    if (p.isSet(QStringLiteral("generate")))
        return true;
    if (p.isSet(QStringLiteral("oath-csv"))) {
        choice.oathCsv = LoadOathCsvSource(s);
        if (!choice.oathCsv)
            return false;
        choice.input = SeedInput{SEED_SOURCE_FILE, p.value(QStringLiteral("oath-csv")), choice.oathCsv};
        return true;
    }
    if (p.isSet(QStringLiteral("qr")))
        return SeedFromQrImage(s, p.value(QStringLiteral("qr")), choice);
    if (p.isSet(QStringLiteral("seed")))
        return SeedFromText(s, p.value(QStringLiteral("seed")), choice);
    choice.pskc = LoadPskcSource(s);
    if (!choice.pskc)
        return false;
    // The seed box shows the delivery's path, as after "Load from file"; the seed is this token's entry.
    choice.input = SeedInput{SEED_SOURCE_FILE, p.value(QStringLiteral("pskc")), choice.pskc};
    return true;
}

// The delivery's entry for the connected token, and the settings it was issued for.
bool TakePskcEntry(Session& s, SeedChoice& choice) {
    if (!choice.pskc)
        return true;
    const PskcSeedSource::Entry* entry = choice.pskc->Find(QByteArray::fromStdString(SerialKey(s.Serial())));
    if (entry == nullptr)
        return s.Fail(kExitInput, STATUS_OK,
                      QStringLiteral("the delivery holds no key for the token %1").arg(s.Serial()));
    choice.settings =
        OtpAuthSettings{entry->settings.algorithm, entry->settings.digits, entry->settings.timeStep};
    return true;
}

// The OATH CSV file's entry for the connected token, and its settings.
bool TakeOathCsvEntry(Session& s, SeedChoice& choice) {
    if (!choice.oathCsv)
        return true;
    const OathCsvEntry* entry = choice.oathCsv->Find(QByteArray::fromStdString(SerialKey(s.Serial())));
    if (entry == nullptr)
        return s.Fail(kExitInput, STATUS_OK,
                      QStringLiteral("the OATH CSV file holds no secret for the token %1").arg(s.Serial()));
    choice.settings =
        OtpAuthSettings{entry->settings.algorithm, entry->settings.digits, entry->settings.timeStep};
    return true;
}

// --generate: fresh secrets with the settings asked for, recorded in the journal (whose key and file are
// checked here, before the token is touched).
bool PrepareGenerated(Session& s, const ProfileConfigRequest& request, SeedChoice& choice) {
    if (!s.Options().isSet(QStringLiteral("generate")))
        return true;
    if (request.algorithm.isEmpty() || request.otpLength < 0 || request.timeStep < 0)
        return s.Fail(kExitUsage, STATUS_OK,
                      QStringLiteral("--generate verifies what it writes: give the algorithm, digits and "
                                     "step, not keep"));
    choice.journal =
        LoadGeneratingSource(s, SeedSettings{request.algorithm, request.otpLength, request.timeStep});
    if (!choice.journal)
        return false;
    choice.input = SeedInput{SEED_SOURCE_FILE, s.Options().value(QStringLiteral("journal")), choice.journal};
    return true;
}

// The connected token's generated seed, committed to the journal before anything is written; a pending
// record of the token's profile gives its own secret and settings.
bool TakeJournalSeed(Session& s, SeedChoice& choice, ProfileConfigRequest& request) {
    if (!choice.journal)
        return true;
    std::vector<std::uint8_t> seed;
    QString failure;
    if (!choice.journal->SeedOrFailure(QByteArray::fromStdString(SerialKey(s.Serial())), seed, failure))
        return s.Fail(kExitInput, STATUS_OK, failure);
    std::fill(seed.begin(), seed.end(), std::uint8_t{0});
    const SeedSettings settings = choice.journal->Current()->settings;
    request.algorithm = settings.algorithm;
    request.otpLength = settings.digits;
    request.timeStep = settings.timeStep;
    return true;
}

// The input that needs no token (the seed when it is typed or scanned, the title, the time text), checked
// before the first device call, reading the token's serial number included: input that cannot be used
// never reaches the token. A seed looked up by serial number is checked once the token is known.
bool CheckInputBeforeToken(Session& s, const SeedChoice& seed, const ProfileConfigRequest& request) {
    std::vector<std::uint8_t> decoded;
    const int32_t status = CheckProvisionInputBeforeToken(
        s.Context(), request, s.Options().value(QStringLiteral("title")), seed.input, decoded);
    std::fill(decoded.begin(), decoded.end(), std::uint8_t{0});
    if (status == STATUS_OK)
        return true;
    const CommandResult refused = OperationResult(s, status);
    return s.Fail(refused.exitCode, status, refused.error);
}

} // namespace

void AddProvisionOptions(QCommandLineParser& parser) {
    AddProfileOption(parser);
    parser.addOption(
        {QStringLiteral("seed"),
         QStringLiteral("The seed: base32 text or an otpauth URI (whose algorithm, digits and period "
                        "count unless given as options). \"-\" reads it from standard input and "
                        "@path from a file, which keeps it out of the process list."),
         QStringLiteral("seed")});
    parser.addOption(
        {QStringLiteral("qr"),
         QStringLiteral("Take the seed from the QR code in this image file, as \"QR from image\" "
                        "does; an otpauth URI's settings count as for --seed."),
         QStringLiteral("image")});
    AddPskcOptions(parser);
    AddGenerateOptions(parser);
    parser.addOption({QStringLiteral("title"), QStringLiteral("Profile title, at most 12 ASCII characters."),
                      QStringLiteral("text")});
    AddConfigOptions(parser, kProvisionDefaults);
    parser.addOption(
        {QStringLiteral("verify"),
         QStringLiteral("After writing, read the token's code and compare it with the seed's code at "
                        "the token's clock, and the token's clock with this computer's (at most one "
                        "time step apart).")});
    AddYesOption(parser);
}

int RunProvision(Session& s) {
    SeedChoice seed;
    ProfileConfigRequest request;
    // The options are checked before the token is touched; a delivery's settings are known only once the
    // token's serial number is.
    if (!s.ReadProfile() || !ChooseSeed(s, seed) ||
        !BuildConfigRequest(s, seed.settings ? &*seed.settings : nullptr, request) ||
        !PrepareGenerated(s, request, seed) || !CheckInputBeforeToken(s, seed, request) || !s.OpenToken() ||
        !TakePskcEntry(s, seed) || !TakeOathCsvEntry(s, seed) ||
        ((seed.pskc || seed.oathCsv) && !BuildConfigRequest(s, &*seed.settings, request)) ||
        !TakeJournalSeed(s, seed, request))
        return s.FinishFailure();
    // A generated seed lives only in the journal and the token: it is always proven.
    const bool verify = s.Options().isSet(QStringLiteral("verify")) || seed.journal;
    if (verify && (request.algorithm.isEmpty() || request.otpLength < 0 || request.timeStep < 0)) {
        s.Fail(kExitUsage, STATUS_OK,
               QStringLiteral(
                   "--verify computes the codes itself: give the algorithm, digits and step, not keep"));
        return s.FinishFailure();
    }

    const OperationContext ctx = s.Context();
    bool seedMayBeWritten = false;
    const int32_t status = ProvisionProfile(ctx, request, s.Options().value(QStringLiteral("title")),
                                            seed.input, &seedMayBeWritten);
    CommandResult r = OperationResult(s, status);
    r.fields.insert("algorithm", QString::fromLatin1(request.algorithm));
    r.fields.insert("digits", request.otpLength);
    r.fields.insert("step", request.timeStep);
    QString verified;
    int32_t verifyStatus = STATUS_OK;
    if (status == STATUS_OK && verify) {
        WrittenSeed written{{}, request.algorithm, request.otpLength, request.timeStep};
        // The seed the write has just taken, so it is there.
        ObtainSeed(ctx, seed.input, written.seed);
        const VerifyOutcome v = VerifyIntoResult(s, ctx, written, SystemClock(), r);
        r.fields.insert("tokenClock", v.tokenClock);
        r.fields.insert("clockOffset", static_cast<qint64>(v.clockOff));
        verified = v.status == STATUS_OK ? QStringLiteral(" verified") : QStringLiteral(" NOT verified");
        verifyStatus = v.status;
    }
    if (seed.journal && !FinishJournalRecord(s, *seed.journal,
                                             SeedVerdict(status, seedMayBeWritten, verify, verifyStatus), r))
        return s.Emit(r);
    r.lines.append(
        QStringLiteral("%1 %2%3").arg(s.Serial(), LogStateText(s.Profile(), status == STATUS_OK), verified));
    return s.Emit(r);
}

void AddOtpOptions(QCommandLineParser& parser) {
    AddProfileOption(parser);
}

int RunOtp(Session& s) {
    if (!s.ReadProfile() || !s.OpenToken())
        return s.FinishFailure();
    QString code;
    const int32_t status = CopyOtp(s.Context(), [&code](const QString& otp) { code = otp; });
    CommandResult r = OperationResult(s, status);
    if (status == STATUS_OK) {
        r.fields.insert("otp", code);
        r.lines.append(code);
    }
    return s.Emit(r);
}

void AddRemoveOptions(QCommandLineParser& parser) {
    AddProfileOption(parser);
    AddYesOption(parser);
}

int RunRemove(Session& s) {
    if (!s.ReadProfile() || !s.OpenToken())
        return s.FinishFailure();
    const int32_t status = RemoveSeed(s.Context());
    CommandResult r = OperationResult(s, status);
    if (status == STATUS_OK)
        r.lines.append(QStringLiteral("%1 %2").arg(s.Serial(), LogStateText(s.Profile(), true)));
    return s.Emit(r);
}

void AddTitleOptions(QCommandLineParser& parser) {
    AddProfileOption(parser);
    parser.addOption({QStringLiteral("title"),
                      QStringLiteral("The title, at most 12 ASCII characters; empty clears it."),
                      QStringLiteral("text")});
}

int RunTitle(Session& s) {
    if (!s.Options().isSet(QStringLiteral("title"))) {
        s.Fail(kExitUsage, STATUS_OK, QStringLiteral("give the title with --title"));
        return s.FinishFailure();
    }
    const QString title = s.Options().value(QStringLiteral("title"));
    if (!s.ReadProfile())
        return s.FinishFailure();
    // A title the token cannot keep is refused before the token is looked for, as provision refuses it.
    if (!IsProfileTitle(title)) {
        s.Fail(kExitInput, STATUS_INPUT_INVALID, TitleErrorMessage(s.Profile()));
        return s.FinishFailure();
    }
    if (!s.OpenToken())
        return s.FinishFailure();
    const int32_t status = SetTitle(s.Context(), title);
    CommandResult r = OperationResult(s, status);
    r.fields.insert("title", title);
    return s.Emit(r);
}

void AddConfigCommandOptions(QCommandLineParser& parser) {
    AddProfileOption(parser);
    AddConfigOptions(parser, kConfigDefaults);
}

int RunConfig(Session& s) {
    ProfileConfigRequest request;
    if (!s.ReadProfile() || !BuildConfigRequest(s, nullptr, request) || !s.OpenToken())
        return s.FinishFailure();
    const int32_t status = ApplyConfig(s.Context(), request);
    CommandResult r = OperationResult(s, status);
    if (status == STATUS_OK)
        r.lines.append(QStringLiteral("%1 %2").arg(s.Serial(), LogStateText(s.Profile(), true)));
    return s.Emit(r);
}

} // namespace tarvik::cli
