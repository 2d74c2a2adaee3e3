/*
 * Keeps the main window's non-widget state and moves device work off the window's thread. Start-up
 * calls BindDeviceLibrary, LoadAccessKey, OpenLogFile and StartPollers. RunOperation runs one
 * operation on a std::thread, which posts FinishOperation back through mailbox_; that joins the
 * thread, runs done and works the busy flag out again. Worker questions pass through questions_,
 * and token reports pass through tokenMutex_. Connect replaces the card poller, deferring to
 * PostCardPollerStopped while the old one still runs. Shutdown, also run by the destructor,
 * releases waiting workers, joins every thread and only then releases the library.
 */
#include "app/MainWindowController.h"

#include "app/QtUserPrompts.h"
#include "device/LoadDeviceLibrary.h"
#include "log/LogFile.h"
#include "settings/SettingsDir.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <algorithm>

namespace tarvik {

namespace {
// An empty settingsDir falls back to DefaultSettingsDir of the executable's folder.
QString SettingsDirOf(const SeldruneEnvironment& env) {
    return env.settingsDir.isEmpty() ? DefaultSettingsDir(QCoreApplication::applicationDirPath())
                                     : env.settingsDir;
}
} // namespace

QString WaitingForTokenText() {
    return QStringLiteral("Waiting for the token\u2026");
}

// customerKey_ reads env_, since env has already been moved from; this holds because env_ is
// declared before customerKey_, as mailbox_ is before questions_.
MainWindowController::MainWindowController(SeldruneEnvironment env, IOperationLog& log, LogFile& logFile,
                                           QObject* parent)
    : QObject(parent), env_(std::move(env)), log_(log), logFile_(logFile), customerKey_(SettingsDirOf(env_)),
      mailbox_(new ThreadMailbox(this)), progressMailbox_(new ThreadMailbox(this, kScreenUpdateGather)),
      questions_(*mailbox_), waitingTimer_(new QTimer(this)) {
    // Null prompts and clock are filled in here, so Prompts() and Clock() always have an object
    // behind them afterwards.
    if (env_.prompts == nullptr) {
        ownPrompts_ = std::make_unique<QtUserPrompts>();
        env_.prompts = ownPrompts_.get();
    }
    if (env_.clock == nullptr)
        env_.clock = &systemClock_;
    waitingTimer_->setSingleShot(true);
    // Fires once per operation; if the operation has already ended, operation_ is empty and
    // nothing is emitted.
    connect(waitingTimer_, &QTimer::timeout, this, [this] {
        if (operation_)
            emit operationStateChanged(true, waitingText_);
    });
}

MainWindowController::~MainWindowController() {
    Shutdown();
}

bool MainWindowController::BindDeviceLibrary() {
    // An override table counts as a loaded library, and no file is loaded.
    if (env_.deviceApiOverride != nullptr) {
        api_ = env_.deviceApiOverride;
        deviceLibLoaded_ = true;
        return true;
    }
    deviceLibLoaded_ =
        LoadDeviceLibrary(deviceLib_, QCoreApplication::applicationDirPath(), env_.deviceLibraryName);
    if (!deviceLibLoaded_) {
        Prompts().ShowMessage(QStringLiteral("Hints"), LoadLibraryFailedText(), MsgIcon::Error);
        return false;
    }
    api_ = &deviceLib_.Api();
    return true;
}

SettingsStartup MainWindowController::LoadAccessKey(const AskAccessKey& askKey) {
    // No burn is armed while the key is being loaded.
    burning_ = 0;
    return customerKey_.Load(Prompts(), askKey);
}

void MainWindowController::OpenLogFile() {
    if (!logFile_.Open(env_.logFilePath))
        Prompts().ShowMessage(QStringLiteral("Hints"), QStringLiteral("Can't open log file!"),
                              MsgIcon::Error);
}

PollerContext MainWindowController::MakePollerContext() {
    PollerContext ctx;
    ctx.host = this;
    ctx.api = api_;
    ctx.session = &session_;
    ctx.profile = &profile_;
    return ctx;
}

bool MainWindowController::StartPollers() {
    if (!env_.startPollers)
        return false;
    readerMonitor_ = std::make_unique<ReaderMonitor>(*this);
    readerMonitor_->Start();
    return true;
}

void MainWindowController::Shutdown() {
    if (shutDown_)
        return;
    shutDown_ = true;
    // Workers waiting for an answer are released first: the window answers no more questions.
    questions_.Close();
    // Every worker stops before the library it calls into goes away.
    if (readerMonitor_)
        readerMonitor_->Stop();
    if (cardPoller_)
        cardPoller_->Abort();
    // A bulk run finishes the record under way, so no profile is left half written; so does an operation.
    bulkWorker_.RequestStop();
    bulkWorker_.Join();
    // Joined here directly; the FinishOperation it posted, if it arrives later, finds operation_
    // empty and returns.
    if (operation_) {
        operation_->thread.join();
        operation_.reset();
    }
    if (profileRead_.joinable())
        profileRead_.join();
    logFile_.Close();
    // Api() keeps returning a valid table after the library is released.
    api_ = &nullApi_;
    deviceLibLoaded_ = false;
    deviceLib_.Release();
}

OperationContext MainWindowController::MakeOperationContext() {
    // A snapshot: reader name, key, serial number and profile are taken as they are now, the
    // serial number under tokenMutex_.
    OperationContext ctx{*api_,          *this,          log_, session_.ReaderName(), customerKey_.Get(),
                         SerialNumber(), profile_.load()};
    ctx.session = &session_;
    return ctx;
}

int32_t MainWindowController::Authenticate() {
    return MakeOperationContext().Authenticate();
}

bool MainWindowController::RunOperation(const QString& waitingText, std::function<void()> op,
                                        std::function<void()> done) {
    // A click made while the device is busy is dropped: run after the operation under way, it would act
    // on a token and settings the operator no longer sees.
    if (operation_ || shutDown_ || bulkWorker_.Running() || session_.IsBusy())
        return false;
    // operation_ is set before the thread starts, so the FinishOperation the thread posts always
    // finds it, and UpdateBusy emits busyChanged(true).
    operation_.emplace();
    operation_->done = std::move(done);
    waitingText_ = waitingText;
    UpdateBusy();
    emit operationStateChanged(true, QString());
    // A call that ends within 500 ms never shows the waiting text: FinishOperation stops the timer
    // first.
    waitingTimer_->start(kShowWaitingAfter);
    operation_->thread = std::thread([this, op = std::move(op)] {
        op();
        // The thread cannot join itself, so the join and done run on the window's thread.
        mailbox_->Post([this] { FinishOperation(); });
    });
    return true;
}

void MainWindowController::FinishOperation() {
    if (!operation_)
        return;
    operation_->thread.join();
    // done is moved out and operation_ emptied before it runs, so done may start a new
    // RunOperation.
    std::function<void()> done = std::move(operation_->done);
    operation_.reset();
    waitingTimer_->stop();
    if (done)
        done();
    emit operationStateChanged(false, QString());
    UpdateBusy();
}

void MainWindowController::SetBulkRunning(bool running) {
    bulkRunning_ = running;
    // Clearing the counters makes BulkRecordsNotStarted read 0 once the run ends.
    if (!running) {
        bulkTotal_ = 0;
        bulkStarted_ = 0;
    }
    emit bulkRunning(running);
    UpdateBusy();
}

int MainWindowController::BulkRecordsNotStarted() const {
    // E.g. 10 records with 4 started gives 6; a count that went past the total gives 0, not a
    // negative number.
    return bulkRunning_ ? std::max(0, bulkTotal_.load() - bulkStarted_.load()) : 0;
}

void MainWindowController::UpdateBusy() {
    // Always false after Shutdown; busyChanged is emitted only when the value flips.
    const bool busy = !shutDown_ && (operation_.has_value() || bulkRunning_ || burnRunning_.load());
    if (busy == busy_)
        return;
    busy_ = busy;
    emit busyChanged(busy);
    // A burn that found the device busy waits for its token to be offered again.
    if (!busy && burning_ == 1 && cardPoller_)
        cardPoller_->ArmBurn();
}

MsgResult MainWindowController::ShowMessage(const QString& caption, const QString& text, MsgIcon icon,
                                            MsgButtons buttons) {
    if (QThread::currentThread() == thread())
        return Prompts().ShowMessage(caption, text, icon, buttons);
    // From another thread the caller blocks in Ask until the window's thread has shown the box and
    // answered.
    return questions_.Ask(
        [this, caption, text, icon, buttons] { return Prompts().ShowMessage(caption, text, icon, buttons); });
}

QString MainWindowController::GetOpenFileName(const QString& caption, const QString& filter) {
    return Prompts().GetOpenFileName(caption, filter);
}

void MainWindowController::NoteWaiting(const QString& text) {
    // Posted so waitingText_ and the timer are touched only on this thread; while the timer runs,
    // the text is only stored for its timeout.
    mailbox_->Post([this, text] {
        if (!operation_)
            return;
        waitingText_ = text;
        if (!waitingTimer_->isActive())
            emit operationStateChanged(true, waitingText_);
    });
}

void MainWindowController::PostReaderList(int status, const QStringList& readers) {
    mailbox_->Post([this, status, readers] { emit readerListChanged(status, readers); });
}

void MainWindowController::PostToken(const DeviceInfo& token) {
    // The copy changes at once, so an operation started from here on works with this token; the window
    // shows it when the post reaches its thread.
    {
        // Both texts change under one lock, so no reader sees the serial number of one token with
        // the clock of another.
        std::lock_guard lock(tokenMutex_);
        serialNumber_ = token.serialNumber;
        deviceTime_ = token.deviceTime;
    }
    mailbox_->Post([this] { emit tokenViewChanged(); });
}

QString MainWindowController::SerialNumber() const {
    std::lock_guard lock(tokenMutex_);
    return serialNumber_;
}

QString MainWindowController::DeviceTime() const {
    std::lock_guard lock(tokenMutex_);
    return deviceTime_;
}

void MainWindowController::ForgetToken() {
    std::lock_guard lock(tokenMutex_);
    serialNumber_.clear();
    deviceTime_.clear();
}

void MainWindowController::Connect(const QString& reader) {
    // While a stop is pending, a further Connect is dropped, including its reader name.
    if (connectPending_)
        return;
    session_.SetReaderName(reader);
    if (cardPoller_ && cardPoller_->IsRunning()) {
        // The poller may be in the middle of a burn that waits on this thread for an answer, so nothing
        // waits for it here: the new poller starts when the old one says it has stopped.
        connectPending_ = true;
        cardPoller_->RequestStop();
        return;
    }
    FinishConnect();
}

void MainWindowController::PostCardPollerStopped() {
    mailbox_->Post([this] {
        // Nothing new is started once Shutdown has begun.
        if (connectPending_ && !shutDown_)
            FinishConnect();
    });
}

void MainWindowController::FinishConnect() {
    connectPending_ = false;
    // With no previous poller, the new one starts with a burn pending; otherwise it takes over the
    // old poller's state.
    bool burnPending = true;
    if (cardPoller_) {
        // Reached only when the old poller is not running or has reported its stop, so this join
        // does not wait on a question to this thread.
        cardPoller_->Join();
        burnPending = cardPoller_->BurnPending();
        cardPoller_.reset();
    }
    cardPoller_ = std::make_unique<CardPoller>(MakePollerContext());
    cardPoller_->SetBurnPending(burnPending);
    cardPoller_->Start();
    ShowMessage(QStringLiteral("Hints"), QStringLiteral("Successful operation!"), MsgIcon::Information);
    emit connected();
}

void MainWindowController::StoreAccessKey(const QString& key) {
    customerKey_.Store(key);
}

} // namespace tarvik
