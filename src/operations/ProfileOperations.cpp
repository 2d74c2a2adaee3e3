/*
 * Carries out the single-profile operations of the main window: removing a seed, reading the
 * current OTP, provisioning a profile with its configuration and seed, and changing its title.
 * Each works through the OperationContext for the reader and key text, authentication, prompts and
 * log rows, and checks with HasEntry that the library entry it calls is present. RemoveSeed,
 * CopyOtp and ProvisionProfile hold a DeviceOperationScope for the whole call, while SetTitle
 * checks only for a reader. Provisioning splits its input checks, so that the ones that need no
 * token come before the lookup of a seed by the token's serial number.
 */
#include "operations/ProfileOperations.h"

#include "device/DeviceStatus.h"
#include "seed/WriteSeed.h"

#include <array>
#include <cstring>

namespace tarvik {

namespace {
QString RemoveSeedQuestion(int profile) {
    return QStringLiteral("This operation will remove the seed stored \r\nunder profile #") +
           QString::asprintf("%d. ", profile) + QStringLiteral("Are you sure?");
}
} // namespace

QString EmptySeedWarning(int profile) {
    return QStringLiteral("Warning,empty seed under profile #") + QString::asprintf("%d.", profile);
}

int32_t RemoveSeed(const OperationContext& ctx) {
    const DeviceOperationScope operation(ctx);
    if (operation.Status() != STATUS_OK)
        return operation.Status();
    if (const int32_t status = ctx.Authenticate(); status != STATUS_OK)
        return status;
    // A declined question returns STATUS_NOTHING_WRITTEN with no device call and no log row.
    if (ctx.Ask(RemoveSeedQuestion(ctx.profile)) != MsgResult::Ok)
        return STATUS_NOTHING_WRITTEN;
    if (!HasEntry(ctx, ctx.api.CardDeleteSeed, "CardDeleteSeed"))
        return STATUS_ENTRY_MISSING;
    const QByteArray reader = ctx.ReaderText();
    const int32_t status = ctx.api.CardDeleteSeed(reader.constData(), ctx.profile);
    if (status == STATUS_OK) {
        ctx.AddLogRow(true);
    } else if (status == STATUS_EMPTY_SEED) {
        ctx.Hint(EmptySeedWarning(ctx.profile), MsgIcon::Warning);
    } else {
        ctx.AddLogRow(false);
        ctx.Hint(WithStatus(QStringLiteral("operation failed"), status), MsgIcon::Error);
        ctx.ReportIfTokenPulled(status);
    }
    return status;
}

int32_t CopyOtp(const OperationContext& ctx, const std::function<void(const QString&)>& deliver) {
    const DeviceOperationScope operation(ctx);
    if (operation.Status() != STATUS_OK)
        return operation.Status();
    if (const int32_t status = ctx.Authenticate(); status != STATUS_OK)
        return status;
    if (!HasEntry(ctx, ctx.api.CardReadOTP, "CardReadOTP"))
        return STATUS_ENTRY_MISSING;
    // The buffer starts zeroed, so a code shorter than 16 bytes is terminated within it.
    std::array<char, 16> otp{};
    const QByteArray reader = ctx.ReaderText();
    const QByteArray key = ctx.KeyText();
    const int32_t status = ctx.api.CardReadOTP(reader.constData(), key.constData(), ctx.profile, otp.data());
    if (status == STATUS_EMPTY_SEED) {
        ctx.Hint(EmptySeedWarning(ctx.profile), MsgIcon::Warning);
    } else if (status != STATUS_OK) {
        ctx.AddLogRow(false);
        ctx.ReportIfTokenPulled(status);
    } else {
        // The library terminates the code; a text that fills the buffer is cut at its end all the same.
        deliver(QString::fromLocal8Bit(otp.data(), static_cast<qsizetype>(strnlen(otp.data(), otp.size()))));
        ctx.AddLogRow(true);
    }
    return status;
}

namespace {
// A seed that is looked up by the token's serial number (a seed file, a delivery, a provider, the journal).
bool SeedNeedsToken(const SeedInput& seed) {
    // File and plugin seeds are found by serial number, so they can be obtained only once the
    // token's serial is known.
    return seed.source == SEED_SOURCE_FILE || seed.source == SEED_SOURCE_PLUGIN;
}

// Everything CheckProvisionInputBeforeToken checks, and then a seed looked up by serial number.
int32_t CheckProvisionInput(const OperationContext& ctx, const ProfileConfigRequest& config,
                            const QString& title, const SeedInput& seed,
                            std::vector<std::uint8_t>& seedBytes) {
    if (const int32_t status = CheckProvisionInputBeforeToken(ctx, config, title, seed, seedBytes);
        status != STATUS_OK)
        return status;
    // A seed that depends on the serial is obtained here, after every check that needs no token
    // has passed.
    if (SeedNeedsToken(seed) && !ObtainSeed(ctx, seed, seedBytes))
        return STATUS_INPUT_INVALID;
    return STATUS_OK;
}
} // namespace

int32_t CheckProvisionInputBeforeToken(const OperationContext& ctx, const ProfileConfigRequest& config,
                                       const QString& title, const SeedInput& seed,
                                       std::vector<std::uint8_t>& seedBytes) {
    // The seed box must hold text for every source, including the ones looked up by serial number.
    if (seed.typedText.isEmpty()) {
        ctx.Hint(QStringLiteral("No seed input!"), MsgIcon::Error);
        return STATUS_INPUT_INVALID;
    }
    // A typed or scanned seed is decoded here; a serial-dependent one is left for
    // CheckProvisionInput.
    if (!SeedNeedsToken(seed) && !ObtainSeed(ctx, seed, seedBytes))
        return STATUS_INPUT_INVALID;
    return CheckProfileInput(ctx, &config, &title);
}

int32_t ProvisionProfile(const OperationContext& ctx, const ProfileConfigRequest& config,
                         const QString& title, const SeedInput& seed, bool* seedMayBeWritten) {
    // Cleared first, so every early return reports false.
    if (seedMayBeWritten != nullptr)
        *seedMayBeWritten = false;
    const DeviceOperationScope operation(ctx);
    if (operation.Status() != STATUS_OK)
        return operation.Status();
    std::vector<std::uint8_t> seedBytes;
    // Each step runs only while the status is still OK, so status ends as the first failure.
    int32_t status = CheckProvisionInput(ctx, config, title, seed, seedBytes);
    if (status == STATUS_OK)
        status = ctx.Authenticate();
    if (status == STATUS_OK)
        status = ctx.CheckSameToken();
    if (status == STATUS_OK) {
        const QByteArray titleText = title.toLocal8Bit();
        status = ApplyProfileConfig(ctx, config, &titleText);
        // A failed configuration is told here; ReportSeedFate still runs with burnSent false.
        if (status != STATUS_OK)
            ctx.Hint(ConfigFailedMessage(ctx.profile, status), MsgIcon::Error);
        bool burnSent = false;
        if (status == STATUS_OK)
            status = WriteObtainedSeed(ctx, seedBytes, &burnSent);
        // ReportSeedFate runs whether the configuration or the write failed, and gives whether the
        // token may hold the seed.
        const bool mayHoldSeed = ReportSeedFate(ctx, status, burnSent);
        if (seedMayBeWritten != nullptr)
            *seedMayBeWritten = mayHoldSeed;
    }
    // Every path past the busy scope, input refusals included, adds exactly one row; a busy device
    // returns above with none.
    ctx.AddLogRow(status == STATUS_OK);
    return status;
}

int32_t SetTitle(const OperationContext& ctx, const QString& title) {
    // No busy scope is taken here; only the reader is checked.
    if (ctx.reader.isEmpty())
        return STATUS_NO_READER;
    if (const int32_t status = CheckProfileInput(ctx, nullptr, &title); status != STATUS_OK)
        return status;
    if (const int32_t status = ctx.Authenticate(); status != STATUS_OK)
        return status;
    if (!HasEntry(ctx, ctx.api.CardChgPrompt, "CardChgPrompt"))
        return STATUS_ENTRY_MISSING;
    const QByteArray reader = ctx.ReaderText();
    const QByteArray key = ctx.KeyText();
    // The library is told the byte count of the 8-bit text it is handed, so it never reads past it.
    const QByteArray titleText = title.toLocal8Bit();
    const int32_t status =
        ctx.api.CardChgPrompt(reader.constData(), key.constData(), ctx.profile, titleText.constData(),
                              static_cast<int32_t>(titleText.size()));
    if (status == STATUS_OK)
        ctx.Hint(QString::asprintf("%d-Change prompt success!", ctx.profile), MsgIcon::Information);
    else
        ctx.Hint(WithStatus(QString::asprintf("%d-Change prompt failed", ctx.profile), status),
                 MsgIcon::Error);
    return status;
}

} // namespace tarvik
