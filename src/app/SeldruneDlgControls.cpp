// The main window's controls: groups, captions, positions (dialog units) and start contents.
#include "app/DialogUnits.h"
#include "app/SeldruneDlg.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTableWidget>

namespace tarvik {

namespace {

constexpr int kTemplateWidth = 399;
constexpr int kTemplateHeight = 389;

class ControlBuilder {
public:
    ControlBuilder(QWidget* parent, const DialogUnits& du) : parent_(parent), du_(du) {}

    template <class W> W* Place(W* w, int id, int x, int y, int width, int height) {
        if (id != 0)
            w->setObjectName(QStringLiteral("IDC_%1").arg(id));
        w->setGeometry(du_.Rect(x, y, width, height));
        return w;
    }
    QGroupBox* Group(const QString& caption, int x, int y, int width, int height) {
        return Place(new QGroupBox(caption, parent_), 0, x, y, width, height);
    }
    QLabel* Static(int id, const QString& text, int x, int y, int width, int height,
                   Qt::Alignment align = Qt::AlignLeft) {
        auto* label = Place(new QLabel(text, parent_), id, x, y, width, height);
        label->setAlignment(align | Qt::AlignVCenter);
        // Fonts here run wider than the template's; a caption grows away from the control it labels
        // rather than being cut.
        const int missing = label->sizeHint().width() - label->width();
        if (missing > 0 && !label->wordWrap()) {
            QRect r = label->geometry();
            if (align & Qt::AlignRight)
                r.setLeft(std::max(0, r.left() - missing));
            else
                r.setWidth(r.width() + missing);
            label->setGeometry(r);
        }
        return label;
    }
    QLabel* RightStatic(const QString& text, int x, int y, int width, int height) {
        return Static(0, text, x, y, width, height, Qt::AlignRight);
    }
    QPushButton* Button(int id, const QString& text, int x, int y, int width, int height) {
        auto* button = Place(new QPushButton(text, parent_), id, x, y, width, height);
        // Enter must never press a button of this window.
        button->setAutoDefault(false);
        button->setDefault(false);
        return button;
    }
    QLineEdit* Edit(int id, int x, int y, int width, int height) {
        return Place(new QLineEdit(parent_), id, x, y, width, height);
    }
    // Drop-down lists: the template's height is that of the open list; the closed box takes its natural
    // height.
    QComboBox* DropDown(int id, int x, int y, int width, int listHeight) {
        auto* combo = new QComboBox(parent_);
        combo->setObjectName(QStringLiteral("IDC_%1").arg(id));
        const int height = std::max(du_.Y(12), combo->sizeHint().height());
        combo->setGeometry(du_.X(x), du_.Y(y), du_.X(width), height);
        combo->setMaxVisibleItems(std::max(4, listHeight / 10));
        return combo;
    }

private:
    QWidget* parent_;
    const DialogUnits& du_;
};

void AddItems(QComboBox* combo, const QStringList& items, int selected) {
    for (int i = 0; i < items.size(); ++i)
        combo->insertItem(i, items[i]);
    combo->setCurrentIndex(selected);
}

} // namespace

void CSeldruneDlg::CreateControls() {
    const DialogUnits du(font());

    m_menuBar = new QMenuBar(this);
    QMenu* toolMenu = m_menuBar->addMenu(QStringLiteral("Tool Configuration"));
    QAction* accessKey = toolMenu->addAction(QStringLiteral("Access Key"));
    accessKey->setObjectName(QStringLiteral("ID_32771"));
    connect(accessKey, &QAction::triggered, this, &CSeldruneDlg::OnAccessKeyMenu);
    // The window system's menu cannot be extended here, so the About item lives in a Help menu.
    QMenu* helpMenu = m_menuBar->addMenu(QStringLiteral("Help"));
    QAction* about = helpMenu->addAction(QStringLiteral("About this tool..."));
    about->setObjectName(QStringLiteral("IDM_ABOUTBOX"));
    connect(about, &QAction::triggered, this, &CSeldruneDlg::OnAboutBox);

    const int menuHeight = m_menuBar->sizeHint().height();
    m_menuBar->setGeometry(0, 0, du.X(kTemplateWidth), menuHeight);
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    client->setGeometry(0, menuHeight, du.X(kTemplateWidth), du.Y(kTemplateHeight));
    setFixedSize(du.X(kTemplateWidth), menuHeight + du.Y(kTemplateHeight));

    ControlBuilder b(client, du);

    // System configuration.
    b.Group(QStringLiteral("System Configuration"), 17, 8, 363, 71);
    m_staticStatus = b.Static(1016, QString(), 7, 7, 361, 8, Qt::AlignHCenter);
    m_staticStatus->hide();
    b.RightStatic(QStringLiteral("Choose device:"), 19, 26, 50, 8);
    m_comboReader = b.DropDown(1018, 89, 24, 160, 30);
    b.Button(1019, QStringLiteral("connect"), 253, 23, 33, 14);
    b.Button(1041, QStringLiteral("factory reset"), 292, 22, 84, 16);
    b.RightStatic(QStringLiteral("Access key:"), 19, 44, 50, 8);
    m_editAccessKey = b.Edit(1039, 89, 43, 196, 12);
    m_editAccessKey->setEchoMode(QLineEdit::Password);
    b.Button(1040, QStringLiteral("change key"), 292, 43, 84, 14);
    b.RightStatic(QStringLiteral("Display off time:"), 19, 61, 50, 8);
    m_comboDisplayOff = b.DropDown(1081, 89, 61, 53, 30);
    b.Button(1068, QStringLiteral("change"), 146, 60, 52, 14);
    m_checkKeypad =
        b.Place(new QCheckBox(QStringLiteral("Use numeric keypad"), client), 1082, 244, 62, 79, 10);
    b.Button(1083, QStringLiteral("Set"), 326, 60, 50, 14);

    // Bulk import.
    b.Group(QStringLiteral("Bulk import"), 16, 85, 364, 42);
    b.Button(1005, QStringLiteral("Import from file"), 17, 99, 65, 14);
    m_editBulkFile = b.Edit(1003, 89, 100, 205, 12);
    m_btnBulkImport = b.Button(1021, QStringLiteral("bulk import"), 309, 99, 67, 14);

    // Profile.
    b.Group(QString(), 16, 127, 364, 153);
    b.RightStatic(QStringLiteral("Profile:"), 24, 134, 50, 8);
    m_comboProfile = b.DropDown(1071, 89, 133, 33, 198);
    b.Static(0, QStringLiteral("Note: Tarvik supports 50 profiles, Tarvik v2 supports 100 profiles (0-99)"),
             131, 135, 243, 8);
    b.RightStatic(QStringLiteral("Seed (base32) :"), 21, 150, 53, 19)
        ->setAlignment(Qt::AlignRight | Qt::AlignTop);
    m_editSeed = b.Edit(1001, 89, 149, 205, 12);
    m_btnWriteSeed = b.Button(1015, QStringLiteral("write seed"), 306, 148, 67, 14);
    b.Button(1000, QStringLiteral("Load from file"), 15, 162, 65, 13)->hide();
    b.Button(1004, QStringLiteral("QR from screen"), 169, 161, 62, 13);
    b.Button(1002, QStringLiteral("QR from image"), 232, 161, 62, 13);
    b.Static(0, QStringLiteral("Profile title:"), 38, 177, 36, 11);
    m_editTitle = b.Edit(1052, 89, 177, 123, 12);
    b.Static(0, QStringLiteral("12 chars max, ASCII only"), 214, 179, 79, 8);
    b.Button(1053, QStringLiteral("set title"), 306, 176, 67, 14);
    b.Group(QString(), 22, 192, 351, 62);
    b.Static(1033, QStringLiteral("Time Step:"), 33, 199, 36, 8, Qt::AlignRight);
    m_comboTimeStep = b.DropDown(1072, 89, 199, 53, 30);
    b.Static(1034, QStringLiteral("Algorithm:"), 33, 218, 36, 8, Qt::AlignRight);
    m_comboAlgorithm = b.DropDown(1073, 89, 218, 53, 30);
    b.RightStatic(QStringLiteral("Enter key:"), 31, 240, 38, 10);
    m_comboEnterKey = b.DropDown(1076, 89, 238, 53, 30);
    b.RightStatic(QStringLiteral("OTP Length:"), 150, 200, 42, 8);
    m_comboOtpLength = b.DropDown(1074, 203, 199, 53, 30);
    b.RightStatic(QStringLiteral("UTC Time:"), 155, 216, 36, 8);
    m_comboTimeMode = b.DropDown(1077, 203, 215, 53, 30);
    m_editUtcTime = b.Edit(1029, 167, 230, 89, 13);
    b.Button(1031, QStringLiteral("apply config"), 304, 235, 66, 17);
    b.Button(1078, QStringLiteral("remove seed"), 23, 260, 55, 17);
    b.Button(1079, QStringLiteral("copy OTP"), 79, 260, 50, 17);
    m_btnProvision = b.Button(1080, QStringLiteral("? provision profile"), 243, 260, 129, 17);

    // Status and log.
    b.Group(QString(), 16, 277, 364, 30);
    b.Static(0, QStringLiteral("Current Serial Number:"), 28, 285, 72, 8);
    m_staticSerialNumber = b.Static(1006, QString(), 106, 285, 74, 8);
    b.Static(0, QStringLiteral("Time:"), 197, 285, 19, 8);
    m_staticDeviceTime = b.Static(1007, QString(), 222, 285, 123, 8);
    b.Static(0, QStringLiteral("Total:"), 28, 294, 19, 8);
    m_staticTotal = b.Static(1008, QStringLiteral("0"), 51, 294, 40, 8);
    b.Static(0, QStringLiteral("Success:"), 110, 294, 28, 8);
    m_staticSuccess = b.Static(1009, QStringLiteral("0"), 138, 294, 50, 8);
    b.Static(0, QStringLiteral("Fail:"), 199, 294, 12, 8);
    m_staticFail = b.Static(1010, QStringLiteral("0"), 215, 294, 53, 8);
    b.Button(1017, QStringLiteral("clear log"), 331, 310, 46, 12);
    m_listLog = b.Place(new QTableWidget(client), 1011, 14, 322, 364, 60);
    m_staticProgress = b.Static(1084, QString(), 19, 339, 98, 8);
    auto* clearSeedLabel = b.Static(0, QStringLiteral("Clear Seed when change Time or Algorithm:"), 14, 351,
                                    56, 26, Qt::AlignRight);
    clearSeedLabel->setWordWrap(true);
    clearSeedLabel->hide();
    m_comboClearSeed = b.DropDown(1075, 81, 351, 53, 30);
    m_comboClearSeed->hide();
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
