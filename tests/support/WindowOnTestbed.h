#pragma once

// The real main window on the PC/SC test bed: its own settings folder and log file, the stand-in
// libKorrin.so from TARVIK_BIN_DIR, the test bed's default key as the working key, and prompts that record.
// The window's tests against virtual tokens derive from it.

#include "FakePrompts.h"
#include "QtWait.h"
#include "Testbed.h"
#include "WindowDriver.h"
#include "app/SeldruneDlg.h"
#include "gui/ControlIds.h"
#include "settings/SettingsFile.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace tarvik::test {

class WindowOnTestbed : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(SaveCustomerKey(SettingsFilePath(dir.path()), testbed::defaultKeyHex()));
        env.deviceLibraryName = qEnvironmentVariable("TARVIK_BIN_DIR") + QStringLiteral("/libKorrin.so");
        env.settingsDir = dir.path();
        env.logFilePath = dir.filePath(QStringLiteral("Tarvik-Log.txt"));
        env.prompts = &prompts;
        dlg = std::make_unique<CSeldruneDlg>(env);
        dlg->OnInitDialog();
        ASSERT_TRUE(dlg->Controller().IsDeviceLibraryLoaded());
        dlg->Controller().Key().Set(testbed::defaultKeyHex());
    }
    void TearDown() override {
        if (dlg)
            dlg->close();
        dlg.reset();
        // A single-shot timer whose receiver went with the window is deleted later, by an event loop that no
        // longer runs once the test ends: delete it now, or it is reported as a leak at exit.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // By identifier (ControlId).
    template <class W> W* Control(int id) const {
        return FindControl<W>(dlg.get(), static_cast<ControlId>(id));
    }

    // Both readers of the test bed listed.
    bool WaitForReaders() {
        return WaitFor([this] { return FindControl<QComboBox>(dlg.get(), IDC_READER)->count() == 2; });
    }
    // Chooses the reader and presses "connect", as the operator does.
    void PressConnect(const QByteArray& reader) {
        FindControl<QComboBox>(dlg.get(), IDC_READER)
            ->setCurrentIndex(
                FindControl<QComboBox>(dlg.get(), IDC_READER)->findText(QString::fromLatin1(reader)));
        Control<QPushButton>(IDC_CONNECT)->click();
    }
    // Connects to the token in the reader and waits for its serial number; the messages start empty.
    void ConnectTo(const QByteArray& reader) {
        PressConnect(reader);
        ASSERT_EQ(prompts.Texts(), QStringList{"Successful operation!"});
        ASSERT_TRUE(
            WaitFor([this] { return !FindControl<QLabel>(dlg.get(), IDC_SERIAL_NUMBER)->text().isEmpty(); }));
        prompts.messages.clear();
    }

    int Rows() const { return FindControl<QTableWidget>(dlg.get(), IDC_LOG_LIST)->rowCount(); }
    // The "State" text of a log row (0: the newest), empty when there is no such row.
    QString RowState(int row = 0) const {
        const QTableWidgetItem* item = FindControl<QTableWidget>(dlg.get(), IDC_LOG_LIST)->item(row, 1);
        return item == nullptr ? QString() : item->text();
    }

    QTemporaryDir dir;
    FakePrompts prompts;
    SeldruneEnvironment env;
    std::unique_ptr<CSeldruneDlg> dlg;
};

} // namespace tarvik::test
