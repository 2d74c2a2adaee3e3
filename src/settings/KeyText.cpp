#include "settings/KeyText.h"

#include "settings/HexText.h"

namespace tarvik {

bool IsCustomerKeyText(QStringView text) {
    return text.size() == kCustomerKeyHexDigits && IsHexText(text);
}

QString CompactKeyText(QStringView text) {
    return text.trimmed().toString().remove(u' ');
}

} // namespace tarvik
