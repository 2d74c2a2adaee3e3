// The main window on real widgets: start-up state, the missing library, swallowed keys, the log, the
// first-run key dialog and the "Access Key" menu. The device table is a fake; message boxes are recorded.
#include "FakePrompts.h"
#include "QtPrinters.h"
#include "QtWait.h"
#include "app/InputCustomerKey.h"
#include "app/OperationLog.h"
#include "app/SeldruneDlg.h"
#include "device/DeviceStatus.h"
#include "gui/ControlIds.h"
#include "settings/SettingsFile.h"

#include <QAbstractItemView>
#include <QAccessible>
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
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <gtest/gtest.h>
#include <thread>

using namespace tarvik;
using tarvik::test::WaitFor;
using tarvik::test::WaitForWindowFocus;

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
        // A stored key: the window starts without asking for one.
        ASSERT_TRUE(SaveCustomerKey(SettingsFilePath(dir.path()),
                                    QStringLiteral("00112233445566778899AABBCCDDEEFF")));
        env.deviceApiOverride = &FakeApi();
        env.settingsDir = dir.path();
        env.logFilePath = dir.filePath(QStringLiteral("Tarvik-Log.txt"));
        env.prompts = &prompts;
        env.startPollers = false;
    }

    template <class W> static W* Child(QWidget& parent, ControlId id) {
        W* w = FindControl<W>(&parent, id);
        EXPECT_NE(w, nullptr) << ControlName(id).toStdString();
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
                EXPECT_TRUE(test::WaitForFrameShown(dlg));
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
        ControlId id;
        QStringList items;
        int selected;
    };
    const QString nc = QStringLiteral("No change");
    const std::vector<ComboCase> combos = {
        {IDC_TIME_STEP, {"30s", "60s", nc}, 0},
        {IDC_ALGORITHM, {"SHA1", "SHA256", nc}, 0},
        {IDC_OTP_LENGTH, {"4", "6", "8", "10", nc}, 1},
        {IDC_CLEAR_SEED, {"YES", "NO", nc}, 1},
        {IDC_ENTER_KEY, {"Auto Enter", "No Enter", nc}, 0},
        {IDC_TIME_MODE, {"Auto time", "Manual time", nc}, 0},
        {IDC_DISPLAY_OFF, {"15s", "30s", "60s", "120s"}, 0},
    };
    for (const ComboCase& c : combos) {
        QComboBox* combo = Child<QComboBox>(dlg, c.id);
        EXPECT_EQ(Items(combo), c.items) << c.id;
        EXPECT_EQ(combo->currentIndex(), c.selected) << c.id;
    }
    QComboBox* profile = Child<QComboBox>(dlg, IDC_PROFILE);
    ASSERT_EQ(profile->count(), 100);
    EXPECT_EQ(profile->itemText(0), "0");
    EXPECT_EQ(profile->itemText(99), "99");
    EXPECT_EQ(profile->currentText(), "0");
    EXPECT_EQ(Child<QComboBox>(dlg, IDC_READER)->count(), 0);

    EXPECT_EQ(Child<QPushButton>(dlg, IDC_PROVISION)->text(), QStringLiteral("\u26A1 provision profile 0"));
    EXPECT_EQ(Child<QPushButton>(dlg, IDC_BULK_IMPORT)->text(), QStringLiteral("\u2630 bulk import"));
    EXPECT_EQ(Child<QLineEdit>(dlg, IDC_TITLE)->maxLength(), 12);
    EXPECT_EQ(Child<QLineEdit>(dlg, IDC_SEED)->maxLength(), 256);
    // Room for a whole key typed in groups of two digits.
    EXPECT_EQ(Child<QLineEdit>(dlg, IDC_ACCESS_KEY)->maxLength(), 64);
    // The access key is a secret: what is typed is masked.
    EXPECT_EQ(Child<QLineEdit>(dlg, IDC_ACCESS_KEY)->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(Child<QCheckBox>(dlg, IDC_KEYPAD)->isChecked());
    // The UTC time is there before the window is first shown.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}/\\d\\d/\\d\\d/\\d\\d/\\d\\d/\\d\\d$"))
                    .match(Child<QLineEdit>(dlg, IDC_UTC_TIME)->text())
                    .hasMatch());

    dlg.show();
    for (ControlId hidden : {IDC_STATUS, IDC_LOAD_FROM_FILE, IDC_CLEAR_SEED})
        EXPECT_FALSE(Child<QWidget>(dlg, hidden)->isVisible()) << hidden;
    const ControlId shownIds[] = {IDC_READER,
                                  IDC_CONNECT,
                                  IDC_FACTORY_RESET,
                                  IDC_ACCESS_KEY,
                                  IDC_CHANGE_KEY,
                                  IDC_DISPLAY_OFF,
                                  IDC_CHANGE_DISPLAY_OFF,
                                  IDC_KEYPAD,
                                  IDC_SET_KEYPAD,
                                  IDC_IMPORT_FROM_FILE,
                                  IDC_BULK_FILE,
                                  IDC_BULK_IMPORT,
                                  IDC_PROFILE,
                                  IDC_SEED,
                                  IDC_WRITE_SEED,
                                  IDC_QR_FROM_SCREEN,
                                  IDC_QR_FROM_IMAGE,
                                  IDC_TITLE,
                                  IDC_SET_TITLE,
                                  IDC_TIME_STEP,
                                  IDC_ALGORITHM,
                                  IDC_ENTER_KEY,
                                  IDC_OTP_LENGTH,
                                  IDC_TIME_MODE,
                                  IDC_UTC_TIME,
                                  IDC_APPLY_CONFIG,
                                  IDC_REMOVE_SEED,
                                  IDC_COPY_OTP,
                                  IDC_PROVISION,
                                  IDC_SERIAL_NUMBER,
                                  IDC_DEVICE_TIME,
                                  IDC_TOTAL,
                                  IDC_SUCCESS,
                                  IDC_FAIL,
                                  IDC_CLEAR_LOG,
                                  IDC_LOG_LIST};
    for (ControlId shown : shownIds)
        EXPECT_TRUE(Child<QWidget>(dlg, shown)->isVisible()) << shown;
    // Fixed size, no maximise.
    EXPECT_EQ(dlg.minimumSize(), dlg.maximumSize());
    EXPECT_FALSE(dlg.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));

    // Log columns exist once the library is bound.
    auto* list = Child<QTableWidget>(dlg, IDC_LOG_LIST);
    ASSERT_EQ(list->columnCount(), 2);
    EXPECT_EQ(list->horizontalHeaderItem(0)->text(), "Serial Number");
    EXPECT_EQ(list->horizontalHeaderItem(1)->text(), "State");
    EXPECT_TRUE(prompts.messages.empty()) << prompts.Texts().join('\n').toStdString();
    dlg.close();
}

