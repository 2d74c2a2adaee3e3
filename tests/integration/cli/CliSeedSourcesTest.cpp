// Where provision takes its seed from: an otpauth URI typed or in a QR image, and a PSKC delivery.
#include "CliTestSupport.h"

namespace tarvik::testing {
namespace {
using testbed::TokenState;

const QByteArray kSeed("12345678901234567890");
const QString kSeedBase32 = QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");
const QString kUri =
    QStringLiteral("otpauth://totp/Acme:bob?secret=%1&issuer=Acme&algorithm=SHA256&digits=8&period=60")
        .arg(kSeedBase32.toLower());

class CliSeedSourcesTest : public CliTestBase {
protected:
    bool QrImage(const QString& path, const QString& text) {
        QProcess p;
        p.start(QStringLiteral("qrencode"),
                {QStringLiteral("-o"), path, QStringLiteral("-s"), QStringLiteral("6"), text});
        return p.waitForFinished(10000) && p.exitCode() == 0;
    }
};

TEST_F(CliSeedSourcesTest, AnOtpauthUriSetsAlgorithmDigitsAndPeriodUnlessAnOptionDoes) {
    auto token = Plug(TokenState{});
    CliRun run = Run({QStringLiteral("provision"), QStringLiteral("--profile"), QStringLiteral("1"),
                      QStringLiteral("--seed"), kUri, QStringLiteral("--verify"), QStringLiteral("--json")});
    ASSERT_EQ(run.exitCode, 0) << run.Dump();
    EXPECT_TRUE(run.Result().value("verified").toBool());
    testbed::Profile p = token->state().profiles[1];
    EXPECT_EQ(p.seed, kSeed) << "the secret, upper-cased as a scanned one";
    EXPECT_EQ(p.algorithm, QStringLiteral("SHA256"));
    EXPECT_EQ(p.otpLength, 8);
    EXPECT_EQ(p.timeStep, 60);

    run = Run({QStringLiteral("provision"), QStringLiteral("--profile"), QStringLiteral("2"),
               QStringLiteral("--seed"), kUri, QStringLiteral("--digits"), QStringLiteral("6"),
               QStringLiteral("--verify")});
    ASSERT_EQ(run.exitCode, 0) << run.Dump();
    p = token->state().profiles[2];
    EXPECT_EQ(p.otpLength, 6) << "the option wins";
    EXPECT_EQ(p.timeStep, 60);

    // A URI without parameters leaves the defaults.
    run = Run({QStringLiteral("provision"), QStringLiteral("--profile"), QStringLiteral("3"),
               QStringLiteral("--seed"), QStringLiteral("otpauth://totp/x?secret=") + kSeedBase32});
    ASSERT_EQ(run.exitCode, 0) << run.Dump();
    EXPECT_EQ(token->state().profiles[3].algorithm, QStringLiteral("SHA1"));
    EXPECT_EQ(token->state().profiles[3].otpLength, 6);

    // What the token cannot keep is refused before it is touched.
    for (const QString& bad : {QStringLiteral("otpauth://hotp/x?secret=%1&counter=3").arg(kSeedBase32),
                               QStringLiteral("otpauth://totp/x?secret=%1&algorithm=SHA512").arg(kSeedBase32),
                               QStringLiteral("otpauth://totp/x?secret=%1&period=45").arg(kSeedBase32),
                               QStringLiteral("otpauth://totp/x?issuer=NoSecret")}) {
        run = Run({QStringLiteral("provision"), QStringLiteral("--profile"), QStringLiteral("4"),
                   QStringLiteral("--seed"), bad});
        EXPECT_EQ(run.exitCode, 5) << bad.toStdString() << run.Dump();
    }
    EXPECT_TRUE(token->state().profiles[4].seed.isEmpty());
}

// The image is read with Qt's image readers alone: no display, no platform plugin.
TEST_F(CliSeedSourcesTest, AQrImageGivesTheSeedWithoutADisplay) {
    auto token = Plug(TokenState{});
    const QString image = dir.filePath(QStringLiteral("code.png"));
    ASSERT_TRUE(QrImage(image, kUri));
    const QList<QPair<QString, QString>> noDisplay{{QStringLiteral("DISPLAY"), QString()},
                                                   {QStringLiteral("WAYLAND_DISPLAY"), QString()},
                                                   {QStringLiteral("QT_QPA_PLATFORM"), QString()}};
    CliRun run = Run({QStringLiteral("provision"), QStringLiteral("--profile"), QStringLiteral("6"),
                      QStringLiteral("--qr"), image, QStringLiteral("--verify"), QStringLiteral("--json")},
                     noDisplay);
    ASSERT_EQ(run.exitCode, 0) << run.Dump();
    const QJsonObject r = run.Result();
    EXPECT_TRUE(r.value("verified").toBool());
    EXPECT_EQ(r.value("messages").toArray()[0].toObject().value("text").toString(),
              QStringLiteral("QR code detected and added."));
    const testbed::Profile p = token->state().profiles[6];
    EXPECT_EQ(p.seed, kSeed);
    EXPECT_EQ(p.otpLength, 8);
    EXPECT_EQ(p.timeStep, 60);

    // A code without a secret, and a file that is no image.
    const QString other = dir.filePath(QStringLiteral("other.png"));
    ASSERT_TRUE(QrImage(other, QStringLiteral("https://example.com/")));
    run = Run({QStringLiteral("provision"), QStringLiteral("--qr"), other}, noDisplay);
    EXPECT_EQ(run.exitCode, 5) << run.Dump();
    EXPECT_TRUE(run.err.contains(
        QStringLiteral("No QR code detected. Please check the image/screen  and try again!")))
        << run.Dump();
    run = Run({QStringLiteral("provision"), QStringLiteral("--qr"), keyFile}, noDisplay);
    EXPECT_EQ(run.exitCode, 5) << run.Dump();
    EXPECT_TRUE(run.err.contains(
        QStringLiteral("No QR code detected. Please check the image/screen  and try again.")))
        << run.Dump();
    EXPECT_TRUE(token->state().profiles[0].seed.isEmpty());
}

TEST_F(CliSeedSourcesTest, AProtectedDeliveryGivesTheTokenItsOwnSeedAndSettings) {
    TokenState s;
    s.serial = QStringLiteral("TVK-PSKC-0002");
    auto token = Plug(s);
    const QString delivery = dir.filePath(QStringLiteral("delivery.pskcxml"));
    const QString password = dir.filePath(QStringLiteral("password"));
    const auto keys = MakeDelivery(delivery, QStringLiteral("password"), password,
                                   {QStringLiteral("TVK-PSKC-0001"), QStringLiteral("TVK-PSKC-0002")});
    ASSERT_EQ(keys.size(), 2u);
    const DeliveredKey& mine = keys[1];

    CliRun run = Run({QStringLiteral("provision"), QStringLiteral("--profile"), QStringLiteral("11"),
                      QStringLiteral("--pskc"), delivery, QStringLiteral("--pskc-password-file"), password,
                      QStringLiteral("--verify"), QStringLiteral("--json")});
    ASSERT_EQ(run.exitCode, 0) << run.Dump();
    EXPECT_TRUE(run.Result().value("verified").toBool());
    const testbed::Profile p = token->state().profiles[11];
    EXPECT_EQ(p.seed, mine.secret);
    EXPECT_EQ(p.otpLength, mine.digits);
    EXPECT_EQ(p.timeStep, mine.step);
    EXPECT_EQ(p.algorithm, mine.hash);

    // A wrong password burns nothing; a token the delivery does not know is refused before any write.
    const QString wrong = WriteFile(QStringLiteral("wrong"), "not-the-password\n");
    run = Run({QStringLiteral("provision"), QStringLiteral("--profile"), QStringLiteral("12"),
               QStringLiteral("--pskc"), delivery, QStringLiteral("--pskc-password-file"), wrong});
    EXPECT_EQ(run.exitCode, 5) << run.Dump();
    s.serial = QStringLiteral("TVK-PSKC-9999");
    s.profiles[11] = p;
    ASSERT_TRUE(token->setState(s));
    run = Run({QStringLiteral("provision"), QStringLiteral("--profile"), QStringLiteral("12"),
               QStringLiteral("--pskc"), delivery, QStringLiteral("--pskc-password-file"), password});
    EXPECT_EQ(run.exitCode, 5) << run.Dump();
    EXPECT_TRUE(run.err.contains(QStringLiteral("TVK-PSKC-9999"))) << run.Dump();
    EXPECT_TRUE(token->state().profiles[12].seed.isEmpty());
}

// A delivery says which algorithm, digits and step each key was issued for: another value beside it is
// refused before the token is touched, by provision and by the production line.
TEST_F(CliSeedSourcesTest, SettingsBesideADeliveryAreRefused) {
    TokenState s;
    s.serial = QStringLiteral("TVK-PSKC-0001");
    auto token = Plug(s);
    const QString delivery = dir.filePath(QStringLiteral("delivery.pskcxml"));
    const QString key = dir.filePath(QStringLiteral("delivery.key"));
    ASSERT_EQ(MakeDelivery(delivery, QStringLiteral("key"), key, {QStringLiteral("TVK-PSKC-0001")}).size(),
              1u);
    const QStringList fromDelivery{QStringLiteral("--pskc"), delivery, QStringLiteral("--pskc-key-file"), key,
                                   QStringLiteral("--json")};
    for (const QString& command : {QStringLiteral("provision"), QStringLiteral("line")}) {
        for (const QStringList& option :
             {QStringList{QStringLiteral("--digits"), QStringLiteral("8")},
              QStringList{QStringLiteral("--step"), QStringLiteral("60")},
              QStringList{QStringLiteral("--algorithm"), QStringLiteral("SHA256")}}) {
            const CliRun run = Run(QStringList{command} + fromDelivery + option);
            EXPECT_EQ(run.exitCode, 2) << run.Dump();
            EXPECT_EQ(
                run.Result().value("error").toString(),
                QStringLiteral("%1 cannot be given with --pskc: the delivery gives each token's algorithm, "
                               "digits and step")
                    .arg(option.front()))
                << run.Dump();
        }
    }
    EXPECT_TRUE(token->state().callCounts.empty()) << "the token was not asked anything";
}

} // namespace
} // namespace tarvik::testing
