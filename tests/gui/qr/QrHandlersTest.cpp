// The QR buttons of the real window (offscreen widgets, recorded message boxes), and the picture of the
// screen decoded in memory.
#include "FakePrompts.h"
#include "QtPrinters.h"
#include "app/SeldruneDlg.h"
#include "app/screen/ScreenCapture.h"
#include "gui/ControlIds.h"
#include "qr/DecodeQrImage.h"
#include "settings/SettingsFile.h"

#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tarvik;

namespace {

// Each test appends its own secret to this otpauth URI prefix.
const QString kUri = QStringLiteral("otpauth://totp/Example:bob?secret=");

// Runs the qrencode command: -o is the output file, -s 4 is the size in pixels of each module, -m
// 4 is the margin in modules. On failure it records the error output but still returns the path,
// so the picture that follows will not load.
QString MakeQr(const QString& path, const QString& text) {
    QProcess p;
    p.start(QStringLiteral("qrencode"), {"-o", path, "-s", "4", "-m", "4", text});
    EXPECT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return path;
}

// Builds the real main window with a fake device API, settings in a temporary folder, recorded
// prompts and pollers off.
class QrHandlersTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        // A stored key: the window starts without asking for one.
        ASSERT_TRUE(SaveCustomerKey(SettingsFilePath(root.path()),
                                    QStringLiteral("00112233445566778899AABBCCDDEEFF")));
        // The screenshot's folder is made under TMPDIR: a folder of this test's own, checked empty
        // afterwards.
        ASSERT_TRUE(QDir(root.path()).mkdir("tmp"));
        // Saved so TearDown can restore TMPDIR for later tests.
        savedTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", tmp().toLocal8Bit());
        env.deviceApiOverride = &api;
        env.settingsDir = root.path();
        env.logFilePath = root.filePath(QStringLiteral("Tarvik-Log.txt"));
        env.prompts = &prompts;
        env.startPollers = false;
        // The environment must be complete before the window is built from it.
        dlg = std::make_unique<CSeldruneDlg>(env);
        dlg->OnInitDialog();
        seed = FindControl<QLineEdit>(dlg.get(), IDC_SEED);
        fromImage = FindControl<QPushButton>(dlg.get(), IDC_QR_FROM_IMAGE);
        ASSERT_NE(seed, nullptr);
        ASSERT_NE(fromImage, nullptr);
        // "TYPED" marks the box so a test can tell whether an import replaced it. Startup messages
        // are cleared so they do not count.
        seed->setText(QStringLiteral("TYPED"));
        prompts.messages.clear();
    }
    void TearDown() override {
        // The window is destroyed while TMPDIR still points at this test's folder.
        dlg.reset();
        qputenv("TMPDIR", savedTmp);
    }

    QString tmp() const { return root.filePath(QStringLiteral("tmp")); }
    QStringList LeftInTmp() const {
        // Hidden and system entries count too; only "." and ".." are skipped.
        return QDir(tmp()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    // Members are destroyed in reverse order, so the temporary folder outlives every object that
    // uses it.
    QTemporaryDir root;
    QByteArray savedTmp;
    DeviceApi api;
    test::FakePrompts prompts;
    SeldruneEnvironment env;
    std::unique_ptr<CSeldruneDlg> dlg;
    QLineEdit* seed = nullptr;
    QPushButton* fromImage = nullptr;
};

TEST_F(QrHandlersTest, QrFromImageAsksForAPictureAndFillsTheSeedBox) {
    prompts.nextFileName = MakeQr(root.filePath("code.png"), kUri + "jbswy3dpehpk3pxp&issuer=Example");
    fromImage->click();
    // The file prompt is asked once, with PNG, JPEG and all-files filters.
    EXPECT_EQ(prompts.fileQuestions, QStringList{"|PNG Files (*.png);;JPEG Files (*.jpg);;All Files (*)"});
    EXPECT_EQ(prompts.Texts(), QStringList{"QR code detected and added."});
    EXPECT_EQ(prompts.messages[0].caption, "Hints");
    EXPECT_EQ(prompts.messages[0].icon, MsgIcon::None);
    // The secret given in lower case comes back in upper case, and the issuer parameter is
    // dropped.
    EXPECT_EQ(seed->text(), "JBSWY3DPEHPK3PXP");
    EXPECT_EQ(dlg->Controller().SeedSource().Kind(), SEED_SOURCE_QR);
    EXPECT_EQ(dlg->Controller().SeedSource().Snapshot(seed->text()).typedText, "JBSWY3DPEHPK3PXP");
}

TEST_F(QrHandlersTest, CancellingTheDialogChangesNothing) {
    // An empty answer from the fake file prompt acts as a cancelled dialog.
    prompts.nextFileName.clear();
    fromImage->click();
    EXPECT_EQ(prompts.fileQuestions.size(), 1);
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(seed->text(), "TYPED");
    EXPECT_EQ(dlg->Controller().SeedSource().Kind(), SEED_SOURCE_TYPED);
}

TEST_F(QrHandlersTest, AFailedImportKeepsTheBoxAndTheSource) {
    // The source is set to FILE first, so keeping it shows that the failed import did not change
    // it.
    dlg->Controller().SeedSource().SetKind(SEED_SOURCE_FILE);
    prompts.nextFileName = root.filePath("no-such-picture.png");
    fromImage->click();
    EXPECT_EQ(prompts.Texts(), QStringList{QrNoCodeMessage()});
    EXPECT_EQ(seed->text(), "TYPED");
    EXPECT_EQ(dlg->Controller().SeedSource().Kind(), SEED_SOURCE_FILE);
}

TEST_F(QrHandlersTest, ASecretLongerThanTheBoxesTypingLimitIsKeptWhole) {
    QString secret;
    for (int i = 0; i < 2000; ++i)
        secret += QChar(u"ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"[(i * 7) % 32]);
    // The secret is longer than the box lets a user type, yet it must arrive whole.
    ASSERT_GT(secret.size(), seed->maxLength());
    prompts.nextFileName = MakeQr(root.filePath("long.png"), kUri + secret);
    fromImage->click();
    EXPECT_EQ(seed->text(), secret);
}

TEST_F(QrHandlersTest, TheScreenIsDecodedInMemoryAndNoFileIsWritten) {
    // The picture of the screen never reaches the disk: not the temporary folder, not the working directory.
    const QImage screen(MakeQr(root.filePath("code.png"), kUri + "MFRGGZDF"));
    ASSERT_FALSE(screen.isNull());
    ASSERT_TRUE(QDir(root.path()).mkdir("cwd"));
    const QString savedCwd = QDir::currentPath();
    // Working in an empty folder of its own, so any file written by relative path would show up in
    // the check below.
    ASSERT_TRUE(QDir::setCurrent(root.filePath("cwd")));
    QString box;
    SeedSourceState source;
    // The capture function hands back the in-memory image, and the setter lambda stands for the
    // seed box.
    const QrSecret found = DecodeQrFromScreen(
        prompts, [&](const QString& s) { box = s; }, source, [&] { return screen; });
    // Restored before the checks.
    QDir::setCurrent(savedCwd);

    EXPECT_EQ(found.status, QrSecretStatus::Found);
    EXPECT_EQ(box, "MFRGGZDF");
    EXPECT_EQ(source.Kind(), SEED_SOURCE_QR);
    EXPECT_EQ(prompts.Texts(), QStringList{QrAddedMessage()});
    EXPECT_EQ(LeftInTmp(), QStringList());
    EXPECT_EQ(QDir(root.filePath("cwd")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
}

TEST_F(QrHandlersTest, NoPictureOfTheScreenOrOneWithoutACodeReadsAsNoCode) {
    QImage blank(320, 200, QImage::Format_RGB32);
    blank.fill(Qt::white);
    const std::vector<std::pair<const char*, QImage>> pictures{{"no picture", QImage()}, {"no code", blank}};
    for (const auto& [name, picture] : pictures) {
        prompts.messages.clear();
        QString box = QStringLiteral("previous");
        SeedSourceState source;
        DecodeQrFromScreen(
            prompts, [&](const QString& s) { box = s; }, source, [&image = picture] { return image; });
        EXPECT_EQ(prompts.Texts(), QStringList{QrNoCodeMessage()}) << name;
        EXPECT_EQ(box, "previous") << name;
        EXPECT_EQ(source.Kind(), SEED_SOURCE_TYPED) << name;
    }
}

} // namespace
