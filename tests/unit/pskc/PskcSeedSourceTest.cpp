// A delivery as the burn's serial-to-seed source: what it takes, with which settings, and what it refuses.
#include "seed/pskc/PskcSeedSource.h"

#include "PskcTestSupport.h"
#include "seed/SeedSourceState.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

using test::Bytes;
using test::FromHex;
using test::ReadPskcFixture;

// One key package; the arguments are spliced in as they stand.
QByteArray Package(const QByteArray& serial, const QByteArray& secretBase64,
                   const QByteArray& algorithm = "totp", const QByteArray& parameters = "",
                   const QByteArray& data = "", const QByteArray& id = "") {
    return "<KeyPackage><DeviceInfo><SerialNo>" + serial + "</SerialNo></DeviceInfo><Key" +
           (id.isEmpty() ? QByteArray() : " Id=\"" + id + "\"") +
           " Algorithm=\"urn:ietf:params:xml:ns:keyprov:pskc:" + algorithm + "\"><AlgorithmParameters>" +
           parameters + "</AlgorithmParameters><Data><Secret><PlainValue>" + secretBase64 +
           "</PlainValue></Secret>" + data + "</Data></Key></KeyPackage>";
}

QByteArray Container(const QByteArray& packages) {
    return "<KeyContainer Version=\"1.0\" xmlns=\"urn:ietf:params:xml:ns:keyprov:pskc\">" + packages +
           "</KeyContainer>";
}

std::shared_ptr<const PskcSeedSource> SourceOf(const QByteArray& xml, QString& error,
                                               const PskcUnlock& unlock = PskcUnlock::None()) {
    PskcReadResult read = ReadPskc(xml, unlock);
    if (!read.ok()) {
        error = read.error;
        return nullptr;
    }
    return PskcSeedSource::FromDocument(std::move(read.document), error);
}

const QByteArray kSecret = QByteArray("12345678901234567890").toBase64();

TEST(PskcSeedSourceTest, GivesEachSerialItsSeedAndSettings) {
    const QByteArray xml =
        Container(Package("TV-1", kSecret) +
                  Package("TV-2", QByteArray(32, '\x5a').toBase64(), "totp",
                          "<Suite>HMAC-SHA256</Suite><ResponseFormat Length=\"8\" Encoding=\"DECIMAL\"/>",
                          "<TimeInterval><PlainValue>60</PlainValue></TimeInterval>") +
                  Package("TV-3", QByteArray(128, '\x01').toBase64(), "totp",
                          "<Suite>sha1</Suite><ResponseFormat Length=\"10\"/>"));
    QString error;
    const auto source = SourceOf(xml, error);
    ASSERT_TRUE(source) << error.toStdString();
    ASSERT_EQ(source->Size(), 3u);
    EXPECT_EQ(source->Entries()[1].serial, QByteArray("TV-2"));

    std::vector<std::uint8_t> seed;
    ASSERT_TRUE(source->SeedFor("TV-1", seed));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(seed.data()), static_cast<qsizetype>(seed.size())),
              QByteArray("12345678901234567890"));
    ASSERT_TRUE(source->SeedFor("TV-3", seed));
    EXPECT_EQ(seed.size(), kPskcMaxSecretBytes);
    EXPECT_FALSE(source->SeedFor("TV-4", seed));
    EXPECT_FALSE(source->SeedFor("tv-1", seed)); // serial numbers compare exactly

    const struct {
        const char* serial;
        const char* algorithm;
        int digits;
        int step;
    } expected[] = {{"TV-1", "SHA1", 6, 30}, {"TV-2", "SHA256", 8, 60}, {"TV-3", "SHA1", 10, 30}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.serial);
        const std::optional<SeedSettings> settings = source->SettingsFor(e.serial);
        ASSERT_TRUE(settings);
        EXPECT_EQ(settings->algorithm, QByteArray(e.algorithm));
        EXPECT_EQ(settings->digits, e.digits);
        EXPECT_EQ(settings->timeStep, e.step);
    }
    EXPECT_FALSE(source->SettingsFor("TV-4"));

    // The burn reads it through the process's seed-source state like the seed file's map.
    SeedSourceState state;
    state.Bind(SEED_SOURCE_FILE, source);
    const SeedInput input = state.Snapshot({});
    ASSERT_TRUE(input.bySerial);
    EXPECT_TRUE(input.bySerial->SeedFor("TV-2", seed));
    EXPECT_EQ(input.bySerial->SettingsFor("TV-2")->algorithm, QByteArray("SHA256"));
}

