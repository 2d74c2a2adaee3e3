/*
 * Tests ChangeKey and FactoryReset. It covers the rule for a new key, the order of device calls,
 * the message and log row for each answer the token gives, the moment the "confirm on the token"
 * cue appears, and the reader and busy guards. The fixture's Change and Reset helpers pass a
 * callback that stores any key the operation reports in workingKey, so each test can tell whether
 * the working key would be replaced. Only a ChangeKey that reaches CardChangeKey writes a log row,
 * holding serial, profile and success. FactoryReset, and any refusal before that call, write none.
 */
#include "config/KeyManagement.h"

#include "DeviceSettingsFixture.h"
#include "common/BuildSettings.h"
#include "device/DeviceStatus.h"

#include <functional>
#include <optional>

namespace tarvik::test {
namespace {

using Entries = std::vector<std::string>;
using Row = RecordingLog::Row;

// The whole text is compared, so any change to the prompt wording breaks NewKeyFormat.
const QString kFormatError =
    QStringLiteral("Key format error,it must hexadecimal number(0-F) of no more than 32 hex");

class KeyManagementTest : public ConfigOpsTest {
protected:
    int32_t Change(const QString& newKey, const QString& reader = kReader) {
        // The callback stores only what the operation passes it. workingKey therefore stays empty
        // unless the operation reports a key.
        return ChangeKey(Ctx(reader), newKey, [this](const QString& key) { workingKey = key; });
    }
    int32_t Reset(const QString& reader = kReader) {
        return FactoryReset(Ctx(reader), [this](const QString& key) { workingKey = key; });
    }

