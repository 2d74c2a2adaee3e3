/*
 * Checks WriteSeedToProfile against a fake device and fake prompts. It covers how the seed is
 * obtained (typed base32 text or a source keyed by serial number), the device call order
 * CardGetSeedFlag, CardReadSnAndTime, CardBurnSeed, the overwrite question, and how refusals and
 * device failures are reported. Each test builds an OperationContext from the fixture's fake
 * device, prompts and log, with a fixed reader name, key and serial number. It then checks the
 * returned status, the recorded device entries and the messages shown. Bad input and missing seeds
 * are caught before the first device call.
 */
#include "seed/WriteSeed.h"

#include "FakeDevice.h"
#include "FakePrompts.h"
#include "QtPrinters.h"
#include "device/DeviceStatus.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tarvik {
namespace {

using test::FakeDevice;
using test::FakePrompts;
using test::RecordingLog;

const QString kReader = QStringLiteral("Tarvik Token 00 00");
const QString kKey = QStringLiteral("00112233445566778899AABBCCDDEEFF");
// Upper-case hex of the 10 bytes the typed text in the comment must decode to; CardBurnSeed
// receives it together with "10" as its length.
const std::string kSeedHex = "48656C6C6F21DEADBEEF"; // JBSWY3DPEHPK3PXP

// A seed file or provider: answers for one serial number and remembers what it was asked.
class FakeSerialSource final : public ISerialSeedSource {
public:
    // Records every serial number asked, misses included, and fills out only on a match, so a miss
    // leaves out as the caller passed it. asked is mutable because SeedFor is const.
    bool SeedFor(const QByteArray& serial, std::vector<std::uint8_t>& out) const override {
        asked.push_back(serial);
        if (serial != knownSerial)
            return false;
        out = seed;
        return true;
    }
    QByteArray knownSerial;
    std::vector<std::uint8_t> seed;
    mutable std::vector<QByteArray> asked;
};

class WriteSeedTest : public ::testing::Test {
protected:
    // The default profile is 7, so CardGetSeedFlag and CardBurnSeed are expected to receive "7"
    // unless a test passes another profile.
    OperationContext Ctx(int profile = 7) {
        return OperationContext{device.Api(), prompts, log, kReader, kKey, QStringLiteral("TVK0000000001"),
                                profile};
    }
    // Builds an input that carries only seed text, with a null serial source. source selects
    // typed, QR or bulk entry, and the illegal-seed test shows all three are checked alike.
    static SeedInput Typed(const QString& text, int source = SEED_SOURCE_TYPED) {
        return SeedInput{source, text, nullptr};
    }

