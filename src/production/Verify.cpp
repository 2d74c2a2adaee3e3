/*
 * Checks a seed write against the token itself. It reads the token's clock, parses it, reads the
 * token's current code and compares it with codes computed from the written seed near that clock,
 * then compares the token's clock with the computer's UTC clock. Each stage returns early with its
 * own status and message, so a caller gets the first failure only, and tokenClock and tokenCode
 * are filled as far as the reads went.
 */
#include "production/Verify.h"

#include "device/DeviceInfo.h"
#include "device/DeviceStatus.h"
#include "production/Totp.h"

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace tarvik {

namespace {

// The computer's UTC time as the token shows its clock: "2026/12/13 10:00:00".
QString ClockText(std::chrono::system_clock::time_point t) {
    // struct tm counts years from 1900 and months from 0, hence the two additions.
    const std::tm utc = ToUtc(t);
    return QString::asprintf("%d/%02d/%02d %02d:%02d:%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                             utc.tm_hour, utc.tm_min, utc.tm_sec);
}

} // namespace

VerifyOutcome VerifyWrittenSeed(const OperationContext& ctx, const WrittenSeed& written,
                                const IClock& computerClock) {
    VerifyOutcome out;
    const DeviceInfo info = ReadDeviceInfoFromToken(ctx.api, ctx.reader, ctx.profile);
    // Taken right after the token's clock is read, so clockOff compares two readings made close
    // together.
    const std::chrono::system_clock::time_point computerNow = computerClock.Now();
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
    // Checked before the call below goes through ctx.api.CardReadOTP; its absence ends the verify
    // with STATUS_ENTRY_MISSING.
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
    // strnlen stops at the buffer's end, so a code with no terminating zero is still read as at
    // most 16 characters.
    out.tokenCode = QString::fromLatin1(otp.data(), static_cast<qsizetype>(strnlen(otp.data(), otp.size())));
    bool matched = false;
    // The token's own step is tried first; -1 and +1 cover a step boundary crossed between the two
    // reads. Example: step 30, clock read at 10:00:29, code made at 10:00:31: the match is at +1.
    for (const int offset : {0, -1, 1}) {
        const std::string expected =
            ComputeTotp(written.seed, written.algorithm, *clock + std::int64_t{offset} * written.step,
                        written.step, written.digits);
        // An empty expected code, from an unknown algorithm or digits outside 4..10, never
        // matches, so such a seed ends as a mismatch.
        if (!expected.empty() && out.tokenCode == QLatin1String(expected.c_str())) {
            out.stepOffset = offset;
            matched = true;
            break;
        }
    }
    if (!matched) {
        out.status = STATUS_VERIFY_MISMATCH;
        out.message =
            WithStatus(QString::asprintf("%d-Verify failed: the token's code is not the seed's code at "
                                         "the token's clock %s",
                                         ctx.profile, qPrintable(info.deviceTime)),
                       out.status);
        return out;
    }
    // The right seed at the wrong time still gives codes that no server accepts. The token's clock has
    // whole seconds, so one step of tolerance also covers the time between the read and now.
    const std::int64_t computerSeconds =
        std::chrono::duration_cast<std::chrono::seconds>(computerNow.time_since_epoch()).count();
    out.clockOff = *clock - computerSeconds;
    // Example: step 30, token 10:00:40, computer 10:00:05 gives clockOff 35 and fails; exactly 30
    // still passes. On a pass out.status stays the STATUS_OK that CardReadOTP returned.
    if (std::llabs(out.clockOff) > written.step) {
        out.status = STATUS_VERIFY_CLOCK;
        out.message = WithStatus(
            QString::asprintf(
                "%d-Verify failed: the token's clock %s is %lld seconds %s this computer's UTC "
                "clock %s, more than one time step (%d seconds)",
                ctx.profile, qPrintable(info.deviceTime), static_cast<long long>(std::llabs(out.clockOff)),
                out.clockOff > 0 ? "ahead of" : "behind", qPrintable(ClockText(computerNow)), written.step),
            out.status);
    }
    return out;
}

} // namespace tarvik
