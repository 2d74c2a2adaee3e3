// The delivery reader against the RFC's own example documents, altered copies of them, and hostile XML.
#include "seed/pskc/PskcReader.h"

#include "PskcTestSupport.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tarvik {
namespace {

using test::Bytes;
using test::FromHex;
using test::ReadPskcFixture;
using test::ToQByteArray;

constexpr char kRfcKey[] = "12345678901234567890123456789012";
constexpr char kRfcPassword[] = "qwerty";
constexpr char kRfcPackage[] = "key package 1 (Id 12345678, serial 987654321)";

PskcUnlock RfcKey() {
    return PskcUnlock::WithKey(FromHex(kRfcKey));
}

PskcUnlock RfcPassword() {
    return PskcUnlock::WithPassword(Bytes(kRfcPassword));
}

QByteArray Replaced(QByteArray text, const char* before, const char* after) {
    EXPECT_TRUE(text.contains(before)) << before;
    return text.replace(before, after);
}

struct RfcCase {
    const char* file;
    PskcUnlock (*unlock)();
    const char* keyId;
    bool enciphered;
};

TEST(PskcReaderTest, ReadsTheRfcExamplesToTheSecretsTheyState) {
    const RfcCase cases[] = {
        {"rfc6030-figure3-plain.pskcxml", &PskcUnlock::None, "12345678", false},
        {"rfc6030-figure6-preshared.pskcxml", &RfcKey, "12345678", true},
        {"rfc6030-figure7-pbkdf2.pskcxml", &RfcPassword, "123456", true},
    };
    for (const RfcCase& c : cases) {
        SCOPED_TRACE(c.file);
        const PskcReadResult result = ReadPskcFile(test::PskcFixturePath(c.file), c.unlock());
        ASSERT_TRUE(result.ok()) << result.error.toStdString();
        ASSERT_EQ(result.document.packages.size(), 1u);
        const PskcKeyPackage& p = result.document.packages[0];
        EXPECT_EQ(ToQByteArray(p.secret), QByteArray("12345678901234567890"));
        EXPECT_EQ(p.serial, QByteArray("987654321"));
        EXPECT_EQ(p.keyId, QString::fromLatin1(c.keyId));
        EXPECT_EQ(p.algorithm, QString::fromLatin1(kPskcHotpAlgorithm));
        EXPECT_EQ(p.digits, 8);
        EXPECT_EQ(p.responseEncoding, QStringLiteral("DECIMAL"));
        EXPECT_FALSE(p.timeStep.has_value());
        EXPECT_EQ(result.document.enciphered, c.enciphered);
    }
}

// Every way the enciphered examples can be opened wrongly refuses the whole file, naming the key package
// where it can.
TEST(PskcReaderTest, RefusesEncipheredExamplesWithoutTheRightKey) {
    const QByteArray figure6 = ReadPskcFixture("rfc6030-figure6-preshared.pskcxml");
    const QByteArray figure7 = ReadPskcFixture("rfc6030-figure7-pbkdf2.pskcxml");
    struct Case {
        const char* name;
        QByteArray xml;
        PskcUnlock unlock;
        const char* message;
    };
    Case cases[] = {
        {"wrong pre-shared key", figure6, PskcUnlock::WithKey(FromHex("12345678901234567890123456789013")),
         "wrong key or password"},
        {"wrong password", figure7, PskcUnlock::WithPassword(Bytes("qwertz")), "wrong key or password"},
        {"no key", figure6, PskcUnlock::None(), "give the pre-shared key or the password"},
        {"a password for a key file", figure6, PskcUnlock::WithPassword(Bytes("qwerty")), "give the key"},
        {"a key for a password file", figure7, RfcKey(), "give the password"},
        {"a key of the wrong length", figure6,
         PskcUnlock::WithKey(FromHex("1234567890123456789012345678901234567890")),
         "AES-128-CBC, which takes a 16-byte key; the key is 20 bytes"},
        {"an altered MAC", Replaced(figure6, "Su+NvtQfmvfJzF6bmQiJqoLRExc=", "Su+MvtQfmvfJzF6bmQiJqoLRExc="),
         RfcKey(), "the MAC does not match"},
        {"an altered cipher text", Replaced(figure6, "AAECAwQFBgcICQoLDA0OD+cI", "AAECAwQFBgcICQoLDA0OD+cJ"),
         RfcKey(), "the MAC does not match"},
        {"an altered IV", Replaced(figure6, "AAECAwQFBgcICQoLDA0OD+cI", "AQECAwQFBgcICQoLDA0OD+cI"), RfcKey(),
         "the MAC does not match"},
        {"no ValueMAC",
         Replaced(figure6, "<ValueMAC>Su+NvtQfmvfJzF6bmQiJqoLRExc=\n                    </ValueMAC>", ""),
         RfcKey(), "carries no ValueMAC"},
        {"no MAC method",
         Replaced(figure6, "<MACMethod Algorithm", "<Unused Algorithm").replace("</MACMethod>", "</Unused>"),
         RfcKey(), "names no MAC method"},
        {"a MAC method without a key",
         Replaced(figure6, "<MACKey>", "<Unused>").replace("</MACKey>", "</Unused>"), RfcKey(),
         "carries no MAC key"},
        {"an unsupported MAC", Replaced(figure6, "xmldsig#hmac-sha1", "xmldsig-more#hmac-md5"), RfcKey(),
         "MAC method"},
        {"key wrap instead of CBC",
         Replaced(figure6,
                  "Algorithm=\"http://www.w3.org/2001/04/xmlenc#aes128-cbc\"/>\n                        "
                  "<xenc:CipherData>",
                  "Algorithm=\"http://www.w3.org/2001/04/xmlenc#kw-aes128\"/>\n                        "
                  "<xenc:CipherData>"),
         RfcKey(), "only AES-128-CBC, AES-192-CBC and AES-256-CBC"},
        {"an iteration count beyond the bound", Replaced(figure7, ">1000<", ">10000001<"), RfcPassword(),
         "10000001 PBKDF2 iterations"},
        {"another derivation", Replaced(figure7, "pkcs-5v2-0#pbkdf2", "pkcs-5v2-0#pbkdf1"), RfcPassword(),
         "only PBKDF2"},
        {"no salt", Replaced(figure7, "<Specified>Ej7/PEpyEpw=</Specified>", ""), RfcPassword(),
         "no usable salt"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PskcReadResult result = ReadPskc(c.xml, c.unlock);
        ASSERT_FALSE(result.ok());
        EXPECT_TRUE(result.document.packages.empty());
        EXPECT_TRUE(result.error.contains(QLatin1String(c.message))) << result.error.toStdString();
    }
    // The refusals that concern one key package name it.
    const PskcReadResult wrong =
        ReadPskc(figure6, PskcUnlock::WithKey(FromHex("00000000000000000000000000000000")));
    EXPECT_TRUE(wrong.error.startsWith(QStringLiteral("Key package 1 (Id 12345678, serial 987654321):")))
        << wrong.error.toStdString();
    const PskcReadResult altered =
        ReadPskc(Replaced(figure6, "Su+NvtQfmvfJzF6bmQiJqoLRExc=", "Su+MvtQfmvfJzF6bmQiJqoLRExc="), RfcKey());
    EXPECT_TRUE(altered.error.contains(QLatin1String(kRfcPackage), Qt::CaseInsensitive))
        << altered.error.toStdString();
}

// A delivery's second key package fails its MAC: nothing of the first, good one is handed out either.
TEST(PskcReaderTest, OneBadMacRefusesTheWholeFile) {
    QByteArray xml = ReadPskcFixture("rfc6030-figure6-preshared.pskcxml");
    const qsizetype start = xml.indexOf("<KeyPackage>");
    const qsizetype end = xml.indexOf("</KeyPackage>") + qsizetype(sizeof("</KeyPackage>") - 1);
    QByteArray second = xml.mid(start, end - start);
    second.replace("987654321", "987654322")
        .replace("Su+NvtQfmvfJzF6bmQiJqoLRExc=", "AAAAvtQfmvfJzF6bmQiJqoLRExc=");
    xml.insert(end, "\n    " + second);

    const PskcReadResult result = ReadPskc(xml, RfcKey());
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.document.packages.empty());
    EXPECT_TRUE(
        result.error.startsWith(QStringLiteral("Key package 2 (Id 12345678, serial 987654322): the MAC")))
        << result.error.toStdString();
}

// A MAC method named again after an enciphered value: the later values are checked under its hash, so one
// the reader cannot compute refuses them, although the MAC key is already deciphered.
TEST(PskcReaderTest, AnUnsupportedMacMethodAfterAnEncipheredValueRefusesTheLaterOnes) {
    QByteArray xml = ReadPskcFixture("rfc6030-figure6-preshared.pskcxml");
    const qsizetype start = xml.indexOf("<KeyPackage>");
    const qsizetype end = xml.indexOf("</KeyPackage>") + qsizetype(sizeof("</KeyPackage>") - 1);
    const QByteArray second = xml.mid(start, end - start).replace("987654321", "987654322");
    xml.insert(end, "\n    <MACMethod Algorithm=\"http://example.com/mac#hmac-md5\"/>\n    " + second);

    const PskcReadResult result = ReadPskc(xml, RfcKey());
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.document.packages.empty());
    EXPECT_EQ(result.error,
              QStringLiteral("Key package 2 (Id 12345678, serial 987654322): the file's MAC method "
                             "\"http://example.com/mac#hmac-md5\" is not supported (HMAC-SHA1, "
                             "HMAC-SHA256...)."));
}

