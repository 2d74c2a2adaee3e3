#pragma once

#include <QString>

class QAbstractButton;

namespace tarvik {

// A caption as assistive technology should speak it: without its decorative symbols ("⚡ provision profile
// 0" is "provision profile 0"), which a screen reader would otherwise read aloud.
QString WithoutSymbols(const QString& caption);

// Sets the button's caption as it is drawn, and its accessible name without the symbols.
void SetButtonCaption(QAbstractButton* button, const QString& caption);

} // namespace tarvik
