// "QR from screen" of the real window on a real Wayland desktop: headless sway with the QR code as its
// background, and the desktop's screenshot portal (xdg-desktop-portal with its wlroots back end, which saves
// the picture with grim). Then the same with no portal on the session bus, and with one that answers
// "cancelled". Runs inside scripts/wayland/session.sh --manual-portal, which leaves starting the portal to
// the test.
#include "FakePrompts.h"
#include "FakeScreenshotPortal.h"
#include "OfflineWindow.h"
#include "QtPrinters.h"
#include "QtWait.h"
#include "app/SeldruneDlg.h"
#include "gui/ControlIds.h"
#include "qr/DecodeQrImage.h"
#include "settings/SettingsFile.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace tarvik;
using tarvik::test::WaitFor;
using Answer = tarvik::test::FakeScreenshotPortal::Answer;

namespace {

const QString kSecret = QStringLiteral("KRUGS4ZANFZSAYJAORSXG5BAONSWKZBA");
const QString kUri = QStringLiteral("otpauth://totp/Tarvik:operator?secret=") + kSecret.toLower() +
                     QStringLiteral("%3D%3D&issuer=Tarvik&period=30");
const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");

bool PortalOnTheBus() {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(kPortal);
}

// Every picture file under the folders, with its modification time: what the portal may have left.
QMap<QString, QDateTime> PicturesUnder(const QStringList& folders) {
    QMap<QString, QDateTime> pictures;
    for (const QString& folder : folders) {
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo info(it.next());
            if (!QImageReader::imageFormat(info.filePath()).isEmpty())
                pictures.insert(info.filePath(), info.lastModified());
        }
    }
    return pictures;
}

class WaylandQrTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The desktop's background: white, with the code in the lower right corner, clear of the window,
        // which the desktop puts in the middle.
        ASSERT_TRUE(shared->isValid());
        const QString code = shared->filePath("code.png");
        QProcess qrencode;
        qrencode.start(QStringLiteral("qrencode"), {"-o", code, "-s", "5", "-m", "4", kUri});
        ASSERT_TRUE(qrencode.waitForFinished(30000));
        ASSERT_EQ(qrencode.exitCode(), 0);
        const QSize screen = QGuiApplication::primaryScreen()->size();
        QImage background(screen, QImage::Format_RGB32);
        background.fill(Qt::white);
        const QImage codeImage(code);
        QPainter(&background)
            .drawImage(screen.width() - codeImage.width() - 20, screen.height() - codeImage.height() - 20,
                       codeImage);
        const QString wallpaper = shared->filePath("background.png");
        ASSERT_TRUE(background.save(wallpaper));
        QProcess swaymsg;
        swaymsg.start(QStringLiteral("swaymsg"), {"output", "*", "bg", wallpaper, "center"});
        ASSERT_TRUE(swaymsg.waitForFinished(10000));
        ASSERT_EQ(swaymsg.exitCode(), 0) << swaymsg.readAll().toStdString();
    }

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        dlg = test::StartOfflineWindow(env, dir.path(), &api, &prompts);
        ASSERT_TRUE(dlg);
        seed = FindControl<QLineEdit>(dlg.get(), IDC_SEED);
        fromScreen = FindControl<QPushButton>(dlg.get(), IDC_QR_FROM_SCREEN);
        ASSERT_NE(seed, nullptr);
        ASSERT_NE(fromScreen, nullptr);
        dlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        seed->setText(QStringLiteral("TYPED"));
        prompts.messages.clear();
    }
    void TearDown() override {
        dlg.reset();
        if (portal.state() != QProcess::NotRunning) {
            portal.terminate();
            portal.waitForFinished(10000);
        }
        ASSERT_TRUE(WaitFor([] { return !PortalOnTheBus(); }, 10000));
    }

    // The desktop's own portal, as the session would start it.
    void StartRealPortal() {
        const QStringList command = QProcess::splitCommand(qEnvironmentVariable("TARVIK_PORTAL_COMMAND"));
        ASSERT_FALSE(command.isEmpty())
            << "TARVIK_PORTAL_COMMAND is not set: run under scripts/wayland/session.sh";
        portal.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        portal.setStandardOutputFile(QProcess::nullDevice());
        portal.start(command.first(), command.mid(1));
        ASSERT_TRUE(portal.waitForStarted(10000));
        // The portal starts its back ends before it takes its name; on a loaded machine their activation has
        // been seen to take over 10 s.
        ASSERT_TRUE(WaitFor(PortalOnTheBus, 60000)) << "the portal did not come onto the session bus";
    }

    void ExpectNoCodeAndNothingChanged() {
        EXPECT_EQ(prompts.Texts(), QStringList{QrNoCodeMessage()});
        EXPECT_EQ(seed->text(), "TYPED");
        EXPECT_EQ(dlg->Controller().SeedSource().Kind(), SEED_SOURCE_TYPED);
        EXPECT_TRUE(fromScreen->isEnabled());
    }

    static inline std::unique_ptr<QTemporaryDir> shared = std::make_unique<QTemporaryDir>();
    QTemporaryDir dir;
    DeviceApi api;
    test::FakePrompts prompts;
    SeldruneEnvironment env;
    std::unique_ptr<CSeldruneDlg> dlg;
    QLineEdit* seed = nullptr;
    QPushButton* fromScreen = nullptr;
    QProcess portal;
};