// Values the reader must understand in their other spellings, and TOTP parameters.
TEST(PskcReaderTest, ReadsStepsSuitesAndEncipheredIntegers) {
    const QByteArray plain = R"(<?xml version="1.0"?>
<KeyContainer Version="1.0" xmlns="urn:ietf:params:xml:ns:keyprov:pskc">
  <KeyPackage>
    <DeviceInfo><SerialNo>  SN-1
    </SerialNo></DeviceInfo>
    <Key Id="t1" Algorithm="urn:ietf:params:xml:ns:keyprov:pskc:totp">
      <AlgorithmParameters><Suite> HMAC-SHA256 </Suite>
        <ResponseFormat Length="6" Encoding="DECIMAL" CheckDigits="false"/></AlgorithmParameters>
      <Data>
        <Secret><PlainValue>MTIz
          NDU2</PlainValue></Secret>
        <Time><PlainValue>0</PlainValue></Time>
        <TimeInterval><PlainValue>60</PlainValue></TimeInterval>
      </Data>
    </Key>
  </KeyPackage>
  <KeyPackage><DeviceInfo><SerialNo>SN-2</SerialNo></DeviceInfo></KeyPackage>
</KeyContainer>)";
    const PskcReadResult result = ReadPskc(plain, PskcUnlock::None());
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    ASSERT_EQ(result.document.packages.size(), 2u);
    const PskcKeyPackage& p = result.document.packages[0];
    EXPECT_EQ(p.serial, QByteArray("SN-1"));
    EXPECT_EQ(ToQByteArray(p.secret), QByteArray("123456"));
    EXPECT_EQ(p.suite, QStringLiteral("HMAC-SHA256"));
    EXPECT_EQ(p.digits, 6);
    EXPECT_EQ(p.timeStep, 60);
    EXPECT_EQ(p.timeOrigin, 0);
    EXPECT_FALSE(p.checkDigit);
    // A package with a device and no key is read as such; what to make of it is the source's business.
    EXPECT_EQ(result.document.packages[1].position, 2);
    EXPECT_TRUE(result.document.packages[1].algorithm.isEmpty());

    // The RFC's enciphered secret placed as the time interval: deciphered, then read as big-endian or digits.
    QByteArray figure6 = ReadPskcFixture("rfc6030-figure6-preshared.pskcxml");
    const qsizetype from = figure6.indexOf("<Secret>");
    const qsizetype to = figure6.indexOf("</Secret>") + qsizetype(sizeof("</Secret>") - 1);
    const QByteArray secret = figure6.mid(from, to - from);
    QByteArray step = secret;
    step.replace("<Secret>", "<TimeInterval>").replace("</Secret>", "</TimeInterval>");
    figure6.insert(to, step);
    const PskcReadResult enciphered = ReadPskc(figure6, RfcKey());
    // "12345678901234567890" is 20 digits, more than a step can be: refused rather than wrapped.
    ASSERT_FALSE(enciphered.ok());
    EXPECT_TRUE(enciphered.error.contains(QLatin1String("enciphered time interval is not a number")))
        << enciphered.error.toStdString();
}

