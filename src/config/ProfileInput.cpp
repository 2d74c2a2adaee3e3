/*
 * Checks the operator's profile title and UTC time text before any device call. CheckProfileInput
 * tests the title first, then the time; on a refusal it shows one error hint through the context
 * and returns that status, so the caller stops before reaching the token.
 */
#include "config/ProfileInput.h"

#include "device/DeviceInfo.h"
#include "device/DeviceStatus.h"

#include <algorithm>

namespace tarvik {

bool IsProfileTitle(QStringView title) {
    // The length is tested first, so an overlong title is refused without a scan; an empty title
    // passes because all_of over no characters is true.
    if (title.size() > kMaxTitleChars)
        return false;
    return std::all_of(title.begin(), title.end(),
                       [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7F; });
}

QString TitleErrorMessage(int profile) {
    return QString::asprintf("%d-The title must be no more than %d ASCII characters!", profile,
                             kMaxTitleChars);
}

bool IsUtcTimeText(QStringView text) {
    return ParseClockText(text).has_value();
}

QString TimeTextErrorMessage(int profile) {
    return QString::asprintf("%d-The UTC time must be year/month/day/hour/minute/second, as "
                             "2021/07/14/09/05/03!",
                             profile);
}

int32_t CheckTimeText(const ProfileConfigRequest& request) {
    // With no time to set, the text is not looked at, so even a malformed one is accepted.
    if (!request.setTime)
        return STATUS_OK;
    if (request.timeText.isEmpty())
        return STATUS_TIME_TEXT_EMPTY;
    return IsUtcTimeText(request.timeText) ? STATUS_OK : STATUS_INPUT_INVALID;
}

int32_t CheckProfileInput(const OperationContext& ctx, const ProfileConfigRequest* config,
                          const QString* title) {
    if (title != nullptr && !IsProfileTitle(*title)) {
        ctx.Hint(TitleErrorMessage(ctx.profile), MsgIcon::Error);
        return STATUS_INPUT_INVALID;
    }
    // A null config skips the time check, so a title-only change returns STATUS_OK here.
    const int32_t status = config != nullptr ? CheckTimeText(*config) : STATUS_OK;
    // An empty time gets the generic config-failed message with its code; any other refusal gets
    // the format example.
    if (status == STATUS_TIME_TEXT_EMPTY)
        ctx.Hint(ConfigFailedMessage(ctx.profile, status), MsgIcon::Error);
    else if (status != STATUS_OK)
        ctx.Hint(TimeTextErrorMessage(ctx.profile), MsgIcon::Error);
    return status;
}

} // namespace tarvik
