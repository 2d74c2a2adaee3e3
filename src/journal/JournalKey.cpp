/*
 * Reads the journal key from a text file of hex digits. Whitespace is skipped, and exactly 2 ×
 * kJournalKeyBytes digits are decoded into a SecretBytes. key is assigned only when the whole file
 * has decoded.
 */
#include "journal/JournalKey.h"

#include "common/HexDigit.h"

#include <QFile>
#include <QFileInfo>

namespace tarvik {

namespace {

// A key file is a line of text; anything much larger is not one.
constexpr qint64 kMaxKeyFileBytes = 4096;

} // namespace

bool ReadJournalKeyFile(const QString& path, SecretBytes& key, QString& error) {
    const QFileInfo info(path);
    QFile file(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read the journal key file %1").arg(path);
        return false;
    }
    // The size cap is checked before any buffer is made for the contents.
    if (file.size() > kMaxKeyFileBytes) {
        error = QStringLiteral("the journal key file %1 is too large to hold a key").arg(path);
        return false;
    }
    // The raw text is held in a SecretBytes, like the key it encodes.
    SecretBytes text(static_cast<std::size_t>(file.size()));
    const qint64 got = file.read(reinterpret_cast<char*>(text.data()), static_cast<qint64>(text.size()));
    if (got != static_cast<qint64>(text.size())) {
        error = QStringLiteral("cannot read the journal key file %1").arg(path);
        return false;
    }
    SecretBytes bytes(kJournalKeyBytes);
    std::size_t digits = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = static_cast<char>(text.data()[i]);
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        const int v = HexDigit(c);
        // A non-hex character, or a digit beyond the expected count, ends the read at once.
        if (v < 0 || digits >= 2 * kJournalKeyBytes) {
            error = QStringLiteral("the journal key file %1 must hold 64 hex digits (32 bytes)").arg(path);
            return false;
        }
        // An even-numbered digit fills the high nibble and the next one the low nibble: "a3" gives
        // 0xa3 in byte 0.
        bytes.data()[digits / 2] =
            static_cast<std::uint8_t>(bytes.data()[digits / 2] | (v << (digits % 2 ? 0 : 4)));
        ++digits;
    }
    // This catches a file with too few digits, including one that holds only whitespace.
    if (digits != 2 * kJournalKeyBytes) {
        error = QStringLiteral("the journal key file %1 must hold 64 hex digits (32 bytes)").arg(path);
        return false;
    }
    key = std::move(bytes);
    return true;
}

} // namespace tarvik