TEST_F(MainWindowTest, ProfileChoiceUpdatesTheProvisionCaption) {
    CSeldruneDlg dlg(env);
    dlg.OnInitDialog();
    Child<QComboBox>(dlg, IDC_PROFILE)->setCurrentIndex(42);
    EXPECT_EQ(Child<QPushButton>(dlg, IDC_PROVISION)->text(), QStringLiteral("\u26A1 provision profile 42"));
    EXPECT_EQ(dlg.Controller().Profile(), 42);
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
    EXPECT_FALSE(dlg.Controller().IsDeviceLibraryLoaded());
    EXPECT_EQ(Child<QTableWidget>(dlg, IDC_LOG_LIST)->columnCount(), 0);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_FALSE(QFile::exists(SettingsFilePath(dir.path())));
    EXPECT_FALSE(QFile::exists(env.logFilePath));
    // Every device entry is null, so nothing can call into a library that is not there.
    EXPECT_EQ(dlg.Controller().Api().BoundCount(), 0);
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
    dlg.Controller().MakeOperationContext().AddLogRow((1) != 0);
    EXPECT_EQ(Child<QTableWidget>(dlg, IDC_LOG_LIST)->rowCount(), 1);
    EXPECT_EQ(prompts.messages.size(), 1u);
    dlg.close();
}

