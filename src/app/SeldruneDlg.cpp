#include "app/SeldruneDlg.h"

#include "app/AboutDlg.h"
#include "app/InputCustomerKey.h"
#include "app/OperationLog.h"
#include "app/ProductTitle.h"
#include "app/station/ProductionStation.h"
#include "device/DeviceInfo.h"
#include "gui/ReaderComboPlan.h"
#include "gui/ScreenFit.h"
#include "gui/SpokenCaption.h"
#include "settings/KeyText.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QWindow>

// Resources of a static library must be registered by hand, outside any namespace.
static void InitTarvikResources() {
    Q_INIT_RESOURCE(tarvik);
}

namespace tarvik {

QString ProvisionCaption(int profile) {
    return QStringLiteral("\u26A1 provision profile %1").arg(profile);
}

CSeldruneDlg::CSeldruneDlg(SeldruneEnvironment env, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(ProductTitle());
    InitTarvikResources();
    setWindowIcon(QIcon(QStringLiteral(":/icons/tarvik.png")));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    m_logFilePath = env.logFilePath;
    CreateControls();
    m_log = new OperationLog(m_listLog, m_staticTotal, m_staticSuccess, m_staticFail, this);
    m_controller = new MainWindowController(std::move(env), *m_log, m_log->File(), this);
    ConnectHandlers();
    ConnectController();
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

void CSeldruneDlg::OnInitDialog() {
    // Combo boxes get their start items without waking their handlers.
    {
        std::vector<std::unique_ptr<QSignalBlocker>> blockers;
        for (QComboBox* combo : findChildren<QComboBox*>())
            blockers.push_back(std::make_unique<QSignalBlocker>(combo));
        FillCombos();
    }
    SetButtonCaption(m_btnProvision, ProvisionCaption(0));
    SetButtonCaption(m_btnBulkImport, QStringLiteral("\u2630 bulk import"));
    m_btnProvision->setFont(QApplication::font());
    m_btnBulkImport->setFont(QApplication::font());

    m_editTitle->setMaxLength(12);
    m_editSeed->setMaxLength(256);
    m_editAccessKey->setMaxLength(kMaxTypedKeyChars);

    ClockTick();

    if (m_controller->BindDeviceLibrary()) {
        m_log->InsertColumns();
        m_strStatus.clear();
        const SettingsStartup startup =
            m_controller->LoadAccessKey([prompts = &m_controller->Prompts()]() -> std::optional<QString> {
                CInputCustomerKey dlg(*prompts);
                if (dlg.exec() != QDialog::Accepted)
                    return std::nullopt;
                return dlg.m_strKey;
            });
        if (startup == SettingsStartup::Cancelled) {
            // Closing is posted, as a close message would be: the window goes as soon as it runs.
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        }
        m_controller->OpenLogFile();
    }

    // The clock ticks with the watchers: a window started without them (tests) keeps the text it has.
    if (m_controller->StartPollers()) {
        m_clockTicker = new QTimer(this);
        connect(m_clockTicker, &QTimer::timeout, this, &CSeldruneDlg::ClockTick);
        m_clockTicker->start(kClockTickInterval);
    }
}

void CSeldruneDlg::ConnectController() {
    MainWindowController* c = m_controller;
    connect(c, &MainWindowController::readerListChanged, this, &CSeldruneDlg::ApplyReaderList);
    connect(c, &MainWindowController::tokenViewChanged, this, &CSeldruneDlg::OnRefreshView);
    connect(c, &MainWindowController::operationStateChanged, this, &CSeldruneDlg::ShowOperationState);
    connect(c, &MainWindowController::busyChanged, this, &CSeldruneDlg::ShowBusy);
    connect(c, &MainWindowController::burnStateChanged, this, &CSeldruneDlg::ShowWriteSeedCaption);
    connect(c, &MainWindowController::bulkProgress, m_staticProgress, &QLabel::setText);
    connect(c, &MainWindowController::bulkRunning, this, &CSeldruneDlg::OnBulkRunning);
    connect(c, &MainWindowController::bulkFileRejected, m_editBulkFile, &QLineEdit::clear);
    // The burn and the bulk run read these texts on their own threads.
    connect(m_editSeed, &QLineEdit::textChanged, c, &MainWindowController::SetSeedText);
    c->SetUtcTimeText(m_editUtcTime->text());
    connect(m_editUtcTime, &QLineEdit::textChanged, c, &MainWindowController::SetUtcTimeText);
}

void CSeldruneDlg::FitToScreen() {
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_clientScroll);
    setFixedSize(FitWithin(m_naturalSize, ScreenRoomFor(this), scrollBar));
}

void CSeldruneDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The frame is known once the window is shown; a window moved to another screen fits that one.
    FitToScreen();
    if (!m_followsScreen && windowHandle() != nullptr) {
        m_followsScreen = true;
        connect(windowHandle(), &QWindow::screenChanged, this, &CSeldruneDlg::FitToScreen);
    }
}

