// Decoding real pictures: made here with qrencode, zint and Qt, decoded through Qt's image reader and zbar.
#include "FakePrompts.h"
#include "QtPrinters.h"
#include "qr/BarcodeScanner.h"
#include "qr/DecodeQrImage.h"
#include "qr/GreyImage.h"
#include "seed/SeedSourceState.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tarvik {
namespace {

const QString kUri = QStringLiteral("otpauth://totp/Example:alice@example.com?issuer=Example&secret=");

// Runs a picture-making tool; the test fails when it does.
void RunTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    ASSERT_TRUE(p.waitForFinished(30000)) << program.toStdString() << " did not finish";
    ASSERT_EQ(p.exitCode(), 0) << program.toStdString() << ": " << p.readAllStandardError().toStdString();
}

class QrImageTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString Path(const QString& name) const { return dir.filePath(name); }

    // A QR code of text as PNG (4 pixels a module, quiet zone of 4 modules); more qrencode options in extra.
    QString Qr(const QString& name, const QString& text, const QStringList& extra = {}) {
        const QString path = Path(name);
        RunTool(QStringLiteral("qrencode"),
                QStringList{"-o", path, "-s", "4", "-m", "4"} + extra + QStringList{text});
        return path;
    }

    QString Saved(const QString& name, const QImage& image, const char* format, int quality = -1) {
        const QString path = Path(name);
        EXPECT_TRUE(image.save(path, format, quality)) << name.toStdString();
        return path;
    }

    // DecodeQrImage into a seed box that holds "previous" and a seed source of the typed box.
    QrSecret Decode(const QString& path) {
        return DecodeQrImage(
            path, prompts, [this](const QString& s) { box = s; }, source);
    }

    void ExpectOnlyMessage(const QString& text) {
        ASSERT_EQ(prompts.messages.size(), 1u) << prompts.Texts().join('|').toStdString();
        EXPECT_EQ(prompts.messages[0].text, text);
        EXPECT_EQ(prompts.messages[0].caption, "Hints");
        EXPECT_EQ(prompts.messages[0].icon, MsgIcon::None);
        EXPECT_EQ(prompts.messages[0].buttons, MsgButtons::Ok);
    }
    void ExpectAdded(const QString& secret) {
        ExpectOnlyMessage(QrAddedMessage());
        EXPECT_EQ(box, secret);
        EXPECT_EQ(source.Kind(), SEED_SOURCE_QR);
    }
    void ExpectUnchanged(const QString& message) {
        ExpectOnlyMessage(message);
        EXPECT_EQ(box, "previous");
        EXPECT_EQ(source.Kind(), SEED_SOURCE_TYPED);
    }

    QTemporaryDir dir;
    test::FakePrompts prompts;
    QString box = QStringLiteral("previous");
    SeedSourceState source;
};

TEST_F(QrImageTest, PngCodeFillsTheSeedBoxAndMakesTheQrTheSource) {
    const QrSecret found = Decode(Qr("code.png", kUri + "jbswy3dpehpk3pxp%3D%3d&digits=6"));
    EXPECT_EQ(found.status, QrSecretStatus::Found);
    ExpectAdded("JBSWY3DPEHPK3PXP");
}

TEST_F(QrImageTest, JpegBmpAndGifFilesDecodeLikePng) {
    const QImage png(Qr("code.png", kUri + "GEZDGNBVGY3TQOJQ"));
    ASSERT_FALSE(png.isNull());
    QStringList paths{Saved("code.jpg", png.convertToFormat(QImage::Format_RGB32), "JPEG", 75),
                      Saved("code.bmp", png, "BMP")};
    // Qt writes no GIF; ImageMagick does.
    paths << Path("code.gif");
    RunTool(QStringLiteral("convert"), {Path("code.png"), paths.last()});
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        prompts.messages.clear();
        box = QStringLiteral("previous");
        source.SetKind(SEED_SOURCE_TYPED);
        Decode(path);
        ExpectAdded("GEZDGNBVGY3TQOJQ");
    }
}

TEST_F(QrImageTest, CodeOnATransparentBackgroundIsReadOverWhite) {
    // Black modules on transparent black: ignoring the alpha channel would give an all-black picture.
    Decode(
        Qr("transparent.png", kUri + "MFRGGZDFMZTWQ2LK", {"--foreground=000000FF", "--background=00000000"}));
    ExpectAdded("MFRGGZDFMZTWQ2LK");
}

