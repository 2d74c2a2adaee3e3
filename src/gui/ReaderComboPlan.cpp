#include "gui/ReaderComboPlan.h"

#include <QSet>

namespace tarvik {

ReaderComboPlan PlanReaderComboUpdate(const QStringList& comboEntries, const QStringList& readers) {
    ReaderComboPlan plan;
    const QSet<QString> attached(readers.cbegin(), readers.cend());
    for (qsizetype i = comboEntries.size() - 1; i >= 0; --i) {
        // A whole-name comparison: an entry whose text only occurs inside another reader's name is gone too.
        if (!attached.contains(comboEntries.at(i)))
            plan.removeIndexes.append(static_cast<int>(i));
    }
    // Entries equal to a reader are exactly the ones kept, so the kept set is the combo's set.
    QSet<QString> present(comboEntries.cbegin(), comboEntries.cend());
    for (const QString& reader : readers) {
        if (!present.contains(reader)) {
            plan.append.append(reader);
            present.insert(reader);
        }
    }
    return plan;
}

} // namespace tarvik
