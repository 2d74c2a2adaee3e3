#pragma once

#include "FakePrompts.h"
#include "app/SeldruneDlg.h"

#include <QTemporaryDir>
#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace tarvik::bench {

// Serves the event loop until pred holds or timeoutMs has passed, checking every pollMs; the window's queued
// calls run meanwhile. True when pred held.
bool ServeUntil(const std::function<bool()>& pred, int timeoutMs, int pollMs = 5);
// Serves the event loop for a while.
void Serve(int ms);

// Answers every message box OK, after a pause when asked to (a burn then stays in its overwrite question
// that long, so it can be caught under way).
class PausingPrompts final : public IUserPrompts {
public:
    MsgResult ShowMessage(const QString& caption, const QString& text, MsgIcon icon,
                          MsgButtons buttons) override;
    QString GetOpenFileName(const QString& caption, const QString& filter) override;
    void NoteWaiting(const QString& text) override { recorded.NoteWaiting(text); }
    test::FakePrompts recorded;
    int pauseMs = 0;
};

// The real main window with its pollers, on whatever PC/SC service PCSCLITE_CSOCK_NAME names, with the device
// library beside this program, its settings and log file in a private folder (or logFilePath) and message
// boxes answered OK.
class WindowHarness {
public:
    explicit WindowHarness(const QString& logFilePath = QString());
    ~WindowHarness();

    // Empty when the window came up with the device library loaded.
    QString error() const { return error_; }
    // Waits until the reader list shows `count` readers.
    bool WaitForReaders(int count, int timeoutMs = 10000);
    // Selects the reader's entry and clicks "connect", as the operator does.
    bool Connect(const QString& reader);
    QString SerialShown() const;
    CSeldruneDlg& Window() { return *dlg_; }
    PausingPrompts& Prompts() { return prompts_; }

    // "Load from file" with this path, as the operator chooses it; false when the load was refused.
    bool LoadFromFile(const QString& path);
    // Presses "write seed" once it takes presses again (it stays disabled for a moment after each press).
    bool PressWriteSeed(int timeoutMs = 2000);
    QString WriteSeedCaption() const;
    int LogRows() const;
    // The Total, Success and Fail counters as shown.
    int Total() const;
    int Successes() const;
    int Failures() const;
    QString LogFilePath() const { return logFilePath_; }

private:
    QTemporaryDir dir_;
    PausingPrompts prompts_;
    QString logFilePath_;
    std::unique_ptr<CSeldruneDlg> dlg_;
    QComboBox* combo_ = nullptr;
    QLabel* serial_ = nullptr;
    QPushButton* connect_ = nullptr;
    QPushButton* writeSeed_ = nullptr;
    QTableWidget* log_ = nullptr;
    QString error_;
};

} // namespace tarvik::bench
