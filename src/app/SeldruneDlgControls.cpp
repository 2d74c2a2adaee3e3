// The main window's controls: groups, captions, positions (dialog units) and start contents.
#include "app/SeldruneDlg.h"
#include "gui/ControlBuilder.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>

namespace tarvik {

namespace {

constexpr int kTemplateWidth = 399;
// The log list shows eight rows or more; the window is as much taller as the list.
constexpr int kLogListHeight = 100;
constexpr int kTemplateHeight = 389 + (kLogListHeight - 60);

void AddItems(QComboBox* combo, const QStringList& items, int selected) {
    for (int i = 0; i < items.size(); ++i)
        combo->insertItem(i, items[i]);
    combo->setCurrentIndex(selected);
}

} // namespace

void CSeldruneDlg::CreateControls() {
    const DialogUnits du(font());

    auto* menuBar = new QMenuBar(this);
    QMenu* toolMenu = menuBar->addMenu(QStringLiteral("Tool Configuration"));
    QAction* accessKey = toolMenu->addAction(QStringLiteral("Access Key"));
    accessKey->setObjectName(QStringLiteral("accessKeyAction"));
    connect(accessKey, &QAction::triggered, this, &CSeldruneDlg::OnAccessKeyMenu);
    QMenu* productionMenu = menuBar->addMenu(QStringLiteral("Production"));
    QAction* station = productionMenu->addAction(QStringLiteral("Production station…"));
    station->setObjectName(QStringLiteral("productionStationAction"));
    connect(station, &QAction::triggered, this, &CSeldruneDlg::OnProductionStation);
    // The window system's menu cannot be extended here, so the About item lives in a Help menu.
    QMenu* helpMenu = menuBar->addMenu(QStringLiteral("Help"));
    QAction* about = helpMenu->addAction(QStringLiteral("About this tool..."));
    about->setObjectName(QStringLiteral("aboutAction"));
    connect(about, &QAction::triggered, this, &CSeldruneDlg::OnAboutBox);

    // The controls stand on a client of the template's size. On a screen with less room than that (a small
    // screen, a large scale factor) the client scrolls inside a window that fits the screen.
    auto* client = new QWidget;
    client->setObjectName(QStringLiteral("client"));
    client->setFixedSize(du.X(kTemplateWidth), du.Y(kTemplateHeight));
    m_clientScroll = new QScrollArea(this);
    m_clientScroll->setObjectName(QStringLiteral("clientScroll"));
    m_clientScroll->setFrameShape(QFrame::NoFrame);
    // Tab moves between the controls, and brings the one it reaches into view; the area is no stop itself.
    m_clientScroll->setFocusPolicy(Qt::NoFocus);
    m_clientScroll->setWidget(client);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(menuBar);
    layout->addWidget(m_clientScroll);
    m_naturalSize = QSize(client->width(), menuBar->sizeHint().height() + client->height());
    FitToScreen();

    ControlBuilder b(client, du);

    // System configuration.
    b.Group(QStringLiteral("System Configuration"), 17, 8, 363, 71);
    m_staticStatus = b.Static(IDC_STATUS, QString(), 7, 7, 361, 8, Qt::AlignHCenter);
    m_staticStatus->hide();
    m_comboReader = b.DropDown(IDC_READER, 89, 24, 160);
    b.Caption(m_comboReader, QStringLiteral("Choose device:"), 19, 50);
    b.Button(IDC_CONNECT, QStringLiteral("connect"), 253, 23, 33, 14);
    b.Button(IDC_FACTORY_RESET, QStringLiteral("factory reset"), 292, 22, 84, 16);
    // Masked, with "Show" beside it (under "connect") so a typing error is seen before "change key".
    m_editAccessKey = b.Edit(IDC_ACCESS_KEY, 89, 43, 160, 12);
    m_editAccessKey->setEchoMode(QLineEdit::Password);
    b.Caption(m_editAccessKey, QStringLiteral("Access key:"), 19, 50);
    b.ShowToggle(m_editAccessKey, IDC_ACCESS_KEY_SHOW, QStringLiteral("Show access key"), 253, 43, 33, 12);
    b.Button(IDC_CHANGE_KEY, QStringLiteral("change key"), 292, 43, 84, 14);
    m_comboDisplayOff = b.DropDown(IDC_DISPLAY_OFF, 89, 61, 53);
    b.Caption(m_comboDisplayOff, QStringLiteral("Display off time:"), 19, 50);
    b.Button(IDC_CHANGE_DISPLAY_OFF, QStringLiteral("change"), 146, 60, 52, 14);
    m_checkKeypad =
        b.Place(new QCheckBox(QStringLiteral("Use numeric keypad"), client), IDC_KEYPAD, 244, 62, 79, 10);
    b.Button(IDC_SET_KEYPAD, QStringLiteral("Set"), 326, 60, 50, 14);

    // Bulk import.
    b.Group(QStringLiteral("Bulk import"), 16, 85, 364, 42);
    b.Button(IDC_IMPORT_FROM_FILE, QStringLiteral("Import from file"), 17, 99, 65, 14);
    m_editBulkFile = b.Edit(IDC_BULK_FILE, 89, 100, 205, 12);
    // No caption stands beside the path; the button before it says what it is for.
    m_editBulkFile->setAccessibleName(QStringLiteral("Bulk import file"));
    // Captioned at start-up.
    m_btnBulkImport = b.Button(IDC_BULK_IMPORT, QString(), 309, 99, 67, 14);

    // Profile.
    b.Group(QString(), 16, 127, 364, 153);
    m_comboProfile = b.DropDown(IDC_PROFILE, 89, 133, 33);
    b.Caption(m_comboProfile, QStringLiteral("Profile:"), 24, 50);
    b.Text(QStringLiteral("Note: Tarvik supports 50 profiles, Tarvik v2 supports 100 profiles (0-99)"), 131,
           135, 243, 8);
    m_editSeed = b.Edit(IDC_SEED, 89, 149, 205, 12);
    b.Caption(m_editSeed, QStringLiteral("Seed (base32) :"), 21, 53);
    m_btnWriteSeed = b.Button(IDC_WRITE_SEED, QStringLiteral("write seed"), 306, 148, 67, 14);
    b.Button(IDC_LOAD_FROM_FILE, QStringLiteral("Load from file"), 15, 162, 65, 13)->hide();
    b.Button(IDC_QR_FROM_SCREEN, QStringLiteral("QR from screen"), 169, 161, 62, 13);
    b.Button(IDC_QR_FROM_IMAGE, QStringLiteral("QR from image"), 232, 161, 62, 13);
    m_editTitle = b.Edit(IDC_TITLE, 89, 177, 123, 12);
    b.Caption(m_editTitle, QStringLiteral("Profile title:"), 38, 36, Qt::AlignLeft);
    b.Text(QStringLiteral("12 chars max, ASCII only"), 214, 179, 79, 8);
    b.Button(IDC_SET_TITLE, QStringLiteral("set title"), 306, 176, 67, 14);
    b.Group(QString(), 22, 192, 351, 62);
    m_comboTimeStep = b.DropDown(IDC_TIME_STEP, 89, 199, 53);
    b.Caption(m_comboTimeStep, QStringLiteral("Time Step:"), 33, 36)
        ->setObjectName(ControlName(IDC_TIME_STEP_LABEL));
    m_comboAlgorithm = b.DropDown(IDC_ALGORITHM, 89, 218, 53);
    b.Caption(m_comboAlgorithm, QStringLiteral("Algorithm:"), 33, 36)
        ->setObjectName(ControlName(IDC_ALGORITHM_LABEL));
    m_comboEnterKey = b.DropDown(IDC_ENTER_KEY, 89, 238, 53);
    b.Caption(m_comboEnterKey, QStringLiteral("Enter key:"), 31, 38);
    m_comboOtpLength = b.DropDown(IDC_OTP_LENGTH, 203, 199, 53);
    b.Caption(m_comboOtpLength, QStringLiteral("OTP Length:"), 150, 42);
    m_comboTimeMode = b.DropDown(IDC_TIME_MODE, 203, 215, 53);
    b.Caption(m_comboTimeMode, QStringLiteral("UTC Time:"), 155, 36);
    m_editUtcTime = b.Edit(IDC_UTC_TIME, 167, 230, 89, 13);
    // The caption beside the time mode above names that list; the time itself stands alone.
    m_editUtcTime->setAccessibleName(QStringLiteral("UTC time value"));
    m_editUtcTime->setAccessibleDescription(QStringLiteral("year/month/day/hour/minute/second"));
    b.Button(IDC_APPLY_CONFIG, QStringLiteral("apply config"), 304, 235, 66, 17);
    b.Button(IDC_REMOVE_SEED, QStringLiteral("remove seed"), 23, 260, 55, 17);
    b.Button(IDC_COPY_OTP, QStringLiteral("copy OTP"), 79, 260, 50, 17);
    // Captioned at start-up and on every profile change.
    m_btnProvision = b.Button(IDC_PROVISION, QString(), 243, 260, 129, 17);

    // Status and log.
    b.Group(QString(), 16, 277, 364, 30);
    m_staticSerialNumber = b.Static(IDC_SERIAL_NUMBER, QString(), 106, 285, 74, 8);
    b.Caption(m_staticSerialNumber, QStringLiteral("Current Serial Number:"), 28, 72, Qt::AlignLeft);
    m_staticDeviceTime = b.Static(IDC_DEVICE_TIME, QString(), 222, 285, 123, 8);
    b.Caption(m_staticDeviceTime, QStringLiteral("Time:"), 197, 19, Qt::AlignLeft);
    m_staticTotal = b.Static(IDC_TOTAL, QStringLiteral("0"), 51, 294, 40, 8);
    b.Caption(m_staticTotal, QStringLiteral("Total:"), 28, 19, Qt::AlignLeft);
    m_staticSuccess = b.Static(IDC_SUCCESS, QStringLiteral("0"), 138, 294, 50, 8);
    b.Caption(m_staticSuccess, QStringLiteral("Success:"), 110, 28, Qt::AlignLeft);
    m_staticFail = b.Static(IDC_FAIL, QStringLiteral("0"), 215, 294, 53, 8);
    b.Caption(m_staticFail, QStringLiteral("Fail:"), 199, 12, Qt::AlignLeft);
    // The bulk progress stands in the row of "clear log", clear of the rows it counts.
    m_staticProgress = b.Static(IDC_PROGRESS, QString(), 19, 312, 98, 8);
    // Beside it, what a device call that takes long waits for ("Press the button on the token…").
    m_staticWaiting = b.Static(IDC_WAITING, QString(), 120, 312, 206, 8);
    b.Button(IDC_CLEAR_LOG, QStringLiteral("clear log"), 331, 310, 46, 12);
    m_listLog = b.Place(new QTableWidget(client), IDC_LOG_LIST, 14, 322, 364, kLogListHeight);
    m_listLog->setAccessibleName(QStringLiteral("Operation log"));
    m_comboClearSeed = b.DropDown(IDC_CLEAR_SEED, 81, 351, 53);
    m_comboClearSeed->hide();
    auto* clearSeedLabel =
        b.Text(QStringLiteral("Clear Seed when change Time or Algorithm:"), 14, 351, 56, 26, Qt::AlignRight);
    clearSeedLabel->setWordWrap(true);
    clearSeedLabel->setBuddy(m_comboClearSeed);
    clearSeedLabel->hide();
}

void CSeldruneDlg::FillCombos() {
    const QString noChange = QStringLiteral("No change");
    AddItems(m_comboTimeStep, {QStringLiteral("30s"), QStringLiteral("60s"), noChange}, 0);
    AddItems(m_comboAlgorithm, {QStringLiteral("SHA1"), QStringLiteral("SHA256"), noChange}, 0);
    AddItems(m_comboOtpLength,
             {QStringLiteral("4"), QStringLiteral("6"), QStringLiteral("8"), QStringLiteral("10"), noChange},
             1);
    AddItems(m_comboClearSeed, {QStringLiteral("YES"), QStringLiteral("NO"), noChange}, 1);
    AddItems(m_comboEnterKey, {QStringLiteral("Auto Enter"), QStringLiteral("No Enter"), noChange}, 0);
    AddItems(m_comboTimeMode, {QStringLiteral("Auto time"), QStringLiteral("Manual time"), noChange}, 0);
    AddItems(m_comboDisplayOff,
             {QStringLiteral("15s"), QStringLiteral("30s"), QStringLiteral("60s"), QStringLiteral("120s")},
             0);
    QStringList profiles;
    for (int i = 0; i < 100; ++i)
        profiles << QString::number(i);
    AddItems(m_comboProfile, profiles, 0);
}

} // namespace tarvik
