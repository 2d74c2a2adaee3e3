#pragma once

// Drives the main window as the operator does: a press of a button that starts a device operation returns
// at once, and the operation runs off the window's thread; these wait until it has ended, serving the
// window (and its questions) meanwhile.
#include "QtWait.h"
#include "app/SeldruneDlg.h"

#include <QAbstractButton>

namespace tarvik::test {

// True once no device operation started by the window runs (a bulk run aside).
inline bool Settle(CSeldruneDlg& dlg, int timeoutMs = 15000) {
    return WaitFor([&dlg] { return dlg.Controller().IsIdle(); }, timeoutMs);
}

// Clicks the button, then waits for the operation it started, if any.
inline bool Press(CSeldruneDlg& dlg, QAbstractButton* button, int timeoutMs = 15000) {
    button->click();
    return Settle(dlg, timeoutMs);
}

} // namespace tarvik::test
