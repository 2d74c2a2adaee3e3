#pragma once

#include "bulk/BulkImport.h"
#include "common/Clock.h"
#include "common/SharedString.h"
#include "common/ThreadMailbox.h"
#include "common/UserPrompts.h"
#include "config/ProfileConfig.h"
#include "device/DeviceApi.h"
#include "device/OperationContext.h"
#include "device/ReaderSession.h"
#include "device/pollers/Pollers.h"
#include "seed/SeedSourceState.h"
#include "settings/CustomerKey.h"

#include <QDialog>
#include <QString>
#include <atomic>
#include <list>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QWidget;

namespace tarvik {

class OperationLog;

// "⚡ provision profile <n>", the caption of the provision button.
QString ProvisionCaption(int profile);

// Where the window finds its outside world. The defaults are the real ones; tests replace them.
struct SeldruneEnvironment {
    // Loaded by bare name; the loader looks beside the executable first.
    QString deviceLibraryName = QString::fromLatin1(DeviceLibrary::kDefaultName);
    // A device table to use instead of loading the library (tests).
    const DeviceApi* deviceApiOverride = nullptr;
    // Folder of the settings file; empty means the executable's folder.
    QString settingsDir;
    // The log file; a bare name lies in the working directory.
    QString logFilePath = QStringLiteral("Tarvik-Log.txt");
    // Message boxes and file questions; null means real dialogs.
    IUserPrompts* prompts = nullptr;
    // The computer's clock; null means the system clock.
    const IClock* clock = nullptr;
    // Start ReaderMonitor and ClockTicker at start-up.
    bool startPollers = true;
};

// The main window: every control of the configuration tool, its start-up, and the handlers.
class CSeldruneDlg : public QDialog, public IPollerHost, public IUserPrompts {
    Q_OBJECT
public:
    explicit CSeldruneDlg(SeldruneEnvironment env = {}, QWidget* parent = nullptr);
    ~CSeldruneDlg() override;

    // Runs the start-up steps, then the window modally; returns when it has closed.
    int DoModal();
    // The start-up steps, in order. DoModal runs them; tests call them directly.
    void OnInitDialog();

    // Messages from any thread: shown on the window's thread; a worker waits for the answer.
    MsgResult ShowMessage(const QString& caption, const QString& text, MsgIcon icon,
                          MsgButtons buttons = MsgButtons::Ok) override;
    QString GetOpenFileName(const QString& caption, const QString& filter) override;
    // Presents the working customer key to the token on the connected reader; explains a refusal.
    int32_t Authenticate();
    // Adds one log row for the current serial number and profile; callable from any thread.
    void AddLogRow(int bSuccess);
    // What a device operation started now works with: the device table, this window's prompts (safe from
    // any thread), the log, the reader session, the working key, the serial number shown and the profile.
    OperationContext MakeOperationContext();
    // The profile-configuration controls as they stand.
    ProfileConfigChoice ConfigChoice() const;
    // The seed source and the seed box's text, for a write starting now.
    SeedInput CurrentSeedInput() const;

    bool IsDeviceLibraryLoaded() const { return m_bDeviceLibLoaded; }
    const DeviceApi& Api() const { return *m_pApi; }
    OperationLog& Log() { return *m_log; }
    ReaderSession& Session() { return m_session; }
    CustomerKey& Key() { return m_customerKey; }
    // True while a card poller watches the reader chosen with "connect".
    bool IsCardPollerRunning() const { return m_cardPoller && m_cardPoller->IsRunning(); }

    // IPollerHost: called on the pollers' threads.
    void PostReaderList(int status, const QStringList& readers) override;
    void PostRefreshView() override;
    void PostUtcTime(const QString& text) override;
    // The poller found a token with a serial number: the armed, pending burn runs for it here.
    bool OnTokenPresent() override;
    void PostCardPollerStopped() override;

public slots:
    // Copies the serial number, clock and status text into their statics.
    void OnRefreshView();
    void OnConnect();
    void OnClearLog();
    void OnAccessKeyMenu();
    void OnAboutBox();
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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;

private:
    void CreateControls();
    void FillCombos();
    void ConnectHandlers();
    bool BindDeviceLibrary();
    void ClockTick();
    void StartPollers();
    // The seed burn's part of the window: the seed box's text kept for the poller's thread.
    void ConnectSeedBurn();
    // The bulk run's part of the window: the "UTC Time:" text kept for the run's thread.
    void ConnectBulkImport();
    // One burn attempt for the token present, on the CardPoller's thread; true when it was attempted.
    bool RunSeedBurn();
    void ShowWriteSeedCaption();
    // Stops every worker, closes the log file and releases the device library, in that order. Idempotent.
    void OnDestroy();
    void ApplyReaderList(int status, const QStringList& readers);
    // Starts the card poller on the reader chosen, once the one before it has stopped.
    void FinishConnect();
    PollerContext MakePollerContext();
    IUserPrompts& Prompts();
    QString SettingsDir() const;

    SeldruneEnvironment m_env;
    std::unique_ptr<IUserPrompts> m_ownPrompts;
    SystemClock m_systemClock;
    ReaderSession m_session;
    CustomerKey m_customerKey;

public:
    // Members the pollers and later handlers work on.
    SharedString m_strSerialNumber;
    SharedString m_strDeviceTime;
    SharedString m_strStatus;
    std::atomic<int> m_nProfile{0};
    std::atomic<int> m_bBurning{0};
    std::atomic<int> m_bAutoTime{1};
    // g_nSeedSource with the bound seed file or provider.
    SeedSourceState m_seedSource;
    // The path chosen last with "Load from file", and the seed box's text as the burn reads it.
    QString m_strSeedFile;
    SharedString m_strSeedText;
    // The records of the last bulk file read, and the "UTC Time:" text as the bulk run reads it.
    std::list<BlkConfigItemTag> m_bulkItems;
    SharedString m_strUtcTime;

    // Controls (object names "IDC_<id>").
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

private:
    DeviceLibrary m_deviceLib;
    DeviceApi m_nullApi;
    const DeviceApi* m_pApi = &m_nullApi;
    bool m_bDeviceLibLoaded = false;
    OperationLog* m_log = nullptr;

    std::unique_ptr<ReaderMonitor> m_readerMonitor;
    std::unique_ptr<CardPoller> m_cardPoller;
    std::unique_ptr<ClockTicker> m_clockTicker;
    // The bulk run; it works on its own copy of m_bulkItems.
    BulkImportWorker m_bulkWorker;
    // Carries the workers' changes over to the window's thread.
    ThreadMailbox* m_mailbox = nullptr;
    // The bulk run's progress texts, gathered (kScreenUpdateGather).
    ThreadMailbox* m_progressMailbox = nullptr;
    std::atomic<bool> m_closing{false};
    bool m_destroyed = false;
    // "connect" waits for the card poller before it to stop; further presses are dropped until then.
    bool m_connectPending = false;
};

} // namespace tarvik
