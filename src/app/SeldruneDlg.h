#pragma once

#include "app/MainWindowController.h"
#include "config/ProfileConfig.h"

#include <QDialog>
#include <QString>
#include <chrono>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTableWidget;
class QTimer;

namespace tarvik {

class ProductionStation;

class OperationLog;

// "⚡ provision profile <n>", the caption of the provision button.
QString ProvisionCaption(int profile);

// While "Auto time" is chosen, the "UTC Time:" edit shows the clock, written this often.
inline constexpr std::chrono::milliseconds kClockTickInterval{1000};

// The main window: lays out every control of the configuration tool, forwards the operator's clicks to its
// controller with the controls' values, and shows what the controller reports. It never waits for a token.
class CSeldruneDlg : public QDialog {
    Q_OBJECT
public:
    explicit CSeldruneDlg(SeldruneEnvironment env = {}, QWidget* parent = nullptr);
    ~CSeldruneDlg() override;

    // Runs the start-up steps, then the window modally; returns when it has closed.
    int DoModal();
    // The start-up steps, in order. DoModal runs them; tests call them directly.
    void OnInitDialog();

    MainWindowController& Controller() { return *m_controller; }
    OperationLog& Log() { return *m_log; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;

private:
    void CreateControls();
    // The window's fixed size: the template's where the screen has room for it, else the screen's room,
    // the controls scrolling inside.
    void FitToScreen();
    void FillCombos();
    void ConnectHandlers();
    void ConnectController();
    // Writes the clock into the "UTC Time:" edit while "Auto time" is chosen.
    void ClockTick();
    void OnDestroy();

    // The profile-configuration controls as they stand.
    ProfileConfigChoice ConfigChoice() const;
    void ApplyReaderList(int status, const QStringList& readers);
    void OnRefreshView();
    void ShowWriteSeedCaption(bool burning);
    void ShowOperationState(bool running, const QString& waitingText);
    // While the controller is busy, the buttons whose requests it would drop are off.
    void ShowBusy(bool busy);
    void OnBulkRunning(bool running);
    // True when the window may close: no bulk run goes on, or the operator agreed to end it.
    bool ConfirmClose();

    // The handlers of the controls.
    void OnConnect();
    void OnClearLog();
    void OnAccessKeyMenu();
    void OnAboutBox();
    // "Production station…": shows the station beside this window, made on first use.
    void OnProductionStation();
    void OnTimeModeChanged(int index);
    void OnProfileChanged(int index);
    void OnBnClickedLoadFromFile();
    void OnBnClickedWriteSeed();
    void OnApplyConfig();
    void OnChangeKey();
    void OnFactoryReset();
    void OnSetTitle();
    void OnChangeDisplayOff();
    void OnBnClickedQrFromImage();
    void OnBnClickedQrFromScreen();
    void OnRemoveSeed();
    void OnCopyOtp();
    void OnProvisionProfile();
    void OnSetKeypad();
    void OnImportFromFile();
    void OnBulkImport();

    OperationLog* m_log = nullptr;
    MainWindowController* m_controller = nullptr;
    // The production station, once opened; it ends its line before the controller shuts down.
    ProductionStation* m_station = nullptr;
    QString m_logFilePath;
    bool m_destroyed = false;
    bool m_closeConfirmed = false;
    // The status text: a reader to choose.
    QString m_strStatus;
    // The profile chosen when the bulk run started.
    int m_bulkProfileAtStart = -1;
    // "Auto time" is chosen: the clock ticks into the "UTC Time:" edit (m_clockTicker, once a second).
    bool m_bAutoTime = true;
    QTimer* m_clockTicker = nullptr;

    QScrollArea* m_clientScroll = nullptr;
    // The menu bar over the client at the template's size.
    QSize m_naturalSize;
    bool m_followsScreen = false;
    QTableWidget* m_listLog = nullptr;
    QComboBox* m_comboReader = nullptr;
    QLineEdit* m_editAccessKey = nullptr;
    QComboBox* m_comboTimeStep = nullptr;
    QComboBox* m_comboAlgorithm = nullptr;
    QComboBox* m_comboOtpLength = nullptr;
    QComboBox* m_comboClearSeed = nullptr;
    QComboBox* m_comboEnterKey = nullptr;
    QComboBox* m_comboTimeMode = nullptr;
    QComboBox* m_comboDisplayOff = nullptr;
    QComboBox* m_comboProfile = nullptr;
    QLabel* m_staticProgress = nullptr;
    QLabel* m_staticWaiting = nullptr;
    QLabel* m_staticSerialNumber = nullptr;
    QLabel* m_staticDeviceTime = nullptr;
    QLabel* m_staticStatus = nullptr;
    QLabel* m_staticTotal = nullptr;
    QLabel* m_staticSuccess = nullptr;
    QLabel* m_staticFail = nullptr;
    QLineEdit* m_editSeed = nullptr;
    QLineEdit* m_editBulkFile = nullptr;
    QLineEdit* m_editTitle = nullptr;
    QLineEdit* m_editUtcTime = nullptr;
    QCheckBox* m_checkKeypad = nullptr;
    QPushButton* m_btnProvision = nullptr;
    QPushButton* m_btnBulkImport = nullptr;
    QPushButton* m_btnWriteSeed = nullptr;
};

} // namespace tarvik
