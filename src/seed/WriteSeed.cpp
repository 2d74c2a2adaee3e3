/*
 * Turns the current seed source into seed bytes and burns them into one profile of the token.
 * ObtainSeed either asks a bound serial source by the token's serial number or base32-decodes the
 * typed text, and refuses anything longer than a profile holds. WriteObtainedSeed then reads the
 * profile's seed flag, asks before overwriting, checks that the same token is still present and
 * calls CardBurnSeed. After a failed write, ReportSeedFate warns when the burn was sent but its
 * answer was lost.
 */
#include "seed/WriteSeed.h"

#include "device/DeviceStatus.h"
#include "device/SerialKey.h"
#include "seed/Base32.h"

#include <array>

namespace tarvik {

QString OverwriteSeedQuestion(int profile) {
    return QStringLiteral("This operation will overwrite the seed stored \r\nunder profile #") +
           QString::asprintf("%d. ", profile) + QStringLiteral("Are you sure?");
}

// The character count is rounded down: 128 * 8 / 5 gives 204.
QString SeedTooLongMessage(std::size_t bytes) {
    // Every 5 bytes are 8 base32 characters.
    return QStringLiteral("The seed is too long (%1 bytes)! A profile holds at most %2 bytes, %3 base32 "
                          "characters.")
        .arg(bytes)
        .arg(kProfileMaxSeedBytes)
        .arg(kProfileMaxSeedBytes * 8 / 5);
}

bool ObtainSeed(const OperationContext& ctx, const SeedInput& input, std::vector<std::uint8_t>& seed,
                QString* sourceFailure) {
    if (input.source == SEED_SOURCE_FILE || input.source == SEED_SOURCE_PLUGIN) {
        // A serial kind with no source bound gives no seed and no message.
        if (!input.bySerial)
            return false;
        // The serial number arrives from the token in a 32-byte buffer; a longer one is cut as it would be.
        const std::string serial = SerialKey(ctx.serialNumber);
        QString failure;
        const bool found = input.bySerial->SeedOrFailure(QByteArray::fromStdString(serial), seed, failure);
        // A failure is shown and passed out even when found is true; an empty failure means the
        // source only had no seed, or gave one.
        if (!failure.isEmpty()) {
            ctx.Hint(failure, MsgIcon::Error);
            if (sourceFailure != nullptr)
                *sourceFailure = failure;
        }
        // A serial source's seed has the same 128-byte limit as a typed one, so a 130-byte seed is
        // refused with its length named.
        if (found && seed.size() > kProfileMaxSeedBytes) {
            ctx.Hint(SeedTooLongMessage(seed.size()), MsgIcon::Error);
            return false;
        }
        // An empty seed counts as none, so a found seed of zero bytes writes nothing.
        return found && !seed.empty();
    }
    const QByteArray text = input.typedText.toLocal8Bit();
    std::array<std::uint8_t, kSeedWriteBufferSize> buffer{};
    const int length =
        Base32Decode(text.constData(), static_cast<std::size_t>(text.size()), buffer.data(), buffer.size());
    // A decoded length of 0 is taken as illegal characters.
    if (length == 0) {
        ctx.Hint(QStringLiteral("The seed has illegal characters!"), MsgIcon::Error);
        return false;
    }
    // Refused before any device call: a provision would otherwise change the profile's settings and then
    // fail the write, losing the seed the profile held.
    if (static_cast<std::size_t>(length) > kProfileMaxSeedBytes) {
        ctx.Hint(SeedTooLongMessage(static_cast<std::size_t>(length)), MsgIcon::Error);
        return false;
    }
    // Only the decoded bytes are copied, not the rest of the zeroed buffer.
    seed.assign(buffer.begin(), buffer.begin() + length);
    return true;
}

int32_t WriteSeedToProfile(const OperationContext& ctx, const SeedInput& input, QString* sourceFailure) {
    std::vector<std::uint8_t> seed;
    if (!ObtainSeed(ctx, input, seed, sourceFailure))
        return STATUS_NOTHING_WRITTEN;
    return WriteObtainedSeed(ctx, seed);
}

int32_t WriteObtainedSeed(const OperationContext& ctx, const std::vector<std::uint8_t>& seed,
                          bool* burnSent) {
    // Cleared first, so every early return below reports that nothing was sent.
    if (burnSent != nullptr)
        *burnSent = false;
    if (!HasEntry(ctx, ctx.api.CardGetSeedFlag, "CardGetSeedFlag") ||
        !HasEntry(ctx, ctx.api.CardBurnSeed, "CardBurnSeed"))
        return STATUS_ENTRY_MISSING;

    const QByteArray reader = ctx.ReaderText();
    int32_t hasSeed = 0;
    if (const int32_t status = ctx.api.CardGetSeedFlag(reader.constData(), ctx.profile, &hasSeed);
        status != STATUS_OK)
        return status;
    // Only a flag of exactly 1 counts as holding a seed; any other value is written over without
    // asking.
    if (hasSeed == 1 && ctx.Ask(OverwriteSeedQuestion(ctx.profile)) != MsgResult::Ok)
        return STATUS_NOTHING_WRITTEN;
    // The token may have been pulled and another plugged in while the question was open.
    if (const int32_t same = ctx.CheckSameToken(); same != STATUS_OK)
        return same;

    const QByteArray key = ctx.KeyText();
    // Set before the call, so a burn that fails or loses its answer still counts as sent for
    // ReportSeedFate.
    if (burnSent != nullptr)
        *burnSent = true;
    return ctx.api.CardBurnSeed(reader.constData(), key.constData(), ctx.profile, seed.data(),
                                static_cast<int32_t>(seed.size()));
}

bool ReportSeedFate(const OperationContext& ctx, int32_t status, bool burnSent,
                    OperationContext::TokenLoss* lossOut) {
    // The loss is found and stored for the caller even when no burn was sent; no warning is added
    // in that case.
    const OperationContext::TokenLoss loss = ctx.ReportIfTokenLost(status);
    if (lossOut != nullptr)
        *lossOut = loss;
    if (!burnSent || loss == OperationContext::TokenLoss::None)
        return false;
    ctx.Hint(SeedMayBeWrittenMessage(ctx.profile), MsgIcon::Warning);
    return true;
}

QString SeedMayBeWrittenMessage(int profile) {
    return QString::asprintf("%d-The token may hold the new seed: it was sent, but no answer came.", profile);
}

} // namespace tarvik