TEST(PskcReaderTest, RefusesMalformedDocuments) {
    const struct {
        const char* name;
        QByteArray xml;
        const char* message;
    } cases[] = {
        {"not XML", "serial seed\n", "not well-formed"},
        {"unclosed", "<KeyContainer xmlns=\"urn:ietf:params:xml:ns:keyprov:pskc\"><KeyPackage>",
         "not well-formed"},
        {"empty", "", "not well-formed"},
        {"another root", "<KeyPackage xmlns=\"urn:ietf:params:xml:ns:keyprov:pskc\"/>",
         "not a PSKC key container"},
        {"no namespace", "<KeyContainer/>", "not a PSKC key container"},
        {"another version", "<KeyContainer Version=\"2.0\" xmlns=\"urn:ietf:params:xml:ns:keyprov:pskc\"/>",
         "version \"2.0\""},
        {"bad base64",
         "<KeyContainer xmlns=\"urn:ietf:params:xml:ns:keyprov:pskc\"><KeyPackage><Key Algorithm=\"x\"><Data>"
         "<Secret><PlainValue>MTI*</PlainValue></Secret></Data></Key></KeyPackage></KeyContainer>",
         "Key package 1 (no serial number): its secret is not valid base64"},
        {"two keys in a package",
         "<KeyContainer "
         "xmlns=\"urn:ietf:params:xml:ns:keyprov:pskc\"><KeyPackage><DeviceInfo><SerialNo>7</SerialNo>"
         "</DeviceInfo><Key Id=\"a\"/><Key Id=\"b\"/></KeyPackage></KeyContainer>",
         "Key package 1 (Id a, serial 7) holds 2 keys"},
        {"a bad length",
         "<KeyContainer xmlns=\"urn:ietf:params:xml:ns:keyprov:pskc\"><KeyPackage><Key "
         "Id=\"a\"><AlgorithmParameters>"
         "<ResponseFormat Length=\"six\"/></AlgorithmParameters></Key></KeyPackage></KeyContainer>",
         "response length \"six\""},
        {"an undeclared entity",
         "<KeyContainer xmlns=\"urn:ietf:params:xml:ns:keyprov:pskc\">&x;</KeyContainer>",
         "Entity 'x' not declared"},
        {"content after the root", "<KeyContainer xmlns=\"urn:ietf:params:xml:ns:keyprov:pskc\"/><more/>",
         "not well-formed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PskcReadResult result = ReadPskc(c.xml, PskcUnlock::None());
        ASSERT_FALSE(result.ok());
        EXPECT_TRUE(result.error.contains(QLatin1String(c.message))) << result.error.toStdString();
    }
}

// The hostile documents are refused at their document type declaration: nothing is fetched or expanded.
TEST(PskcReaderTest, RefusesDocumentTypeDeclarationsBeforeAnyEntity) {
    for (const char* file : {"external-entity.pskcxml", "billion-laughs.pskcxml"}) {
        SCOPED_TRACE(file);
        QElapsedTimer timer;
        timer.start();
        const PskcReadResult result = ReadPskcFile(test::PskcFixturePath(file), PskcUnlock::None());
        const qint64 ms = timer.elapsed();
        ASSERT_FALSE(result.ok());
        EXPECT_TRUE(result.error.contains(QLatin1String("document type declaration")))
            << result.error.toStdString();
        EXPECT_FALSE(result.error.contains(QLatin1String("root:"))) << "the external file was read";
        std::printf("  %s refused in %lld ms\n", file, static_cast<long long>(ms));
    }
    // A declaration without any entity is refused the same way.
    const PskcReadResult bare =
        ReadPskc("<!DOCTYPE KeyContainer><KeyContainer xmlns=\"urn:ietf:params:xml:ns:keyprov:pskc\"/>", {});
    EXPECT_TRUE(bare.error.contains(QLatin1String("document type declaration"))) << bare.error.toStdString();
}

TEST(PskcReaderTest, RefusesDocumentsBeyondTheBounds) {
    PskcLimits limits;
    limits.maxDepth = 8;
    limits.maxElementsPerPackage = 50;
    limits.maxFileBytes = 4096;

    QByteArray deep = "<KeyContainer xmlns=\"urn:ietf:params:xml:ns:keyprov:pskc\">";
    for (int i = 0; i < 9; ++i)
        deep += "<a>";
    const PskcReadResult tooDeep = ReadPskc(deep, PskcUnlock::None(), limits);
    EXPECT_TRUE(tooDeep.error.contains(QLatin1String("more than 8 deep"))) << tooDeep.error.toStdString();

    QByteArray wide = "<KeyContainer xmlns=\"urn:ietf:params:xml:ns:keyprov:pskc\"><KeyPackage>";
    for (int i = 0; i < 50; ++i)
        wide += "<x/>";
    wide += "</KeyPackage></KeyContainer>";
    const PskcReadResult tooWide = ReadPskc(wide, PskcUnlock::None(), limits);
    EXPECT_TRUE(tooWide.error.contains(QLatin1String("more than 50 elements")))
        << tooWide.error.toStdString();

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString big = dir.filePath(QStringLiteral("big.pskcxml"));
    QFile file(big);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4097, ' '));
    file.close();
    const PskcReadResult tooBig = ReadPskcFile(big, PskcUnlock::None(), limits);
    EXPECT_TRUE(tooBig.error.contains(QLatin1String("larger than 4096 bytes"))) << tooBig.error.toStdString();
    // A file that reports no size: only the bounded read stops it.
    const PskcReadResult endless = ReadPskcFile(QStringLiteral("/dev/zero"), PskcUnlock::None(), limits);
    EXPECT_TRUE(endless.error.contains(QLatin1String("larger than 4096 bytes")))
        << endless.error.toStdString();
    EXPECT_TRUE(
        ReadPskc(QByteArray(4097, ' '), PskcUnlock::None(), limits).error.contains(QLatin1String("larger")));
    // The default bound is 16 MiB.
    EXPECT_EQ(PskcLimits{}.maxFileBytes, 16 * 1024 * 1024);
}