    FakeDevice device;
    FakePrompts prompts;
    RecordingLog log;
};

TEST_F(WriteSeedTest, IllegalTypedSeedIsRefusedWithoutAnyDeviceCall) {
    // The refused texts cover lowercase letters, a tab, line breaks and non-ASCII letters. They
    // also cover padding alone, spaces alone, an empty text, and a text that decodes to more bytes
    // than the seed buffer holds.
    const QString illegal[] = {
        QString(),
        QStringLiteral("jbswy3dpehpk3pxp"),
        QStringLiteral("JBSW\tY3DP"),
        QStringLiteral("JBSWY3DP\r\nEHPK3PXP"),
        QStringLiteral("JBSWY3DP\nEHPK3PXP"),
        QStringLiteral("JBSWY3DPÉHPK3PXP"),
        QStringLiteral("JBSWY3DP€"),
        QString(256, QLatin1Char('=')),
        QString(256, QLatin1Char(' ')),
        QString(2050, QLatin1Char('A')), // 1281 bytes: more than the seed buffer holds
    };
    for (const int source : {SEED_SOURCE_TYPED, SEED_SOURCE_QR, SEED_SOURCE_BULK}) {
        for (const QString& text : illegal) {
            SCOPED_TRACE(text.left(20).toStdString() + " source " + std::to_string(source));
            // Messages are cleared for each case so that every refusal must show exactly one
            // message. Device calls are never cleared, so any stray call would also fail every
            // later case.
            prompts.messages.clear();
            EXPECT_EQ(WriteSeedToProfile(Ctx(), Typed(text, source)), STATUS_NOTHING_WRITTEN);
            ASSERT_EQ(prompts.messages.size(), 1u);
            EXPECT_EQ(prompts.messages[0].caption, "Hints");
            EXPECT_EQ(prompts.messages[0].text, "The seed has illegal characters!");
            EXPECT_EQ(prompts.messages[0].icon, MsgIcon::Error);
            EXPECT_TRUE(device.Calls().empty());
        }
    }
    // A refused seed adds no log row.
    EXPECT_TRUE(log.Rows().empty());
}

TEST_F(WriteSeedTest, EmptyProfileIsWrittenWithoutAQuestion) {
    // Any flag but 1 means the profile is empty.
    for (const int32_t flag : {0, 2, -1}) {
        SCOPED_TRACE(flag);
        device.ClearCalls();
        device.hasSeed = flag;
        EXPECT_EQ(WriteSeedToProfile(Ctx(), Typed(QStringLiteral("JBSWY3DPEHPK3PXP"))), STATUS_OK);
        EXPECT_TRUE(prompts.messages.empty());
        // Flag read, then serial and time read, then burn, with no question between them because
        // the flag is not 1.
        ASSERT_EQ(device.Entries(),
                  (std::vector<std::string>{"CardGetSeedFlag", "CardReadSnAndTime", "CardBurnSeed"}));
        EXPECT_EQ(device.CallsOf("CardGetSeedFlag")[0].args,
                  (std::vector<std::string>{"Tarvik Token 00 00", "7"}));
        // The arguments are reader name, key, profile, seed hex and seed length in bytes, written
        // in decimal.
        EXPECT_EQ(device.CallsOf("CardBurnSeed")[0].args,
                  (std::vector<std::string>{"Tarvik Token 00 00", kKey.toStdString(), "7", kSeedHex, "10"}));
    }
    EXPECT_TRUE(log.Rows().empty()); // the callers log
}

TEST_F(WriteSeedTest, SeedTypedInGroupsIsWrittenAsTheSameBytes) {
    // Leading, trailing and inner spaces are dropped before decoding, so grouped text yields the
    // same bytes as kSeedHex.
    EXPECT_EQ(WriteSeedToProfile(Ctx(), Typed(QStringLiteral(" JBSW Y3DP EHPK 3PXP "))), STATUS_OK);
    ASSERT_EQ(device.CallsOf("CardBurnSeed").size(), 1u);
    EXPECT_EQ(device.CallsOf("CardBurnSeed")[0].args[3], kSeedHex);
}

TEST_F(WriteSeedTest, OverwriteIsAskedOnlyForAProfileHoldingASeed) {
    device.hasSeed = 1;
    // Profiles 0 and 42 show that the number in the question is the context's profile and not a
    // fixed value.
    for (const int profile : {0, 42}) {
        SCOPED_TRACE(profile);
        prompts.messages.clear();
        device.ClearCalls();
        // No answer is queued in prompts, yet the write still returns STATUS_OK.
        EXPECT_EQ(WriteSeedToProfile(Ctx(profile), Typed(QStringLiteral("JBSWY3DPEHPK3PXP"))), STATUS_OK);
        ASSERT_EQ(prompts.messages.size(), 1u);
        EXPECT_EQ(prompts.messages[0].caption, "Hints");
        // The "\r\n" inside the question text is expected exactly as written.
        EXPECT_EQ(prompts.messages[0].text,
                  QStringLiteral(
                      "This operation will overwrite the seed stored \r\nunder profile #%1. Are you sure?")
                      .arg(profile));
        EXPECT_EQ(prompts.messages[0].icon, MsgIcon::Warning);
        EXPECT_EQ(prompts.messages[0].buttons, MsgButtons::OkCancel);
        EXPECT_EQ(device.Entries(),
                  (std::vector<std::string>{"CardGetSeedFlag", "CardReadSnAndTime", "CardBurnSeed"}));
    }
}

TEST_F(WriteSeedTest, CancelledOverwriteWritesNothingAndGivesOne) {
    device.hasSeed = 1;
    prompts.answers = {MsgResult::Cancel};
    // Cancelling returns STATUS_NOTHING_WRITTEN and stops right after the flag read: the serial
    // number is not read and nothing is burned.
    EXPECT_EQ(WriteSeedToProfile(Ctx(), Typed(QStringLiteral("JBSWY3DPEHPK3PXP"))), STATUS_NOTHING_WRITTEN);
    EXPECT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(device.Entries(), std::vector<std::string>{"CardGetSeedFlag"});
}

TEST_F(WriteSeedTest, DeviceStatusesArePassedThroughWithoutAMessage) {
    struct Case {
        const char* entry;
        int32_t status;
        std::vector<std::string> calls;
    };
    // Each status must come back unchanged, even 0x8000ABCD, which is no named status. calls lists
    // the entries made up to and including the failing one.
    const Case cases[] = {
        {"CardGetSeedFlag", STATUS_NOT_CONNECTED, {"CardGetSeedFlag"}},
        {"CardGetSeedFlag", STATUS_TIMEOUT, {"CardGetSeedFlag"}},
        {"CardBurnSeed", STATUS_NOT_CONNECTED, {"CardGetSeedFlag", "CardReadSnAndTime", "CardBurnSeed"}},
        {"CardBurnSeed", STATUS_USER_CANCEL, {"CardGetSeedFlag", "CardReadSnAndTime", "CardBurnSeed"}},
        {"CardBurnSeed",
         static_cast<int32_t>(0x8000ABCDu),
         {"CardGetSeedFlag", "CardReadSnAndTime", "CardBurnSeed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.entry) + " " + std::to_string(c.status));
        device.ClearCalls();
        // SetStatusOnce fails only the next call of that entry, so each case starts from a device
        // that otherwise succeeds.
        device.SetStatusOnce(c.entry, c.status);
        // A failing CardGetSeedFlag leaves the flag unread: no question even though the fake would say 1.
        device.hasSeed = 1;
        // Ok is queued so that the cases failing at CardBurnSeed get past the overwrite question.
        prompts.answers = {MsgResult::Ok};
        // The question appears only when the flag read succeeded, which here means only the
        // CardBurnSeed cases.
        const bool asks = std::string(c.entry) == "CardBurnSeed";
        prompts.messages.clear();
        EXPECT_EQ(WriteSeedToProfile(Ctx(), Typed(QStringLiteral("JBSWY3DPEHPK3PXP"))), c.status);
        EXPECT_EQ(device.Entries(), c.calls);
        EXPECT_EQ(prompts.messages.size(), asks ? 1u : 0u); // only the overwrite question
    }
}

TEST_F(WriteSeedTest, SerialSourcesTakeTheSeedForTheTokensSerialAsIs) {
    auto source = std::make_shared<FakeSerialSource>();
    source->knownSerial = "TVK0000000001";
    // The bytes include 0x00 and 0xFF to show the seed is burned as-is: hex "0100FF" with length
    // "3".
    source->seed = {0x01, 0x00, 0xFF};
    // Both file and plugin kinds take the seed from the bound source and ignore the seed text.
    for (const int kind : {SEED_SOURCE_FILE, SEED_SOURCE_PLUGIN}) {
        SCOPED_TRACE(kind);
        device.ClearCalls();
        // The seed box is not read for these sources, whatever it holds.
        const SeedInput input{kind, QStringLiteral("not base32!"), source};
        EXPECT_EQ(WriteSeedToProfile(Ctx(), input), STATUS_OK);
        EXPECT_EQ(device.CallsOf("CardBurnSeed").at(0).args[3], "0100FF");
        EXPECT_EQ(device.CallsOf("CardBurnSeed").at(0).args[4], "3");
        EXPECT_TRUE(prompts.messages.empty());
    }
}

TEST_F(WriteSeedTest, SerialSourceWithoutASeedWritesNothingSilently) {
    // Three bound sources are tried: one with no seed for this serial number, one that answers
    // true with an empty seed, and none at all. Each ends in STATUS_NOTHING_WRITTEN.
    auto source = std::make_shared<FakeSerialSource>();
    source->knownSerial = "SOMEONE-ELSE";
    source->seed = {1, 2, 3};
    auto emptySeed = std::make_shared<FakeSerialSource>();
    emptySeed->knownSerial = "TVK0000000001";
    for (const int kind : {SEED_SOURCE_FILE, SEED_SOURCE_PLUGIN}) {
        for (const auto& bound : {std::shared_ptr<const ISerialSeedSource>(source),
                                  std::shared_ptr<const ISerialSeedSource>(emptySeed),
                                  std::shared_ptr<const ISerialSeedSource>()}) {
            EXPECT_EQ(WriteSeedToProfile(Ctx(), SeedInput{kind, QStringLiteral("JBSWY3DPEHPK3PXP"), bound}),
                      STATUS_NOTHING_WRITTEN);
        }
    }
    // This is checked once, after all six cases, since calls are never cleared. A missing seed
    // ends the write before the device is touched, so the source is asked before any device call.
    EXPECT_TRUE(device.Calls().empty());
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(WriteSeedTest, LongSerialNumberIsCutToThirtyOneBytes) {
    auto source = std::make_shared<FakeSerialSource>();
    source->knownSerial = QByteArray(31, 'S');
    source->seed = {0xAB};
    OperationContext ctx = Ctx();
    // The longest serial number the library hands over fills its 32-byte buffer.
    ctx.serialNumber = QString(32, QLatin1Char('S'));
    device.serial = ctx.serialNumber.toStdString();
    // knownSerial matches only the first 31 bytes of the 32-character serial, so STATUS_OK
    // together with the recorded question proves the cut.
    EXPECT_EQ(WriteSeedToProfile(ctx, SeedInput{SEED_SOURCE_FILE, QString(), source}), STATUS_OK);
    ASSERT_EQ(source->asked.size(), 1u);
    EXPECT_EQ(source->asked[0], QByteArray(31, 'S'));
    EXPECT_EQ(device.CallsOf("CardBurnSeed").size(), 1u);
}

TEST_F(WriteSeedTest, MissingEntryPointIsReportedBeforeAnyCall) {
    // Unbind removes the burn entry from the fake's API, and its absence must be found before
    // CardGetSeedFlag is called.
    device.Unbind("CardBurnSeed");
    EXPECT_EQ(WriteSeedToProfile(Ctx(), Typed(QStringLiteral("JBSWY3DPEHPK3PXP"))), STATUS_ENTRY_MISSING);
    EXPECT_TRUE(device.Calls().empty());
    // One message is shown even though no device call was made.
    EXPECT_EQ(prompts.messages.size(), 1u);
}

} // namespace
} // namespace tarvik
