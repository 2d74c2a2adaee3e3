#include "operations/SeedBurn.h"

#include "config/ProfileConfig.h"
#include "device/DeviceStatus.h"
#include "device/SerialKey.h"
#include "seed/WriteSeed.h"

#include <chrono>

namespace tarvik {

namespace {

// The settings a seed was issued for, as CardConfig is asked to set them; the flags and the time stay.
ProfileConfigRequest RequestFor(const SeedSettings& settings) {
    ProfileConfigRequest request;
    request.algorithm = settings.algorithm;
    request.timeStep = settings.timeStep;
    request.otpLength = settings.digits;
    request.setTime = false;
    return request;
}

int32_t ApplySeedSettings(const OperationContext& ctx, const SeedInput& input) {
    if ((input.source != SEED_SOURCE_FILE && input.source != SEED_SOURCE_PLUGIN) || !input.bySerial)
        return STATUS_OK;
    const QByteArray serial = QByteArray::fromStdString(SerialKey(ctx.serialNumber));
    const std::optional<SeedSettings> settings = input.bySerial->SettingsFor(serial);
    if (!settings)
        return STATUS_OK;
    const int32_t status = ApplyProfileConfig(ctx, RequestFor(*settings), nullptr);
    if (status != STATUS_OK && status != STATUS_ENTRY_MISSING)
        ctx.Hint(ConfigFailedMessage(ctx.profile, status), MsgIcon::Error);
    return status;
}

} // namespace

QString BurnFailedMessage(int profile, int32_t status) {
    return WithStatus(QString::asprintf("%d-CardBurnSeed failed", profile), status);
}

SeedBurnOutcome RunSeedBurn(const OperationContext& ctx, const SeedInput& input, LogFile& logFile,
                            const IClock& clock, const std::function<void()>& disarm) {
    const std::time_t started = std::chrono::system_clock::to_time_t(clock.Now());
    if (ctx.serialNumber.isEmpty()) {
        ctx.Hint(QStringLiteral("No card detected!"), MsgIcon::Error);
        return {};
    }
    // The seed is found before anything is sent, so a token without one keeps its profile as it was.
    std::vector<std::uint8_t> seed;
    SeedBurnOutcome outcome;
    outcome.attempted = true;
    outcome.started = started;
    outcome.status =
        ObtainSeed(ctx, input, seed, &outcome.sourceFailure) ? STATUS_OK : STATUS_NOTHING_WRITTEN;
    if (outcome.status == STATUS_OK)
        outcome.status = ctx.Authenticate();
    if (outcome.status == STATUS_OK)
        outcome.status = ctx.CheckSameToken();
    if (outcome.status == STATUS_OK)
        outcome.status = ApplySeedSettings(ctx, input);
    if (outcome.status == STATUS_OK) {
        bool burnSent = false;
        outcome.status = WriteObtainedSeed(ctx, seed, &burnSent);
        // Nothing written (1) has said why where there was anything to say, and a missing entry and a changed
        // token have too.
        if (outcome.status != STATUS_OK && outcome.status != STATUS_NOTHING_WRITTEN &&
            outcome.status != STATUS_ENTRY_MISSING && outcome.status != STATUS_TOKEN_CHANGED)
            ctx.Hint(BurnFailedMessage(ctx.profile, outcome.status), MsgIcon::Error);
        outcome.seedMayBeWritten = ReportSeedFate(ctx, outcome.status, burnSent, &outcome.tokenLoss);
    }
    if (disarm)
        disarm();
    const bool success = outcome.status == STATUS_OK;
    ctx.AddLogRow(success);
    if (logFile.AppendBurnLine(started, ctx.serialNumber, success) == LogWrite::Failed) {
        outcome.logFailed = true;
        ctx.Hint(LogWriteFailedMessage(logFile), MsgIcon::Error);
    }
    return outcome;
}

} // namespace tarvik
