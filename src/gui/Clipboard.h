#pragma once

#include <QString>

class QWidget;

namespace tarvik {

// Puts text on the system clipboard as Unicode text. 0 when there is no text, 1 when it was placed.
int CopyTextToClipboard(QWidget* owner, const QString& text);
// Empties the system clipboard.
void ClearClipboard();

} // namespace tarvik
