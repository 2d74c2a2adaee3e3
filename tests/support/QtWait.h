#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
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

} // namespace tarvik::test
