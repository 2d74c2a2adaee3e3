/*
 * Splits reader-list text at each "[E]", dropping whatever follows the last one.
 */
#include "device/ReaderList.h"

namespace tarvik {

namespace {
const QString kSeparator = QStringLiteral("[E]");
}

QStringList SplitReaderList(const QString& readerListText) {
    QStringList names;
    qsizetype start = 0;
    for (qsizetype found = readerListText.indexOf(kSeparator); found >= 0;
         found = readerListText.indexOf(kSeparator, start)) {
        // "[E][E]" yields two empty names; empty pieces are kept.
        names.append(readerListText.mid(start, found - start));
        start = found + kSeparator.size();
    }
    return names;
}

} // namespace tarvik
