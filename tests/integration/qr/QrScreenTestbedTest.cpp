// "QR from screen" on a real X server: the test starts its own Xvfb, shows the real window and, elsewhere on
// the screen, a second window with a QR code. The imported seed is then provisioned into a virtual token on
// the PC/SC test bed, and the token's OTP ("copy OTP") is compared with oathtool's.
#include "OtpReference.h"
#include "QtPrinters.h"
#include "WindowOnTestbed.h"
#include "qr/DecodeQrImage.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace tarvik;
using tarvik::test::Press;
using tarvik::test::Settle;
using tarvik::test::WaitFor;
namespace tb = tarvik::testbed;

namespace {

const QString kSecret = QStringLiteral("KRUGS4ZANFZSAYJAORSXG5BAONSWKZBA");
const QString kUri = QStringLiteral("otpauth://totp/Tarvik:operator?secret=") + kSecret.toLower() +
                     QStringLiteral("%3D%3D&issuer=Tarvik&period=30");
constexpr int64_t kTokenClock = 1700000015;
constexpr int kProfile = 5;

class QrScreenTestbedTest : public test::WindowOnTestbed {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The picture of the screen is decoded in memory: neither the temporary folder nor the working
        // directory, both empty folders of this test's own, gets a file.
        ASSERT_TRUE(QDir(dir.path()).mkdir("tmp"));
        ASSERT_TRUE(QDir(dir.path()).mkdir("cwd"));
        savedTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", tmp().toLocal8Bit());
        savedCwd = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(dir.filePath(QStringLiteral("cwd"))));
        WindowOnTestbed::SetUp();
    }
    void TearDown() override {
        WindowOnTestbed::TearDown();
        QDir::setCurrent(savedCwd);
        qputenv("TMPDIR", savedTmp);
    }

    QString tmp() const { return dir.filePath(QStringLiteral("tmp")); }
    QStringList WrittenByTheGrab() const {
        QStringList files;
        for (const QString& folder : {tmp(), dir.filePath(QStringLiteral("cwd"))})
            files += QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        return files;
    }
    template <class W> W* Control(int id) const {
        W* w = WindowOnTestbed::Control<W>(id);
        EXPECT_NE(w, nullptr) << "control " << id;
        return w;
    }

    QByteArray savedTmp;
    QString savedCwd;
};

TEST_F(QrScreenTestbedTest, CodeOnTheScreenIsImportedProvisionedAndGivesOathtoolsOtp) {
    // The code, as a browser would show it: in its own window, beside the tool's.
    const QString png = dir.filePath("code.png");
    QProcess qrencode;
    qrencode.start(QStringLiteral("qrencode"), {"-o", png, "-s", "6", "-m", "4", kUri});
    ASSERT_TRUE(qrencode.waitForFinished(30000));
    ASSERT_EQ(qrencode.exitCode(), 0);
    QLabel page;
    page.setWindowTitle(QStringLiteral("A web page with a QR code"));
    page.setPixmap(QPixmap(png));
    page.setStyleSheet(QStringLiteral("background: white"));
    page.setContentsMargins(40, 40, 40, 40);

    dlg->move(0, 0);
    dlg->show();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    page.adjustSize();
    page.move(screen.width() - page.width() - 20, screen.height() - page.height() - 20);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    ASSERT_FALSE(dlg->frameGeometry().intersects(page.frameGeometry()));
    QTest::qWait(200); // both painted on the X server

    QLineEdit* seed = Control<QLineEdit>(1001);
    seed->setText(QStringLiteral("TYPED"));
    EXPECT_TRUE(Press(*dlg, Control<QPushButton>(1004)));
    ASSERT_EQ(prompts.Texts(), QStringList{QrAddedMessage()});
    EXPECT_EQ(prompts.messages[0].icon, MsgIcon::None);
    EXPECT_EQ(seed->text(), kSecret);
    EXPECT_EQ(dlg->Controller().SeedSource().Kind(), SEED_SOURCE_QR);
    EXPECT_EQ(WrittenByTheGrab(), QStringList());

    // With the code's window gone, the screen holds none.
    page.hide();
    QTest::qWait(200);
    prompts.messages.clear();
    EXPECT_TRUE(Press(*dlg, Control<QPushButton>(1004)));
    EXPECT_EQ(prompts.Texts(), QStringList{QrNoCodeMessage()});
    EXPECT_EQ(seed->text(), kSecret);
    EXPECT_EQ(WrittenByTheGrab(), QStringList());

    // Provision the imported seed into a token whose clock stands still, and read its OTP back.
    tb::TokenState state;
    state.serial = "TVK-QR-0001";
    state.clockFixedAt = kTokenClock;
    tb::VirtualToken token(0, state);
    ASSERT_TRUE(token.ok()) << token.error().toStdString();
    ASSERT_TRUE(WaitForReaders());
    prompts.messages.clear();
    ConnectTo(token.reader());
    Control<QComboBox>(1071)->setCurrentIndex(kProfile);

    EXPECT_TRUE(Press(*dlg, Control<QPushButton>(1080)));
    const tb::TokenState after = token.state();
    const tb::Profile& profile = after.profiles[kProfile];
    ASSERT_FALSE(profile.seed.isEmpty()) << prompts.Texts().join('|').toStdString();

    QGuiApplication::clipboard()->clear();
    prompts.messages.clear();
    EXPECT_TRUE(Press(*dlg, Control<QPushButton>(1079)));
    const QString otp = QGuiApplication::clipboard()->text();
    ASSERT_FALSE(otp.isEmpty()) << prompts.Texts().join('|').toStdString();
    // Provisioning may have set the token's clock (the time mode); it still stands still.
    const tb::TokenState read = token.state();
    ASSERT_TRUE(read.clockFixedAt.has_value());
    EXPECT_EQ(otp, test::OathtoolTotp(kSecret.toLatin1(), *read.clockFixedAt, profile.algorithm,
                                      profile.timeStep, profile.otpLength, test::SeedText::Base32));
}

// Xvfb on a display number it picks itself, for the life of the test program.
class VirtualDisplay {
public:
    bool Start() {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        const std::string fd = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb",         "-displayfd", fd.c_str(), "-screen", "0",
                              "1600x1000x24", "-nolisten",  "tcp",      nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        const int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (rc != 0) {
            close(fds[0]);
            pid_ = -1;
            return false;
        }
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c = 0;
        while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (number.empty())
            return false;
        setenv("DISPLAY", (":" + number).c_str(), 1);
        return true;
    }
    ~VirtualDisplay() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

private:
    pid_t pid_ = -1;
};

} // namespace

// Its own main: the X server is started, and the platform chosen, before the application starts.
int main(int argc, char** argv) {
    VirtualDisplay display;
    if (!display.Start()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QTemporaryDir runtime;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    int result = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}
