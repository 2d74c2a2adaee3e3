#pragma once

#include "common/SharedString.h"

namespace tarvik {

// The customer key that device operations present, as text (normally 32 hex digits). Set at start-up from the
// settings file or the first-run dialog, and by the "Access Key" menu, "change key" and "factory reset".
extern SharedString g_strCustomerKey;

} // namespace tarvik
