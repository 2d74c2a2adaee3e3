// The main window on real widgets: start-up state, the missing library, swallowed keys, the log, the
// first-run key dialog and the "Access Key" menu. The device table is a fake; message boxes are recorded.
#include "FakePrompts.h"
#include "QtPrinters.h"
#include "QtWait.h"
#include "app/SeldruneDlg.h"
#include "config/InputCustomerKey.h"
#include "log/OperationLog.h"
#include "settings/CustomerKey.h"
#include "settings/SettingsFile.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <thread>

using namespace tarvik;
using tarvik::test::WaitFor;

namespace {

int32_t FakeVerify(const char*, const char*) {
    return 0;
}

// A clock that tests set; the ticker reads it from its own thread.
class SettableClock final : public IClock {
public:
    explicit SettableClock(std::time_t t) : secs_(t) {}
    std::chrono::system_clock::time_point Now() const override {
        return std::chrono::system_clock::from_time_t(secs_.load());
    }
    void Set(std::time_t t) { secs_ = t; }

private:
    std::atomic<std::time_t> secs_;
};

const DeviceApi& FakeApi() {
    static const DeviceApi api = [] {
        DeviceApi a;
        a.CardVerify = &FakeVerify;
        return a;
    }();
    return api;
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // An existing settings file: no first-run dialog.
        ASSERT_EQ(CreateSettingsFile(SettingsFilePath(dir.path())), 1);
        env.deviceApiOverride = &FakeApi();
        env.settingsDir = dir.path();
        env.logFilePath = dir.filePath(QStringLiteral("Tarvik-Log.txt"));
        env.prompts = &prompts;
        env.startPollers = false;
    }

    template <class W> static W* Child(QWidget& parent, int id) {
        W* w = parent.findChild<W*>(QStringLiteral("IDC_%1").arg(id));
        EXPECT_NE(w, nullptr) << "control " << id;
        return w;
    }
    static QStringList Items(QComboBox* combo) {
        QStringList out;
        for (int i = 0; i < combo->count(); ++i)
            out << combo->itemText(i);
        return out;
    }

    // Runs fn as soon as a modal dialog of type D is up (the code under test is blocked in its exec()).
    template <class D> static void WhenModal(std::function<void(D*)> fn) {
        auto* timer = new QTimer(qApp);
        QObject::connect(timer, &QTimer::timeout, [timer, fn] {
            if (auto* dlg = qobject_cast<D*>(QApplication::activeModalWidget())) {
                timer->stop();
                timer->deleteLater();
                fn(dlg);
            }
        });
        timer->start(10);
    }

    QTemporaryDir dir;
    test::FakePrompts prompts;
    SeldruneEnvironment env;
};

TEST_F(MainWindowTest, StartUpFillsEveryComboAndCaption) {
    CSeldruneDlg dlg(env);
    dlg.OnInitDialog();

    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Tarvik USB Config tool 0.2"));
    struct ComboCase {
        int id;
        QStringList items;
        int selected;
    };
    const QString nc = QStringLiteral("No change");
    const std::vector<ComboCase> combos = {
        {1072, {"30s", "60s", nc}, 0},
        {1073, {"SHA1", "SHA256", nc}, 0},
        {1074, {"4", "6", "8", "10", nc}, 1},
        {1075, {"YES", "NO", nc}, 1},
        {1076, {"Auto Enter", "No Enter", nc}, 0},
        {1077, {"Auto time", "Manual time", nc}, 0},
        {1081, {"15s", "30s", "60s", "120s"}, 0},
    };
    for (const ComboCase& c : combos) {
        QComboBox* combo = Child<QComboBox>(dlg, c.id);
        EXPECT_EQ(Items(combo), c.items) << c.id;
        EXPECT_EQ(combo->currentIndex(), c.selected) << c.id;
    }
    QComboBox* profile = Child<QComboBox>(dlg, 1071);
    ASSERT_EQ(profile->count(), 100);
    EXPECT_EQ(profile->itemText(0), "0");
    EXPECT_EQ(profile->itemText(99), "99");
    EXPECT_EQ(profile->currentText(), "0");
    EXPECT_EQ(Child<QComboBox>(dlg, 1018)->count(), 0);

    EXPECT_EQ(Child<QPushButton>(dlg, 1080)->text(), QStringLiteral("\u26A1 provision profile 0"));
    EXPECT_EQ(Child<QPushButton>(dlg, 1021)->text(), QStringLiteral("\u2630 bulk import"));
    EXPECT_EQ(Child<QLineEdit>(dlg, 1052)->maxLength(), 12);
    EXPECT_EQ(Child<QLineEdit>(dlg, 1001)->maxLength(), 256);
    EXPECT_EQ(Child<QLineEdit>(dlg, 1039)->maxLength(), 32);
    // The access key is a secret: what is typed is masked.
    EXPECT_EQ(Child<QLineEdit>(dlg, 1039)->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(Child<QCheckBox>(dlg, 1082)->isChecked());
    // The UTC time is there before the window is first shown.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}/\\d\\d/\\d\\d/\\d\\d/\\d\\d/\\d\\d$"))
                    .match(Child<QLineEdit>(dlg, 1029)->text())
                    .hasMatch());

    dlg.show();
    for (int hidden : {1016, 1000, 1075})
        EXPECT_FALSE(Child<QWidget>(dlg, hidden)->isVisible()) << hidden;
    for (int shown : {1018, 1019, 1041, 1039, 1040, 1081, 1068, 1082, 1083, 1005, 1003, 1021,
                      1071, 1001, 1015, 1004, 1002, 1052, 1053, 1072, 1073, 1076, 1074, 1077,
                      1029, 1031, 1078, 1079, 1080, 1006, 1007, 1008, 1009, 1010, 1017, 1011})
        EXPECT_TRUE(Child<QWidget>(dlg, shown)->isVisible()) << shown;
    // Fixed size, no maximise.
    EXPECT_EQ(dlg.minimumSize(), dlg.maximumSize());
    EXPECT_FALSE(dlg.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));

    // Log columns exist once the library is bound.
    auto* list = Child<QTableWidget>(dlg, 1011);
    ASSERT_EQ(list->columnCount(), 2);
    EXPECT_EQ(list->horizontalHeaderItem(0)->text(), "Serial Number");
    EXPECT_EQ(list->horizontalHeaderItem(1)->text(), "State");
    EXPECT_TRUE(prompts.messages.empty()) << prompts.Texts().join('\n').toStdString();
    dlg.close();
}

