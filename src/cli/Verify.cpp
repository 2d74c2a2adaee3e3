#include "cli/Verify.h"

#include "cli/Totp.h"
#include "device/DeviceInfo.h"
#include "device/DeviceStatus.h"

#include <array>
#include <cstring>

namespace tarvik::cli {

VerifyOutcome VerifyWrittenSeed(const OperationContext& ctx, const WrittenSeed& written) {
    VerifyOutcome out;
    const DeviceInfo info = ReadDeviceInfoFromToken(ctx.api, ctx.reader, ctx.profile);
    if (info.status != STATUS_OK) {
        out.status = info.status;
        out.message = WithStatus(
            QString::asprintf("%d-Verify: reading the token's clock failed", ctx.profile), info.status);
        return out;
    }
    out.tokenClock = info.deviceTime;
    const std::optional<std::int64_t> clock = ParseTokenClock(info.deviceTime);
    if (!clock) {
        out.status = STATUS_VERIFY_MISMATCH;
        out.message = WithStatus(QString::asprintf("%d-Verify: the token's clock \"%s\" is not a date",
                                                   ctx.profile, qPrintable(info.deviceTime)),
                                 out.status);
        return out;
    }
    if (!HasEntry(ctx, ctx.api.CardReadOTP, "CardReadOTP")) {
        out.status = STATUS_ENTRY_MISSING;
        out.message = WithStatus(QString::asprintf("%d-Verify failed", ctx.profile), out.status);
        return out;
    }
    std::array<char, 16> otp{};
    const QByteArray reader = ctx.ReaderText();
    const QByteArray key = ctx.KeyText();
    out.status = ctx.api.CardReadOTP(reader.constData(), key.constData(), ctx.profile, otp.data());
    if (out.status != STATUS_OK) {
        out.message = WithStatus(QString::asprintf("%d-Verify: reading the token's code failed", ctx.profile),
                                 out.status);
        return out;
    }
    out.tokenCode = QString::fromLatin1(otp.data(), static_cast<qsizetype>(strnlen(otp.data(), otp.size())));
    for (const int offset : {0, -1, 1}) {
        const std::string expected =
            ComputeTotp(written.seed, written.algorithm, *clock + std::int64_t{offset} * written.step,
                        written.step, written.digits);
        if (!expected.empty() && out.tokenCode == QLatin1String(expected.c_str())) {
            out.stepOffset = offset;
            return out;
        }
    }
    out.status = STATUS_VERIFY_MISMATCH;
    out.message = WithStatus(QString::asprintf("%d-Verify failed: the token's code is not the seed's code at "
                                               "the token's clock %s",
                                               ctx.profile, qPrintable(info.deviceTime)),
                             out.status);
    return out;
}

} // namespace tarvik::cli
