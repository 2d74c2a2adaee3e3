/*
 * Derives the name a screen reader speaks for a button from its drawn caption.
 */
#include "gui/SpokenCaption.h"

#include <QAbstractButton>
#include <QChar>

namespace tarvik {

QString WithoutSymbols(const QString& caption) {
    QString spoken;
    for (const char32_t c : caption.toUcs4()) {
        if (QChar::category(c) != QChar::Symbol_Other)
            spoken += QString::fromUcs4(&c, 1);
    }
    // simplified() collapses the spaces a dropped symbol leaves behind, and trims the ends.
    return spoken.simplified();
}

void SetButtonCaption(QAbstractButton* button, const QString& caption) {
    button->setText(caption);
    const QString spoken = WithoutSymbols(caption);
    // A caption without symbols is its own name.
    button->setAccessibleName(spoken == caption ? QString() : spoken);
}

} // namespace tarvik
