#include "seed/SeedLog.h"

namespace tarvik {

Q_LOGGING_CATEGORY(lcSeed, "tarvik.seed", QtWarningMsg)

} // namespace tarvik