TEST_F(MainWindowTest, EnterAndEscapeNeitherCloseTheWindowNorPressAButton) {
    CSeldruneDlg dlg(env);
    dlg.OnInitDialog();
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    dlg.Controller().MakeOperationContext().AddLogRow((1) != 0);
    QCoreApplication::processEvents();
    auto* list = Child<QTableWidget>(dlg, IDC_LOG_LIST);
    ASSERT_EQ(list->rowCount(), 1);

    auto* clear = Child<QPushButton>(dlg, IDC_CLEAR_LOG);
    for (QWidget* target : std::vector<QWidget*>{clear, Child<QLineEdit>(dlg, IDC_SEED),
                                                 Child<QComboBox>(dlg, IDC_TIME_STEP), &dlg}) {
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
    dlg.Controller().SetTokenShown(QStringLiteral("0A1B2C3D"), QString());
    dlg.Controller().SetCurrentProfile(7);
    dlg.Controller().MakeOperationContext().AddLogRow((0) != 0);
    dlg.Controller().MakeOperationContext().AddLogRow((1) != 0);
    QCoreApplication::processEvents();

    auto* list = Child<QTableWidget>(dlg, IDC_LOG_LIST);
    ASSERT_EQ(list->rowCount(), 2);
    // Newest first.
    EXPECT_EQ(list->item(0, 1)->text(), "7-Successful operation");
    EXPECT_EQ(list->item(1, 1)->text(), "7-Operation failed");
    EXPECT_EQ(list->item(1, 0)->text(), "0A1B2C3D");
    EXPECT_EQ(list->item(1, 0)->background().color(), QColor(255, 0, 0));
    EXPECT_NE(list->item(0, 0)->background().color(), QColor(255, 0, 0));
    EXPECT_EQ(Child<QLabel>(dlg, IDC_TOTAL)->text(), "2");
    EXPECT_EQ(Child<QLabel>(dlg, IDC_SUCCESS)->text(), "1");
    EXPECT_EQ(Child<QLabel>(dlg, IDC_FAIL)->text(), "1");

    Child<QPushButton>(dlg, IDC_CLEAR_LOG)->click();
    EXPECT_EQ(list->rowCount(), 0);
    for (ControlId id : {IDC_TOTAL, IDC_SUCCESS, IDC_FAIL})
        EXPECT_EQ(Child<QLabel>(dlg, id)->text(), "0") << id;
    dlg.close();
}

TEST_F(MainWindowTest, FirstRunAsksForTheKeyAndStoresIt) {
    QFile::remove(SettingsFilePath(dir.path()));
    WhenModal<CInputCustomerKey>([](CInputCustomerKey* keyDlg) {
        FindControl<QLineEdit>(keyDlg, IDC_KEY_EDIT)
            ->setText(QStringLiteral("00112233445566778899aabbccddeeff"));
        FindControl<QPushButton>(keyDlg, IDC_KEY_ENTER)->click();
    });
    CSeldruneDlg dlg(env);
    dlg.OnInitDialog();

    EXPECT_EQ(dlg.Controller().Key().Get(), QStringLiteral("00112233445566778899aabbccddeeff"));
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
    WhenModal<CInputCustomerKey>(
        [](CInputCustomerKey* keyDlg) { FindControl<QPushButton>(keyDlg, IDC_KEY_CANCEL)->click(); });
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

    // That line holds no key: the next start asks again, as on a first run, with no complaint, and the key
    // entered then is stored.
    prompts.messages.clear();
    bool asked = false;
    WhenModal<CInputCustomerKey>([&asked](CInputCustomerKey* keyDlg) {
        asked = true;
        FindControl<QLineEdit>(keyDlg, IDC_KEY_EDIT)
            ->setText(QStringLiteral("00112233445566778899AABBCCDDEEFF"));
        FindControl<QPushButton>(keyDlg, IDC_KEY_ENTER)->click();
    });
    CSeldruneDlg again(env);
    again.OnInitDialog();
    EXPECT_TRUE(asked);
    EXPECT_TRUE(prompts.messages.empty()) << prompts.Texts().join('|').toStdString();
    EXPECT_EQ(again.Controller().Key().Get(), QStringLiteral("00112233445566778899AABBCCDDEEFF"));
    EXPECT_EQ(LoadCustomerKey(SettingsFilePath(dir.path())),
              QStringLiteral("00112233445566778899AABBCCDDEEFF"));
    again.close();
}

TEST_F(MainWindowTest, AccessKeyMenuStoresANewKey) {
    CSeldruneDlg dlg(env);
    dlg.OnInitDialog();
    QAction* menu = dlg.findChild<QAction*>(QStringLiteral("accessKeyAction"));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->text(), "Access Key");

    WhenModal<CInputCustomerKey>([](CInputCustomerKey* keyDlg) {
        FindControl<QPushButton>(keyDlg, IDC_KEY_RESET_DEFAULT)->click();
        FindControl<QPushButton>(keyDlg, IDC_KEY_ENTER)->click();
    });
    menu->trigger();
    EXPECT_EQ(dlg.Controller().Key().Get(), QStringLiteral("7C41E09A5B3D28F6C0A97E1352B8D46F"));
    EXPECT_EQ(LoadCustomerKey(SettingsFilePath(dir.path())),
              QStringLiteral("7C41E09A5B3D28F6C0A97E1352B8D46F"));

    // Cancel changes nothing.
    WhenModal<CInputCustomerKey>([](CInputCustomerKey* keyDlg) {
        FindControl<QLineEdit>(keyDlg, IDC_KEY_EDIT)->setText(QStringLiteral("1234"));
        FindControl<QPushButton>(keyDlg, IDC_KEY_CANCEL)->click();
    });
    menu->trigger();
    EXPECT_EQ(dlg.Controller().Key().Get(), QStringLiteral("7C41E09A5B3D28F6C0A97E1352B8D46F"));
    dlg.close();
}

