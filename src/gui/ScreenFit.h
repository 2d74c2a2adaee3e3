#pragma once

#include <QSize>

class QWidget;

namespace tarvik {

// The size of a window whose content wants natural, where room is what the screen offers it: natural where
// it fits; otherwise as much as fits, wide or high enough for the scroll bar that then shows beside or
// below the content, so that the content scrolls inside the window rather than running off the screen.
QSize FitWithin(const QSize& natural, const QSize& room, int scrollBarExtent);

// The room the screen that shows window (or the primary screen) offers it: its available area less the
// frame the window system draws around the window.
QSize ScreenRoomFor(const QWidget* window);

} // namespace tarvik
