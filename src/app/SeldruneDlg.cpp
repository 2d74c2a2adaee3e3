#include "app/SeldruneDlg.h"

#include "app/AboutDlg.h"
#include "app/ProductTitle.h"
#include "app/QtUserPrompts.h"
#include "config/InputCustomerKey.h"
#include "config/KeyManagement.h"
#include "device/ReaderAccess.h"
#include "device/ReaderList.h"
#include "log/LogFile.h"
#include "log/OperationLog.h"
#include "settings/KeyText.h"
#include "settings/SettingsDir.h"
#include "settings/SettingsStartup.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QThread>
#include <future>

// Resources of a static library must be registered by hand, outside any namespace.
static void InitTarvikResources() {
    Q_INIT_RESOURCE(tarvik);
}

namespace tarvik {

namespace {
constexpr auto kWorkerAnswerPoll = std::chrono::milliseconds(20);
} // namespace

QString ProvisionCaption(int profile) {
    return QStringLiteral("\u26A1 provision profile %1").arg(profile);
}

CSeldruneDlg::CSeldruneDlg(SeldruneEnvironment env, QWidget* parent)
    : QDialog(parent), m_env(std::move(env)), m_customerKey(SettingsDir()) {
    setObjectName(QStringLiteral("IDD_SELDRUNE_DIALOG"));
    setWindowTitle(ProductTitle());
    InitTarvikResources();
    setWindowIcon(QIcon(QStringLiteral(":/icons/tarvik.png")));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    if (m_env.prompts == nullptr) {
        m_ownPrompts = std::make_unique<QtUserPrompts>();
        m_env.prompts = m_ownPrompts.get();
    }
    if (m_env.clock == nullptr)
        m_env.clock = &m_systemClock;

    m_mailbox = new ThreadMailbox(this);
    m_progressMailbox = new ThreadMailbox(this, kScreenUpdateGather);
    CreateControls();
    m_log = new OperationLog(m_listLog, m_staticTotal, m_staticSuccess, m_staticFail, this);
    ConnectHandlers();
    ConnectSeedBurn();
    ConnectBulkImport();
    qApp->installEventFilter(this);
}

CSeldruneDlg::~CSeldruneDlg() {
    qApp->removeEventFilter(this);
    OnDestroy();
}

int CSeldruneDlg::DoModal() {
    OnInitDialog();
    return exec();
}

IUserPrompts& CSeldruneDlg::Prompts() {
    return *m_env.prompts;
}

QString CSeldruneDlg::SettingsDir() const {
    return m_env.settingsDir.isEmpty() ? DefaultSettingsDir(QCoreApplication::applicationDirPath())
                                       : m_env.settingsDir;
}

void CSeldruneDlg::OnInitDialog() {
    // Combo boxes get their start items without waking their handlers.
    {
        std::vector<std::unique_ptr<QSignalBlocker>> blockers;
        for (QComboBox* combo : findChildren<QComboBox*>())
            blockers.push_back(std::make_unique<QSignalBlocker>(combo));
        FillCombos();
    }
    m_btnProvision->setText(ProvisionCaption(0));
    m_btnBulkImport->setText(QStringLiteral("\u2630 bulk import"));
    m_btnProvision->setFont(QApplication::font());
    m_btnBulkImport->setFont(QApplication::font());

    m_editTitle->setMaxLength(12);
    m_editSeed->setMaxLength(256);
    m_editAccessKey->setMaxLength(kMaxTypedKeyChars);

    ClockTick();

    if (BindDeviceLibrary()) {
        m_log->InsertColumns();
        m_strStatus.Set(QString());
        m_bBurning = 0;
        const SettingsStartup startup = m_customerKey.Load(Prompts(), [this]() -> std::optional<QString> {
            CInputCustomerKey dlg(Prompts());
            if (dlg.exec() != QDialog::Accepted)
                return std::nullopt;
            return dlg.m_strKey;
        });
        if (startup == SettingsStartup::Cancelled) {
            // Closing is posted, as a close message would be: the window goes as soon as it runs.
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        }
        if (!m_log->File().Open(m_env.logFilePath))
            Prompts().ShowMessage(QStringLiteral("Hints"), QStringLiteral("Can't open log file!"),
                                  MsgIcon::Error);
    }

    if (m_env.startPollers)
        StartPollers();
}

bool CSeldruneDlg::BindDeviceLibrary() {
    if (m_env.deviceApiOverride != nullptr) {
        m_pApi = m_env.deviceApiOverride;
        m_bDeviceLibLoaded = true;
        return true;
    }
    m_bDeviceLibLoaded = m_deviceLib.Load(m_env.deviceLibraryName.toStdString());
    if (!m_bDeviceLibLoaded) {
        Prompts().ShowMessage(QStringLiteral("Hints"), QStringLiteral("Load library failed"), MsgIcon::Error);
        return false;
    }
    m_pApi = &m_deviceLib.Api();
    return true;
}

PollerContext CSeldruneDlg::MakePollerContext() {
    PollerContext ctx;
    ctx.host = this;
    ctx.api = m_pApi;
    ctx.clock = m_env.clock;
    ctx.session = &m_session;
    ctx.serialNumber = &m_strSerialNumber;
    ctx.deviceTime = &m_strDeviceTime;
    ctx.profile = &m_nProfile;
    ctx.autoTime = &m_bAutoTime;
    return ctx;
}

void CSeldruneDlg::StartPollers() {
    m_readerMonitor = std::make_unique<ReaderMonitor>(MakePollerContext());
    m_readerMonitor->Start();
    m_clockTicker = std::make_unique<ClockTicker>(MakePollerContext());
    m_clockTicker->Start();
}

void CSeldruneDlg::closeEvent(QCloseEvent* event) {
    OnDestroy();
    QDialog::closeEvent(event);
}

void CSeldruneDlg::done(int result) {
    OnDestroy();
    QDialog::done(result);
}

void CSeldruneDlg::OnDestroy() {
    if (m_destroyed)
        return;
    m_destroyed = true;
    m_closing = true;
    // Every worker stops before the library it calls into goes away.
    if (m_readerMonitor)
        m_readerMonitor->Stop();
    if (m_clockTicker)
        m_clockTicker->Stop();
    if (m_cardPoller)
        m_cardPoller->Abort();
    // A bulk run finishes the record under way, so no profile is left half written.
    m_bulkWorker.RequestStop();
    m_bulkWorker.Join();
    m_log->File().Close();
    m_pApi = &m_nullApi;
    m_bDeviceLibLoaded = false;
    m_deviceLib.Release();
}

bool CSeldruneDlg::eventFilter(QObject* watched, QEvent* event) {
    // Enter and Escape neither close the window nor press a button, whichever control has the focus.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget != nullptr && widget->window() == this) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape)
                return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

MsgResult CSeldruneDlg::ShowMessage(const QString& caption, const QString& text, MsgIcon icon,
                                    MsgButtons buttons) {
    if (QThread::currentThread() == thread())
        return Prompts().ShowMessage(caption, text, icon, buttons);
    if (m_closing)
        return MsgResult::Cancel;
    auto answer = std::make_shared<std::promise<MsgResult>>();
    std::future<MsgResult> future = answer->get_future();
    m_mailbox->Post([this, answer, caption, text, icon, buttons] {
        answer->set_value(Prompts().ShowMessage(caption, text, icon, buttons));
    });
    // A closing window answers no more questions; the worker must not wait for it forever.
    while (future.wait_for(kWorkerAnswerPoll) != std::future_status::ready) {
        if (m_closing)
            return MsgResult::Cancel;
    }
    return future.get();
}

QString CSeldruneDlg::GetOpenFileName(const QString& caption, const QString& filter) {
    return Prompts().GetOpenFileName(caption, filter);
}

int32_t CSeldruneDlg::Authenticate() {
    return MakeOperationContext().Authenticate();
}

void CSeldruneDlg::AddLogRow(int bSuccess) {
    MakeOperationContext().AddLogRow(bSuccess != 0);
}

OperationContext CSeldruneDlg::MakeOperationContext() {
    OperationContext ctx{
        *m_pApi,          *this, *m_log, m_session.ReaderName(), m_customerKey.Get(), m_strSerialNumber.Get(),
        m_nProfile.load()};
    ctx.session = &m_session;
    return ctx;
}

ProfileConfigChoice CSeldruneDlg::ConfigChoice() const {
    ProfileConfigChoice choice;
    choice.timeStep = m_comboTimeStep->currentIndex();
    choice.algorithm = m_comboAlgorithm->currentIndex();
    choice.otpLength = m_comboOtpLength->currentIndex();
    choice.clearSeed = m_comboClearSeed->currentIndex();
    choice.enterKey = m_comboEnterKey->currentIndex();
    choice.timeMode = m_comboTimeMode->currentIndex();
    // "No change" leaves the time edit unread.
    if (choice.timeMode != 2)
        choice.utcTime = m_editUtcTime->text();
    return choice;
}

SeedInput CSeldruneDlg::CurrentSeedInput() const {
    return m_seedSource.Snapshot(m_editSeed->text());
}

void CSeldruneDlg::PostReaderList(int status, const QStringList& readers) {
    m_mailbox->Post([this, status, readers] { ApplyReaderList(status, readers); });
}

void CSeldruneDlg::ApplyReaderList(int status, const QStringList& readers) {
    if (status != 0) {
        m_comboReader->clear();
        m_strSerialNumber.Set(QString());
        m_strDeviceTime.Set(QString());
        OnRefreshView();
        return;
    }
    if (readers.isEmpty()) {
        m_strSerialNumber.Set(QString());
        m_strDeviceTime.Set(QString());
    } else if (m_comboReader->currentIndex() < 0) {
        m_strStatus.Set(QStringLiteral("Please select a card reader."));
        OnRefreshView();
    }
    QStringList entries;
    for (int i = 0; i < m_comboReader->count(); ++i)
        entries << m_comboReader->itemText(i);
    const ReaderComboPlan plan = PlanReaderComboUpdate(entries, readers);
    for (int index : plan.removeIndexes) {
        // Qt would move the selection to a neighbour; a removed choice leaves none.
        const bool wasSelected = index == m_comboReader->currentIndex();
        m_comboReader->removeItem(index);
        if (wasSelected)
            m_comboReader->setCurrentIndex(-1);
    }
    for (const QString& name : plan.append) {
        // Adding to an empty combo would select the new entry; the operator chooses, not the monitor.
        const int before = m_comboReader->currentIndex();
        m_comboReader->addItem(name);
        if (m_comboReader->currentIndex() != before)
            m_comboReader->setCurrentIndex(before);
    }
    m_strStatus.Set(QString());
    OnRefreshView();
}

void CSeldruneDlg::PostRefreshView() {
    m_mailbox->Post([this] { OnRefreshView(); });
}

void CSeldruneDlg::OnRefreshView() {
    m_staticSerialNumber->setText(m_strSerialNumber.Get());
    m_staticDeviceTime->setText(m_strDeviceTime.Get());
    m_staticStatus->setText(m_strStatus.Get());
}

void CSeldruneDlg::PostUtcTime(const QString& text) {
    m_mailbox->Post([this, text] {
        // The operator may have left "Auto time" while the tick was on its way.
        if (m_bAutoTime != 0)
            m_editUtcTime->setText(text);
    });
}

void CSeldruneDlg::ClockTick() {
    if (m_bAutoTime != 0)
        m_editUtcTime->setText(UtcClockText(m_env.clock->Now()));
}

void CSeldruneDlg::OnTimeModeChanged(int index) {
    m_bAutoTime = index == 0 ? 1 : 0;
}

void CSeldruneDlg::OnConnect() {
    if (m_connectPending)
        return;
    if (m_comboReader->currentIndex() < 0) {
        ShowMessage(QStringLiteral("Hints"), QStringLiteral("Please select a card reader!"),
                    MsgIcon::Warning);
        return;
    }
    m_session.SetReaderName(m_comboReader->currentText());
    if (m_cardPoller && m_cardPoller->IsRunning()) {
        // The poller may be in the middle of a burn that waits on this thread for an answer, so the window
        // does not wait for it here: the new poller starts when the old one says it has stopped.
        m_connectPending = true;
        m_cardPoller->RequestStop();
        return;
    }
    FinishConnect();
}

void CSeldruneDlg::PostCardPollerStopped() {
    m_mailbox->Post([this] {
        if (m_connectPending && !m_closing)
            FinishConnect();
    });
}

void CSeldruneDlg::FinishConnect() {
    m_connectPending = false;
    bool burnPending = true;
    if (m_cardPoller) {
        m_cardPoller->Join();
        burnPending = m_cardPoller->BurnPending();
        m_cardPoller.reset();
    }
    m_cardPoller = std::make_unique<CardPoller>(MakePollerContext());
    m_cardPoller->SetBurnPending(burnPending);
    m_cardPoller->Start();
    ShowMessage(QStringLiteral("Hints"), QStringLiteral("Successful operation!"), MsgIcon::Information);
}

void CSeldruneDlg::OnClearLog() {
    m_log->OnClearLog();
}

void CSeldruneDlg::OnAccessKeyMenu() {
    CInputCustomerKey dlg(Prompts());
    if (dlg.exec() != QDialog::Accepted)
        return;
    m_customerKey.Store(dlg.m_strKey);
}

void CSeldruneDlg::OnAboutBox() {
    CAboutDlg about(this);
    about.exec();
}

} // namespace tarvik
