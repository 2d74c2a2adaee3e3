#include "gui/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace tarvik {

int CopyTextToClipboard(QWidget* /*owner*/, const QString& text) {
    if (text.isEmpty())
        return 0;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr)
        return 0;
    clipboard->setText(text, QClipboard::Clipboard);
    return 1;
}

void ClearClipboard() {
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->clear(QClipboard::Clipboard);
}

} // namespace tarvik
