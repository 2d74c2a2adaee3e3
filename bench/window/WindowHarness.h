#pragma once

#include "FakePrompts.h"
#include "app/SeldruneDlg.h"

#include <QTemporaryDir>
#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QPushButton;

namespace tarvik::bench {

// Serves the event loop until pred holds or timeoutMs has passed, checking every pollMs; the window's queued
// calls run meanwhile. True when pred held.
bool ServeUntil(const std::function<bool()>& pred, int timeoutMs, int pollMs = 5);
// Serves the event loop for a while.
void Serve(int ms);

// The real main window with its pollers, on whatever PC/SC service PCSCLITE_CSOCK_NAME names, with the device
// library beside this program, its settings and log file in a private folder and message boxes answered OK.
class WindowHarness {
public:
    WindowHarness();
    ~WindowHarness();

    // Empty when the window came up with the device library loaded.
    QString error() const { return error_; }
    // Waits until the reader list shows `count` readers.
    bool WaitForReaders(int count, int timeoutMs = 10000);
    // Selects the reader's entry and clicks "connect", as the operator does.
    bool Connect(const QString& reader);
    QString SerialShown() const;
    CSeldruneDlg& Window() { return *dlg_; }

private:
    QTemporaryDir dir_;
    test::FakePrompts prompts_;
    std::unique_ptr<CSeldruneDlg> dlg_;
    QComboBox* combo_ = nullptr;
    QLabel* serial_ = nullptr;
    QPushButton* connect_ = nullptr;
    QString error_;
};

} // namespace tarvik::bench