TEST_F(MainWindowTest, ProfileChoiceUpdatesTheProvisionCaption) {
    CSeldruneDlg dlg(env);
    dlg.OnInitDialog();
    Child<QComboBox>(dlg, 1071)->setCurrentIndex(42);
    EXPECT_EQ(Child<QPushButton>(dlg, 1080)->text(), QStringLiteral("\u26A1 provision profile 42"));
    EXPECT_EQ(dlg.m_nProfile.load(), 42);
    dlg.close();
}

TEST_F(MainWindowTest, MissingLibraryStillOpensTheWindowWithoutLogColumns) {
    env.deviceApiOverride = nullptr;
    env.deviceLibraryName = QStringLiteral("libTarvikNoSuchDevice.so");
    // No settings file: with the library missing it must be neither read nor created.
    QFile::remove(SettingsFilePath(dir.path()));
    CSeldruneDlg dlg(env);
    dlg.OnInitDialog();
    dlg.show();

    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, "Load library failed");
    EXPECT_EQ(prompts.messages[0].caption, "Hints");
    EXPECT_EQ(prompts.messages[0].icon, MsgIcon::Error);
    EXPECT_FALSE(dlg.IsDeviceLibraryLoaded());
    EXPECT_EQ(Child<QTableWidget>(dlg, 1011)->columnCount(), 0);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_FALSE(QFile::exists(SettingsFilePath(dir.path())));
    EXPECT_FALSE(QFile::exists(env.logFilePath));
    // Every device entry is null, so nothing can call into a library that is not there.
    EXPECT_EQ(dlg.Api().BoundCount(), 0);
    dlg.close();
}

TEST_F(MainWindowTest, LogFileThatCannotBeOpenedIsReportedOnceAndTheLogListStillWorks) {
    env.logFilePath = dir.path(); // a folder cannot be opened as the log file
    CSeldruneDlg dlg(env);
    dlg.OnInitDialog();
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, "Can't open log file!");
    EXPECT_EQ(prompts.messages[0].caption, "Hints");
    EXPECT_EQ(prompts.messages[0].icon, MsgIcon::Error);
    dlg.AddLogRow(1);
    EXPECT_EQ(Child<QTableWidget>(dlg, 1011)->rowCount(), 1);
    EXPECT_EQ(prompts.messages.size(), 1u);
    dlg.close();
}

TEST_F(MainWindowTest, EnterAndEscapeNeitherCloseTheWindowNorPressAButton) {
    CSeldruneDlg dlg(env);
    dlg.OnInitDialog();
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    dlg.AddLogRow(1);
    QCoreApplication::processEvents();
    auto* list = Child<QTableWidget>(dlg, 1011);
    ASSERT_EQ(list->rowCount(), 1);

    auto* clear = Child<QPushButton>(dlg, 1017);
    for (QWidget* target :
         std::vector<QWidget*>{clear, Child<QLineEdit>(dlg, 1001), Child<QComboBox>(dlg, 1072), &dlg}) {
        target->setFocus();
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
            QTest::keyClick(target, key);
        QCoreApplication::processEvents();
        EXPECT_TRUE(dlg.isVisible()) << target->objectName().toStdString();
        EXPECT_EQ(list->rowCount(), 1) << "a button was pressed from " << target->objectName().toStdString();
    }
    dlg.close();
}