void CSeldruneDlg::closeEvent(QCloseEvent* event) {
    if (!ConfirmClose()) {
        event->ignore();
        return;
    }
    OnDestroy();
    QDialog::closeEvent(event);
}

void CSeldruneDlg::done(int result) {
    if (!ConfirmClose())
        return;
    OnDestroy();
    QDialog::done(result);
}

bool CSeldruneDlg::ConfirmClose() {
    if (m_destroyed || m_closeConfirmed)
        return true;
    if (m_station != nullptr && m_station->Running()) {
        // The station's line ends with this window, after the tokens under way.
        m_closeConfirmed =
            m_controller->ShowMessage(QStringLiteral("Hints"),
                                      QStringLiteral("The production station is running. Closing the window "
                                                     "stops it once the tokens under way are finished. Close "
                                                     "the window?"),
                                      MsgIcon::Warning, MsgButtons::OkCancel) == MsgResult::Ok;
        return m_closeConfirmed;
    }
    if (!m_controller->IsBulkRunning())
        return true;
    const int notApplied = m_controller->BulkRecordsNotStarted();
    const int total = static_cast<int>(m_controller->BulkItems().size());
    const QString question =
        QStringLiteral("The bulk import is still running. Closing the window ends it after the record under "
                       "way: %1 of its %2 records will not be applied. Close the window?")
            .arg(notApplied)
            .arg(total);
    m_closeConfirmed = m_controller->ShowMessage(QStringLiteral("Hints"), question, MsgIcon::Warning,
                                                 MsgButtons::OkCancel) == MsgResult::Ok;
    return m_closeConfirmed;
}

void CSeldruneDlg::OnDestroy() {
    if (m_destroyed)
        return;
    m_destroyed = true;
    if (m_clockTicker != nullptr)
        m_clockTicker->stop();
    // Its tokens under way finish while the device library is still loaded.
    delete m_station;
    m_station = nullptr;
    m_controller->Shutdown();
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

void CSeldruneDlg::ApplyReaderList(int status, const QStringList& readers) {
    if (status != 0) {
        m_comboReader->clear();
        m_controller->ForgetToken();
        OnRefreshView();
        return;
    }
    if (readers.isEmpty()) {
        m_controller->ForgetToken();
    } else if (m_comboReader->currentIndex() < 0) {
        m_strStatus = QStringLiteral("Please select a card reader.");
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
    m_strStatus.clear();
    OnRefreshView();
}

void CSeldruneDlg::OnRefreshView() {
    m_staticSerialNumber->setText(m_controller->SerialNumber());
    m_staticDeviceTime->setText(m_controller->DeviceTime());
    m_staticStatus->setText(m_strStatus);
}

void CSeldruneDlg::ShowOperationState(bool running, const QString& waitingText) {
    m_staticWaiting->setText(running ? waitingText : QString());
    // The operation's rows, which may still be gathering, show as it ends.
    if (!running)
        m_log->Flush();
}

void CSeldruneDlg::ClockTick() {
    if (m_bAutoTime)
        m_editUtcTime->setText(UtcClockText(m_controller->Clock().Now()));
}

void CSeldruneDlg::OnTimeModeChanged(int index) {
    m_bAutoTime = index == 0;
}

void CSeldruneDlg::OnConnect() {
    if (m_comboReader->currentIndex() < 0) {
        m_controller->ShowMessage(QStringLiteral("Hints"), QStringLiteral("Please select a card reader!"),
                                  MsgIcon::Warning);
        return;
    }
    m_controller->Connect(m_comboReader->currentText());
}

void CSeldruneDlg::OnClearLog() {
    m_log->OnClearLog();
}

void CSeldruneDlg::OnAccessKeyMenu() {
    CInputCustomerKey dlg(m_controller->Prompts());
    if (dlg.exec() != QDialog::Accepted)
        return;
    m_controller->StoreAccessKey(dlg.m_strKey);
}

void CSeldruneDlg::OnProductionStation() {
    if (m_station == nullptr) {
        m_station = new ProductionStation(*m_controller, m_logFilePath, this);
        m_station->setAttribute(Qt::WA_DeleteOnClose, false);
        // Beside this window, where the screen has room for it.
        m_station->move(frameGeometry().topRight() + QPoint(8, 0));
        QStringList readers;
        for (int i = 0; i < m_comboReader->count(); ++i)
            readers << m_comboReader->itemText(i);
        m_station->AddReaderChoices(readers);
    }
    m_station->show();
    m_station->raise();
    m_station->activateWindow();
}

void CSeldruneDlg::OnAboutBox() {
    CAboutDlg about(this);
    about.exec();
}

} // namespace tarvik