TEST(PskcSeedSourceTest, RefusesPackagesTheTokenCannotTake) {
    const QByteArray good = Package("OK-1", kSecret);
    const struct {
        const char* name;
        QByteArray package;
        const char* message;
    } cases[] = {
        {"HOTP", Package("S-2", kSecret, "hotp", "", "", "h1"),
         "Key package 2 (Id h1, serial S-2) holds an HOTP (counter-based) key"},
        {"HOTP, draft spelling", Package("S-2", kSecret, "hotp").replace(":pskc:hotp", ":pskc#hotp"), "HOTP"},
        {"unknown algorithm", Package("S-2", kSecret, "ocra"),
         "unknown algorithm \"urn:ietf:params:xml:ns:keyprov:pskc:ocra\""},
        {"no key", "<KeyPackage><DeviceInfo><SerialNo>S-2</SerialNo></DeviceInfo></KeyPackage>",
         "Key package 2 (serial S-2) holds no key"},
        {"no serial", Package("", kSecret, "totp", "", "", "k2"),
         "Key package 2 (Id k2, no serial number) carries no device serial"},
        {"too long a serial", Package(QByteArray(32, '9'), kSecret), "longer than the token's 31 characters"},
        {"same serial twice", Package("OK-1", kSecret, "totp", "", "", "again"),
         "Key package 2 (Id again, serial OK-1): the serial number OK-1 stands twice (also in key package 1 "
         "(serial OK-1))"},
        {"no secret", Package("S-2", ""), "carries no secret"},
        {"a secret longer than the token holds", Package("S-2", QByteArray(129, 'x').toBase64()),
         "the secret is 129 bytes; the token holds at most 128"},
        {"SHA512", Package("S-2", kSecret, "totp", "<Suite>HMAC-SHA512</Suite>"), "suite \"HMAC-SHA512\""},
        {"3 digits", Package("S-2", kSecret, "totp", "<ResponseFormat Length=\"3\"/>"), "codes of 3 digits"},
        {"11 digits", Package("S-2", kSecret, "totp", "<ResponseFormat Length=\"11\"/>"),
         "codes of 11 digits"},
        {"hex codes",
         Package("S-2", kSecret, "totp", "<ResponseFormat Length=\"6\" Encoding=\"HEXADECIMAL\"/>"),
         "encoded as HEXADECIMAL"},
        {"check digit",
         Package("S-2", kSecret, "totp", "<ResponseFormat Length=\"6\" CheckDigits=\"true\"/>"),
         "check digit"},
        {"45 s step",
         Package("S-2", kSecret, "totp", "", "<TimeInterval><PlainValue>45</PlainValue></TimeInterval>"),
         "a time step of 45 s"},
        {"another time origin",
         Package("S-2", kSecret, "totp", "", "<Time><PlainValue>1000</PlainValue></Time>"),
         "time counted from 1000 s after 1970"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        EXPECT_FALSE(SourceOf(Container(good + c.package), error));
        EXPECT_TRUE(error.contains(QLatin1String(c.message))) << error.toStdString();
    }
    QString error;
    EXPECT_FALSE(SourceOf(Container(""), error));
    EXPECT_TRUE(error.contains(QLatin1String("no key package"))) << error.toStdString();
}

// The RFC's examples carry HOTP keys: read, then refused as such. With the algorithm changed to TOTP (the
// MAC covers the secret, not the algorithm) the same enciphered secret loads, with the example's 8 digits.
TEST(PskcSeedSourceTest, TheRfcExampleLoadsOnlyAsTotp) {
    const QByteArray figure6 = ReadPskcFixture("rfc6030-figure6-preshared.pskcxml");
    QString error;
    EXPECT_FALSE(SourceOf(figure6, error, PskcUnlock::WithKey(FromHex("12345678901234567890123456789012"))));
    EXPECT_EQ(error, QStringLiteral(
                         "Key package 1 (Id 12345678, serial 987654321) holds an HOTP (counter-based) key; "
                         "the token computes time-based (TOTP) codes only."));

    QByteArray totp = figure6;
    totp.replace(":pskc:hotp", ":pskc:totp");
    const auto source =
        SourceOf(totp, error, PskcUnlock::WithKey(FromHex("12345678901234567890123456789012")));
    ASSERT_TRUE(source) << error.toStdString();
    std::vector<std::uint8_t> seed;
    ASSERT_TRUE(source->SeedFor("987654321", seed));
    const QByteArray expected("12345678901234567890");
    EXPECT_EQ(seed, std::vector<std::uint8_t>(expected.begin(), expected.end()));
    EXPECT_EQ(source->SettingsFor("987654321")->digits, 8);
}

TEST(PskcSeedSourceTest, LoadReportsTheReadersRefusal) {
    QString error;
    EXPECT_FALSE(PskcSeedSource::Load(test::PskcFixturePath("rfc6030-figure7-pbkdf2.pskcxml"),
                                      PskcUnlock::WithPassword(Bytes("wrong")), error));
    EXPECT_TRUE(error.contains(QLatin1String("wrong key or password"))) << error.toStdString();
    EXPECT_FALSE(
        PskcSeedSource::Load(test::PskcFixturePath("no-such-file.pskcxml"), PskcUnlock::None(), error));
    EXPECT_TRUE(error.contains(QLatin1String("cannot be opened"))) << error.toStdString();
}

} // namespace
} // namespace tarvik
