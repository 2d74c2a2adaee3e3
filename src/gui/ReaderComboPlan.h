#pragma once

#include <QList>
#include <QStringList>

namespace tarvik {

// How the reader combo box must change to hold exactly the attached readers. The window computes it from the
// list the reader monitor reports and applies it on its own thread: first remove the entries at removeIndexes
// in the order given (from the last entry to the first, so earlier indexes stay valid), then append the names
// in append. The plan never selects an entry: removing the selected one leaves no selection, new entries are
// added unselected.
struct ReaderComboPlan {
    QList<int> removeIndexes;
    QStringList append;

    bool IsEmpty() const { return removeIndexes.isEmpty() && append.isEmpty(); }
};

// comboEntries: the combo box's texts in order; readers: the reader names in PC/SC order.
// An entry stays only when its whole name equals a reader's name (case-sensitive); readers the combo box
// lacks are appended in PC/SC order, each once.
ReaderComboPlan PlanReaderComboUpdate(const QStringList& comboEntries, const QStringList& readers);

} // namespace tarvik
