#pragma once

#include <QLoggingCategory>

namespace tarvik {

// Trace of the journal: opening it, each token's claim and outcome, the tries made again, and outages.
// Off unless enabled (QT_LOGGING_RULES="tarvik.journal=true"). A journal is named as messages name it (a
// URI never carries a password); no key or secret is ever traced.
Q_DECLARE_LOGGING_CATEGORY(lcJournal)

} // namespace tarvik