TEST_F(MainWindowTest, AboutBoxOpensFromTheHelpMenu) {
    CSeldruneDlg dlg(env);
    dlg.OnInitDialog();
    QAction* about = dlg.findChild<QAction*>(QStringLiteral("aboutAction"));
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->text(), "About this tool...");
    QString shownTitle;
    bool shownIcon = false;
    WhenModal<QDialog>([&shownTitle, &shownIcon](QDialog* box) {
        shownTitle = box->windowTitle();
        auto* icon = box->findChild<QLabel*>(QStringLiteral("aboutIcon"));
        shownIcon = icon != nullptr && icon->isVisible() && !icon->pixmap().isNull();
        box->accept();
    });
    about->trigger();
    EXPECT_EQ(shownTitle, "Tarvik USB Config tool 0.2");
    EXPECT_TRUE(shownIcon) << "the About box shows no icon";
    dlg.close();
}

// What assistive technology announces a control by: its accessible name where one is set, else the caption
// that labels it (the "labelled by" relation a screen reader follows).
QString SpokenLabel(QWidget* control) {
    if (!control->accessibleName().isEmpty())
        return control->accessibleName();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(control);
    if (iface == nullptr)
        return {};
    const auto labels = iface->relations(QAccessible::Label);
    return labels.isEmpty() ? QString() : labels.first().first->text(QAccessible::Name);
}

TEST_F(MainWindowTest, EveryFieldIsNamedByItsCaptionAndCentredOnIt) {
    CSeldruneDlg dlg(env);
    dlg.OnInitDialog();
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));

    std::vector<QWidget*> fields;
    for (QLineEdit* edit : dlg.findChildren<QLineEdit*>())
        fields.push_back(edit);
    for (QComboBox* combo : dlg.findChildren<QComboBox*>())
        fields.push_back(combo);
    ASSERT_GE(fields.size(), 14u);
    QMap<QString, QString> seen;
    for (QWidget* field : fields) {
        const QString name = field->objectName();
        const QString label = SpokenLabel(field);
        EXPECT_FALSE(label.isEmpty()) << name.toStdString() << " has no name for assistive technology";
        if (label.isEmpty())
            continue;
        EXPECT_FALSE(seen.contains(label)) << name.toStdString() << " and " << seen.value(label).toStdString()
                                           << " are both called " << label.toStdString();
        seen.insert(label, name);
    }
    const std::vector<std::pair<ControlId, QString>> expected = {
        {IDC_READER, "Choose device:"},
        {IDC_ACCESS_KEY, "Access key:"},
        {IDC_PROFILE, "Profile:"},
        {IDC_SEED, "Seed (base32) :"},
        {IDC_TIME_MODE, "UTC Time:"},
        {IDC_UTC_TIME, "UTC time value"},
        {IDC_SERIAL_NUMBER, "Current Serial Number:"},
        {IDC_DEVICE_TIME, "Time:"},
    };
    for (const auto& [id, label] : expected)
        EXPECT_EQ(SpokenLabel(Child<QWidget>(dlg, id)), label) << ControlName(id).toStdString();

    // Each caption's middle is its field's middle (to the pixel the rounding allows).
    int captions = 0;
    for (QLabel* caption : dlg.findChildren<QLabel*>()) {
        QWidget* field = caption->buddy();
        if (field == nullptr || !caption->isVisible())
            continue;
        ++captions;
        const QRect c = caption->geometry();
        const QRect f = field->geometry();
        EXPECT_LE(std::abs((c.top() + c.bottom()) - (f.top() + f.bottom())), 1)
            << caption->text().toStdString() << " " << c.top() << "+" << c.height() << " beside " << f.top()
            << "+" << f.height();
    }
    EXPECT_GE(captions, 15);
    dlg.close();
}