TEST(PskcReaderTest, ReadsKeyAndPasswordFiles) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto write = [&](const char* name, const QByteArray& content) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return file.fileName();
    };
    const struct {
        QByteArray content;
        const char* hex; // null: refused
    } keys[] = {
        {"12345678901234567890123456789012\n", kRfcKey},
        {"  00112233445566778899aabbccddeeff0011223344556677 \r\n",
         "00112233445566778899aabbccddeeff0011223344556677"},
        {QByteArray::fromHex("000102030405060708090a0b0c0d0e0f"), "000102030405060708090a0b0c0d0e0f"},
        {"123456789012345678901234567890\n", nullptr}, // 15 bytes of hex
        {"not a key, 17 bytes", nullptr},
        {"", nullptr},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.content.toStdString());
        SecretBytes key;
        QString error;
        const bool ok = ReadPskcKeyFile(write("key", k.content), key, error);
        EXPECT_EQ(ok, k.hex != nullptr) << error.toStdString();
        if (k.hex) {
            EXPECT_EQ(ToQByteArray(key), QByteArray::fromHex(k.hex));
        }
    }

    SecretBytes password;
    QString error;
    ASSERT_TRUE(ReadPskcPasswordFile(write("pw", "qwerty\r\nsecond line\n"), password, error));
    EXPECT_EQ(ToQByteArray(password), QByteArray("qwerty"));
    ASSERT_TRUE(ReadPskcPasswordFile(write("pw", " spaced pass "), password, error));
    EXPECT_EQ(ToQByteArray(password), QByteArray(" spaced pass "));
    EXPECT_FALSE(ReadPskcPasswordFile(write("pw", "\nqwerty"), password, error));
    EXPECT_FALSE(ReadPskcPasswordFile(dir.filePath(QStringLiteral("missing")), password, error));
    EXPECT_TRUE(error.contains(QLatin1String("cannot be opened")));
}

} // namespace
} // namespace tarvik
