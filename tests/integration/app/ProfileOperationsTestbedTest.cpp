// The profile group of the real window against pcscd and a virtual token, on a real X server: provision a
// profile and paste its code from another process, the overwrite question, removing a seed (after which no
// code is left to paste), "apply config" that changes nothing, and choosing another profile.
//
// The clipboard is read by xclip, a separate X client, exactly as a paste into another program reads it. That
// needs a real X server: this program starts its own Xvfb (which picks a free display itself) before the
// QApplication exists, and runs the window on the xcb platform.
#include "OtpReference.h"
#include "QtPrinters.h"
#include "WindowOnTestbed.h"

#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace tarvik;
using tarvik::test::Press;
using tarvik::test::Settle;
using tarvik::test::WaitFor;
namespace tb = tarvik::testbed;

namespace {

// A private Xvfb for the life of the program. Started from a static object, so DISPLAY and the platform are
// set before main() creates the QApplication; when it cannot start, the window stays offscreen and every
// test fails with the reason.
class PrivateXServer {
public:
    PrivateXServer() {
        int fds[2];
        if (pipe(fds) != 0) {
            error_ = "pipe failed";
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
                   "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        if (pid_ < 0) {
            close(fds[0]);
            error_ = "fork failed";
            return;
        }
        // Xvfb writes the display number and a line feed once it accepts clients.
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (poll(&p, 1, 15000) > 0) {
            char ch = 0;
            if (read(fds[0], &ch, 1) != 1 || ch == '\n')
                break;
            number += ch;
        }
        close(fds[0]);
        if (number.empty()) {
            error_ = "Xvfb did not start (is it installed?)";
            return;
        }
        display_ = ":" + number;
        setenv("DISPLAY", display_.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
    ~PrivateXServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& error() const { return error_; }

private:
    pid_t pid_ = -1;
    std::string display_;
    std::string error_;
};

const PrivateXServer g_xserver;

const QString kSeedText = QStringLiteral("JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP"); // 20 bytes
const QByteArray kOldSeed("12345678901234567890");
constexpr int64_t kClock = 1893456000; // 2030-01-01 00:00:00 UTC

// What a paste in another program gets: the clipboard read by xclip, while this program serves it.
QString PasteFromClipboard() {
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-o"});
    if (!xclip.waitForStarted(5000)) {
        ADD_FAILURE() << "xclip did not start (is it installed?)";
        return {};
    }
    // The window's thread must keep answering the selection request while xclip waits for it.
    if (!WaitFor([&xclip] { return xclip.state() == QProcess::NotRunning; }, 10000)) {
        xclip.kill();
        xclip.waitForFinished();
        ADD_FAILURE() << "xclip did not finish";
        return {};
    }
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

class ProfileOperationsTestbedTest : public test::WindowOnTestbed {
protected:
    void SetUp() override {
        ASSERT_TRUE(g_xserver.error().empty()) << g_xserver.error();
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        WindowOnTestbed::SetUp();
        if (HasFatalFailure())
            return;
        dlg->show();
        ASSERT_TRUE(WaitForReaders());
    }

    // Puts the token in, connects the window to it and chooses the profile.
    void ConnectTo(tb::VirtualToken& token, int profile) {
        ASSERT_TRUE(token.ok()) << token.error().toStdString();
        WindowOnTestbed::ConnectTo(token.reader());
        FindControl<QComboBox>(dlg.get(), IDC_PROFILE)->setCurrentIndex(profile);
        // The token is read again for the profile, off the window's thread.
        ASSERT_TRUE(Settle(*dlg));
    }
    void EveryComboAtNoChange() {
        for (QComboBox* combo : {FindControl<QComboBox>(dlg.get(), IDC_TIME_STEP),
                                 FindControl<QComboBox>(dlg.get(), IDC_ALGORITHM),
                                 FindControl<QComboBox>(dlg.get(), IDC_OTP_LENGTH),
                                 FindControl<QComboBox>(dlg.get(), IDC_CLEAR_SEED),
                                 FindControl<QComboBox>(dlg.get(), IDC_ENTER_KEY),
                                 FindControl<QComboBox>(dlg.get(), IDC_TIME_MODE)})
            combo->setCurrentIndex(combo->findText(QStringLiteral("No change")));
    }
    QPushButton* Button(ControlId id) const { return FindControl<QPushButton>(dlg.get(), id); }
    static tb::TokenState FixedClockToken(const char* serial) {
        tb::TokenState s;
        s.serial = QString::fromLatin1(serial);
        s.clockFixedAt = kClock;
        return s;
    }
};

TEST_F(ProfileOperationsTestbedTest, ProvisionedProfilePastesTheReferenceCode) {
    tb::VirtualToken token(0, FixedClockToken("TVK-PROVISION-7"));
    ConnectTo(token, 7);
    FindControl<QComboBox>(dlg.get(), IDC_TIME_STEP)->setCurrentIndex(1);  // 60s
    FindControl<QComboBox>(dlg.get(), IDC_ALGORITHM)->setCurrentIndex(1);  // SHA256
    FindControl<QComboBox>(dlg.get(), IDC_OTP_LENGTH)->setCurrentIndex(2); // 8
    FindControl<QComboBox>(dlg.get(), IDC_TIME_MODE)
        ->setCurrentIndex(1); // Manual time: the token's clock is set with the profile
    FindControl<QLineEdit>(dlg.get(), IDC_UTC_TIME)->setText(QStringLiteral("2031/05/06/07/08/09"));
    FindControl<QLineEdit>(dlg.get(), IDC_SEED)->setText(kSeedText);
    FindControl<QLineEdit>(dlg.get(), IDC_TITLE)->setText(QStringLiteral("Mail"));

    EXPECT_TRUE(Press(*dlg, Button(IDC_PROVISION)));
    EXPECT_TRUE(prompts.Texts().isEmpty()) << prompts.Texts().join('|').toStdString();
    EXPECT_EQ(RowState(), "7-Successful operation");
    const tb::TokenState after = token.state();
    const tb::Profile& p = after.profiles[7];
    EXPECT_EQ(p.seed, QByteArray::fromHex("48656C6C6F21DEADBEEF48656C6C6F21DEADBEEF"));
    EXPECT_EQ(p.algorithm, "SHA256");
    EXPECT_EQ(p.timeStep, 60);
    EXPECT_EQ(p.otpLength, 8);
    EXPECT_EQ(p.title, "Mail");
    const int64_t tokenClock = QDateTime(QDate(2031, 5, 6), QTime(7, 8, 9), Qt::UTC).toSecsSinceEpoch();
    ASSERT_EQ(after.clockFixedAt, tokenClock);

    EXPECT_TRUE(Press(*dlg, Button(IDC_COPY_OTP)));
    EXPECT_EQ(RowState(), "7-Successful operation");
    EXPECT_EQ(FindControl<QTableWidget>(dlg.get(), IDC_LOG_LIST)->rowCount(), 2);
    const QString pasted = PasteFromClipboard();
    EXPECT_EQ(pasted.size(), 8);
    EXPECT_EQ(pasted, test::OathtoolTotp(kSeedText.toLatin1(), tokenClock, QStringLiteral("sha256"), 60, 8,
                                         test::SeedText::Base32));
}

TEST_F(ProfileOperationsTestbedTest, CancelledOverwriteKeepsTheOldSeedAndItsCode) {
    tb::TokenState s = FixedClockToken("TVK-OVERWRITE");
    s.profiles[7].seed = kOldSeed;
    tb::VirtualToken token(0, s);
    ConnectTo(token, 7);
    EXPECT_TRUE(Press(*dlg, Button(IDC_COPY_OTP)));
    const QString before = PasteFromClipboard();
    ASSERT_EQ(before, test::OathtoolTotp("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ", kClock, QStringLiteral("sha1"),
                                         30, 6, test::SeedText::Base32));

    EveryComboAtNoChange();
    FindControl<QLineEdit>(dlg.get(), IDC_SEED)->setText(kSeedText);
    prompts.answers = {MsgResult::Cancel};
    EXPECT_TRUE(Press(*dlg, Button(IDC_PROVISION)));
    ASSERT_EQ(
        prompts.Texts(),
        QStringList{"This operation will overwrite the seed stored \r\nunder profile #7. Are you sure?"});
    EXPECT_EQ(RowState(), "7-Operation failed");
    EXPECT_EQ(token.state().profiles[7].seed, kOldSeed);

    QGuiApplication::clipboard()->clear();
    EXPECT_TRUE(Press(*dlg, Button(IDC_COPY_OTP)));
    EXPECT_EQ(PasteFromClipboard(), before);
}

TEST_F(ProfileOperationsTestbedTest, RemovedSeedLeavesNothingToCopy) {
    tb::TokenState s = FixedClockToken("TVK-REMOVE");
    s.profiles[7].seed = kOldSeed;
    s.profiles[8].seed = kOldSeed;
    tb::VirtualToken token(0, s);
    ConnectTo(token, 7);
    EXPECT_TRUE(Press(*dlg, Button(IDC_COPY_OTP)));
    ASSERT_EQ(PasteFromClipboard().size(), 6);

    EXPECT_TRUE(Press(*dlg, Button(IDC_REMOVE_SEED)));
    ASSERT_EQ(prompts.Texts(),
              QStringList{"This operation will remove the seed stored \r\nunder profile #7. Are you sure?"});
    EXPECT_EQ(RowState(), "7-Successful operation");
    EXPECT_TRUE(token.state().profiles[7].seed.isEmpty());
    EXPECT_EQ(token.state().profiles[8].seed, kOldSeed);

    prompts.messages.clear();
    EXPECT_TRUE(Press(*dlg, Button(IDC_COPY_OTP)));
    ASSERT_EQ(prompts.Texts(), QStringList{"Warning,empty seed under profile #7."});
    EXPECT_EQ(prompts.messages[0].icon, MsgIcon::Warning);
    EXPECT_EQ(FindControl<QTableWidget>(dlg.get(), IDC_LOG_LIST)->rowCount(),
              2); // neither a success nor a failure
    // The code copied before the seed was removed is gone, so it cannot be pasted as this profile's.
    EXPECT_EQ(PasteFromClipboard(), QString());

    // Removing again: the same warning, still no row.
    prompts.messages.clear();
    EXPECT_TRUE(Press(*dlg, Button(IDC_REMOVE_SEED)));
    EXPECT_EQ(prompts.Texts().value(1), "Warning,empty seed under profile #7.");
    EXPECT_EQ(FindControl<QTableWidget>(dlg.get(), IDC_LOG_LIST)->rowCount(), 2);
}

TEST_F(ProfileOperationsTestbedTest, ApplyConfigWithEveryComboAtNoChangeKeepsTheProfile) {
    tb::TokenState s = FixedClockToken("TVK-NOCHANGE");
    tb::Profile& p = s.profiles[7];
    p.seed = kOldSeed;
    p.algorithm = QStringLiteral("SHA256");
    p.timeStep = 60;
    p.otpLength = 8;
    p.clearSeed = true;
    p.autoEnter = true;
    p.reserve = 9;
    p.title = "Keep";
    tb::VirtualToken token(0, s);
    ConnectTo(token, 7);
    const tb::TokenState before = token.state();

    EveryComboAtNoChange();
    FindControl<QLineEdit>(dlg.get(), IDC_UTC_TIME)->clear(); // not read with the time mode at "No change"
    EXPECT_TRUE(Press(*dlg, Button(IDC_APPLY_CONFIG)));
    ASSERT_EQ(prompts.Texts(), QStringList{"7-config success!"});
    EXPECT_EQ(RowState(), "7-Successful operation");
    const tb::TokenState after = token.state();
    EXPECT_EQ(after.profiles[7], before.profiles[7]);
    EXPECT_EQ(after.clockFixedAt, kClock);

    // The same with a time mode that needs the empty edit: refused before reaching the token.
    prompts.messages.clear();
    FindControl<QComboBox>(dlg.get(), IDC_TIME_MODE)->setCurrentIndex(1);
    EXPECT_TRUE(Press(*dlg, Button(IDC_APPLY_CONFIG)));
    EXPECT_EQ(prompts.Texts(), QStringList{"7-config failed![00001006]"});
    EXPECT_EQ(RowState(), "7-Operation failed");
    EXPECT_EQ(token.state().callCounts["CardConfig"], after.callCounts.at("CardConfig"));
}

TEST_F(ProfileOperationsTestbedTest, ChoosingProfile42RenamesTheButtonAndReadsTheTokenAgain) {
    tb::VirtualToken token(0, FixedClockToken("TVK-PROFILE-42"));
    ConnectTo(token, 0);
    ASSERT_EQ(FindControl<QLabel>(dlg.get(), IDC_DEVICE_TIME)->text(), "2030/01/01 00:00:00");
    // The token's clock moves while the window is not looking; choosing a profile reads it again.
    tb::TokenState s = token.state();
    s.clockFixedAt = kClock + 3723;
    ASSERT_TRUE(token.setState(s));
    const int readsBefore = token.state().callCounts["CardReadSnAndTime"];

    FindControl<QComboBox>(dlg.get(), IDC_PROFILE)->setCurrentIndex(42);
    ASSERT_TRUE(Settle(*dlg));
    EXPECT_EQ(dlg->Controller().Profile(), 42);
    EXPECT_EQ(Button(IDC_PROVISION)->text(), QStringLiteral("\u26A1 provision profile 42"));
    EXPECT_GT(token.state().callCounts["CardReadSnAndTime"], readsBefore);
    EXPECT_TRUE(WaitFor(
        [this] { return FindControl<QLabel>(dlg.get(), IDC_DEVICE_TIME)->text() == "2030/01/01 01:02:03"; }));
    EXPECT_EQ(FindControl<QLabel>(dlg.get(), IDC_SERIAL_NUMBER)->text(), "TVK-PROFILE-42");
    EXPECT_TRUE(prompts.Texts().isEmpty());
}

} // namespace

namespace {

// A token pulled and another plugged in while the overwrite question is open: after "OK" the serial number is
// read again, and neither token is written.
TEST_F(ProfileOperationsTestbedTest, ATokenSwappedDuringTheOverwriteQuestionIsNeverWritten) {
    tb::TokenState first = FixedClockToken("TVK-SWAP-FIRST");
    first.profiles[7].seed = kOldSeed;
    tb::TokenState second = FixedClockToken("TVK-SWAP-SECOND");
    second.profiles[7].seed = QByteArray("another seed of 20 b");
    auto token = std::make_unique<tb::VirtualToken>(0, first);
    ConnectTo(*token, 7);
    const tb::TokenState firstBefore = token->state();

    EveryComboAtNoChange();
    FindControl<QLineEdit>(dlg.get(), IDC_SEED)->setText(kSeedText);
    std::unique_ptr<tb::VirtualToken> swapped;
    prompts.onShow = [&] {
        if (swapped)
            return;
        ASSERT_TRUE(token->pull());
        swapped = std::make_unique<tb::VirtualToken>(0, second);
        ASSERT_TRUE(swapped->ok()) << swapped->error().toStdString();
    };
    prompts.answers = {MsgResult::Ok};
    EXPECT_TRUE(Press(*dlg, Button(IDC_PROVISION)));

    ASSERT_EQ(prompts.Texts().size(), 2) << prompts.Texts().join('|').toStdString();
    EXPECT_EQ(prompts.Texts()[0],
              "This operation will overwrite the seed stored \r\nunder profile #7. Are you sure?");
    EXPECT_EQ(prompts.Texts()[1], "7-The token changed! The operation began on TVK-SWAP-FIRST, but it holds "
                                  "TVK-SWAP-SECOND now; nothing was written to it.");
    EXPECT_EQ(RowState(), "7-Operation failed");
    ASSERT_TRUE(swapped);
    const tb::TokenState secondAfter = swapped->state();
    EXPECT_EQ(secondAfter.profiles, second.profiles);
    EXPECT_EQ(secondAfter.callCounts.count(QStringLiteral("CardBurnSeed")), 0u);
    EXPECT_EQ(secondAfter.callCounts.count(QStringLiteral("CardConfig")), 0u);
    EXPECT_EQ(token->state().profiles, firstBefore.profiles);
    EXPECT_EQ(token->state().callCounts.count(QStringLiteral("CardBurnSeed")), 0u);
}

// Bad input is refused before the first device call: the profile keeps its seed and settings, although the
// combos ask for another algorithm and step with the seed dropped on change.
TEST_F(ProfileOperationsTestbedTest, AnIllegalSeedLeavesTheProfileAsItWas) {
    tb::TokenState s = FixedClockToken("TVK-ILLEGAL");
    s.profiles[7].seed = kOldSeed;
    s.profiles[7].clearSeed = true;
    s.profiles[7].title = "Old";
    tb::VirtualToken token(0, s);
    ConnectTo(token, 7);
    const tb::TokenState before = token.state();
    FindControl<QComboBox>(dlg.get(), IDC_TIME_STEP)->setCurrentIndex(1);  // 60s
    FindControl<QComboBox>(dlg.get(), IDC_ALGORITHM)->setCurrentIndex(1);  // SHA256
    FindControl<QComboBox>(dlg.get(), IDC_OTP_LENGTH)->setCurrentIndex(2); // 8
    FindControl<QComboBox>(dlg.get(), IDC_CLEAR_SEED)->setCurrentIndex(0); // YES
    FindControl<QLineEdit>(dlg.get(), IDC_TITLE)->setText(QStringLiteral("New"));

    const struct {
        QString seed;
        QString message;
    } cases[] = {
        {QStringLiteral("jbswy3dpehpk3pxp"), QStringLiteral("The seed has illegal characters!")},
        {QStringLiteral("JBSWY3DP!"), QStringLiteral("The seed has illegal characters!")},
        // 300 characters pasted: the box keeps 256, which are 160 bytes, more than a profile holds.
        {QString(300, u'A'),
         QStringLiteral("The seed is too long (160 bytes)! A profile holds at most 128 bytes, 204 base32 "
                        "characters.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seed.toStdString());
        prompts.messages.clear();
        FindControl<QLineEdit>(dlg.get(), IDC_SEED)->setText(c.seed);
        EXPECT_TRUE(Press(*dlg, Button(IDC_PROVISION)));
        EXPECT_EQ(prompts.Texts(), QStringList{c.message});
        EXPECT_EQ(RowState(), "7-Operation failed");
        const tb::TokenState after = token.state();
        EXPECT_EQ(after.profiles, before.profiles);
        EXPECT_EQ(after.callCounts, before.callCounts); // nothing at all was sent
    }
}

} // namespace
