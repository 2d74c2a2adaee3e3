// The screenshot portal's client against a stand-in portal on a private D-Bus daemon: the request and its
// Response, the second request with interaction, the failures (none on the bus, cancelled, refused, gone,
// silent), answers from anyone but the portal, and the portal's file taken into memory and removed.
#include "app/screen/ScreenshotPortal.h"

#include "FakePrompts.h"
#include "FakeScreenshotPortal.h"
#include "PrivateBus.h"
#include "QtPrinters.h"
#include "QtWait.h"
#include "app/screen/ScreenCapture.h"
#include "qr/DecodeQrImage.h"
#include "seed/SeedSourceState.h"

#include <QDBusConnection>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <gtest/gtest.h>

using namespace tarvik;
using tarvik::test::FakeScreenshotPortal;
using Answer = FakeScreenshotPortal::Answer;
using namespace std::chrono_literals;

namespace {

// Each test gets its own private bus, a client connection under a fresh name and a fake portal
// object; the portal is only put on the bus when a test calls Register, so a test that skips it
// sees no portal at all.
class ScreenshotPortalTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An empty address means the private daemon never started, and every later step would fail
        // for that reason alone.
        ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
        ASSERT_TRUE(dir.isValid());
        // The connection is registered with Qt under clientName, so TearDown can drop it by name;
        // the unique name keeps each test's connection apart from the others.
        client = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(bus.address(), clientName));
        ASSERT_TRUE(client->isConnected());
        portal = std::make_unique<FakeScreenshotPortal>(bus.address());
    }
    // The portal goes before the client, and the named connection stays registered with Qt until
    // disconnectFromBus, even after the unique_ptr's copy is gone.
    void TearDown() override {
        portal.reset();
        client.reset();
        QDBusConnection::disconnectFromBus(clientName);
    }

    // A new ScreenshotPortal is built on every call, so no request state carries over from one
    // Take to the next.
    PortalScreenshot Take(std::chrono::milliseconds timeout = 10s) {
        return ScreenshotPortal(*client, timeout).Take();
    }
    // One flag per request in call order: {false, true} means a first request without interaction
    // and a second one with it.
    std::vector<bool> Interactive() const {
        std::vector<bool> out;
        for (const auto& call : portal->calls)
            out.push_back(call.interactive);
        return out;
    }
    // A picture of a QR code with the secret, as the portal's back end would save it.
    QString CodePicture(const QString& name, const QString& secret) {
        // The picture is made by the external qrencode tool (module size 4, margin 4) into the
        // test's temporary directory; EXPECT rather than ASSERT, so the path is returned even when
        // qrencode fails and the test then fails later on the decode.
        const QString path = dir.filePath(name);
        QProcess qrencode;
        qrencode.start(QStringLiteral("qrencode"),
                       {"-o", path, "-s", "4", "-m", "4", "otpauth://totp/Example:bob?secret=" + secret});
        EXPECT_TRUE(qrencode.waitForFinished(30000));
        EXPECT_EQ(qrencode.exitCode(), 0);
        return path;
    }

    test::PrivateBus bus;
    QTemporaryDir dir;
    const QString clientName = QStringLiteral("client-") + QUuid::createUuid().toString(QUuid::Id128);
    std::unique_ptr<QDBusConnection> client;
    std::unique_ptr<FakeScreenshotPortal> portal;
};

