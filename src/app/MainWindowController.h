#pragma once

#include "app/WorkerQuestions.h"
#include "common/Clock.h"
#include "common/SharedString.h"
#include "common/ThreadMailbox.h"
#include "common/UserPrompts.h"
#include "config/ProfileConfig.h"
#include "device/DeviceApi.h"
#include "device/OperationContext.h"
#include "device/ReaderSession.h"
#include "device/pollers/Pollers.h"
#include "operations/BulkImport.h"
#include "seed/SeedSourceState.h"
#include "settings/CustomerKey.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace tarvik {

class LogFile;

// Where the window finds its outside world. The defaults are the real ones; tests replace them.
struct SeldruneEnvironment {
    // The device library: a bare name is looked for beside the executable first, then on the loader's path.
    QString deviceLibraryName = QString::fromLatin1(DeviceLibrary::kDefaultName);
    // A device table to use instead of loading the library (tests).
    const DeviceApi* deviceApiOverride = nullptr;
    // Folder of the settings file; empty means the per-user or executable's folder (DefaultSettingsDir).
    QString settingsDir;
    // The log file; a bare name lies in the working directory.
    QString logFilePath = QStringLiteral("Tarvik-Log.txt");
    // Message boxes and file questions; null means real dialogs.
    IUserPrompts* prompts = nullptr;
    // The computer's clock; null means the system clock.
    const IClock* clock = nullptr;
    // Start the watchers of the readers and the clock's ticks of the "UTC Time:" edit at start-up.
    bool startPollers = true;
};

// Shown while a device call takes longer than kShowWaitingAfter, until the operation says what it waits for
// (NoteWaiting).
QString WaitingForTokenText();
inline constexpr std::chrono::milliseconds kShowWaitingAfter{500};

// The main window's workings without its widgets: the reader session, the customer key, the device library,
// the pollers, the bulk worker and the seed source. Every device call runs on a thread of its own, never on
// the window's, so the window keeps drawing while a token thinks or waits for its button; while one runs,
// further operations are refused as the device-busy flag refuses them. Questions from those threads reach
// the window's thread through ShowMessage. Lives on the window's thread.
class MainWindowController : public QObject, public IPollerHost, public IUserPrompts {
    Q_OBJECT
public:
    MainWindowController(SeldruneEnvironment env, IOperationLog& log, LogFile& logFile,
                         QObject* parent = nullptr);
    ~MainWindowController() override;

    // Start-up: binds the device library (false, after "Load library failed", when it cannot), loads the
    // access key (asking with askKey when there is none usable; false when the operator cancels), opens the
    // log file.
    bool BindDeviceLibrary();
    SettingsStartup LoadAccessKey(const AskAccessKey& askKey);
    void OpenLogFile();
    // Starts ReaderMonitor, unless the environment says not to; false when it did not.
    bool StartPollers();
    // Stops every worker, closes the log file and releases the device library, in that order. Idempotent.
    void Shutdown();

    bool IsDeviceLibraryLoaded() const { return deviceLibLoaded_; }
    const DeviceApi& Api() const { return *api_; }
    ReaderSession& Session() { return session_; }
    CustomerKey& Key() { return customerKey_; }
    SeedSourceState& SeedSource() { return seedSource_; }
    IUserPrompts& Prompts() { return *env_.prompts; }
    const IClock& Clock() const { return *env_.clock; }

    // What the window shows: the token's serial number and clock (empty: none).
    QString SerialNumber() const;
    QString DeviceTime() const;
    // The profile the next operation works on.
    int Profile() const { return profile_.load(); }
    bool IsBurning() const { return burning_.load() == 1; }
    bool IsCardPollerRunning() const { return cardPoller_ && cardPoller_->IsRunning(); }
    // True while no device operation started here runs (a bulk run aside).
    bool IsIdle() const { return !operation_.has_value() && !profileReadRunning_.load(); }
    // From the press of "bulk import" until its run has ended.
    bool IsBulkRunning() const { return bulkRunning_ || bulkWorker_.Running(); }
    // True while a device operation, a bulk run or a seed burn is under way: the operator's other requests
    // are dropped until it ends (busyChanged tells when that changes).
    bool IsBusy() const { return busy_; }
    // The records of the bulk run under way that it has not started; 0 when none runs.
    int BulkRecordsNotStarted() const;
    // The records of the bulk file read last.
    const std::list<BlkConfigItemTag>& BulkItems() const { return bulkItems_; }

    // What a device operation started now works with.
    OperationContext MakeOperationContext();
    // Presents the working key to the token (on the calling thread); explains a refusal.
    int32_t Authenticate();

