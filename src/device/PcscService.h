#pragma once

namespace tarvik {

// Whether this computer's PC/SC service answers a new context right now. False when it is gone (stopped,
// killed, or its socket is missing); any thread may ask.
bool PcscServiceAnswers();

} // namespace tarvik
