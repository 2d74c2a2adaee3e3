#pragma once

#include <QString>

namespace tarvik {

// The tool's name and version as its windows show them in their title bars and the About box.
inline QString ProductTitle() {
    return QStringLiteral("Tarvik USB Config tool 0.2");
}

} // namespace tarvik