    // The operator's requests, from the window's thread.
    void Connect(const QString& reader);
    // The reader list went empty: no token is shown.
    void ForgetToken();
    // The profile combo changed: the next operations work on it, and the token's clock is read for it.
    void SetProfile(int profile);
    // The profile the next operations work on, without reading the token again (after a bulk run, which
    // moved it along its records).
    void SetCurrentProfile(int profile);
    // The token as the card poller reports it; tests that run without pollers set it as after "connect".
    void SetTokenShown(const QString& serialNumber, const QString& deviceTime);
    void SetSeedText(const QString& text) { seedText_.Set(text); }
    void SetUtcTimeText(const QString& text) { utcTimeText_.Set(text); }
    void ApplyConfig(const ProfileConfigChoice& choice);
    void RemoveSeed();
    void CopyOtp();
    void ProvisionProfile(const ProfileConfigChoice& choice, const QString& title, const QString& seedText);
    void SetTitle(int profile, const QString& title);
    void ChangeDisplayOff(int seconds);
    void SetKeypad(bool on);
    void ChangeKey(const QString& newKey);
    void FactoryReset();
    void StoreAccessKey(const QString& key);
    // "write seed": arms the burn or stops it. False when it asked for a seed and left the burn as it was.
    bool ToggleSeedBurn(const QString& seedText);
    // "Load from file": asks for a file and binds it to the seed source. The text for the seed box: the path,
    // or empty when the file could not be bound; nothing when the operator cancelled.
    std::optional<QString> LoadSeedFile();
    // "bulk import" of the file at path: reads and checks it, authenticates, and starts the run. autoTime:
    // "Auto time" is chosen, so the "UTC Time:" text is the clock's and needs no check.
    void StartBulkImport(const QString& path, bool autoTime);

    // Messages from any thread: shown on the window's thread; a worker waits for the answer.
    MsgResult ShowMessage(const QString& caption, const QString& text, MsgIcon icon,
                          MsgButtons buttons = MsgButtons::Ok) override;
    QString GetOpenFileName(const QString& caption, const QString& filter) override;
    // From the operation's thread: shown below the counters in place of WaitingForTokenText, once the
    // operation has run for kShowWaitingAfter (at once when it already has).
    void NoteWaiting(const QString& text) override;

    // IPollerHost: called on the pollers' threads (PostToken also on the profile read's).
    void PostReaderList(int status, const QStringList& readers) override;
    void PostToken(const DeviceInfo& token) override;
    bool OnTokenPresent(const DeviceInfo& token) override;
    void PostCardPollerStopped() override;

signals:
    void readerListChanged(int status, const QStringList& readers);
    // The serial number or clock changed.
    void tokenViewChanged();
    void connected();
    // A device operation started here is under way (waitingText empty) or has been waiting long enough to
    // say what for; or it ended (running false).
    void operationStateChanged(bool running, const QString& waitingText);
    // IsBusy changed: the window turns the buttons of the requests that would be dropped off, or on again.
    void busyChanged(bool busy);
    void burnStateChanged(bool burning);
    void bulkProgress(const QString& text);
    // A bulk run is being started or runs (true), or has ended or was not started (false).
    void bulkRunning(bool running);
    // The bulk file could not be read: the window empties its path.
    void bulkFileRejected();

private:
    // One burn attempt for the token present (its serial number as the poller read it), on the card poller's
    // thread; true when it was attempted.
    bool RunSeedBurn(const QString& serialNumber);
    // Runs op on a thread of its own; after it, done on this thread. Refused (false) while one runs.
    bool RunOperation(const QString& waitingText, std::function<void()> op, std::function<void()> done = {});
    void FinishOperation();
    // The bulk run is being started or runs (true), or has ended or was not started (false).
    void SetBulkRunning(bool running);
    // Works IsBusy out again and says so when it changed; once it is over, a burn that waited is woken.
    void UpdateBusy();
    void FinishConnect();
    PollerContext MakePollerContext();

    SeldruneEnvironment env_;
    std::unique_ptr<IUserPrompts> ownPrompts_;
    SystemClock systemClock_;
    IOperationLog& log_;
    LogFile& logFile_;
    ReaderSession session_;
    CustomerKey customerKey_;
    DeviceLibrary deviceLib_;
    DeviceApi nullApi_;
    const DeviceApi* api_ = &nullApi_;
    bool deviceLibLoaded_ = false;
    std::atomic<bool> shutDown_{false}; // also read on the card poller's thread, by the burn

    // The token as shown: written by the watchers' reports and by the window, read by the window and by
    // operations as they start; the two texts change together.
    mutable std::mutex tokenMutex_;
    QString serialNumber_;
    QString deviceTime_;
    std::atomic<int> profile_{0};
    std::atomic<int> burning_{0};
    SeedSourceState seedSource_;
    // The seed box's text as the burn reads it, and the "UTC Time:" text as the bulk run reads it.
    SharedString seedText_;
    SharedString utcTimeText_;
    std::list<BlkConfigItemTag> bulkItems_;
    bool connectPending_ = false;
    bool busy_ = false;
    bool bulkRunning_ = false;
    // A burn attempt holds the device-busy flag on the card poller's thread.
    std::atomic<bool> burnRunning_{false};
    // The bulk run's records, and how many of them it has started.
    std::atomic<int> bulkTotal_{0};
    std::atomic<int> bulkStarted_{0};

    // Carries the workers' changes over to this thread.
    ThreadMailbox* mailbox_;
    // The bulk run's progress texts, gathered (kScreenUpdateGather).
    ThreadMailbox* progressMailbox_;
    WorkerQuestions questions_;

    struct Operation {
        std::thread thread;
        std::function<void()> done;
    };
    std::optional<Operation> operation_;
    // The token read again for the profile chosen.
    std::thread profileRead_;
    std::atomic<bool> profileReadRunning_{false};
    QTimer* waitingTimer_;
    QString waitingText_;

    std::unique_ptr<ReaderMonitor> readerMonitor_;
    std::unique_ptr<CardPoller> cardPoller_;
    // The bulk run; it works on its own copy of the records.
    BulkImportWorker bulkWorker_;
};

} // namespace tarvik
