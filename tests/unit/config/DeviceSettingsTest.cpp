/*
 * Tests the display-off and keypad settings. It covers the table that turns a combo index into
 * seconds, and checks that each setting calls CardVerify before its single device entry, shows one
 * "Hints" message for every status, writes no log row and does nothing without a reader. kSettings
 * runs the same checks over both settings. The fixture's shared ReaderSession shows that only
 * SetKeypad refuses while another operation holds the device.
 */
#include "config/DeviceSettings.h"

#include "DeviceSettingsFixture.h"
#include "device/DeviceStatus.h"

namespace tarvik::test {
namespace {

using Entries = std::vector<std::string>;

TEST(DisplayOffSecondsTest, EachChoiceAndAnyOtherIndex) {
    // Indices 0 to 3 map to 15, 30, 60 and 120 seconds. Index 4 and index -1 both fall back to
    // 120.
    const std::pair<int, int32_t> cases[] = {{0, 15}, {1, 30}, {2, 60}, {3, 120}, {4, 120}, {-1, 120}};
    for (const auto& [index, seconds] : cases)
        EXPECT_EQ(DisplayOffSeconds(index), seconds) << "index " << index;
}

// Both settings report the same way and write no log row.
struct SettingCase {
    const char* name;
    // The device entry expected after CardVerify.
    const char* entry;
    // Runs the setting against a context and returns its status.
    int32_t (*run)(const OperationContext&);
    const char* argument; // the last argument the entry receives
};

// Two cases per setting. The 120-second case goes through DisplayOffSeconds(3), so the table and
// the call are checked together.
const SettingCase kSettings[] = {
    {"change 60s", "CardSetStandbyTime", [](const OperationContext& c) { return ChangeDisplayOff(c, 60); },
     "60"},
    {"change 120s", "CardSetStandbyTime",
     [](const OperationContext& c) { return ChangeDisplayOff(c, DisplayOffSeconds(3)); }, "120"},
    {"keypad on", "CardSetkeypad", [](const OperationContext& c) { return SetKeypad(c, true); }, "1"},
    {"keypad off", "CardSetkeypad", [](const OperationContext& c) { return SetKeypad(c, false); }, "0"},
};

class DeviceSettingsTest : public ConfigOpsTest {};

TEST_F(DeviceSettingsTest, SendsTheValueAfterAuthenticationAndReportsEveryStatus) {
    struct Outcome {
        int32_t status;
        const char* message;
        MsgIcon icon;
    };
    // A failure shows the status as eight upper-case hex digits. 0x1234 becomes [00001234], and
    // 0x8000000A, negative as an int32, still prints as [8000000A].
    const Outcome outcomes[] = {
        {STATUS_OK, "Config success!", MsgIcon::Information},
        {0x1234, "Config failed![00001234]", MsgIcon::Error},
        {STATUS_TIMEOUT, "Config failed![00003002]", MsgIcon::Error},
        {static_cast<int32_t>(0x8000000Au), "Config failed![8000000A]", MsgIcon::Error},
    };
    for (const SettingCase& s : kSettings) {
        for (const Outcome& o : outcomes) {
            SCOPED_TRACE(std::string(s.name) + " / " + o.message);
            device.ClearCalls();
            prompts.messages.clear();
            device.SetStatusOnce(s.entry, o.status);

            EXPECT_EQ(s.run(Ctx()), o.status);
            EXPECT_EQ(device.Entries(), (Entries{"CardVerify", s.entry}));
            const auto calls = device.CallsOf(s.entry);
            ASSERT_EQ(calls.size(), 1u);
            // The setting is sent with the reader, the current key and the value as text.
            EXPECT_EQ(calls[0].args, (Entries{kReader.toStdString(), kCurrentKey.toStdString(), s.argument}));
            ASSERT_EQ(prompts.messages.size(), 1u);
            EXPECT_EQ(prompts.messages[0].caption, "Hints");
            EXPECT_EQ(prompts.messages[0].text, o.message);
            EXPECT_EQ(prompts.messages[0].icon, o.icon);
        }
    }
    EXPECT_TRUE(log.Rows().empty());
}

TEST_F(DeviceSettingsTest, RefusedKeyStopsBeforeTheSetting) {
    for (const SettingCase& s : kSettings) {
        SCOPED_TRACE(s.name);
        device.ClearCalls();
        prompts.messages.clear();
        device.SetStatusOnce("CardVerify", 0xC003);
        // A refused key returns its status and shows only the refusal's own profile-prefixed
        // message. The setting's entry is never called.
        EXPECT_EQ(s.run(Ctx()), 0xC003);
        EXPECT_EQ(device.Entries(), Entries{"CardVerify"});
        EXPECT_EQ(prompts.Texts(), QStringList{"7-Authentication failed, remaining 3 times"});
    }
    EXPECT_TRUE(log.Rows().empty());
}

TEST_F(DeviceSettingsTest, NothingHappensWithoutAReader) {
    for (const SettingCase& s : kSettings) {
        SCOPED_TRACE(s.name);
        // An empty reader name returns STATUS_NO_READER before any device call or message.
        EXPECT_EQ(s.run(Ctx(QString())), STATUS_NO_READER);
    }
    EXPECT_TRUE(device.Calls().empty());
    EXPECT_TRUE(prompts.messages.empty());
}

// "Set" drops a click while another operation holds the device; "change" never takes the flag.
TEST_F(DeviceSettingsTest, OnlyTheKeypadWaitsForTheDevice) {
    // The test holds the session as another operation would. SetKeypad returns busy untouched,
    // while ChangeDisplayOff goes ahead with both calls.
    ASSERT_TRUE(session.TryLock());
    EXPECT_EQ(SetKeypad(Ctx(), true), STATUS_DEVICE_BUSY);
    EXPECT_TRUE(device.Calls().empty());
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(ChangeDisplayOff(Ctx(), 15), STATUS_OK);
    EXPECT_EQ(device.Entries(), (Entries{"CardVerify", "CardSetStandbyTime"}));
    session.Unlock();

    // A finished "Set" leaves the flag free for the next operation.
    EXPECT_EQ(SetKeypad(Ctx(), false), STATUS_OK);
    // TryLock succeeds after SetKeypad returns, so SetKeypad released the session it took.
    EXPECT_TRUE(session.TryLock());
    session.Unlock();
}

} // namespace
} // namespace tarvik::test
