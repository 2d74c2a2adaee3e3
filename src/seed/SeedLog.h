#pragma once

#include <QLoggingCategory>

namespace tarvik {

// Trace of the seed sources: seed files, PSKC deliveries and OATH CSV files loaded, seed-provider calls,
// and secrets generated. Off unless enabled (QT_LOGGING_RULES="tarvik.seed=true"). Files, serial numbers
// and counts only: a seed, a secret or a delivery's key or password is never traced.
Q_DECLARE_LOGGING_CATEGORY(lcSeed)

} // namespace tarvik
