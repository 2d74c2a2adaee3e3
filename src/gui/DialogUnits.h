#pragma once

#include <QFont>
#include <QRect>

namespace tarvik {

// Converts dialog units to pixels from a font's average character size, the way the windows are laid
// out: x units are quarters of the average character width, y units eighths of its height.
class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);
    int X(int units) const;
    int Y(int units) const;
    QRect Rect(int x, int y, int width, int height) const;

private:
    double baseX_;
    double baseY_;
};

} // namespace tarvik