TEST_F(MainWindowTest, ProfileListOpensAsAScrollingListOfAboutTwentyRows) {
    CSeldruneDlg dlg(env);
    dlg.OnInitDialog();
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    auto* profile = Child<QComboBox>(dlg, IDC_PROFILE);
    profile->showPopup();
    QAbstractItemView* list = profile->view();
    ASSERT_TRUE(WaitFor([list] { return list->window()->isVisible(); }));
    const int rowHeight = list->sizeHintForRow(0);
    ASSERT_GT(rowHeight, 0);
    const double rows = static_cast<double>(list->viewport()->height()) / rowHeight;
    EXPECT_GE(rows, 18.0);
    EXPECT_LE(rows, 21.0);
    EXPECT_GT(list->verticalScrollBar()->maximum(), 0) << "the list does not scroll";
    // Choosing from the open list still works.
    list->setCurrentIndex(list->model()->index(57, 0));
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_TRUE(WaitFor([list] { return !list->window()->isVisible(); }));
    EXPECT_EQ(profile->currentText(), "57");
    EXPECT_EQ(dlg.Controller().Profile(), 57);
    profile->hidePopup();
    dlg.close();
}

TEST_F(MainWindowTest, ReaderListFromTheMonitorKeepsTheComboInStepWithoutChoosing) {
    CSeldruneDlg dlg(env);
    dlg.OnInitDialog();
    auto* combo = Child<QComboBox>(dlg, IDC_READER);
    // Each list arrives from another thread, as the monitor's passes do.
    const auto pass = [&dlg](int status, QStringList readers) {
        std::thread([&dlg, status, readers] { dlg.Controller().PostReaderList(status, readers); }).join();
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

    dlg.Controller().SetTokenShown(QStringLiteral("SN1"), QString());
    pass(-1, {});
    EXPECT_EQ(combo->count(), 0);
    EXPECT_EQ(Child<QLabel>(dlg, IDC_SERIAL_NUMBER)->text(), "");
    dlg.close();
}

TEST_F(MainWindowTest, TokenReportsFromAWatcherThreadReachTheTextsAndTheOperations) {
    CSeldruneDlg dlg(env);
    dlg.OnInitDialog();
    auto* serial = Child<QLabel>(dlg, IDC_SERIAL_NUMBER);
    auto* clock = Child<QLabel>(dlg, IDC_DEVICE_TIME);
    const auto report = [&dlg](DeviceInfo token) {
        std::thread([&dlg, token] { dlg.Controller().PostToken(token); }).join();
    };

    report({STATUS_OK, QStringLiteral("TVK0000000042"), QStringLiteral("2024/02/29 23:59:58")});
    // An operation started before the window gets to the report already works on the token read.
    EXPECT_EQ(dlg.Controller().MakeOperationContext().serialNumber, "TVK0000000042");
    QCoreApplication::processEvents();
    EXPECT_EQ(serial->text(), "TVK0000000042");
    EXPECT_EQ(clock->text(), "2024/02/29 23:59:58");

    // A token gone, and one whose read failed, leave both texts empty.
    for (const int32_t status : {STATUS_NOT_CONNECTED, STATUS_ENTRY_MISSING}) {
        report({STATUS_OK, QStringLiteral("TVK0000000043"), QStringLiteral("2024/03/01 00:00:00")});
        QCoreApplication::processEvents();
        ASSERT_EQ(serial->text(), "TVK0000000043");
        report({status, QString(), QString()});
        QCoreApplication::processEvents();
        EXPECT_EQ(serial->text(), "") << status;
        EXPECT_EQ(clock->text(), "") << status;
        EXPECT_EQ(dlg.Controller().MakeOperationContext().serialNumber, "") << status;
    }
    dlg.close();
}

TEST_F(MainWindowTest, ClockTickerFollowsTheTimeModeChoice) {
    SettableClock clock(1626253503); // 2021-07-14 09:05:03 UTC
    env.clock = &clock;
    env.startPollers = true;
    CSeldruneDlg dlg(env);
    dlg.OnInitDialog();
    auto* utc = Child<QLineEdit>(dlg, IDC_UTC_TIME);
    EXPECT_EQ(utc->text(), "2021/07/14/09/05/03");

    clock.Set(1626253504);
    EXPECT_TRUE(WaitFor([utc] { return utc->text() == "2021/07/14/09/05/04"; }));

    auto* mode = Child<QComboBox>(dlg, IDC_TIME_MODE);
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

// The window's controls met by pressing key (Tab or Shift+Tab) from start until the focus is back at start
// (at most limit presses).
std::vector<QWidget*> FocusCycle(QWidget* start, Qt::KeyboardModifiers modifiers, int limit = 100) {
    std::vector<QWidget*> met;
    start->setFocus(Qt::TabFocusReason);
    QWidget* at = QApplication::focusWidget();
    for (int i = 0; i < limit && at != nullptr; ++i) {
        met.push_back(at);
        QTest::keyClick(at, Qt::Key_Tab, modifiers);
        at = QApplication::focusWidget();
        if (at == start)
            break;
    }
    return met;
}

QStringList Names(const std::vector<QWidget*>& widgets) {
    QStringList names;
    for (QWidget* w : widgets)
        names << w->objectName();
    return names;
}

TEST_F(MainWindowTest, TabPassesAFilledLogListAsOneStop) {
    CSeldruneDlg dlg(env);
    dlg.OnInitDialog();
    dlg.show();
    dlg.activateWindow();
    ASSERT_TRUE(WaitForWindowFocus(&dlg));
    for (int i = 0; i < 5; ++i)
        dlg.Controller().MakeOperationContext().AddLogRow((i % 2) != 0);
    auto* list = Child<QTableWidget>(dlg, IDC_LOG_LIST);
    ASSERT_EQ(list->rowCount(), 5);
    auto* reader = Child<QComboBox>(dlg, IDC_READER);

    const std::vector<QWidget*> forward = FocusCycle(reader, Qt::NoModifier);
    const QStringList names = Names(forward);
    ASSERT_EQ(QApplication::focusWidget(), reader)
        << "Tab never came back: " << names.join(' ').toStdString();
    EXPECT_EQ(names.count(ControlName(IDC_LOG_LIST)), 1) << names.join(' ').toStdString();
    // The list sits between "clear log" and the window's first control, and "Show" right after its key.
    const qsizetype at = names.indexOf(ControlName(IDC_LOG_LIST));
    EXPECT_EQ(names.value(at - 1), ControlName(IDC_CLEAR_LOG));
    EXPECT_EQ(at, names.size() - 1);
    const qsizetype key = names.indexOf(ControlName(IDC_ACCESS_KEY));
    EXPECT_EQ(names.mid(key, 3), (QStringList{ControlName(IDC_ACCESS_KEY), ControlName(IDC_ACCESS_KEY_SHOW),
                                              ControlName(IDC_CHANGE_KEY)}));
    // Every visible control that takes the focus by Tab is met once.
    for (QWidget* w : dlg.findChildren<QWidget*>()) {
        const bool tabStop = w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
                             w->focusProxy() == nullptr && !w->objectName().isEmpty();
        if (tabStop) {
            EXPECT_EQ(names.count(w->objectName()), 1) << w->objectName().toStdString();
        }
    }

    // Shift+Tab walks the same controls backwards, through the list once.
    std::vector<QWidget*> backward = FocusCycle(reader, Qt::ShiftModifier);
    ASSERT_EQ(backward.size(), forward.size());
    std::reverse(backward.begin() + 1, backward.end());
    EXPECT_EQ(Names(backward), names);

    // Inside the list the arrow keys move from row to row, and the focus stays.
    list->setFocus(Qt::TabFocusReason);
    list->setCurrentCell(0, 0);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Right);
    EXPECT_EQ(list->currentRow(), 1);
    EXPECT_EQ(QApplication::focusWidget(), list);
    QTest::keyClick(list, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), Child<QPushButton>(dlg, IDC_CLEAR_LOG));
    dlg.close();
}

