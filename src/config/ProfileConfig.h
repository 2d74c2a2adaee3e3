#pragma once

#include "device/OperationContext.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace tarvik {

// The profile-configuration controls as the operator left them: each combo's item index, and the
// "UTC Time:" edit.
struct ProfileConfigChoice {
    int timeStep = 0;  // 0 "30s", 1 "60s", 2 "No change"
    int algorithm = 0; // 0 "SHA1", 1 "SHA256", 2 "No change"
    int otpLength = 1; // 0 "4", 1 "6", 2 "8", 3 "10", 4 "No change"
    int clearSeed = 1; // 0 "YES", 1 "NO", 2 "No change"
    int enterKey = 0;  // 0 "Auto Enter", 1 "No Enter", 2 "No change"
    int timeMode = 0;  // 0 "Auto time", 1 "Manual time", 2 "No change"
    QString utcTime;   // edit 1029
};

// What CardConfig is asked to set. -1 and an empty algorithm keep the token's value; the clear-seed and
// Enter flags at -1 are filled from CardReadSeedInfo before the call.
struct ProfileConfigRequest {
    QByteArray algorithm; // "SHA1", "SHA256" or empty
    int32_t timeStep = -1;
    int32_t otpLength = -1;
    int32_t clearSeed = -1;
    int32_t autoEnter = -1;
    bool setTime = false; // true: timeText is sent, and must not be empty
    QString timeText;
    // "Auto time" and "now": the clock is sent as it stands at the start of the next second, just before
    // CardConfig, so the token's clock starts within moments of the computer's instead of up to a second
    // slow. timeText (the clock when the request was made) is what the input check looks at.
    bool timeFromClock = false;
};

// The encoding of the controls into CardConfig's arguments.
ProfileConfigRequest EncodeProfileConfig(const ProfileConfigChoice& choice);

// Reads the profile's flags (CardReadSeedInfo), then sends the settings, the time and, when title is not
// null, the title (CardConfig). Returns 0, the refusal of CheckTimeText (ProfileInput.h) without any device
// call, or the status of the failing call. The caller has checked its input (CheckProfileInput),
// authenticated, and holds the device-busy flag.
int32_t ApplyProfileConfig(const OperationContext& ctx, const ProfileConfigRequest& request,
                           const QByteArray* title);

// "%d-config failed![%08X]".
QString ConfigFailedMessage(int profile, int32_t status);

// "apply config": checks the time text, authenticates, applies the configuration without a title, reports
// it in a message and one log row. Nothing without a reader or while another operation holds the
// device-busy flag; a time text that is refused makes no device call.
int32_t ApplyConfig(const OperationContext& ctx, const ProfileConfigRequest& request);

} // namespace tarvik
