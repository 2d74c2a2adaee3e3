// The plan that keeps the window's reader combo box equal to the attached readers.
#include "gui/ReaderComboPlan.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

struct PlanCase {
    const char* what;
    QStringList combo;
    QStringList readers;
    QList<int> removeIndexes;
    QStringList append;
    QStringList after;
};

// The combo entries after the plan, applied the way the window applies it.
QStringList ApplyReaderComboPlan(QStringList comboEntries, const ReaderComboPlan& plan) {
    for (int index : plan.removeIndexes)
        comboEntries.removeAt(index);
    comboEntries.append(plan.append);
    return comboEntries;
}

const QString kA = QStringLiteral("Tarvik Token 00 00");
const QString kB = QStringLiteral("Tarvik Token 00 01");
const QString kC = QStringLiteral("Other Reader 01 00");

TEST(PlanReaderComboUpdate, KeepsTheComboEqualToTheReaders) {
    const PlanCase cases[] = {
        {"first listing", {}, {kA, kB}, {}, {kA, kB}, {kA, kB}},
        {"nothing changed", {kA, kB}, {kA, kB}, {}, {}, {kA, kB}},
        {"second reader pulled", {kA, kB}, {kA}, {1}, {}, {kA}},
        {"removals from the last to the first", {kA, kC, kB}, {kC}, {2, 0}, {}, {kC}},
        {"plugged back in goes to the end", {kB}, {kA, kB}, {}, {kA}, {kB, kA}},
        {"additions in reader order", {kC}, {kB, kC, kA}, {}, {kB, kA}, {kC, kB, kA}},
        {"no reader left", {kA, kB}, {}, {1, 0}, {}, {}},
        {"names compare case-sensitively", {"tarvik token 00 00"}, {kA}, {0}, {kA}, {kA}},
        {"a reader listed twice is added once", {}, {kA, kA}, {}, {kA}, {kA}},
        // The entry "Tarvik Token 00" is part of "Tarvik Token 00 01" but its own reader is gone.
        {"an entry inside another reader's name", {"Tarvik Token 00", kB}, {kB}, {0}, {}, {kB}},
        {"a reader whose name holds another", {"Token", kB}, {kB, "Token"}, {}, {}, {"Token", kB}},
    };
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.what);
        const ReaderComboPlan plan = PlanReaderComboUpdate(c.combo, c.readers);
        EXPECT_EQ(plan.removeIndexes, c.removeIndexes);
        EXPECT_EQ(plan.append, c.append);
        EXPECT_EQ(ApplyReaderComboPlan(c.combo, plan), c.after);
        EXPECT_EQ(plan.IsEmpty(), c.removeIndexes.isEmpty() && c.append.isEmpty());
    }
}

} // namespace
} // namespace tarvik
