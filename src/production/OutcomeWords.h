#pragma once

#include "production/ProductionSink.h"

#include <QString>

namespace tarvik {

// Both front ends' words for why a token's burn wrote nothing or failed: "7-no seed for TVK0001",
// "7-burn failed", the seed source's own failure. Empty when the burn wrote the seed. questionRefused: the
// operator (or the command line's default) answered no to overwriting the profile's seed; the front end adds
// how to answer yes.
QString BurnFailureWords(const TokenOutcome& outcome, bool questionRefused);

} // namespace tarvik