TEST_F(ScreenshotPortalTest, AnswersOfThePortalAndWhetherItAsksAgainWithInteraction) {
    // This URI is only compared against the result and is never opened.
    const QString uri = QStringLiteral("file:///run/user/1000/shot.png");
    struct Case {
        const char* name;
        std::vector<Answer> answers;
        PortalOutcome outcome;
        std::vector<bool> interactive;
    };
    // Code 1 ends at once as Cancelled, while code 2 or an error reply leads to a second,
    // interactive request; Code(0) carries no URI, so two such answers end as Refused.
    const std::vector<Case> cases{
        {"taken at once", {Answer::Taken(uri)}, PortalOutcome::Taken, {false}},
        {"taken later", {Answer::Taken(uri, 200)}, PortalOutcome::Taken, {false}},
        {"refused, then taken after the desktop's dialog",
         {Answer::Code(2), Answer::Taken(uri)},
         PortalOutcome::Taken,
         {false, true}},
        {"cancelled by the user: not asked again", {Answer::Code(1)}, PortalOutcome::Cancelled, {false}},
        {"refused, then cancelled in the dialog",
         {Answer::Code(2), Answer::Code(1)},
         PortalOutcome::Cancelled,
         {false, true}},
        {"refused twice", {Answer::Code(2), Answer::Code(2)}, PortalOutcome::Refused, {false, true}},
        {"taken without a URI", {Answer::Code(0), Answer::Code(0)}, PortalOutcome::Refused, {false, true}},
        {"an error reply, then taken",
         {Answer::Error(QStringLiteral("org.freedesktop.portal.Error.NotAllowed")), Answer::Taken(uri)},
         PortalOutcome::Taken,
         {false, true}},
        {"a portal without the Screenshot interface",
         {Answer::Error(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"))},
         PortalOutcome::NoPortal,
         {false}},
        {"an older portal that picks its own request path",
         {Answer::Taken(uri, 100).OnOwnPath()},
         PortalOutcome::Taken,
         {false}},
    };
    // Registered once for the whole table; calls are cleared and answers refilled on every pass,
    // so each case sees only its own requests.
    ASSERT_TRUE(portal->Register());
    for (const Case& c : cases) {
        portal->calls.clear();
        portal->answers.assign(c.answers.begin(), c.answers.end());
        const PortalScreenshot shot = Take();
        EXPECT_EQ(static_cast<int>(shot.outcome), static_cast<int>(c.outcome)) << c.name;
        // A URI is expected only for Taken; every other outcome must leave it empty.
        EXPECT_EQ(shot.uri, c.outcome == PortalOutcome::Taken ? uri : QString()) << c.name;
        EXPECT_EQ(Interactive(), c.interactive) << c.name;
        for (const auto& call : portal->calls)
            EXPECT_FALSE(call.handleToken.isEmpty()) << c.name;
    }
}

// Without Register the portal's name is absent from the bus; with a 60 s timeout, a wait for the
// timeout would show up as a very slow test.
TEST_F(ScreenshotPortalTest, NoPortalOnTheBusEndsAtOnceNotByTheTimeOut) {
    const PortalScreenshot shot = Take(60s);
    EXPECT_EQ(shot.outcome, PortalOutcome::NoPortal);

    // Nor when the session has no bus at all.
    const QString none = QStringLiteral("none-") + QUuid::createUuid().toString(QUuid::Id128);
    // Nothing listens on this socket in the temporary directory, so the connection is made but
    // never connected.
    const QDBusConnection unconnected =
        QDBusConnection::connectToBus(QStringLiteral("unix:path=%1/no-bus").arg(dir.path()), none);
    ASSERT_FALSE(unconnected.isConnected());
    EXPECT_EQ(ScreenshotPortal(unconnected, 60s).Take().outcome, PortalOutcome::NoPortal);
    // The name is registered with Qt even though the connection failed, so it is dropped here.
    QDBusConnection::disconnectFromBus(none);
}

TEST_F(ScreenshotPortalTest, ASilentPortalTimesOutWhileTheEventLoopRunsAndItsRequestIsClosed) {
    portal->answers = {Answer::Silent()};
    ASSERT_TRUE(portal->Register());
    // The 20 ms timer fires about 20 times in a 400 ms wait if the event loop runs; at least 5
    // leaves room for a slow machine.
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
    tick.start(20);
    const PortalScreenshot shot = Take(400ms);
    tick.stop();
    EXPECT_EQ(shot.outcome, PortalOutcome::TimedOut);
    EXPECT_GE(ticks, 5) << "the event loop did not run during the wait";
    ASSERT_EQ(portal->calls.size(), 1u);
    // WaitFor, because the Close call can reach the portal after Take has already returned; closed
    // must hold exactly the one request's handle.
    EXPECT_TRUE(test::WaitFor([&] { return portal->closed == QStringList{portal->calls[0].handle}; }))
        << portal->closed.join(' ').toStdString();
}

TEST_F(ScreenshotPortalTest, APortalThatLeavesDuringTheRequestEndsIt) {
    portal->answers = {Answer::Silent()};
    ASSERT_TRUE(portal->Register());
    // The portal is the timer's context object, so the shot is dropped if the portal is destroyed
    // first.
    QTimer::singleShot(100, portal.get(), [this] { portal->Leave(); });
    EXPECT_EQ(Take(60s).outcome, PortalOutcome::NoPortal);
    EXPECT_EQ(portal->calls.size(), 1u) << "asked again after the portal left";
}

TEST_F(ScreenshotPortalTest, AResponseFromAnyoneButThePortalIsIgnored) {
    // The real answer, cancel, comes at 400 ms; the rogue Response sent at 100 ms, from another
    // connection to the same caller and handle, must not end the request with its URI.
    portal->answers = {Answer::Code(1, 400)};
    ASSERT_TRUE(portal->Register());
    QTimer::singleShot(100, [this] {
        ASSERT_EQ(portal->calls.size(), 1u);
        test::SendRogueResponse(bus.address(), portal->calls[0].caller, portal->calls[0].handle,
                                QStringLiteral("file:///etc/passwd"));
    });
    const PortalScreenshot shot = Take();
    EXPECT_EQ(shot.outcome, PortalOutcome::Cancelled);
    EXPECT_EQ(shot.uri, QString());
}

TEST_F(ScreenshotPortalTest, ThePortalsPictureIsDecodedAndItsFileRemovedBeforeTheOperatorIsTold) {
    // The name holds spaces, so the URI is percent-encoded and must be decoded back to this path.
    const QString shotPath = dir.filePath(QStringLiteral("Screenshot from today.png"));
    const QString code = CodePicture(QStringLiteral("code.png"), QStringLiteral("jbswy3dpehpk3pxp"));
    // The back end writes the picture when asked, as grim does for the wlroots portal.
    portal->answers = {Answer::TakenFrom([&] {
        EXPECT_TRUE(QFile::copy(code, shotPath));
        return QUrl::fromLocalFile(shotPath).toString(QUrl::FullyEncoded);
    })};
    ASSERT_TRUE(portal->Register());
    test::FakePrompts prompts;
    // Starts true, so the check below also fails if the message is never shown.
    bool fileLeftWhenTold = true;
    prompts.onShow = [&] { fileLeftWhenTold = QFile::exists(shotPath); };
    QString box;
    SeedSourceState source;
    const QrSecret found = DecodeQrFromScreen(
        prompts, [&](const QString& s) { box = s; }, source,
        [this] { return GrabScreenThroughPortal(*client, 10s); });
    EXPECT_EQ(found.status, QrSecretStatus::Found);
    EXPECT_EQ(prompts.Texts(), QStringList{QrAddedMessage()});
    // The code holds the secret in lower case, and it reaches the box in upper case.
    EXPECT_EQ(box, "JBSWY3DPEHPK3PXP");
    EXPECT_EQ(source.Kind(), SEED_SOURCE_QR);
    EXPECT_FALSE(fileLeftWhenTold);
    EXPECT_FALSE(QFile::exists(shotPath));
    // Only the file the portal named may be removed.
    EXPECT_TRUE(QFile::exists(code)) << "a file the portal did not name was touched";
}

TEST_F(ScreenshotPortalTest, EveryFailureOfThePortalReadsAsNoCodeFound) {
    const std::vector<std::pair<const char*, std::vector<Answer>>> failures{
        {"cancelled", {Answer::Code(1)}},
        {"refused twice", {Answer::Code(2), Answer::Code(2)}},
        {"a URI that names no file", {Answer::Taken(QStringLiteral("file:///nonexistent/shot.png"))}},
        {"a URI that is not a file", {Answer::Taken(QStringLiteral("https://example.com/shot.png"))}},
        {"silent", {Answer::Silent()}},
    };
    ASSERT_TRUE(portal->Register());
    for (const auto& [name, answers] : failures) {
        portal->answers.assign(answers.begin(), answers.end());
        test::FakePrompts prompts;
        QString box = QStringLiteral("previous");
        SeedSourceState source;
        DecodeQrFromScreen(
            prompts, [&](const QString& s) { box = s; }, source,
            [this] { return GrabScreenThroughPortal(*client, 300ms); });
        EXPECT_EQ(prompts.Texts(), QStringList{QrNoCodeMessage()}) << name;
        EXPECT_EQ(box, "previous") << name;
        EXPECT_EQ(source.Kind(), SEED_SOURCE_TYPED) << name;
    }
}

} // namespace
