// One attempt of the "write seed" burn against the recording device: every row of the failure table, the
// profile settings a seed source gives, and the log line written whole once the outcome is known.
#include "operations/SeedBurn.h"

#include "FakeDevice.h"
#include "FakePrompts.h"
#include "QtPrinters.h"
#include "device/DeviceStatus.h"
#include "seed/SeedFile.h"
#include "seed/WriteSeed.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

namespace tarvik {
namespace {

using test::FakeDevice;
using test::FakePrompts;
using test::RecordingLog;

const QString kReader = QStringLiteral("Tarvik Token 00 00");
const QString kKey = QStringLiteral("00112233445566778899AABBCCDDEEFF");
const QString kSerial = QStringLiteral("TVK-BURN-01");
// 2021-07-14 09:05:03 UTC.
constexpr std::time_t kJuly14 = 1626253503;

class FixedClock final : public IClock {
public:
    std::chrono::system_clock::time_point Now() const override {
        return std::chrono::system_clock::from_time_t(kJuly14);
    }
};

// A seed source that also says which settings the seed was issued for.
class SettingsSource final : public ISerialSeedSource {
public:
    bool SeedFor(const QByteArray& serial, std::vector<std::uint8_t>& seed) const override {
        if (serial != kSerial.toLatin1())
            return false;
        seed = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        return true;
    }
    std::optional<SeedSettings> SettingsFor(const QByteArray& serial) const override {
        if (serial != kSerial.toLatin1())
            return std::nullopt;
        return SeedSettings{"SHA256", 8, 60};
    }
};

class SeedBurnTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedTz_ =
            std::getenv("TZ") != nullptr ? std::optional<std::string>(std::getenv("TZ")) : std::nullopt;
        setenv("TZ", "UTC", 1);
        tzset();
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(logFile.Open(dir.filePath("Tarvik-Log.txt")));
    }
    void TearDown() override {
        if (savedTz_)
            setenv("TZ", savedTz_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    OperationContext Ctx(const QString& serial = kSerial) {
        device.serial = kSerial.toStdString();
        return OperationContext{device.Api(), prompts, log, kReader, kKey, serial, 7};
    }
    SeedBurnOutcome Burn(const SeedInput& input, const QString& serial = kSerial) {
        return RunSeedBurn(Ctx(serial), input, logFile, clock, [this] {
            ++disarms;
            rowsAtDisarm = log.Rows().size();
        });
    }
    QByteArray LogText() {
        QFile file(dir.filePath("Tarvik-Log.txt"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
    SeedInput FileSource() {
        SeedMap seeds{{kSerial.toLatin1(), {0xDE, 0xAD, 0xBE, 0xEF}}};
        return SeedInput{SEED_SOURCE_FILE, QString(),
                         std::make_shared<const SeedFileSource>(std::move(seeds))};
    }

    FakeDevice device;
    FakePrompts prompts;
    RecordingLog log;
    FixedClock clock;
    QTemporaryDir dir;
    LogFile logFile;
    int disarms = 0;
    std::size_t rowsAtDisarm = 99;
    std::optional<std::string> savedTz_;
};

TEST_F(SeedBurnTest, SuccessWritesTheSerialsSeedOneRowAndOneWholeLine) {
    const SeedBurnOutcome outcome = Burn(FileSource());
    EXPECT_TRUE(outcome.attempted);
    EXPECT_EQ(outcome.status, STATUS_OK);
    // The serial number is read again before each write.
    EXPECT_EQ(device.Entries(),
              (std::vector<std::string>{"CardVerify", "CardReadSnAndTime", "CardGetSeedFlag",
                                        "CardReadSnAndTime", "CardBurnSeed"}));
    EXPECT_EQ(device.CallsOf("CardBurnSeed")[0].args[3], "DEADBEEF");
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(log.Rows(), (std::vector<RecordingLog::Row>{{kSerial, 7, true}}));
    // Disarmed before the row, as the caption must not still say "Stop" once the row is there.
    EXPECT_EQ(disarms, 1);
    EXPECT_EQ(rowsAtDisarm, 0u);
    EXPECT_EQ(LogText(), QByteArray("2021-07-14 09:05:03 TVK-BURN-01 Success\r\n"));
}

TEST_F(SeedBurnTest, EveryFailureGivesAFailureRowAndAFailLine) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        SeedInput input;
        int32_t status;
        QStringList messages;
        std::vector<std::string> entries;
    };
    const auto none = [] {};
    const Case cases[] = {
        {"wrong key",
         [this] { device.SetStatus("CardVerify", 0xC003); },
         FileSource(),
         0xC003,
         {"7-Authentication failed, remaining 3 times"},
         {"CardVerify"}},
        // A token without a seed is left untouched: not even the key is presented.
        {"serial missing from the map",
         none,
         SeedInput{SEED_SOURCE_FILE, QString(), std::make_shared<const SeedFileSource>(SeedMap{})},
         STATUS_NOTHING_WRITTEN,
         {},
         {}},
        {"no provider bound",
         none,
         SeedInput{SEED_SOURCE_PLUGIN, QString(), nullptr},
         STATUS_NOTHING_WRITTEN,
         {},
         {}},
        {"illegal typed seed",
         none,
         SeedInput{SEED_SOURCE_QR, QString(), nullptr},
         STATUS_NOTHING_WRITTEN,
         {"The seed has illegal characters!"},
         {}},
        {"another token in the reader",
         [this] { device.SetStatusOnce("CardReadSnAndTime", STATUS_NOT_CONNECTED); },
         FileSource(),
         STATUS_TOKEN_CHANGED,
         {"7-The token changed! The operation began on TVK-BURN-01, but no token answers now; nothing was "
          "written to it."},
         {"CardVerify", "CardReadSnAndTime"}},
        {"seed flag fails",
         [this] { device.SetStatus("CardGetSeedFlag", 0x1234); },
         FileSource(),
         0x1234,
         {"7-CardBurnSeed failed![00001234]"},
         {"CardVerify", "CardReadSnAndTime", "CardGetSeedFlag", "CardReadSnAndTime"}},
        {"burn fails",
         [this] { device.SetStatus("CardBurnSeed", 0x3002); },
         SeedInput{SEED_SOURCE_TYPED, QStringLiteral("JBSWY3DPEHPK3PXP"), nullptr},
         0x3002,
         {"7-CardBurnSeed failed![00003002]"},
         {"CardVerify", "CardReadSnAndTime", "CardGetSeedFlag", "CardReadSnAndTime", "CardBurnSeed"}},
        {"overwrite cancelled",
         [this] {
             device.hasSeed = 1;
             prompts.answers.push_back(MsgResult::Cancel);
         },
         FileSource(),
         STATUS_NOTHING_WRITTEN,
         {OverwriteSeedQuestion(7)},
         {"CardVerify", "CardReadSnAndTime", "CardGetSeedFlag"}},
        {"token swapped while the overwrite question was open",
         [this] {
             device.hasSeed = 1;
             prompts.onShow = [this] { device.serial = "TVK-BURN-02"; };
         },
         FileSource(),
         STATUS_TOKEN_CHANGED,
         {OverwriteSeedQuestion(7), "7-The token changed! The operation began on TVK-BURN-01, but it holds "
                                    "TVK-BURN-02 now; nothing was written to it."},
         {"CardVerify", "CardReadSnAndTime", "CardGetSeedFlag", "CardReadSnAndTime"}},
    };
    QByteArray expectedLog;
    for (const Case& c : cases) {
        device.SetStatus("CardVerify", 0);
        device.SetStatus("CardGetSeedFlag", 0);
        device.SetStatus("CardBurnSeed", 0);
        device.hasSeed = 0;
        device.ClearCalls();
        prompts.messages.clear();
        prompts.onShow = nullptr;
        log.rows.clear();
        disarms = 0;
        c.arrange();

        const SeedBurnOutcome outcome = Burn(c.input);
        EXPECT_TRUE(outcome.attempted) << c.what;
        EXPECT_EQ(outcome.status, c.status) << c.what;
        EXPECT_EQ(prompts.Texts(), c.messages) << c.what;
        for (const auto& m : prompts.messages)
            EXPECT_EQ(m.caption, "Hints") << c.what;
        EXPECT_EQ(device.Entries(), c.entries) << c.what;
        EXPECT_EQ(log.Rows(), (std::vector<RecordingLog::Row>{{kSerial, 7, false}})) << c.what;
        EXPECT_EQ(disarms, 1) << c.what;
        expectedLog += "2021-07-14 09:05:03 TVK-BURN-01 fail\r\n";
        EXPECT_EQ(LogText(), expectedLog) << c.what;
    }
}

TEST_F(SeedBurnTest, NoTokenSerialSaysSoAndLeavesEverythingElse) {
    const SeedBurnOutcome outcome = Burn(FileSource(), QString());
    EXPECT_FALSE(outcome.attempted);
    EXPECT_EQ(prompts.Texts(), QStringList{"No card detected!"});
    EXPECT_EQ(prompts.messages[0].icon, MsgIcon::Error);
    EXPECT_TRUE(device.Calls().empty());
    EXPECT_TRUE(log.Rows().empty());
    EXPECT_EQ(disarms, 0);
    EXPECT_TRUE(LogText().isEmpty());
}

TEST_F(SeedBurnTest, SettingsOfTheSeedAreAppliedBeforeItIsWrittenKeepingTheTime) {
    const SeedInput input{SEED_SOURCE_FILE, QString(), std::make_shared<const SettingsSource>()};
    device.clearSeed = 1;
    device.autoEnter = 1;
    EXPECT_EQ(Burn(input).status, STATUS_OK);
    EXPECT_EQ(device.Entries(),
              (std::vector<std::string>{"CardVerify", "CardReadSnAndTime", "CardReadSeedInfo", "CardConfig",
                                        "CardGetSeedFlag", "CardReadSnAndTime", "CardBurnSeed"}));
    const auto config = device.CallsOf("CardConfig")[0].args;
    // algorithm, step, digits; the flags read back; no time text, no title.
    EXPECT_EQ(config[3], "SHA256");
    EXPECT_EQ(config[4], "60");
    EXPECT_EQ(config[5], "8");
    EXPECT_EQ(config[6], "1");
    EXPECT_EQ(config[7], "");
    EXPECT_EQ(config[8], "<null>");
    EXPECT_EQ(config[9], "1");

    // A token the source has no settings for is written without any configuration.
    device.ClearCalls();
    const SeedInput file = FileSource();
    EXPECT_EQ(Burn(file).status, STATUS_OK);
    EXPECT_TRUE(device.CallsOf("CardConfig").empty());

    // Settings the token refuses end the attempt before the seed is written.
    device.ClearCalls();
    device.SetStatus("CardConfig", 0x2005);
    EXPECT_EQ(Burn(input).status, 0x2005);
    EXPECT_TRUE(device.CallsOf("CardBurnSeed").empty());
    EXPECT_EQ(prompts.Texts().back(), "7-config failed![00002005]");
    EXPECT_EQ(LogText().split('\n').at(2), "2021-07-14 09:05:03 TVK-BURN-01 fail\r");
}

} // namespace
} // namespace tarvik