TEST_F(MainWindowTest, LogListShowsManyRowsInColumnsAcrossItsWidthWithTheProgressClearOfIt) {
    CSeldruneDlg dlg(env);
    dlg.OnInitDialog();
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    auto* list = Child<QTableWidget>(dlg, IDC_LOG_LIST);
    auto* progress = Child<QLabel>(dlg, IDC_PROGRESS);
    progress->setText(QStringLiteral("Progress: 1000/1000"));
    EXPECT_LE(progress->sizeHint().width(), progress->width());
    for (ControlId other : {IDC_LOG_LIST, IDC_CLEAR_LOG})
        EXPECT_FALSE(progress->geometry().intersects(Child<QWidget>(dlg, other)->geometry())) << other;
    EXPECT_LE(list->geometry().bottom(), list->parentWidget()->height());
    EXPECT_EQ(dlg.minimumSize(), dlg.maximumSize());

    // Few rows (no scroll bar) and more than fit (a scroll bar takes part of the width).
    for (int rows : {2, 30}) {
        while (list->rowCount() < rows)
            dlg.Controller().MakeOperationContext().AddLogRow((1) != 0);
        const bool scrolls = rows > 2;
        ASSERT_TRUE(WaitFor([list, scrolls] { return list->verticalScrollBar()->isVisible() == scrolls; }))
            << rows;
        const int viewport = list->viewport()->width();
        EXPECT_EQ(list->columnWidth(0) + list->columnWidth(1), viewport) << rows;
        // Still in the proportion of 280 to 180.
        EXPECT_NEAR(list->columnWidth(0) * 180.0 / (list->columnWidth(1) * 280.0), 1.0, 0.02) << rows;
    }
    int whole = 0;
    for (int row = 0; row < list->rowCount(); ++row)
        whole += list->viewport()->rect().contains(list->visualRect(list->model()->index(row, 0))) ? 1 : 0;
    EXPECT_GE(whole, 8);
    dlg.close();
}