TEST_F(QrImageTest, TwoCodesAreJoinedInTheScannersOrderAndTheFirstSecretWins) {
    const QImage left(Qr("left.png", kUri + "AAAAAAAA"));
    const QImage right(Qr("right.png", kUri + "BBBBBBBB"));
    QImage both(left.width() + right.width() + 40, std::max(left.height(), right.height()),
                QImage::Format_RGB32);
    both.fill(Qt::white);
    {
        QPainter p(&both);
        p.drawImage(0, 0, left);
        p.drawImage(left.width() + 40, 0, right);
    }
    const QString path = Saved("both.png", both, "PNG");

    const QString texts = ReadBarcodeTexts(path);
    const QStringList parts = texts.split('&', Qt::SkipEmptyParts);
    ASSERT_EQ(texts.count(QStringLiteral("secret=")), 2) << texts.toStdString();
    const QString first = parts.filter("secret=").first().section('=', -1);
    // zbarimg, the scanner's own front end, lists the symbols in the same order.
    QProcess zbarimg;
    zbarimg.start(QStringLiteral("zbarimg"), {"-q", "--raw", path});
    ASSERT_TRUE(zbarimg.waitForFinished(30000));
    const QStringList reference =
        QString::fromUtf8(zbarimg.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts).filter("secret=");
    ASSERT_EQ(reference.size(), 2);
    EXPECT_EQ(reference.first().section('=', -1), first);

    Decode(path);
    ExpectAdded(first);
}

TEST_F(QrImageTest, ScreenSizedPicturesGiveTheSecretOfCoarseAndFineCodes) {
    // Coarse QR codes read at half the size; a fine one, or a secret in another symbology, only in the full
    // picture, also beside a coarse code without a secret (which the half-size look does find).
    RunTool(QStringLiteral("zint"),
            {"-b", "20", "-d", "x?secret=CCCCCCCC", "--scale=2", "-o", Path("line.png")});
    const QImage coarse(Qr("coarse.png", kUri + "CCCCCCCC", {"-s", "6"}));
    const QImage fine(Qr("fine.png", kUri + "CCCCCCCC", {"-s", "2"}));
    const QImage plain(Qr("plain.png", "https://example.com/enrol", {"-s", "6"}));
    const QImage line(Path("line.png"));
    struct Case {
        const char* name;
        QImage secret;
        bool besidePlainCode;
    };
    for (const Case& c :
         {Case{"coarse", coarse, false}, Case{"fine", fine, false}, Case{"fine beside coarse", fine, true},
          Case{"code 128 beside coarse", line, true}}) {
        SCOPED_TRACE(c.name);
        QImage screen(1920, 1080, QImage::Format_RGB32);
        screen.fill(QColor(40, 70, 120));
        {
            QPainter p(&screen);
            p.fillRect(900, 300, 900, 600, Qt::white);
            p.drawImage(1000, 400, c.secret);
            if (c.besidePlainCode)
                p.drawImage(1450, 400, plain);
        }
        prompts.messages.clear();
        box = QStringLiteral("previous");
        Decode(Saved("screen.png", screen, "PNG"));
        ExpectAdded("CCCCCCCC");
    }
}

TEST_F(QrImageTest, PictureWithoutACodeLeavesEverythingAsItWas) {
    QImage picture(640, 480, QImage::Format_RGB32);
    {
        QPainter p(&picture);
        QLinearGradient gradient(0, 0, 640, 480);
        gradient.setColorAt(0, Qt::darkBlue);
        gradient.setColorAt(1, Qt::yellow);
        p.fillRect(picture.rect(), gradient);
        p.fillRect(100, 100, 200, 120, Qt::black);
        p.fillRect(350, 200, 30, 30, Qt::white);
    }
    const QrSecret found = Decode(Saved("picture.png", picture, "PNG"));
    EXPECT_EQ(found.status, QrSecretStatus::NoCode);
    ExpectUnchanged(QrNoCodeMessage());
}