TEST_F(WaylandQrTest, TheDesktopsPortalGivesThePictureAndItsFileIsGoneAfterwards) {
    StartRealPortal();
    // Where the desktop's back ends save screenshots: /tmp (the wlroots one, always /tmp/out.png) and the
    // user's pictures folder.
    const QStringList folders{QDir::tempPath(), QDir::homePath()};
    const QMap<QString, QDateTime> before = PicturesUnder(folders);

    fromScreen->click();

    ASSERT_EQ(prompts.Texts(), QStringList{QrAddedMessage()});
    EXPECT_EQ(prompts.messages[0].icon, MsgIcon::None);
    EXPECT_EQ(seed->text(), kSecret);
    EXPECT_EQ(dlg->Controller().SeedSource().Kind(), SEED_SOURCE_QR);
    EXPECT_TRUE(fromScreen->isEnabled());
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/out.png")));
    const QMap<QString, QDateTime> after = PicturesUnder(folders);
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        EXPECT_TRUE(before.contains(it.key()) && before.value(it.key()) == it.value())
            << it.key().toStdString() << " is a new picture, or was written during the screenshot";
    }
}

TEST_F(WaylandQrTest, NoPortalOnTheBusTellsNoCodeFound) {
    ASSERT_FALSE(PortalOnTheBus());
    fromScreen->click();
    ExpectNoCodeAndNothingChanged();
}

TEST_F(WaylandQrTest, APortalThatAnswersCancelledTellsNoCodeFoundAndTheWindowKeepsRunning) {
    test::FakeScreenshotPortal fake;
    fake.answers = {Answer::Code(1, 500)};
    ASSERT_TRUE(fake.Register());
    // While the portal takes its time the window goes on: its timers run, and the button is off.
    std::vector<bool> buttonEnabledMeanwhile;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout,
                     [&] { buttonEnabledMeanwhile.push_back(fromScreen->isEnabled()); });
    probe.start(50);
    fromScreen->click();
    probe.stop();

    ExpectNoCodeAndNothingChanged();
    ASSERT_EQ(fake.calls.size(), 1u) << "asked again after the user cancelled";
    EXPECT_FALSE(fake.calls[0].interactive);
    EXPECT_GE(buttonEnabledMeanwhile.size(), 5u);
    EXPECT_EQ(std::count(buttonEnabledMeanwhile.begin(), buttonEnabledMeanwhile.end(), true), 0);
    fake.Leave();
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        std::fprintf(stderr, "needs the Wayland platform (run under scripts/wayland/session.sh), not %s\n",
                     qPrintable(QGuiApplication::platformName()));
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
