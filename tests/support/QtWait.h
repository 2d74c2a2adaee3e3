#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QThread>
#include <QWidget>
#include <QWindow>

namespace tarvik::test {

// Serves the event loop until pred holds or the time is up; false on time-out.
template <class Pred> bool WaitFor(Pred pred, int timeoutMs = 5000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

// Until the widget's window has the keyboard focus. QTest::qWaitForWindowActive cannot tell where a client
// may not activate its own windows (Wayland): there the desktop gives the focus a moment after the window
// shows.
inline bool WaitForWindowFocus(const QWidget* widget, int timeoutMs = 5000) {
    return WaitFor(
        [widget] {
            const QWindow* window = widget->window()->windowHandle();
            return window != nullptr && QGuiApplication::focusWindow() == window;
        },
        timeoutMs);
}

// Until the widget's window is on the screen and the desktop has shown the last frame it drew. On Wayland a
// window that hides just as the desktop's answer for its frame arrives can abort the program: Qt 6.4's
// Wayland plugin then destroys that answer twice, once on each of its threads. A test that closes a window
// right after it shows waits for this first. A window's update request is delivered only once the answer
// for its last frame is in.
inline bool WaitForFrameShown(const QWidget* widget, int timeoutMs = 5000) {
    QWindow* window = widget->window()->windowHandle();
    if (window == nullptr || !WaitFor([window] { return window->isExposed(); }, timeoutMs))
        return false;
    struct UpdateSeen : QObject {
        bool seen = false;
        bool eventFilter(QObject*, QEvent* event) override {
            seen = seen || event->type() == QEvent::UpdateRequest;
            return false;
        }
    } filter;
    window->installEventFilter(&filter);
    window->requestUpdate();
    const bool shown = WaitFor([&filter] { return filter.seen; }, timeoutMs);
    window->removeEventFilter(&filter);
    return shown;
}

} // namespace tarvik::test
