/*
 * Defines the journal's logging category; by default only warnings and more severe messages are
 * shown.
 */
#include "journal/JournalLog.h"

namespace tarvik {

Q_LOGGING_CATEGORY(lcJournal, "tarvik.journal", QtWarningMsg)

} // namespace tarvik
