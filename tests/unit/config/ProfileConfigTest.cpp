/*
 * Tests how a profile configuration is built and sent. EncodeProfileConfig turns the combo indices
 * and the time text into arguments. ApplyProfileConfig reads the profile's current flags with
 * CardReadSeedInfo and sends those arguments to CardConfig. ApplyConfig wraps that with
 * CardVerify, one "Hints" message and one log row. The fixture's device reports the flag values
 * set in SetUp, and its clock records every wait, so tests can see which values come from the
 * profile and when an automatic time is sent.
 */
#include "config/ProfileConfig.h"

#include "ProfileFixture.h"
#include "device/DeviceStatus.h"

namespace tarvik {
namespace {

using test::Args;
using test::Entries;

// A valid time text for tests where the time itself does not matter.
const QString kNow = QStringLiteral("2026/12/13/10/00/00");

// Sets each combo to its "No change" index, which is 2, except the digit count, where it is 4. The
// expected arguments for AllNoChange confirm these indices.
ProfileConfigChoice AllNoChange() {
    ProfileConfigChoice c;
    c.timeStep = 2;
    c.algorithm = 2;
    c.otpLength = 4;
    c.clearSeed = 2;
    c.enterKey = 2;
    c.timeMode = 2;
    return c;
}

class ProfileConfigTest : public test::ProfileOpsTest {
protected:
    // These values differ from anything the combos encode, so each argument shows whether it came
    // from the profile or from a combo. 0x5A5A is 23130 in decimal; it ends every expected
    // CardConfig list, so the reserve value is always passed through.
    void SetUp() override {
        // The profile's current flags, distinct from every value the combos encode.
        device.clearSeed = 1;
        device.autoEnter = 0;
        device.reserve = 0x5A5A;
    }
};

TEST_F(ProfileConfigTest, CombosAreEncodedIntoTheConfigCall) {
    struct Case {
        const char* name;
        ProfileConfigChoice choice;
        // The order is algorithm, step, digits, clear flag, time, title ("<null>" when none),
        // Enter flag, reserve.
        Args config; // the arguments of CardConfig after reader, key and profile
    };
    ProfileConfigChoice initial;
    initial.utcTime = kNow;
    ProfileConfigChoice other;
    // Index 1 gives SHA256 and 60 seconds, and digit index 2 gives 8. Clear index 0 sends "1",
    // Enter index 1 sends "0", and time mode 1 sends the typed time.
    other.timeStep = 1;
    other.algorithm = 1;
    other.otpLength = 2;
    other.clearSeed = 0;
    other.enterKey = 1;
    other.timeMode = 1;
    other.utcTime = QStringLiteral("2030/01/02/03/04/05");
    ProfileConfigChoice lengthFour = initial;
    // Digit index 0 gives 4 digits and index 3 gives 10; the default index gives 6.
    lengthFour.otpLength = 0;
    ProfileConfigChoice lengthTen = initial;
    lengthTen.otpLength = 3;
    ProfileConfigChoice noChangeWithTime = AllNoChange();
    noChangeWithTime.utcTime = kNow; // not read when the time mode is "No change"
    // Indices outside every list, and an empty time, are expected to encode exactly like "No
    // change".
    ProfileConfigChoice outOfRange{7, -1, 9, 5, -3, 2, {}};

    const Case cases[] = {
        {"initial selections",
         initial,
         {"SHA1", "30", "6", "0", "2026/12/13/10/00/00", "<null>", "1", "23130"}},
        {"SHA256, 60 s, 8 digits, clear YES, no Enter, manual time",
         other,
         {"SHA256", "60", "8", "1", "2030/01/02/03/04/05", "<null>", "0", "23130"}},
        {"four digits", lengthFour, {"SHA1", "30", "4", "0", "2026/12/13/10/00/00", "<null>", "1", "23130"}},
        {"ten digits", lengthTen, {"SHA1", "30", "10", "0", "2026/12/13/10/00/00", "<null>", "1", "23130"}},
        // The flags left at "No change" are the profile's own; the settings go as -1 and empty texts.
        {"every combo at No change", AllNoChange(), {"", "-1", "-1", "1", "", "<null>", "0", "23130"}},
        {"No change ignores the time edit",
         noChangeWithTime,
         {"", "-1", "-1", "1", "", "<null>", "0", "23130"}},
        {"indices outside the lists", outOfRange, {"", "-1", "-1", "1", "", "<null>", "0", "23130"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device.ClearCalls();
        // A null title pointer is recorded as "<null>", meaning no title is sent at all.
        EXPECT_EQ(ApplyProfileConfig(Ctx(), EncodeProfileConfig(c.choice), nullptr), STATUS_OK);
        EXPECT_EQ(device.Entries(), (Entries{"CardReadSeedInfo", "CardConfig"}));
        // The flags are read with the reader, the profile as text, and an output pointer.
        EXPECT_EQ(OnlyCall("CardReadSeedInfo"), (Args{"Tarvik Token 00 00", "7", "ptr"}));
        Args expected{"Tarvik Token 00 00", kKey.toStdString(), "7"};
        expected.insert(expected.end(), c.config.begin(), c.config.end());
        EXPECT_EQ(OnlyCall("CardConfig"), expected);
    }
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_TRUE(log.Rows().empty());
}

TEST_F(ProfileConfigTest, TitleIsSentWhenGiven) {
    ProfileConfigChoice choice;
    choice.utcTime = kNow;
    const QByteArray title("Mail");
    const QByteArray empty("");
    EXPECT_EQ(ApplyProfileConfig(Ctx(), EncodeProfileConfig(choice), &title), STATUS_OK);
    EXPECT_EQ(ApplyProfileConfig(Ctx(), EncodeProfileConfig(choice), &empty), STATUS_OK);
    const auto calls = device.CallsOf("CardConfig");
    ASSERT_EQ(calls.size(), 2u);
    // Index 8 is the title, after the reader, key, profile, algorithm, step, digits, clear flag
    // and time.
    EXPECT_EQ(calls[0].args[8], "Mail");
    EXPECT_EQ(calls[1].args[8], ""); // an empty title, not none
}

TEST_F(ProfileConfigTest, TimeTextThatIsNoClockFailsBeforeAnyDeviceCall) {
    // Empty, or anything the token could not take as its clock.
    const QString texts[] = {QString(),
                             QStringLiteral("yesterday"),
                             QStringLiteral("2026/12/13"),
                             QStringLiteral("2026/02/30/10/00/00"),
                             QStringLiteral("2026/12/13/24/00/00"),
                             QStringLiteral("1969/12/31/23/59/59"),
                             QStringLiteral("2026/12/13 10:00:00"),
                             QStringLiteral("2026/12/13/10/00/00/")};
    // Both time mode 0 ("Auto time") and mode 1 check the time text before any device call. Unlike
    // ParseTokenClock, this check refuses the space-and-colon form.
    for (const int mode : {0, 1}) {
        for (const QString& text : texts) {
            SCOPED_TRACE(text.toStdString());
            ProfileConfigChoice choice;
            choice.timeMode = mode;
            choice.utcTime = text;
            // Only an empty text is the empty time; any other is input the tool refuses itself.
            EXPECT_EQ(ApplyProfileConfig(Ctx(), EncodeProfileConfig(choice), nullptr),
                      text.isEmpty() ? STATUS_TIME_TEXT_EMPTY : STATUS_INPUT_INVALID);
        }
    }
    // The value is fixed here because ApplyConfig shows it as [00001006] in its message.
    EXPECT_EQ(STATUS_TIME_TEXT_EMPTY, 0x1006);
    EXPECT_TRUE(device.Calls().empty());
}

TEST_F(ProfileConfigTest, AutoTimeSendsTheClockAtTheStartOfTheNextSecond) {
    ProfileConfigChoice choice;                             // "Auto time"
    choice.utcTime = QStringLiteral("2026/12/13/09/59/58"); // the edit lags behind the clock
    // The clock is 0.4 s into second 1797155999. The call waits until 1797156000 starts and sends
    // that second's text, not the older text in the edit.
    clock.Set(std::chrono::system_clock::from_time_t(1797155999) + std::chrono::milliseconds(400));
    EXPECT_EQ(ApplyProfileConfig(Ctx(), EncodeProfileConfig(choice), nullptr), STATUS_OK);
    EXPECT_EQ(OnlyCall("CardConfig").at(7), "2026/12/13/10/00/00");
    EXPECT_EQ(clock.Waits(), (std::vector{std::chrono::system_clock::from_time_t(1797156000)}));

    // A manual time goes as typed, at once.
    device.ClearCalls();
    choice.timeMode = 1;
    choice.utcTime = QStringLiteral("2030/01/02/03/04/05");
    EXPECT_EQ(ApplyProfileConfig(Ctx(), EncodeProfileConfig(choice), nullptr), STATUS_OK);
    EXPECT_EQ(OnlyCall("CardConfig").at(7), "2030/01/02/03/04/05");
    // The count is still 1, so a manual time caused no new wait.
    EXPECT_EQ(clock.Waits().size(), 1u);
}

TEST_F(ProfileConfigTest, DeviceFailuresEndTheRequestWithTheirStatus) {
    ProfileConfigChoice choice;
    choice.utcTime = kNow;
    device.SetStatusOnce("CardReadSeedInfo", STATUS_NOT_CONNECTED);
    // A failed flag read returns its status and never reaches CardConfig; a CardConfig refusal is
    // returned unchanged.
    EXPECT_EQ(ApplyProfileConfig(Ctx(), EncodeProfileConfig(choice), nullptr), STATUS_NOT_CONNECTED);
    EXPECT_EQ(device.Entries(), Entries{"CardReadSeedInfo"});

    device.ClearCalls();
    device.SetStatusOnce("CardConfig", 0x6A80);
    EXPECT_EQ(ApplyProfileConfig(Ctx(), EncodeProfileConfig(choice), nullptr), 0x6A80);
    EXPECT_EQ(device.Entries(), (Entries{"CardReadSeedInfo", "CardConfig"}));
}

// "apply config": its message and log row for each outcome.
TEST_F(ProfileConfigTest, ApplyConfigReportsEachOutcome) {
    struct Case {
        const char* name;
        int profile;
        const char* time;         // the "UTC Time:" text, with "Manual time"
        const char* failingEntry; // nullptr: none
        int32_t status;
        const char* message;
        MsgIcon icon;
        Entries calls;
    };
    // Success shows "<profile>-config success!" and a failure shows "<profile>-config failed!"
    // with eight hex digits. A bad time text makes no device call at all, yet still writes a log
    // row. After any device failure CardReadSnAndTime is called.
    const Case cases[] = {
        {"success",
         7,
         "2026/12/13/10/00/00",
         nullptr,
         0,
         "7-config success!",
         MsgIcon::Information,
         {"CardVerify", "CardReadSeedInfo", "CardConfig"}},
        {"manual time, empty edit", 3, "", nullptr, 0x1006, "3-config failed![00001006]", MsgIcon::Error, {}},
        {"manual time in another form",
         3,
         "2026-12-13 10:00:00",
         nullptr,
         STATUS_INPUT_INVALID,
         "3-The UTC time must be year/month/day/hour/minute/second, as 2021/07/14/09/05/03!",
         MsgIcon::Error,
         {}},
        {"flags unreadable",
         7,
         "2026/12/13/10/00/00",
         "CardReadSeedInfo",
         2,
         "7-config failed![00000002]",
         MsgIcon::Error,
         // After a device failure the serial number is read: is the token still there?
         {"CardVerify", "CardReadSeedInfo", "CardReadSnAndTime"}},
        {"config refused",
         12,
         "2026/12/13/10/00/00",
         "CardConfig",
         0x6A80,
         "12-config failed![00006A80]",
         MsgIcon::Error,
         {"CardVerify", "CardReadSeedInfo", "CardConfig", "CardReadSnAndTime"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device.ClearCalls();
        prompts.messages.clear();
        log.rows.clear();
        if (c.failingEntry != nullptr)
            device.SetStatusOnce(c.failingEntry, c.status);
        ProfileConfigChoice choice;
        choice.timeMode = 1;
        choice.utcTime = QString::fromLatin1(c.time);
        EXPECT_EQ(ApplyConfig(Ctx(c.profile), EncodeProfileConfig(choice)), c.status);
        EXPECT_EQ(device.Entries(), c.calls);
        ASSERT_EQ(prompts.messages.size(), 1u);
        EXPECT_EQ(prompts.messages[0].caption, "Hints");
        EXPECT_EQ(prompts.messages[0].text, QString::fromLatin1(c.message));
        EXPECT_EQ(prompts.messages[0].icon, c.icon);
        // Every case writes exactly one row, with the profile used and success true only for
        // status 0.
        ASSERT_EQ(log.Rows().size(), 1u);
        EXPECT_EQ(log.Rows()[0].profile, c.profile);
        EXPECT_EQ(log.Rows()[0].success, c.status == 0);
    }
}

TEST_F(ProfileConfigTest, ApplyConfigDoesNothingWithoutReaderWhileBusyOrUnauthenticated) {
    ProfileConfigChoice choice;
    choice.utcTime = kNow;
    // Without a reader, or while the session is held, nothing is called, shown or logged.
    EXPECT_EQ(ApplyConfig(Ctx(7, QString()), EncodeProfileConfig(choice)), STATUS_NO_READER);
    ASSERT_TRUE(session.TryLock());
    EXPECT_EQ(ApplyConfig(Ctx(), EncodeProfileConfig(choice)), STATUS_DEVICE_BUSY);
    session.Unlock();
    EXPECT_TRUE(device.Calls().empty());
    EXPECT_TRUE(prompts.messages.empty());

    // When CardVerify is refused (0x1002), only the refusal's own message appears and no log row
    // is written, unlike the failures in ApplyConfigReportsEachOutcome.
    device.SetStatusOnce("CardVerify", 0x1002);
    EXPECT_EQ(ApplyConfig(Ctx(), EncodeProfileConfig(choice)), 0x1002);
    EXPECT_EQ(device.Entries(), Entries{"CardVerify"});
    ASSERT_EQ(prompts.messages.size(), 1u); // the refusal's own message
    EXPECT_EQ(prompts.messages[0].text, "7-Authentication failed, remaining unlimited times");
    EXPECT_TRUE(log.Rows().empty());
}

} // namespace
} // namespace tarvik