    std::optional<QString> workingKey; // set only when an operation reports a new one
};

TEST_F(KeyManagementTest, ANewKeyTypedInGroupsKeepsEveryDigit) {
    // Leading, trailing and inner spaces are dropped before sending. The remaining 32 digits keep
    // the lower case they were typed in.
    const QString typed = QStringLiteral("  0011 2233 4455 6677 8899 aabb ccdd eeff ");
    EXPECT_EQ(Change(typed), STATUS_OK);
    const auto change = device.CallsOf("CardChangeKey");
    ASSERT_EQ(change.size(), 1u);
    EXPECT_EQ(change[0].args.at(2), "00112233445566778899aabbccddeeff");
    EXPECT_EQ(workingKey, QStringLiteral("00112233445566778899aabbccddeeff"));
}

TEST_F(KeyManagementTest, NewKeyFormat) {
    struct Case {
        const char* name;
        QString key;
        bool accepted;
    };
    // Only exactly 32 hex digits, in either case, are accepted. 31 or 33 digits, a G, a space that
    // leaves 31 digits, and a 2-digit key are all refused.
    const Case cases[] = {
        {"empty", QString(), false},
        {"31 digits", QString(31, QLatin1Char('A')), false},
        {"32 characters, one not hex", QStringLiteral("00112233445566778899AABBCCDDEEFG"), false},
        {"33 digits", QString(33, QLatin1Char('1')), false},
        {"34 digits", QString(34, QLatin1Char('1')), false},
        {"31 digits and a space", QStringLiteral("0011223344556677 899AABBCCDDEEFF"), false},
        {"32 lower-case digits", QStringLiteral("0123456789abcdef0123456789abcdef"), true},
        {"32 mixed-case digits", QStringLiteral("0123456789ABCDEF0123456789abcdef"), true},
        // The tool presents nothing shorter, so no token is given a key it could never be sent again.
        {"2 digits", QStringLiteral("0A"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device.ClearCalls();
        prompts.messages.clear();
        workingKey.reset();

        // Change runs before IsValidNewKey is called, so the operation and the standalone check
        // are held to the same verdict for each case.
        const int32_t status = Change(c.key);
        EXPECT_EQ(IsValidNewKey(c.key), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(status, STATUS_OK);
            EXPECT_EQ(device.Entries(), (Entries{"CardVerify", "CardChangeKey"}));
            const auto change = device.CallsOf("CardChangeKey");
            ASSERT_EQ(change.size(), 1u);
            // Sent and kept exactly as typed.
            EXPECT_EQ(change[0].args,
                      (Entries{kReader.toStdString(), kCurrentKey.toStdString(), c.key.toStdString()}));
            EXPECT_EQ(workingKey, c.key);
        } else {
            // A refused key makes no device call at all, not even CardVerify, so the format is
            // checked before authentication. Its status is STATUS_NOTHING_WRITTEN.
            EXPECT_EQ(status, STATUS_NOTHING_WRITTEN);
            EXPECT_TRUE(device.Calls().empty());
            ASSERT_EQ(prompts.messages.size(), 1u);
            EXPECT_EQ(prompts.messages[0].text, kFormatError);
            EXPECT_EQ(prompts.messages[0].caption, "Hints");
            EXPECT_EQ(prompts.messages[0].icon, MsgIcon::Error);
            EXPECT_FALSE(workingKey.has_value());
        }
    }
}

TEST_F(KeyManagementTest, ChangeKeyReportsAndLogsEveryAnswerOfTheToken) {
    const QString newKey = QStringLiteral("FFEEDDCCBBAA99887766554433221100");
    struct Case {
        int32_t status;
        const char* message;
    };
    // Timeout and user cancel have their own texts. Any other failure shows "failed!" with the
    // status in eight hex digits, for example 0xC002 as [0000C002].
    const Case cases[] = {
        {STATUS_OK, "Change customer key success!"},
        {STATUS_TIMEOUT, "Time out!"},
        {STATUS_USER_CANCEL, "User cancel!"},
        {STATUS_EMPTY_SEED, "Change customer key failed![00003001]"},
        {0xC002, "Change customer key failed![0000C002]"},
        {STATUS_NOT_CONNECTED, "Change customer key failed![00000002]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        prompts.messages.clear();
        log.rows.clear();
        workingKey.reset();
        device.SetStatusOnce("CardChangeKey", c.status);

        EXPECT_EQ(Change(newKey), c.status);
        ASSERT_EQ(prompts.messages.size(), 1u);
        EXPECT_EQ(prompts.messages[0].text, c.message);
        EXPECT_EQ(prompts.messages[0].icon, c.status == STATUS_OK ? MsgIcon::Information : MsgIcon::Error);
        const bool ok = c.status == STATUS_OK;
        // Every answer from CardChangeKey writes exactly one row, with success true only for
        // STATUS_OK.
        EXPECT_EQ(log.Rows(), (std::vector<Row>{{kSerial, kProfile, ok}}));
        // The new key is reported only on success. A failed change leaves the working key as it
        // was.
        EXPECT_EQ(workingKey, ok ? std::optional<QString>(newKey) : std::nullopt);
    }
}

// Both operations say, just before the call that waits for the token's button, that it waits for it; an
// operation refused before that call says nothing of the kind.
TEST_F(KeyManagementTest, TheButtonCueComesJustBeforeTheCallThatWaitsForIt) {
    const QString newKey = QStringLiteral("FFEEDDCCBBAA99887766554433221100");
    struct Case {
        const char* name;
        // Runs one operation against the fixture's device.
        std::function<int32_t()> run;
        std::string refused;     // an entry made to refuse, or empty
        Entries calledBeforeCue; // the calls the device had seen when the cue came
        bool cued;
    };
    const Case cases[] = {
        {"change key", [&] { return Change(newKey); }, "", {"CardVerify"}, true},
        {"change key cancelled on the token",
         [&] { return Change(newKey); },
         "CardChangeKey",
         {"CardVerify"},
         true},
        {"change key, current key refused", [&] { return Change(newKey); }, "CardVerify", {}, false},
        {"change key, bad new key", [&] { return Change(QStringLiteral("XYZ")); }, "", {}, false},
        {"factory reset", [&] { return Reset(); }, "", {}, true},
        {"factory reset cancelled on the token", [&] { return Reset(); }, "CardInitKey", {}, true},
        {"factory reset without a reader", [&] { return Reset(QString()); }, "", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device.ClearCalls();
        prompts.waitingNotes.clear();
        Entries atCue;
        // onNote fires when the waiting note is shown. It records which calls the device had
        // already seen, which proves where the cue falls in the sequence.
        prompts.onNote = [&] { atCue = device.Entries(); };
        // A refused CardVerify answers STATUS_KEY_LOCKED; any other refused entry answers
        // STATUS_USER_CANCEL, as a press of cancel on the token would.
        if (!c.refused.empty())
            device.SetStatusOnce(c.refused,
                                 c.refused == "CardVerify" ? STATUS_KEY_LOCKED : STATUS_USER_CANCEL);

        c.run();
        if (c.cued) {
            // Exactly one note, with the text ConfirmOnTokenText returns. For a change, it comes
            // after CardVerify has passed; for a reset, it comes before any call, because
            // CardInitKey is the first.
            EXPECT_EQ(prompts.waitingNotes, QStringList{ConfirmOnTokenText()});
            EXPECT_EQ(atCue, c.calledBeforeCue);
        } else {
            // No note is shown when a refused key, a bad new key or a missing reader stops the
            // operation before the waiting call.
            EXPECT_TRUE(prompts.waitingNotes.isEmpty()) << prompts.waitingNotes.join(u'|').toStdString();
        }
    }
}

TEST_F(KeyManagementTest, ChangeKeyWithARefusedCurrentKeyStopsSilently) {
    // With the current key locked, only CardVerify runs, using the reader and the current key. The
    // operation shows "Customer key is locked", writes no log row and reports no key.
    device.SetStatusOnce("CardVerify", STATUS_KEY_LOCKED);
    EXPECT_EQ(Change(QStringLiteral("FFEEDDCCBBAA99887766554433221100")), STATUS_KEY_LOCKED);
    EXPECT_EQ(device.Entries(), Entries{"CardVerify"});
    EXPECT_EQ(device.CallsOf("CardVerify")[0].args,
              (Entries{kReader.toStdString(), kCurrentKey.toStdString()}));
    EXPECT_EQ(prompts.Texts(), QStringList{"Customer key is locked"});
    EXPECT_TRUE(log.Rows().empty());
    EXPECT_FALSE(workingKey.has_value());
}

TEST_F(KeyManagementTest, FactoryResetInstallsTheDefaultKeyAndTurnsTheKeypadOff) {
    // A reset sends CardInitKey with only the reader. It then authenticates with the built-in
    // default key and turns the keypad off ("0") with that key, and reports the default key as the
    // new working key.
    const std::string defaultKey = build::kDefaultCustomerKey;
    EXPECT_EQ(Reset(), STATUS_OK);
    EXPECT_EQ(device.Entries(), (Entries{"CardInitKey", "CardVerify", "CardSetkeypad"}));
    EXPECT_EQ(device.CallsOf("CardInitKey")[0].args, Entries{kReader.toStdString()});
    EXPECT_EQ(device.CallsOf("CardVerify")[0].args, (Entries{kReader.toStdString(), defaultKey}));
    EXPECT_EQ(device.CallsOf("CardSetkeypad")[0].args, (Entries{kReader.toStdString(), defaultKey, "0"}));
    EXPECT_EQ(workingKey, QString::fromStdString(defaultKey));
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, "Restore successfully.");
    EXPECT_EQ(prompts.messages[0].icon, MsgIcon::Information);
    EXPECT_TRUE(log.Rows().empty());
}

TEST_F(KeyManagementTest, FactoryResetGoesOnWhenTheDefaultKeyIsRefused) {
    // With CardVerify refused (0xC004) and the keypad call failing (0x1234), the reset still
    // returns STATUS_OK and reports the default key. The keypad call is still made. The only
    // messages are the refusal's own text and then the success text.
    device.SetStatusOnce("CardVerify", 0xC004);
    device.SetStatusOnce("CardSetkeypad", 0x1234);
    EXPECT_EQ(Reset(), STATUS_OK);
    EXPECT_EQ(workingKey, QString::fromLatin1(build::kDefaultCustomerKey));
    ASSERT_EQ(device.CallsOf("CardSetkeypad").size(), 1u);
    EXPECT_EQ(device.CallsOf("CardSetkeypad")[0].args.back(), "0");
    EXPECT_EQ(prompts.Texts(),
              (QStringList{"7-Authentication failed, remaining 4 times", "Restore successfully."}));
    EXPECT_TRUE(log.Rows().empty());
}

TEST_F(KeyManagementTest, FactoryResetFailuresStopAfterTheReset) {
    struct Case {
        int32_t status;
        const char* message;
    };
    const Case cases[] = {
        {STATUS_TIMEOUT, "Time out!"},
        {STATUS_USER_CANCEL, "User cancel!"},
        {STATUS_NOT_CONNECTED, "Init key failed![00000002]"},
        {0x6A82, "Init key failed![00006A82]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        device.ClearCalls();
        prompts.messages.clear();
        device.SetStatusOnce("CardInitKey", c.status);

        EXPECT_EQ(Reset(), c.status);
        // A CardInitKey failure stops the reset before any further call. The statuses that are
        // neither timeout nor cancel show "Init key failed!" with eight hex digits.
        EXPECT_EQ(device.Entries(), Entries{"CardInitKey"});
        ASSERT_EQ(prompts.messages.size(), 1u);
        EXPECT_EQ(prompts.messages[0].text, c.message);
        EXPECT_EQ(prompts.messages[0].icon, MsgIcon::Error);
    }
    // Checked once after the loop, so no failing case reported a key.
    EXPECT_FALSE(workingKey.has_value());
    EXPECT_TRUE(log.Rows().empty());
}

TEST_F(KeyManagementTest, NothingHappensWithoutAReaderOrWhileTheDeviceIsBusy) {
    const QString badKey = QStringLiteral("not a key");
    // Without a reader both operations return STATUS_NO_READER even for a malformed key, so the
    // reader is checked before the key format.
    EXPECT_EQ(Change(badKey, QString()), STATUS_NO_READER);
    EXPECT_EQ(Reset(QString()), STATUS_NO_READER);

    // A bulk run holds the flag: the click is dropped, even the format check stays silent.
    ASSERT_TRUE(session.TryLock());
    // While the session is held, even a malformed key gets STATUS_DEVICE_BUSY with no format
    // message, so the busy check also comes before the format.
    EXPECT_EQ(Change(badKey), STATUS_DEVICE_BUSY);
    EXPECT_EQ(Change(QStringLiteral("FFEEDDCCBBAA99887766554433221100")), STATUS_DEVICE_BUSY);
    EXPECT_EQ(Reset(), STATUS_DEVICE_BUSY);
    session.Unlock();

    EXPECT_TRUE(device.Calls().empty());
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_TRUE(log.Rows().empty());
    EXPECT_FALSE(workingKey.has_value());

    // Each operation frees the flag when it ends, on success and failure alike.
    device.SetStatusOnce("CardInitKey", STATUS_TIMEOUT);
    // One reset fails on timeout and one change succeeds. TryLock succeeding afterwards shows that
    // both released the session.
    Reset();
    Change(QStringLiteral("FFEEDDCCBBAA99887766554433221100"));
    EXPECT_TRUE(session.TryLock());
    session.Unlock();
}

} // namespace
} // namespace tarvik::test
