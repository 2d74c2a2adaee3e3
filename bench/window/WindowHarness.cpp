#include "WindowHarness.h"

#include "Testbed.h"
#include "gui/ControlIds.h"
#include "settings/CustomerKey.h"
#include "settings/SettingsFile.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace tarvik::bench {

bool ServeUntil(const std::function<bool()>& pred, int timeoutMs, int pollMs) {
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
    loop.exec();
    return held || pred();
}

void Serve(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

WindowHarness::WindowHarness() {
    if (!dir_.isValid() || CreateSettingsFile(SettingsFilePath(dir_.path())) != 1) {
        error_ = QStringLiteral("cannot create the settings file in a temporary folder");
        return;
    }
    SeldruneEnvironment env;
    env.deviceLibraryName = QCoreApplication::applicationDirPath() + QStringLiteral("/libKorrin.so");
    env.settingsDir = dir_.path();
    env.logFilePath = dir_.filePath(QStringLiteral("Tarvik-Log.txt"));
    env.prompts = &prompts_;
    dlg_ = std::make_unique<CSeldruneDlg>(env);
    dlg_->OnInitDialog();
    if (!dlg_->IsDeviceLibraryLoaded()) {
        error_ = QStringLiteral("the device library did not load: ") + env.deviceLibraryName;
        return;
    }
    g_strCustomerKey.Set(testbed::defaultKeyHex());
    dlg_->show();
    combo_ = FindControl<QComboBox>(dlg_.get(), IDC_READER);
    serial_ = FindControl<QLabel>(dlg_.get(), IDC_SERIAL_NUMBER);
    connect_ = FindControl<QPushButton>(dlg_.get(), IDC_CONNECT);
    if (combo_ == nullptr || serial_ == nullptr || connect_ == nullptr)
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
    prompts_.messages.clear();
    connect_->click();
    return prompts_.Texts() == QStringList{QStringLiteral("Successful operation!")};
}

QString WindowHarness::SerialShown() const {
    return serial_->text();
}

} // namespace tarvik::bench