TEST_F(MainWindowTest, ScreenReadersHearEachListByItsCaptionAndEachEmptyValueByItsCaption) {
    CSeldruneDlg dlg(env);
    dlg.OnInitDialog();
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    FindControl<QComboBox>(&dlg, IDC_READER)
        ->addItems({QStringLiteral("Tarvik Token 00 00"), QStringLiteral("Tarvik Token 00 01")});
    FindControl<QComboBox>(&dlg, IDC_READER)->setCurrentIndex(1);
    struct Heard {
        ControlId id;
        QString name;
        QString value;
    };
    const std::vector<Heard> controls = {
        {IDC_READER, "Choose device:", "Tarvik Token 00 01"},
        {IDC_DISPLAY_OFF, "Display off time:", "15s"},
        {IDC_PROFILE, "Profile:", "0"},
        {IDC_TIME_STEP, "Time Step:", "30s"},
        {IDC_ALGORITHM, "Algorithm:", "SHA1"},
        {IDC_ENTER_KEY, "Enter key:", "Auto Enter"},
        {IDC_OTP_LENGTH, "OTP Length:", "6"},
        {IDC_TIME_MODE, "UTC Time:", "Auto time"},
        // No token yet: the empty texts are named by their captions.
        {IDC_SERIAL_NUMBER, "Current Serial Number:", ""},
        {IDC_DEVICE_TIME, "Time:", ""},
    };
    for (const Heard& c : controls) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(Child<QWidget>(dlg, c.id));
        ASSERT_NE(iface, nullptr) << c.id;
        EXPECT_EQ(iface->text(QAccessible::Name), c.name) << c.id;
        EXPECT_EQ(iface->text(QAccessible::Value), c.value) << c.id;
    }

    // A new choice changes the value, not the name; the list stays a list that opens.
    FindControl<QComboBox>(&dlg, IDC_TIME_STEP)->setCurrentIndex(1);
    QAccessibleInterface* step =
        QAccessible::queryAccessibleInterface(FindControl<QComboBox>(&dlg, IDC_TIME_STEP));
    EXPECT_EQ(step->text(QAccessible::Name), "Time Step:");
    EXPECT_EQ(step->text(QAccessible::Value), "60s");
    EXPECT_EQ(step->role(), QAccessible::ComboBox);
    ASSERT_EQ(step->childCount(), 1);
    EXPECT_EQ(step->child(0)->object(), FindControl<QComboBox>(&dlg, IDC_TIME_STEP)->view());
    QAccessibleActionInterface* actions = step->actionInterface();
    ASSERT_NE(actions, nullptr);
    actions->doAction(QAccessibleActionInterface::showMenuAction());
    EXPECT_TRUE(WaitFor([&dlg] { return FindControl<QComboBox>(&dlg, IDC_TIME_STEP)->view()->isVisible(); }));
    FindControl<QComboBox>(&dlg, IDC_TIME_STEP)->hidePopup();

    // With a token, the serial number says itself; its caption still labels it.
    dlg.Controller().SetTokenShown(QStringLiteral("TVK0000000001"), QString());
    QAccessibleInterface* serial =
        QAccessible::queryAccessibleInterface(FindControl<QLabel>(&dlg, IDC_SERIAL_NUMBER));
    EXPECT_EQ(serial->text(QAccessible::Name), "TVK0000000001");
    EXPECT_EQ(SpokenLabel(FindControl<QLabel>(&dlg, IDC_SERIAL_NUMBER)), "Current Serial Number:");
    dlg.close();
}

