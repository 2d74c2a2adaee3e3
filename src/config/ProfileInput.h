#pragma once

#include "config/ProfileConfig.h"
#include "device/OperationContext.h"

#include <QString>
#include <QStringView>
#include <cstdint>

namespace tarvik {

// The checks of what the operator types for a profile, the title and the UTC time, made before any device
// call by the window and the command line alike: the token takes neither a title it cannot keep nor a time
// it cannot read, and it would only answer with a bare status.

// The longest profile title the token keeps.
inline constexpr int kMaxTitleChars = 12;

// At most 12 printable ASCII characters; empty clears the title.
bool IsProfileTitle(QStringView title);
// "%d-The title must be no more than 12 ASCII characters!"
QString TitleErrorMessage(int profile);

// A time the token can set its clock to: year/month/day/hour/minute/second, as the window shows the clock
// (2021/07/14/09/05/03), a real date and time from 1970 on.
bool IsUtcTimeText(QStringView text);
// "%d-The UTC time must be year/month/day/hour/minute/second, as 2021/07/14/09/05/03!"
QString TimeTextErrorMessage(int profile);

// STATUS_OK when no time is to be set or its text is one the token takes; STATUS_TIME_TEXT_EMPTY (0x1006)
// when a time is to be set and the text is empty; STATUS_INPUT_INVALID for any other text.
int32_t CheckTimeText(const ProfileConfigRequest& request);

// Checks the title (when title is not null), then the configuration's time (when config is not null). On a
// refusal it shows its message ("%d-config failed![00001006]" for an empty time) and returns its status;
// otherwise STATUS_OK. No device call is made.
int32_t CheckProfileInput(const OperationContext& ctx, const ProfileConfigRequest* config,
                          const QString* title);

} // namespace tarvik
