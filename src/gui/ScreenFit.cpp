/*
 * Sizes a window to its screen. ScreenRoomFor measures the room the window's screen offers, and
 * FitWithin trims the content's natural size to that room, adding scroll-bar space on whichever
 * side overflows.
 */
#include "gui/ScreenFit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace tarvik {

QSize FitWithin(const QSize& natural, const QSize& room, int scrollBarExtent) {
    int width = natural.width();
    int height = natural.height();
    bool vertical = height > room.height();
    bool horizontal = width > room.width();
    if (vertical)
        width += scrollBarExtent;
    // A vertical scroll bar can push the content past the width, and a horizontal one past the height.
    if (!horizontal && width > room.width())
        horizontal = true;
    if (horizontal)
        height += scrollBarExtent;
    if (!vertical && height > room.height()) {
        vertical = true;
        width += scrollBarExtent;
    }
    // Example with room 1000x900 and extent 16: natural 800x1200 overflows high, so width becomes
    // 816 and the result is 816x900; natural 990x1200 reaches 1006 wide, so a horizontal bar joins
    // and the result is 1000x900.
    return {std::min(width, room.width()), std::min(height, room.height())};
}

QSize ScreenRoomFor(const QWidget* window) {
    const QScreen* screen = window->screen();
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    // With no screen at all the room is unbounded, so FitWithin keeps the natural size.
    if (screen == nullptr)
        return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
    const QWindow* handle = window->windowHandle();
    const QMargins frame = handle != nullptr ? handle->frameMargins() : QMargins();
    return screen->availableGeometry().size().shrunkBy(frame);
}

} // namespace tarvik
