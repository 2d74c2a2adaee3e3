/*
 * Drives the real main window from tests, acting as the operator would and reading results back
 * from its controls and recorded prompts. The constructor creates a settings file in a temporary
 * folder, builds the environment, and initialises and shows the dialog. It then looks up the
 * controls by id. Any failure is left in error_, and callers must check it first, because the
 * other methods dereference the control pointers without checking them. ServeUntil and Serve run a
 * nested event loop so the window's timers and queued calls advance between steps.
 */
#include "WindowHarness.h"

#include "Testbed.h"
#include "gui/ControlIds.h"
#include "settings/SettingsFile.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QThread>
#include <QTimer>

namespace tarvik::bench {

bool ServeUntil(const std::function<bool()>& pred, int timeoutMs, int pollMs) {
    // A predicate that already holds returns at once, with no loop run.
    if (pred())
        return true;
    QEventLoop loop;
    bool held = false;
    QTimer check;
    check.setTimerType(Qt::PreciseTimer);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (pred()) {
            held = true;
            loop.quit();
        }
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    check.start(pollMs);
    deadline.start(timeoutMs);
    // pred is checked once more after the loop, so a condition that becomes true just as the
    // deadline fires still counts.
    loop.exec();
    return held || pred();
}

void Serve(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

MsgResult PausingPrompts::ShowMessage(const QString& caption, const QString& text, MsgIcon icon,
                                      MsgButtons buttons) {
    // The sleep blocks the GUI thread itself, so nothing in the window runs during the pause.
    if (pauseMs > 0)
        QThread::msleep(static_cast<unsigned long>(pauseMs));
    return recorded.ShowMessage(caption, text, icon, buttons);
}

QString PausingPrompts::GetOpenFileName(const QString& caption, const QString& filter) {
    return recorded.GetOpenFileName(caption, filter);
}

WindowHarness::WindowHarness(const QString& logFilePath) {
    // Any result other than 1 from CreateSettingsFile is treated as failure, and the dialog is
    // then never created.
    if (!dir_.isValid() || CreateSettingsFile(SettingsFilePath(dir_.path())) != 1) {
        error_ = QStringLiteral("cannot create the settings file in a temporary folder");
        return;
    }
    SeldruneEnvironment env;
    env.deviceLibraryName = QCoreApplication::applicationDirPath() + QStringLiteral("/libKorrin.so");
    env.settingsDir = dir_.path();
    // With no path given, the log lives inside the temporary folder and is removed with it.
    logFilePath_ = logFilePath.isEmpty() ? dir_.filePath(QStringLiteral("Tarvik-Log.txt")) : logFilePath;
    env.logFilePath = logFilePath_;
    env.prompts = &prompts_;
    dlg_ = std::make_unique<CSeldruneDlg>(env);
    dlg_->OnInitDialog();
    if (!dlg_->Controller().IsDeviceLibraryLoaded()) {
        error_ = QStringLiteral("the device library did not load: ") + env.deviceLibraryName;
        return;
    }
    dlg_->Controller().Key().Set(testbed::defaultKeyHex());
    dlg_->show();
    combo_ = FindControl<QComboBox>(dlg_.get(), IDC_READER);
    serial_ = FindControl<QLabel>(dlg_.get(), IDC_SERIAL_NUMBER);
    connect_ = FindControl<QPushButton>(dlg_.get(), IDC_CONNECT);
    writeSeed_ = FindControl<QPushButton>(dlg_.get(), IDC_WRITE_SEED);
    log_ = FindControl<QTableWidget>(dlg_.get(), IDC_LOG_LIST);
    // error_ is set here, but any controls that were found are kept.
    if (combo_ == nullptr || serial_ == nullptr || connect_ == nullptr || writeSeed_ == nullptr ||
        log_ == nullptr)
        error_ = QStringLiteral("the window lacks the reader list, the serial number or connect");
}

WindowHarness::~WindowHarness() {
    if (dlg_)
        dlg_->close();
}

bool WindowHarness::WaitForReaders(int count, int timeoutMs) {
    return ServeUntil([this, count] { return combo_->count() == count; }, timeoutMs);
}

bool WindowHarness::Connect(const QString& reader) {
    const int index = combo_->findText(reader);
    if (index < 0)
        return false;
    combo_->setCurrentIndex(index);
    // Clearing first means the check below sees only this click's messages: exactly one, with that
    // text, counts as success.
    prompts_.recorded.messages.clear();
    connect_->click();
    return prompts_.recorded.Texts() == QStringList{QStringLiteral("Successful operation!")};
}

QString WindowHarness::SerialShown() const {
    return serial_->text();
}

} // namespace tarvik::bench

namespace tarvik::bench {

bool WindowHarness::LoadFromFile(const QString& path) {
    // The fake prompts hand this path back when the window asks for a file name.
    prompts_.recorded.nextFileName = path;
    const std::size_t before = prompts_.recorded.messages.size();
    // Hidden, but it still takes a click.
    FindControl<QPushButton>(dlg_.get(), IDC_LOAD_FROM_FILE)->click();
    // The load counts as accepted only when the click showed no message at all.
    return prompts_.recorded.messages.size() == before;
}

bool WindowHarness::PressWriteSeed(int timeoutMs) {
    // This polls every 1 ms, so the press lands as soon as the button re-enables.
    if (!ServeUntil([this] { return writeSeed_->isEnabled(); }, timeoutMs, 1))
        return false;
    writeSeed_->click();
    return true;
}

QString WindowHarness::WriteSeedCaption() const {
    return writeSeed_->text();
}

int WindowHarness::LogRows() const {
    return log_->rowCount();
}

int WindowHarness::Total() const {
    // toInt yields 0 for text that is not a number.
    return FindControl<QLabel>(dlg_.get(), IDC_TOTAL)->text().toInt();
}

int WindowHarness::Successes() const {
    return FindControl<QLabel>(dlg_.get(), IDC_SUCCESS)->text().toInt();
}

int WindowHarness::Failures() const {
    return FindControl<QLabel>(dlg_.get(), IDC_FAIL)->text().toInt();
}

} // namespace tarvik::bench