TEST_F(MainWindowTest, LogRowsCountersAndClearLog) {
    CSeldruneDlg dlg(env);
    dlg.OnInitDialog();
    dlg.m_strSerialNumber.Set(QStringLiteral("0A1B2C3D"));
    dlg.m_nProfile = 7;
    dlg.AddLogRow(0);
    dlg.AddLogRow(1);
    QCoreApplication::processEvents();

    auto* list = Child<QTableWidget>(dlg, 1011);
    ASSERT_EQ(list->rowCount(), 2);
    // Newest first.
    EXPECT_EQ(list->item(0, 1)->text(), "7-Successful operation");
    EXPECT_EQ(list->item(1, 1)->text(), "7-Operation failed");
    EXPECT_EQ(list->item(1, 0)->text(), "0A1B2C3D");
    EXPECT_EQ(list->item(1, 0)->background().color(), QColor(255, 0, 0));
    EXPECT_NE(list->item(0, 0)->background().color(), QColor(255, 0, 0));
    EXPECT_EQ(Child<QLabel>(dlg, 1008)->text(), "2");
    EXPECT_EQ(Child<QLabel>(dlg, 1009)->text(), "1");
    EXPECT_EQ(Child<QLabel>(dlg, 1010)->text(), "1");

    Child<QPushButton>(dlg, 1017)->click();
    EXPECT_EQ(list->rowCount(), 0);
    for (int id : {1008, 1009, 1010})
        EXPECT_EQ(Child<QLabel>(dlg, id)->text(), "0") << id;
    dlg.close();
}

TEST_F(MainWindowTest, FirstRunAsksForTheKeyAndStoresIt) {
    QFile::remove(SettingsFilePath(dir.path()));
    g_strCustomerKey.Set(QString());
    WhenModal<CInputCustomerKey>([](CInputCustomerKey* keyDlg) {
        keyDlg->findChild<QLineEdit*>(QStringLiteral("IDC_1012"))
            ->setText(QStringLiteral("00112233445566778899aabbccddeeff"));
        keyDlg->findChild<QPushButton*>(QStringLiteral("IDC_1013"))->click();
    });
    CSeldruneDlg dlg(env);
    dlg.OnInitDialog();

    EXPECT_EQ(g_strCustomerKey.Get(), QStringLiteral("00112233445566778899aabbccddeeff"));
    QFile file(SettingsFilePath(dir.path()));
    ASSERT_TRUE(file.exists());
    // Stored enciphered, and loads back as the key (upper case).
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("00112233445566778899AABBCCDDEEFF"));
    EXPECT_EQ(LoadCustomerKey(SettingsFilePath(dir.path())),
              QStringLiteral("00112233445566778899AABBCCDDEEFF"));
    dlg.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(dlg.isVisible());
    dlg.close();
}

TEST_F(MainWindowTest, FirstRunCancelClosesTheTool) {
    QFile::remove(SettingsFilePath(dir.path()));
    WhenModal<CInputCustomerKey>([](CInputCustomerKey* keyDlg) {
        keyDlg->findChild<QPushButton*>(QStringLiteral("IDC_1014"))->click();
    });
    CSeldruneDlg dlg(env);
    bool finished = false;
    QObject::connect(&dlg, &QDialog::finished, [&finished] { finished = true; });
    QTimer::singleShot(0, &dlg, [&dlg] { dlg.OnInitDialog(); });
    // The window runs modally, as the tool does, and must end by itself.
    QTimer::singleShot(5000, &dlg, [&dlg] { static_cast<QDialog&>(dlg).done(99); });
    const int result = dlg.exec();
    EXPECT_TRUE(finished);
    EXPECT_NE(result, 99) << "the window did not close after the key dialog was cancelled";
    // The new file keeps its default line.
    QFile file(SettingsFilePath(dir.path()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("[CONFIG]\r\nCUSTOMER_KEY=00000000000000000000000000000000\r\n"));
}

TEST_F(MainWindowTest, AccessKeyMenuStoresANewKey) {
    CSeldruneDlg dlg(env);
    dlg.OnInitDialog();
    QAction* menu = dlg.findChild<QAction*>(QStringLiteral("ID_32771"));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->text(), "Access Key");

    WhenModal<CInputCustomerKey>([](CInputCustomerKey* keyDlg) {
        keyDlg->findChild<QPushButton*>(QStringLiteral("IDC_1085"))->click();
        keyDlg->findChild<QPushButton*>(QStringLiteral("IDC_1013"))->click();
    });
    menu->trigger();
    EXPECT_EQ(g_strCustomerKey.Get(), QStringLiteral("7C41E09A5B3D28F6C0A97E1352B8D46F"));
    EXPECT_EQ(LoadCustomerKey(SettingsFilePath(dir.path())),
              QStringLiteral("7C41E09A5B3D28F6C0A97E1352B8D46F"));

    // Cancel changes nothing.
    WhenModal<CInputCustomerKey>([](CInputCustomerKey* keyDlg) {
        keyDlg->findChild<QLineEdit*>(QStringLiteral("IDC_1012"))->setText(QStringLiteral("1234"));
        keyDlg->findChild<QPushButton*>(QStringLiteral("IDC_1014"))->click();
    });
    menu->trigger();
    EXPECT_EQ(g_strCustomerKey.Get(), QStringLiteral("7C41E09A5B3D28F6C0A97E1352B8D46F"));
    dlg.close();
}

