#pragma once

#include <QLoggingCategory>

namespace tarvik {

// Trace of the watchers: reader lists, the card poller's start and end, tokens arriving and going, and
// the burn offered to a token. Off unless enabled (QT_LOGGING_RULES="tarvik.pollers=true").
Q_DECLARE_LOGGING_CATEGORY(lcPollers)

} // namespace tarvik