TEST_F(QrImageTest, ProductBarCodeWithoutSecretGivesTheExclamationMessage) {
    const QString path = Path("ean.png");
    RunTool(QStringLiteral("zint"), {"-b", "13", "-d", "590123412345", "--scale=2", "-o", path});
    // Every symbology is scanned, so the product code's digits are read, and hold no secret.
    EXPECT_EQ(ReadBarcodeTexts(path), "5901234123457&");
    const QrSecret found = Decode(path);
    EXPECT_EQ(found.status, QrSecretStatus::NoSecret);
    ExpectUnchanged(QrNoSecretMessage());
}

TEST_F(QrImageTest, EmptyPathDoesNothing) {
    Decode(QString());
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(box, "previous");
    EXPECT_EQ(source.Kind(), SEED_SOURCE_TYPED);
}

// A PNG whose header claims width x height (CRC kept right) but whose pixels are those of a small picture.
QByteArray WithClaimedSize(QByteArray png, quint32 width, quint32 height) {
    // Signature (8), IHDR length and type (8), then width and height.
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = static_cast<char>(width >> (24 - 8 * i));
        png[20 + i] = static_cast<char>(height >> (24 - 8 * i));
    }
    quint32 crc = 0xFFFFFFFFu;
    for (int i = 12; i < 12 + 4 + 13; ++i) {
        crc ^= static_cast<quint8>(png[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xFFFFFFFFu;
    for (int i = 0; i < 4; ++i)
        png[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
    return png;
}

void Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

TEST_F(QrImageTest, UnreadableFilesGiveTheFullStopMessageAndChangeNothing) {
    QFile code(Qr("code.png", kUri + "JBSWY3DPEHPK3PXP"));
    ASSERT_TRUE(code.open(QIODevice::ReadOnly));
    const QByteArray png = code.readAll();

    Write(Path("truncated.png"), png.left(png.size() / 2));
    Write(Path("empty.png"), {});
    Write(Path("text.png"), "otpauth://totp/x?secret=JBSWY3DPEHPK3PXP\n");
    Write(Path("claims-huge.png"), WithClaimedSize(png, 20000, 20000));
    Write(Path("claims-zero.png"), WithClaimedSize(png, 0, 0));
    // A real 20000 x 20000 picture: 400 million pixels, refused before its pixels are read.
    {
        QImage huge(20000, 20000, QImage::Format_Mono);
        ASSERT_FALSE(huge.isNull());
        huge.fill(1);
        Saved("huge.png", huge, "PNG");
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.png"));

    for (const char* name : {"truncated.png", "empty.png", "text.png", "claims-huge.png", "claims-zero.png",
                             "huge.png", "folder.png", "missing.png"}) {
        SCOPED_TRACE(name);
        prompts.messages.clear();
        const QrSecret found = Decode(Path(name));
        EXPECT_EQ(found.status, QrSecretStatus::NoCode);
        ExpectUnchanged(QrNoCodeMessage());
    }
}

// The command line tells a picture too large to read from one without a code; the window's message stays
// the one for no code (above).
TEST_F(QrImageTest, APictureTooLargeToReadGivesItsSize) {
    QFile code(Qr("code.png", kUri + "JBSWY3DPEHPK3PXP"));
    ASSERT_TRUE(code.open(QIODevice::ReadOnly));
    const QByteArray png = code.readAll();
    Write(Path("bomb.png"), WithClaimedSize(png, 30000, 30000));
    Write(Path("strip.png"), WithClaimedSize(png, 1, 100000));
    Write(Path("wide.png"), WithClaimedSize(png, 40000, 2));
    for (const auto& [name, size] :
         {std::pair{"bomb.png", QSize(30000, 30000)}, std::pair{"strip.png", QSize(1, 100000)},
          std::pair{"wide.png", QSize(40000, 2)}}) {
        SCOPED_TRACE(name);
        QSize tooLarge;
        EXPECT_TRUE(LoadGreyImage(Path(name), &tooLarge).IsNull());
        EXPECT_EQ(tooLarge, size);
    }
    QSize tooLarge;
    EXPECT_FALSE(LoadGreyImage(code.fileName(), &tooLarge).IsNull());
    EXPECT_FALSE(tooLarge.isValid());
    LoadGreyImage(Path("missing.png"), &tooLarge);
    EXPECT_FALSE(tooLarge.isValid()) << "a file that is not there is not too large";
}

TEST_F(QrImageTest, PathWithSpacesAndNonAsciiCharacters) {
    ASSERT_TRUE(QDir(dir.path()).mkdir(QString::fromUtf8("Bilder für Jürgen")));
    const QString path = Qr(QString::fromUtf8("Bilder für Jürgen/QR-Code 東京 ✓.png"), kUri + "ONSWG4TFOQ");
    ASSERT_TRUE(QFile::exists(path));
    Decode(path);
    ExpectAdded("ONSWG4TFOQ");
}

TEST_F(QrImageTest, LongAndEmptySecretsAreAddedAsTheyAre) {
    QString longSecret;
    for (int i = 0; i < 2000; ++i)
        longSecret += QChar(u"ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"[i % 32]);
    Decode(Qr("long.png", kUri + longSecret));
    ExpectAdded(longSecret);

    prompts.messages.clear();
    box = QStringLiteral("previous");
    source.SetKind(SEED_SOURCE_TYPED);
    Decode(Qr("empty-secret.png", kUri));
    ExpectAdded(QString());
}

TEST(GreyImage, WeightsTheChannelsAndCompositesTransparencyOverWhite) {
    // Three pixels a row: QImage pads each row, the grey image must not.
    QImage image(3, 2, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(255, 0, 0, 255));
    image.setPixel(1, 0, qRgba(0, 255, 0, 255));
    image.setPixel(2, 0, qRgba(0, 0, 255, 255));
    image.setPixel(0, 1, qRgba(0, 0, 0, 0));   // transparent black reads white
    image.setPixel(1, 1, qRgba(0, 0, 0, 128)); // half-transparent black: mid grey
    image.setPixel(2, 1, qRgba(200, 100, 50, 255));
    const GreyImage grey = ToGreyImage(image);
    ASSERT_EQ(grey.width, 3);
    ASSERT_EQ(grey.height, 2);
    // 0.299 * 255, 0.587 * 255, 0.114 * 255; 0.299 * 200 + 0.587 * 100 + 0.114 * 50 = 124.5
    const std::vector<std::uint8_t> expected{76, 150, 29, 255, 127, 124};
    EXPECT_EQ(grey.pixels, expected);
}

TEST(GreyImage, OtherFormatsGiveTheSameGreyRowByRow) {
    // More rows than one conversion strip, an odd width, and a format that is converted.
    QImage rgb(7, 700, QImage::Format_RGB888);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            rgb.setPixel(x, y, qRgb((x * 37 + y) % 256, (y * 13) % 256, (x * y) % 256));
    const GreyImage fromRgb = ToGreyImage(rgb);
    const GreyImage fromArgb = ToGreyImage(rgb.convertToFormat(QImage::Format_ARGB32));
    const GreyImage fromOpaque = ToGreyImage(rgb.convertToFormat(QImage::Format_RGB32));
    ASSERT_EQ(fromRgb.pixels.size(), 7u * 700u);
    EXPECT_EQ(fromRgb.pixels, fromArgb.pixels);
    EXPECT_EQ(fromOpaque.pixels, fromArgb.pixels);

    QImage grey8(5, 3, QImage::Format_Grayscale8);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            grey8.scanLine(y)[x] = static_cast<uchar>(y * 5 + x);
    const GreyImage copied = ToGreyImage(grey8);
    std::vector<std::uint8_t> expected(15);
    for (int i = 0; i < 15; ++i)
        expected[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(copied.pixels, expected);
}

TEST(GreyImage, HalfSizeAveragesEachTwoByTwoBlockAndDropsTheOddEdge) {
    GreyImage image{5,
                    3,
                    {0, 10, 20, 30, 99, //
                     2, 12, 22, 32, 99, //
                     99, 99, 99, 99, 99}};
    const GreyImage half = HalfSize(image);
    EXPECT_EQ(half.width, 2);
    EXPECT_EQ(half.height, 1);
    EXPECT_EQ(half.pixels, (std::vector<std::uint8_t>{6, 26})); // (0+10+2+12+2)/4, (20+30+22+32+2)/4
    EXPECT_TRUE(HalfSize(GreyImage{1, 4, std::vector<std::uint8_t>(4)}).IsNull());
}

TEST(BarcodeScanner, NullImageScansNothing) {
    EXPECT_TRUE(ScanBarcodes(GreyImage{}).isEmpty());
}

} // namespace
} // namespace tarvik
