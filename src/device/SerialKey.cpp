#include "device/SerialKey.h"

#include <QByteArray>

namespace tarvik {

std::string SerialKey(const QString& serial) {
    QByteArray bytes = serial.toLocal8Bit();
    if (bytes.size() > kSerialKeyMaxBytes) {
        qsizetype cut = kSerialKeyMaxBytes;
        // Step back over continuation bytes so a multi-byte character is dropped whole.
        while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        bytes.truncate(cut);
    }
    return bytes.toStdString();
}

} // namespace tarvik
