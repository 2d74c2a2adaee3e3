#pragma once

#include <QImage>
#include <QString>
#include <ctime>

namespace tarvik {

// Now, on the clock the kernel stamps file times with (a coarse one: a file written a moment after a plain
// clock reading can carry an earlier time).
timespec FileClockNow();

// The picture the screenshot portal saved at uri (a file: URI), read into memory; null when there is none or
// it is not a picture, larger than the QR decoder takes, or not a regular file.
//
// The picture shows the screen, secrets included, so the file is then removed, but only when it is the
// portal's own for this request: the URI names a regular file (not a link) with no other name, owned by this
// user, written at or after requestedAt. A file that fails any of these (a link a back end followed, a
// user's older picture in the same place) is left as it is, without a word.
QImage TakePortalScreenshot(const QString& uri, const timespec& requestedAt);

} // namespace tarvik
