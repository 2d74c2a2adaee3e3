#include "config/ProfileConfig.h"

#include "config/ProfileInput.h"
#include "device/DeviceInfo.h"
#include "device/DeviceStatus.h"

#include <array>
#include <chrono>
#include <cstring>

namespace tarvik {

namespace {
int32_t FlagFromIndex(int index) {
    return index == 0 ? 1 : index == 1 ? 0 : -1;
}
} // namespace

ProfileConfigRequest EncodeProfileConfig(const ProfileConfigChoice& choice) {
    ProfileConfigRequest r;
    r.algorithm = choice.algorithm == 0   ? QByteArrayLiteral("SHA1")
                  : choice.algorithm == 1 ? QByteArrayLiteral("SHA256")
                                          : QByteArray();
    r.timeStep = choice.timeStep == 0 ? 30 : choice.timeStep == 1 ? 60 : -1;
    static constexpr std::array<int32_t, 4> kLengths{4, 6, 8, 10};
    r.otpLength =
        choice.otpLength >= 0 && choice.otpLength < 4 ? kLengths[static_cast<size_t>(choice.otpLength)] : -1;
    r.clearSeed = FlagFromIndex(choice.clearSeed);
    r.autoEnter = FlagFromIndex(choice.enterKey);
    r.setTime = choice.timeMode != 2;
    if (r.setTime)
        r.timeText = choice.utcTime;
    r.timeFromClock = choice.timeMode == 0;
    return r;
}

int32_t ApplyProfileConfig(const OperationContext& ctx, const ProfileConfigRequest& request,
                           const QByteArray* title) {
    if (const int32_t status = CheckTimeText(request); status != STATUS_OK)
        return status;
    if (!HasEntry(ctx, ctx.api.CardReadSeedInfo, "CardReadSeedInfo") ||
        !HasEntry(ctx, ctx.api.CardConfig, "CardConfig"))
        return STATUS_ENTRY_MISSING;

    // The library is handed a 16-byte buffer for the algorithm name.
    std::array<char, 16> algorithm{};
    std::memcpy(algorithm.data(), request.algorithm.constData(),
                std::min<size_t>(static_cast<size_t>(request.algorithm.size()), algorithm.size() - 1));

    const QByteArray reader = ctx.ReaderText();
    int32_t clearSeedNow = 0;
    int32_t autoEnterNow = 0;
    int32_t reserve = 0;
    if (const int32_t status =
            ctx.api.CardReadSeedInfo(reader.constData(), ctx.profile, &clearSeedNow, &autoEnterNow, &reserve);
        status != STATUS_OK)
        return status;
    const int32_t clearSeed = request.clearSeed == -1 ? clearSeedNow : request.clearSeed;
    const int32_t autoEnter = request.autoEnter == -1 ? autoEnterNow : request.autoEnter;

    const QByteArray key = ctx.KeyText();
    QString time = request.timeText;
    if (request.setTime && request.timeFromClock) {
        const auto next = std::chrono::ceil<std::chrono::seconds>(ctx.Clock().Now());
        ctx.Clock().SleepUntil(next);
        time = FormatClockText(ToUtc(next));
    }
    const QByteArray timeText = request.setTime ? time.toLocal8Bit() : QByteArray("");
    return ctx.api.CardConfig(reader.constData(), key.constData(), ctx.profile, algorithm.data(),
                              request.timeStep, request.otpLength, clearSeed, timeText.constData(),
                              title != nullptr ? title->constData() : nullptr, autoEnter, reserve);
}

QString ConfigFailedMessage(int profile, int32_t status) {
    return WithStatus(QString::asprintf("%d-config failed", profile), status);
}

int32_t ApplyConfig(const OperationContext& ctx, const ProfileConfigRequest& request) {
    const DeviceOperationScope operation(ctx);
    if (operation.Status() != STATUS_OK)
        return operation.Status();
    if (const int32_t status = CheckProfileInput(ctx, &request, nullptr); status != STATUS_OK) {
        ctx.AddLogRow(false);
        return status;
    }
    if (const int32_t status = ctx.Authenticate(); status != STATUS_OK)
        return status;
    const int32_t status = ApplyProfileConfig(ctx, request, nullptr);
    if (status != STATUS_OK) {
        ctx.Hint(ConfigFailedMessage(ctx.profile, status), MsgIcon::Error);
        ctx.ReportIfTokenPulled(status);
        ctx.AddLogRow(false);
    } else {
        ctx.Hint(QString::asprintf("%d-config success!", ctx.profile), MsgIcon::Information);
        ctx.AddLogRow(true);
    }
    return status;
}

} // namespace tarvik
