#pragma once

#include <QString>

namespace tarvik::cli {

// Why the seed file at path did not load whole, for the operator: that it cannot be read, or which line is
// refused and why ("line 3: the seed has characters that are not base32 (A-Z, 2-7)"). Empty when it loads.
QString SeedFileProblem(const QString& path);

} // namespace tarvik::cli
