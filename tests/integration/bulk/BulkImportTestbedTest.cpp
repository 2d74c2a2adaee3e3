// The bulk import on the real window, pcscd and a virtual token: what lands on the token (checked with
// oathtool's codes), the progress text and rows, the device-busy flag during a run, and closing mid-run.
#include "OtpReference.h"
#include "QtPrinters.h"
#include "WindowOnTestbed.h"
#include "device/DeviceStatus.h"
#include "seed/SeedSource.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageAuthenticationCode>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <gtest/gtest.h>
#include <thread>

using namespace tarvik;
using tarvik::test::Press;
using tarvik::test::Settle;
using tarvik::test::WaitFor;
namespace tb = tarvik::testbed;

namespace {

// Waits without serving the window's events, so what the run posts to the window waits too.
template <class Pred> bool SpinUntil(Pred pred, int timeoutMs = 5000) {
    // The deadline starts when SpinUntil is called; pred is tried before each 2 ms sleep and once
    // more before the first sleep, so a predicate that is already true returns at once.
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Number of times the token saw the named device call; 0 when it was never called, since that
// leaves no map entry.
int Count(const tb::TokenState& state, const char* entry) {
    const auto it = state.callCounts.find(QString::fromLatin1(entry));
    return it == state.callCounts.end() ? 0 : it->second;
}

// One bulk-file record together with what the token's profile must hold after it is applied.
struct Planned {
    int profile;
    QByteArray seed;
    QString algorithm;
    int digits;
    int step;
    bool setTime;
    bool enter;
    QByteArray title;
};

// A record for each profile of a second-generation token, every setting varied; words in mixed case.
std::vector<Planned> HundredRecords() {
    std::vector<Planned> out;
    // Worked example, p = 3: seed length 5*(1+21) = 110 bytes, SHA256 because p is odd, 4+3 = 7
    // digits, (3/2)%2 = 1 so a 60 s step, setTime because 3%3 == 0, enter because 3%5 != 0, and
    // title "P3".
    for (int p = 0; p < 100; ++p) {
        Planned r;
        r.profile = p;
        // 5 to 125 bytes: whole base32 groups, so oathtool reads the same bytes.
        const int length = 5 * (1 + (p * 7) % 25);
        for (int i = 0; i < length; ++i)
            r.seed += static_cast<char>((p * 31 + i * 17 + 3) & 0xFF);
        r.algorithm = p % 2 ? QStringLiteral("SHA256") : QStringLiteral("SHA1");
        // Digits run through 4 to 10.
        r.digits = 4 + p % 7;
        r.step = (p / 2) % 2 ? 60 : 30;
        r.setTime = p % 3 == 0;
        r.enter = p % 5 != 0;
        // Titles cycle between empty (p%4 == 0), "ABCDEFGHIJ" plus the last digit of p plus "Z"
        // (p%4 == 1), and "P" followed by p.
        r.title = p % 4 == 0   ? QByteArray()
                  : p % 4 == 1 ? QByteArray("ABCDEFGHIJ") + QByteArray::number(p % 10) + "Z"
                               : "P" + QByteArray::number(p);
        out.push_back(r);
    }
    return out;
}

// Builds one file line with mixed-case words, lowercase algorithms on every third profile and a
// double space before the step; e.g. p = 1 gives "1 <base32> sha256 5  30 NO YES ABCDEFGHIJ1Z",
// and an empty title leaves a trailing space.
QByteArray LineOf(const Planned& r) {
    QByteArray alg = r.algorithm.toLatin1();
    if (r.profile % 3 == 1)
        alg = alg.toLower();
    return QByteArray::number(r.profile) + ' ' + test::Base32Text(r.seed) + ' ' + alg + ' ' +
           QByteArray::number(r.digits) + "  " + QByteArray::number(r.step) + ' ' +
           (r.setTime ? "yes" : "NO") + ' ' + (r.enter ? "YES" : "no") + ' ' + r.title;
}

class BulkImportTestbedTest : public test::WindowOnTestbed {
protected:
    void SetUp() override {
        WindowOnTestbed::SetUp();
        if (HasFatalFailure())
            return;
        // The controls the tests read or press are looked up once by their control IDs.
        path = Control<QLineEdit>(1003);
        progress = Control<QLabel>(1084);
        total = Control<QLabel>(1008);
        success = Control<QLabel>(1009);
        bulkButton = Control<QPushButton>(1021);
        ASSERT_TRUE(WaitForReaders());
    }
    void TearDown() override {
        // Closing waits for the run under way, which leaves the busy flag free.
        if (dlg)
            dlg->close();
        // Holds only while dlg still exists; the close above waits for any run under way, so the
        // busy flag must be free afterwards.
        EXPECT_TRUE(!dlg || !dlg->Controller().Session().IsBusy());
        WindowOnTestbed::TearDown();
    }

    // Truncates, so a reused name such as the default bulk.txt is replaced rather than appended
    // to; the path is returned even if opening failed, which the expectation records.
    QString WriteFile(const QByteArray& text, const char* name = "bulk.txt") {
        const QString file = dir.filePath(QString::fromLatin1(name));
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        return file;
    }
    // The text typed here is what records with SetTime hand to the token, as the hundred-record
    // test checks through clockFixedAt.
    void ManualTime(const QString& text) {
        Control<QComboBox>(1077)->setCurrentIndex(1);
        Control<QLineEdit>(1029)->setText(text);
    }
    // Starts a run of the file and returns once the key was presented and the run is under way (or refused).
    void Start(const QString& file) {
        path->setText(file);
        bulkButton->click();
        EXPECT_TRUE(Settle(*dlg));
    }
    // Both conditions are required: the button re-enabled and the session's busy flag released;
    // the default 60 s leaves room for the hundred-record run.
    bool WaitRunEnd(int timeoutMs = 60000) {
        return WaitFor([this] { return bulkButton->isEnabled() && !dlg->Controller().Session().IsBusy(); },
                       timeoutMs);
    }

    QLineEdit* path = nullptr;
    QLabel* progress = nullptr;
    QLabel* total = nullptr;
    QLabel* success = nullptr;
    QPushButton* bulkButton = nullptr;
};

TEST_F(BulkImportTestbedTest, AHundredRecordsGiveTheCodesOathtoolComputes) {
    tb::TokenState state;
    state.serial = QStringLiteral("TVK-BULK-100");
    // The token clock starts fixed at an instant other than the manual time, so clockFixedAt equal
    // to now afterwards shows the run set it.
    state.clockFixedAt = QDateTime(QDate(2025, 6, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
    tb::VirtualToken token(0, state);
    ASSERT_TRUE(token.ok()) << token.error().toStdString();
    ConnectTo(token.reader());
    // The window's profile is moved to 37 before the run; after the run it must be back at 37
    // although the records walk profiles 0 to 99.
    Control<QComboBox>(1071)->setCurrentIndex(37);
    ManualTime(QStringLiteral("2026/01/02/03/04/05"));
    // The manual text read as UTC seconds; the token's clock stays fixed here, so every expected
    // code is computed at this one instant.
    const qint64 now = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC).toSecsSinceEpoch();

    const std::vector<Planned> plan = HundredRecords();
    // A header line comes first, and every line ends in CRLF.
    QByteArray text = "Profile Seed Algorithm Digits Step SetTime Enter Title\r\n";
    for (const Planned& r : plan)
        text += LineOf(r) + "\r\n";
    Start(WriteFile(text));
    ASSERT_TRUE(WaitRunEnd()) << progress->text().toStdString();

    EXPECT_EQ(progress->text(), "Progress: 100/100");
    EXPECT_EQ(total->text(), "100");
    EXPECT_EQ(success->text(), "100");
    ASSERT_EQ(Rows(), 100);
    // Newest first: the last record's row is at the top.
    EXPECT_EQ(RowState(0), "99-Successful operation");
    EXPECT_EQ(RowState(99), "0-Successful operation");
    EXPECT_TRUE(prompts.messages.empty()) << prompts.Texts().join('|').toStdString();
    EXPECT_EQ(dlg->Controller().Profile(), 37);
    EXPECT_EQ(Control<QComboBox>(1071)->currentIndex(), 37);
    // All 100 parsed records stay in the controller after the run.
    EXPECT_EQ(dlg->Controller().BulkItems().size(), 100u);

    const tb::TokenState after = token.state();
    // The records that set the time all handed the manual text.
    ASSERT_TRUE(after.clockFixedAt.has_value());
    EXPECT_EQ(*after.clockFixedAt, now);
    const QByteArray reader = token.reader();
    // The test bed's default key is used to read each profile's code straight from the token.
    const QByteArray key = tb::defaultKeyHex().toLatin1();
    int byOathtool = 0;
    for (const Planned& r : plan) {
        SCOPED_TRACE(r.profile);
        const tb::Profile& p = after.profiles[static_cast<size_t>(r.profile)];
        EXPECT_EQ(p.seed, r.seed);
        EXPECT_EQ(p.title, r.title);
        EXPECT_EQ(p.autoEnter, r.enter);
        // Zeroed buffer, longer than the 10 digits at most that a record asks for.
        char otp[16] = {};
        ASSERT_EQ(dlg->Controller().Api().CardReadOTP(reader.constData(), key.constData(), r.profile, otp),
                  0);
        // The test's own TOTP covers every digit count from 4 to 10; the external tool is
        // consulted only for 6 to 8.
        const QString expected = test::ReferenceTotp(r.seed, r.algorithm, now, r.step, r.digits);
        EXPECT_EQ(QString::fromLatin1(otp), expected);
        if (r.digits >= 6 && r.digits <= 8) {
            // The reference tool agrees with the token and with this test's own truncation.
            EXPECT_EQ(test::OathtoolTotp(r.seed, now, r.algorithm, r.step, r.digits), expected);
            ++byOathtool;
        }
    }
    // Digits are 4 + p%7, so 6 to 8 occur for p%7 in {2, 3, 4}: 3 of every 7 profiles, 42 of
    // 0..99.
    EXPECT_GE(byOathtool, 40);
}

TEST_F(BulkImportTestbedTest, RemovalsAndRecordsMixed) {
    tb::TokenState state;
    // Profiles 1 and 2 start seeded; profile 3 starts empty.
    state.profiles[1].seed = "0123456789";
    state.profiles[2].seed = "abcdefghij";
    tb::VirtualToken token(0, state);
    ASSERT_TRUE(token.ok());
    ConnectTo(token.reader());
    // Lines with only a profile number are removals; the comment and blank lines are skipped,
    // leaving four records in the order 1, 3, 4, 2.
    Start(WriteFile("# front desk\n"
                    "1\n"
                    "3   \n" // holds no seed: counted as removed
                    "4 JBSWY3DPEHPK3PXP SHA1 6 30 NO YES Desk\n"
                    "\n"
                    "2\n"));
    ASSERT_TRUE(WaitRunEnd());
    EXPECT_EQ(progress->text(), "Progress: 4/4");
    EXPECT_EQ(success->text(), "4");
    // Rows are newest first: 2, 4, 3, then 1.
    EXPECT_EQ(RowState(0), "2-Successful operation");
    EXPECT_EQ(RowState(1), "4-Successful operation");
    EXPECT_EQ(RowState(2), "3-Successful operation");
    const tb::TokenState after = token.state();
    EXPECT_TRUE(after.profiles[1].seed.isEmpty());
    EXPECT_TRUE(after.profiles[2].seed.isEmpty());
    // Profile 4 holds the bytes the test expects for its base32 seed, and its title.
    EXPECT_EQ(after.profiles[4].seed, QByteArray("Hello!\xDE\xAD\xBE\xEF"));
    EXPECT_EQ(after.profiles[4].title, "Desk");
}

TEST_F(BulkImportTestbedTest, AFailingSeedInfoReadOnTheSecondRecordEndsTheRun) {
    tb::VirtualToken token(0, tb::TokenState{});
    ASSERT_TRUE(token.ok());
    ConnectTo(token.reader());
    ManualTime(QStringLiteral("2026/01/02/03/04/05"));
    // The read after the first record's fails.
    tb::TokenState faulty = token.state();
    faulty.faults.push_back({QStringLiteral("CardReadSeedInfo"), 0x6A82, true, tb::FaultKind::Status,
                             Count(faulty, "CardReadSeedInfo") + 1});
    ASSERT_TRUE(token.setState(faulty));
    Start(WriteFile("10 JBSWY3DPEHPK3PXP SHA1 6 30 NO NO A\n"
                    "11 JBSWY3DPEHPK3PXP SHA1 6 30 YES NO B\n"
                    "12 JBSWY3DPEHPK3PXP SHA1 6 30 NO NO C\n"));
    ASSERT_TRUE(WaitRunEnd());

    // The failing read belongs to the second record, which is counted in the progress but gets no
    // row; records 11 and 12 are never written.
    EXPECT_EQ(progress->text(), "Progress: 2/3");
    ASSERT_EQ(Rows(), 1);
    EXPECT_EQ(RowState(0), "10-Successful operation");
    const tb::TokenState after = token.state();
    EXPECT_FALSE(after.profiles[10].seed.isEmpty());
    EXPECT_TRUE(after.profiles[11].seed.isEmpty());
    EXPECT_TRUE(after.profiles[12].seed.isEmpty());
    // Only the first record reached CardConfig.
    EXPECT_EQ(Count(after, "CardConfig"), 1);
}

TEST_F(BulkImportTestbedTest, OtherDeviceOperationsDoNothingWhileARunGoesOn) {
    tb::TokenState state;
    state.profiles[5].seed = "0123456789";
    tb::VirtualToken token(0, state);
    ASSERT_TRUE(token.ok());
    ConnectTo(token.reader());
    // The window's profile is a seeded one, so the run must leave its seed intact and return the
    // combo box to 5 afterwards.
    Control<QComboBox>(1071)->setCurrentIndex(5);
    // The profile's re-read must be over before the delay below is armed, or it takes the delay.
    ASSERT_TRUE(Settle(*dlg));
    Control<QLineEdit>(1001)->setText(QStringLiteral("JBSWY3DPEHPK3PXP"));
    Control<QLineEdit>(1052)->setText(QStringLiteral("Title"));
    Control<QCheckBox>(1082)->setChecked(true);
    // The clipboard is set to a known text to show that the copy button did nothing during the
    // run.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    ManualTime(QStringLiteral("2026/01/02/03/04/05"));

    // The token answers the run's first command late, so the run holds the flag while the buttons are
    // pressed.
    tb::TokenState slow = token.state();
    slow.faults.push_back({QStringLiteral("CardReadSeedInfo"), 0, true, tb::FaultKind::Delay, 0, 2000});
    ASSERT_TRUE(token.setState(slow));
    Start(WriteFile("20 JBSWY3DPEHPK3PXP SHA256 8 60 YES NO Run\n"));
    // SpinUntil rather than WaitFor, so the window does not serve events while waiting and the
    // buttons below are pressed with the run's posted updates still queued.
    ASSERT_TRUE(SpinUntil([this] { return dlg->Controller().Session().IsBusy(); }));
    EXPECT_FALSE(bulkButton->isEnabled());
    // The window's profile follows the record (set just after the worker takes the flag).
    EXPECT_TRUE(SpinUntil([&] { return dlg->Controller().Profile() == 20; }));
    const tb::TokenState before = token.state();
    // Each button is pressed while the flag is held; none may prompt, add a row, touch the
    // clipboard or change the token's state, call counts included.
    for (int id : {1031 /* apply config */, 1078 /* remove seed */, 1079 /* copy OTP */, 1080 /* provision */,
                   1083 /* Set */, 1021 /* bulk import, disabled */})
        EXPECT_TRUE(Press(*dlg, Control<QPushButton>(id)));
    EXPECT_TRUE(prompts.messages.empty()) << prompts.Texts().join('|').toStdString();
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(QApplication::clipboard()->text(), "before");
    EXPECT_EQ(token.state(), before);

    ASSERT_TRUE(WaitRunEnd());
    EXPECT_EQ(RowState(0), "20-Successful operation");
    EXPECT_EQ(Rows(), 1);
    // After the run the window's profile returns from the record's 20 to the 5 it had before.
    EXPECT_EQ(dlg->Controller().Profile(), 5);
    EXPECT_EQ(Control<QComboBox>(1071)->currentIndex(), 5);
    const tb::TokenState after = token.state();
    EXPECT_EQ(after.profiles[5].seed, QByteArray("0123456789"));
    EXPECT_FALSE(after.keypad);
    // The record's 8 digits landed on profile 20.
    EXPECT_EQ(after.profiles[20].otpLength, 8);

    // Afterwards the same click works.
    EXPECT_TRUE(Press(*dlg, Control<QPushButton>(1031)));
    // The message starts with the window's profile, 5 again.
    EXPECT_EQ(prompts.Texts(), QStringList{"5-config success!"});
}

TEST_F(BulkImportTestbedTest, ClosingTheWindowAsksThenFinishesTheRecordUnderWayAndEndsTheRun) {
    tb::VirtualToken token(0, tb::TokenState{});
    ASSERT_TRUE(token.ok());
    ConnectTo(token.reader());
    ManualTime(QStringLiteral("2026/01/02/03/04/05"));
    // The first record's seed write is slow, so the window closes while it is under way.
    tb::TokenState slow = token.state();
    slow.faults.push_back({QStringLiteral("CardBurnSeed"), 0, true, tb::FaultKind::Delay, 0, 2000});
    ASSERT_TRUE(token.setState(slow));
    Start(WriteFile("30 JBSWY3DPEHPK3PXP SHA1 6 30 NO NO A\n"
                    "31 JBSWY3DPEHPK3PXP SHA1 6 30 YES NO B\n"
                    "32\n"));
    // Waits until the first record's CardConfig has run, without serving window events, so the
    // close below lands while its seed write is still delayed.
    ASSERT_TRUE(SpinUntil([&] { return Count(token.state(), "CardConfig") == 1; }));
    // The window asks first, saying how many records would not be applied; cancelled, the run goes on.
    const QString question = QStringLiteral(
        "The bulk import is still running. Closing the window ends it after the record under way: 2 of its 3 "
        "records will not be applied. Close the window?");
    prompts.answers = {MsgResult::Cancel};
    dlg->close();
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, question);
    EXPECT_EQ(prompts.messages[0].icon, MsgIcon::Warning);
    EXPECT_EQ(prompts.messages[0].buttons, MsgButtons::OkCancel);
    EXPECT_TRUE(dlg->Controller().IsBulkRunning());
    EXPECT_TRUE(dlg->Controller().IsDeviceLibraryLoaded());
    // Answered OK, it closes.
    prompts.answers = {MsgResult::Ok};
    dlg->close();
    ASSERT_EQ(prompts.messages.size(), 2u);
    EXPECT_EQ(prompts.messages[1].text, question);
    // Once the close is answered OK, the device library is unloaded and the busy flag is free.
    EXPECT_FALSE(dlg->Controller().IsDeviceLibraryLoaded());
    EXPECT_FALSE(dlg->Controller().Session().IsBusy());
    const tb::TokenState after = token.state();
    // Record 30 finished completely; record 31 got no title and record 32's removal never ran.
    EXPECT_FALSE(after.profiles[30].seed.isEmpty());
    EXPECT_EQ(after.profiles[30].title, "A");
    EXPECT_EQ(after.profiles[31].title, "");
    EXPECT_EQ(Count(after, "CardConfig"), 1);
    EXPECT_EQ(Count(after, "CardDeleteSeed"), 0);
}

// A typed UTC time the token cannot take is refused before any device call when a record would set it.
TEST_F(BulkImportTestbedTest, ATypedTimeTheTokenCannotTakeIsRefusedBeforeTheRun) {
    tb::VirtualToken token(0, tb::TokenState{});
    ASSERT_TRUE(token.ok());
    ConnectTo(token.reader());
    const tb::TokenState before = token.state();
    // Dashes, a space and colons instead of the slash-separated form shown in the message, so the
    // text is refused.
    ManualTime(QStringLiteral("2026-01-02 03:04:05"));
    Start(WriteFile("40 JBSWY3DPEHPK3PXP SHA1 6 30 YES NO A\n"));
    EXPECT_EQ(
        prompts.Texts(),
        QStringList{"0-The UTC time must be year/month/day/hour/minute/second, as 2021/07/14/09/05/03!"});
    // Equal call counts show that no device call was made.
    EXPECT_EQ(token.state().callCounts, before.callCounts);
    EXPECT_EQ(Rows(), 0);
    EXPECT_TRUE(bulkButton->isEnabled());

    // Records that keep the clock do not look at it.
    prompts.messages.clear();
    // A record with SetTime NO never reads the typed time, so the same bad text does not stop this
    // run.
    Start(WriteFile("41 JBSWY3DPEHPK3PXP SHA1 6 30 NO NO B\n"));
    ASSERT_TRUE(WaitRunEnd());
    EXPECT_EQ(RowState(0), "41-Successful operation");
    EXPECT_TRUE(prompts.messages.empty()) << prompts.Texts().join('|').toStdString();
}

TEST_F(BulkImportTestbedTest, BadFilesAreRefusedAndKeepThePreviousRecords) {
    tb::VirtualToken token(0, tb::TokenState{});
    ASSERT_TRUE(token.ok());

    // No reader connected: nothing at all, even for a bad path.
    Start(dir.filePath(QStringLiteral("missing.txt")));
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(path->text(), dir.filePath(QStringLiteral("missing.txt")));

    ConnectTo(token.reader());
    Start(QString());
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, "Please open a bulk file,or input file path!");
    EXPECT_EQ(prompts.messages[0].caption, "Hints");
    EXPECT_EQ(prompts.messages[0].icon, MsgIcon::Warning);

    // A good file of two removals sets the records that the refused files below must leave in
    // place.
    Start(WriteFile("40\n41\n", "good.txt"));
    ASSERT_TRUE(WaitRunEnd());
    ASSERT_EQ(dlg->Controller().BulkItems().size(), 2u);

    // Each of these contents is refused: a line with seven fields, a leading UTF-8 byte-order
    // mark, an embedded NUL, 1 MiB of '#', and profile 100, beyond the 0 to 99 of the
    // hundred-record test.
    const QByteArray bad[] = {"40\n41 JBSWY3DPEHPK3PXP SHA1 6 30 NO NO\n",
                              "\xEF\xBB\xBF"
                              "40\n",
                              QByteArray("40\n\0\n", 4), QByteArray(1024 * 1024, '#'), "100\n"};
    QStringList badPaths;
    for (size_t i = 0; i < std::size(bad); ++i)
        badPaths << WriteFile(bad[i], ("bad" + std::to_string(i) + ".txt").c_str());
    // A directory and a file that does not exist are refused with the same message.
    badPaths << dir.path() << dir.filePath(QStringLiteral("vanished.txt"));
    for (const QString& file : badPaths) {
        SCOPED_TRACE(file.toStdString());
        prompts.messages.clear();
        Start(file);
        ASSERT_EQ(prompts.messages.size(), 1u);
        EXPECT_EQ(prompts.messages[0].text, "File format or data error!");
        EXPECT_EQ(prompts.messages[0].caption, "Error");
        EXPECT_EQ(prompts.messages[0].icon, MsgIcon::Error);
        // A refusal clears the path box but keeps the previous two records, the last being profile
        // 41, and leaves the button enabled.
        EXPECT_TRUE(path->text().isEmpty());
        ASSERT_EQ(dlg->Controller().BulkItems().size(), 2u);
        EXPECT_EQ(dlg->Controller().BulkItems().back().nProfile, 41);
        EXPECT_TRUE(bulkButton->isEnabled());
    }
    EXPECT_EQ(total->text(), "2");

    // A refused key: the records are replaced, no run starts.
    dlg->Controller().Key().Set(QStringLiteral("00000000000000000000000000000000"));
    prompts.messages.clear();
    Start(WriteFile("45\n", "other.txt"));
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_TRUE(prompts.messages[0].text.contains("Authentication failed"))
        << prompts.messages[0].text.toStdString();
    // The file's single record replaces the previous two, yet the total label still reads 2
    // because no run started.
    ASSERT_EQ(dlg->Controller().BulkItems().size(), 1u);
    EXPECT_TRUE(bulkButton->isEnabled());
    EXPECT_EQ(total->text(), "2");
}

TEST_F(BulkImportTestbedTest, ImportFromFilePutsThePathInTheBox) {
    // Progress and path are pre-filled so the test can see which of them the import button
    // changes.
    QPushButton* import = Control<QPushButton>(1005);
    progress->setText(QStringLiteral("Progress: 1/1"));
    path->setText(QStringLiteral("typed.txt"));

    prompts.nextFileName.clear(); // cancelled
    import->click();
    EXPECT_EQ(path->text(), "typed.txt");
    EXPECT_EQ(progress->text(), "Progress: 1/1");
    EXPECT_EQ(dlg->Controller().SeedSource().Kind(), SEED_SOURCE_TYPED);

    prompts.nextFileName = dir.filePath(QStringLiteral("chosen.txt"));
    import->click();
    // The file question is recorded with its caption and filter text.
    EXPECT_EQ(prompts.fileQuestions.back(), "|Txt Files (*.txt);;All Files (*)");
    EXPECT_EQ(path->text(), prompts.nextFileName);
    // Choosing a file puts it in the path box, clears the progress text and switches the seed
    // source to bulk.
    EXPECT_TRUE(progress->text().isEmpty());
    EXPECT_EQ(dlg->Controller().SeedSource().Kind(), SEED_SOURCE_BULK);
}

} // namespace