TEST_F(MainWindowTest, AboutBoxOpensFromTheHelpMenu) {
    CSeldruneDlg dlg(env);
    dlg.OnInitDialog();
    QAction* about = dlg.findChild<QAction*>(QStringLiteral("IDM_ABOUTBOX"));
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->text(), "About this tool...");
    QString shownTitle;
    WhenModal<QDialog>([&shownTitle](QDialog* box) {
        shownTitle = box->windowTitle();
        box->accept();
    });
    about->trigger();
    EXPECT_EQ(shownTitle, "Tarvik USB Config tool 0.2");
    dlg.close();
}

TEST_F(MainWindowTest, ReaderListFromTheMonitorKeepsTheComboInStepWithoutChoosing) {
    CSeldruneDlg dlg(env);
    dlg.OnInitDialog();
    auto* combo = Child<QComboBox>(dlg, 1018);
    // Each list arrives from another thread, as the monitor's passes do.
    const auto pass = [&dlg](int status, QStringList readers) {
        std::thread([&dlg, status, readers] { dlg.PostReaderList(status, readers); }).join();
        QCoreApplication::processEvents();
    };

    pass(0, {"Reader A", "Reader B"});
    EXPECT_EQ(Items(combo), (QStringList{"Reader A", "Reader B"}));
    EXPECT_EQ(combo->currentIndex(), -1);

    combo->setCurrentIndex(1);
    pass(0, {"Reader B", "Reader C"});
    EXPECT_EQ(Items(combo), (QStringList{"Reader B", "Reader C"}));
    EXPECT_EQ(combo->currentText(), "Reader B");

    // A gone reader is removed even when its name is part of a present one's.
    pass(0, {"Reader C", "Reader B 2"});
    EXPECT_EQ(Items(combo), (QStringList{"Reader C", "Reader B 2"}));
    EXPECT_EQ(combo->currentIndex(), -1);

    dlg.m_strSerialNumber.Set(QStringLiteral("SN1"));
    dlg.OnRefreshView();
    pass(-1, {});
    EXPECT_EQ(combo->count(), 0);
    EXPECT_EQ(Child<QLabel>(dlg, 1006)->text(), "");
    dlg.close();
}

TEST_F(MainWindowTest, ClockTickerFollowsTheTimeModeChoice) {
    SettableClock clock(1626253503); // 2021-07-14 09:05:03 UTC
    env.clock = &clock;
    env.startPollers = true;
    CSeldruneDlg dlg(env);
    dlg.OnInitDialog();
    auto* utc = Child<QLineEdit>(dlg, 1029);
    EXPECT_EQ(utc->text(), "2021/07/14/09/05/03");

    clock.Set(1626253504);
    EXPECT_TRUE(WaitFor([utc] { return utc->text() == "2021/07/14/09/05/04"; }));

    auto* mode = Child<QComboBox>(dlg, 1077);
    for (int manual : {1, 2}) {
        mode->setCurrentIndex(manual);
        utc->setText(QStringLiteral("typed by the operator"));
        clock.Set(1626253600 + manual);
        // Two ticks' time: the edit keeps what was typed.
        QTest::qWait(2100);
        EXPECT_EQ(utc->text(), "typed by the operator") << manual;
    }
    mode->setCurrentIndex(0);
    EXPECT_TRUE(WaitFor([utc] { return utc->text() == "2021/07/14/09/06/42"; }, 2000))
        << utc->text().toStdString();
    dlg.close();
}

} // namespace