// A screen reader hears a list's chosen item without the list ever having been opened: the item is the
// list's value and also its text (the list changing it announces a value change by itself). Buttons are
// named without their decorative symbols.
TEST_F(MainWindowTest, ScreenReadersHearEachListsChoiceUnopenedAndButtonsWithoutSymbols) {
    CSeldruneDlg dlg(env);
    dlg.OnInitDialog();
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    struct Choice {
        ControlId id;
        QString atStart;
        int other;
        QString otherText;
    };
    const Choice lists[] = {
        {IDC_DISPLAY_OFF, "15s", 1, "30s"},
        {IDC_PROFILE, "0", 42, "42"},
        {IDC_TIME_STEP, "30s", 1, "60s"},
        {IDC_ALGORITHM, "SHA1", 1, "SHA256"},
        {IDC_ENTER_KEY, "Auto Enter", 2, "No change"},
        {IDC_OTP_LENGTH, "6", 3, "10"},
        {IDC_TIME_MODE, "Auto time", 1, "Manual time"},
    };
    for (const Choice& c : lists) {
        SCOPED_TRACE(ControlName(c.id).toStdString());
        auto* combo = Child<QComboBox>(dlg, c.id);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(combo);
        ASSERT_NE(iface, nullptr);
        QAccessibleTextInterface* text = iface->textInterface();
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text(0, text->characterCount()), c.atStart);
        EXPECT_EQ(iface->text(QAccessible::Value), c.atStart);

        combo->setCurrentIndex(c.other);
        EXPECT_EQ(text->text(0, text->characterCount()), c.otherText);
        EXPECT_EQ(iface->text(QAccessible::Value), c.otherText);
        EXPECT_FALSE(combo->view()->isVisible());
    }

    // The captions keep their symbols; the names say only the words.
    auto* provision = Child<QPushButton>(dlg, IDC_PROVISION);
    auto* bulk = Child<QPushButton>(dlg, IDC_BULK_IMPORT);
    EXPECT_EQ(bulk->text(), QStringLiteral("\u2630 bulk import"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(bulk)->text(QAccessible::Name), "bulk import");
    EXPECT_EQ(provision->text(), QStringLiteral("\u26A1 provision profile 42"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(provision)->text(QAccessible::Name),
              "provision profile 42");
    // A button without symbols is named by its caption.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(Child<QPushButton>(dlg, IDC_APPLY_CONFIG))
                  ->text(QAccessible::Name),
              "apply config");

    dlg.close();
}

// "Show" beside a masked key edit: the main window's and the access-key dialog's.
void ExpectShowToggleUnmasksTheKey(QWidget& window, ControlId editId, ControlId toggleId) {
    SCOPED_TRACE(window.objectName().toStdString());
    window.show();
    window.activateWindow();
    ASSERT_TRUE(WaitForWindowFocus(&window));
    auto* edit = FindControl<QLineEdit>(&window, editId);
    auto* toggle = FindControl<QToolButton>(&window, toggleId);
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(toggle->isVisible());
    EXPECT_FALSE(toggle->geometry().intersects(edit->geometry()));
    EXPECT_EQ(toggle->text(), "Show");
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(toggle);
    EXPECT_FALSE(iface->text(QAccessible::Name).isEmpty());
    EXPECT_TRUE(iface->state().checkable);

    edit->setFocus();
    QTest::keyClicks(edit, "00112233445566778899AABBCCDDEEFX");
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(edit->displayText().contains('X'));
    EXPECT_FALSE(iface->state().checked);

    // From the keyboard: Tab from the edit reaches the toggle, Space presses it.
    QTest::keyClick(edit, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), toggle);
    QTest::keyClick(toggle, Qt::Key_Space);
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(iface->state().checked);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(edit->displayText(), "00112233445566778899AABBCCDDEEFX");

    toggle->click();
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    // Only what is shown changes, never the key.
    EXPECT_EQ(edit->text(), "00112233445566778899AABBCCDDEEFX");
    window.hide();
}

TEST_F(MainWindowTest, ShowBesideEitherKeyEditUnmasksWhatWasTyped) {
    CSeldruneDlg dlg(env);
    dlg.OnInitDialog();
    ExpectShowToggleUnmasksTheKey(dlg, IDC_ACCESS_KEY, IDC_ACCESS_KEY_SHOW);
    CInputCustomerKey keyDlg(prompts);
    ExpectShowToggleUnmasksTheKey(keyDlg, IDC_KEY_EDIT, IDC_KEY_SHOW);
    dlg.close();
}

} // namespace
