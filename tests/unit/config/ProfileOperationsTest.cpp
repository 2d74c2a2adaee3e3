/*
 * Runs the four profile operations (seed removal, OTP copy, provisioning and title change) against
 * the recording fake device and prompts. For each case the tests check the exact order of device
 * entries called, the message texts shown and the success flags of the logged rows. Table-driven
 * tests call Reset between cases, so one case's calls, messages, queued answers and rows never
 * reach the next. Ctx gives profile 7 and the reader name, and Check also requires every row to
 * name profile 7. Tests that lock the shared ReaderSession themselves must unlock it before
 * TearDown, which requires the flag to be free.
 */
#include "operations/ProfileOperations.h"

#include "ProfileFixture.h"
#include "device/DeviceStatus.h"

#include <optional>

namespace tarvik {
namespace {

using test::Args;
using test::Entries;

// A seed text that provisioning accepts; the "illegal seed" case shows that a lowercase text is
// refused for its characters.
const QString kSeed = QStringLiteral("JBSWY3DPEHPK3PXP");

// Only utcTime is chosen. ProvisionProfile judges the time, not this encoding step: an empty or
// non-clock text fails there with no device call. The default is the same text as `now` in the
// provisioning table.
ProfileConfigRequest Config(const QString& utcTime = QStringLiteral("2026/12/13/10/00/00")) {
    ProfileConfigChoice choice;
    choice.utcTime = utcTime;
    return EncodeProfileConfig(choice);
}

// Wraps the text as a typed seed, with the third member left null.
SeedInput Typed(const QString& text) {
    return SeedInput{SEED_SOURCE_TYPED, text, nullptr};
}

// What one case must produce: device entries in call order, prompt texts in the order shown, and
// row success flags in log order. An empty member means nothing at all of that kind.
struct Expect {
    Entries calls;
    QStringList messages;
    std::vector<bool> rows;
};

class ProfileOperationsTest : public test::ProfileOpsTest {
protected:
    // Every comparison is exact, so one extra call, message or row fails the case.
    void Check(const Expect& e) {
        EXPECT_EQ(device.Entries(), e.calls);
        EXPECT_EQ(prompts.Texts(), e.messages);
        EXPECT_EQ(RowResults(), e.rows);
        for (const test::RecordingLog::Row& row : log.Rows()) {
            EXPECT_EQ(row.profile, 7);
        }
    }
    // Clears only the recorded calls, shown messages, queued answers and rows. Fields the tests
    // set directly, such as device.otp or device.hasSeed, are not touched here.
    void Reset() {
        device.ClearCalls();
        prompts.messages.clear();
        prompts.answers.clear();
        log.rows.clear();
    }
    // Returns the icon of the first message with exactly this text. If none was shown, it records
    // a failure and returns None, so a missing message cannot pass as a match.
    MsgIcon IconOf(const QString& text) const {
        for (const auto& m : prompts.messages)
            if (m.text == text)
                return m.icon;
        ADD_FAILURE() << "no message " << text.toStdString();
        return MsgIcon::None;
    }
};

// The \r\n is part of the text and must match the shown message exactly.
const QString kRemoveQuestion =
    QStringLiteral("This operation will remove the seed stored \r\nunder profile #7. Are you sure?");
// Shown when the profile holds no seed; in every case that shows it, no row is logged.
const QString kEmptySeed = QStringLiteral("Warning,empty seed under profile #7.");

TEST_F(ProfileOperationsTest, RemoveSeedMessagesAndRows) {
    struct Case {
        const char* name;
        MsgResult answer;
        int32_t deleteStatus;
        Expect expect;
    };
    // Cancel stops after CardVerify with no row; STATUS_EMPTY_SEED adds the warning and logs no
    // row; STATUS_NOT_CONNECTED logs a failed row and shows the status as eight hex digits. Only
    // that failure is followed by CardReadSnAndTime, the serial read that checks whether the token
    // is still there.
    const Case cases[] = {
        {"confirmed", MsgResult::Ok, 0, {{"CardVerify", "CardDeleteSeed"}, {kRemoveQuestion}, {true}}},
        {"cancelled", MsgResult::Cancel, 0, {{"CardVerify"}, {kRemoveQuestion}, {}}},
        {"empty profile",
         MsgResult::Ok,
         STATUS_EMPTY_SEED,
         {{"CardVerify", "CardDeleteSeed"}, {kRemoveQuestion, kEmptySeed}, {}}},
        {"failure",
         MsgResult::Ok,
         STATUS_NOT_CONNECTED,
         {{"CardVerify", "CardDeleteSeed", "CardReadSnAndTime"},
          {kRemoveQuestion, "operation failed![00000002]"},
          {false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        prompts.answers = {c.answer};
        // SetStatus is set in every case, including 0 for the confirmed one, so no case depends on
        // the status left by the case before.
        device.SetStatus("CardDeleteSeed", c.deleteStatus);
        RemoveSeed(Ctx());
        Check(c.expect);
        // The cancelled case never reaches the delete. When it runs, it gets only the reader and
        // the profile as text, never the key.
        if (!device.CallsOf("CardDeleteSeed").empty()) {
            EXPECT_EQ(OnlyCall("CardDeleteSeed"), (Args{"Tarvik Token 00 00", "7"}));
        }
    }
    // These messages belong to the last case, "failure": the question comes first, and the failure
    // text carries the Error icon.
    const auto& question = prompts.messages.at(0);
    EXPECT_EQ(question.caption, "Hints");
    EXPECT_EQ(question.icon, MsgIcon::Warning);
    EXPECT_EQ(question.buttons, MsgButtons::OkCancel);
    EXPECT_EQ(IconOf(QStringLiteral("operation failed![00000002]")), MsgIcon::Error);
}

// The table test compares texts only; this test checks that the empty-seed notice uses the Warning
// icon.
TEST_F(ProfileOperationsTest, EmptySeedWarningIsAWarning) {
    prompts.answers = {MsgResult::Ok};
    device.SetStatusOnce("CardDeleteSeed", STATUS_EMPTY_SEED);
    RemoveSeed(Ctx());
    EXPECT_EQ(IconOf(kEmptySeed), MsgIcon::Warning);
}

// CopyOtp returns the read status and calls the delivery callback once, with the code, only on
// success. Empty seed shows the warning with no row; a timeout logs a failed row, shows nothing,
// and is not followed by a serial read.
TEST_F(ProfileOperationsTest, CopyOtpMessagesRowsAndDelivery) {
    struct Case {
        const char* name;
        int32_t status;
        Expect expect;
        std::optional<QString> delivered;
    };
    const Case cases[] = {
        {"code read", 0, {{"CardVerify", "CardReadOTP"}, {}, {true}}, QStringLiteral("81234567")},
        {"empty profile", STATUS_EMPTY_SEED, {{"CardVerify", "CardReadOTP"}, {kEmptySeed}, {}}, std::nullopt},
        {"failure", STATUS_TIMEOUT, {{"CardVerify", "CardReadOTP"}, {}, {false}}, std::nullopt},
    };
    // Set once before the loop, since Reset does not touch it.
    device.otp = "81234567";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        device.SetStatusOnce("CardReadOTP", c.status);
        std::vector<QString> delivered;
        // The callback collects every delivery, so a second call would show up as a size other
        // than one.
        EXPECT_EQ(CopyOtp(Ctx(), [&](const QString& otp) { delivered.push_back(otp); }), c.status);
        Check(c.expect);
        // The OTP read gets the reader, the customer key and the profile as text.
        EXPECT_EQ(OnlyCall("CardReadOTP"), (Args{"Tarvik Token 00 00", kKey.toStdString(), "7"}));
        if (c.delivered) {
            ASSERT_EQ(delivered.size(), 1u);
            EXPECT_EQ(delivered[0], *c.delivered);
        } else {
            EXPECT_TRUE(delivered.empty());
        }
    }
}

// Every path logs exactly one row, which is true only when the seed write succeeds. Bad seed, time
// or empty-time input fails before any device call. A device failure after the first serial read
// is followed by another serial read, except after a failed write. A failed seed-flag read or
// write shows no message. A missing token at the first serial read gives the token-changed text
// and stops.
TEST_F(ProfileOperationsTest, ProvisionProfileLogsExactlyOneRow) {
    struct Case {
        const char* name;
        QString seed;
        QString utcTime;
        const char* failingEntry;
        int32_t status;
        Expect expect;
    };
    const QString now = QStringLiteral("2026/12/13/10/00/00");
    // The serial number is read again before each write: the configuration and the seed.
    const Entries all{"CardVerify",      "CardReadSnAndTime", "CardReadSeedInfo", "CardConfig",
                      "CardGetSeedFlag", "CardReadSnAndTime", "CardBurnSeed"};
    const Case cases[] = {
        {"written", kSeed, now, nullptr, 0, {all, {}, {true}}},
        {"authentication refused",
         kSeed,
         now,
         "CardVerify",
         0x1002,
         {{"CardVerify"}, {"7-Authentication failed, remaining unlimited times"}, {false}}},
        // Bad input is refused before the first device call, so the profile keeps its seed and settings.
        {"empty seed", QString(), now, nullptr, 0, {{}, {"No seed input!"}, {false}}},
        {"illegal seed",
         QStringLiteral("jbswy3dp"),
         now,
         nullptr,
         0,
         {{}, {"The seed has illegal characters!"}, {false}}},
        {"time needed but empty",
         kSeed,
         QString(),
         nullptr,
         0,
         {{}, {"7-config failed![00001006]"}, {false}}},
        {"time that is no clock",
         kSeed,
         QStringLiteral("yesterday"),
         nullptr,
         0,
         {{},
          {"7-The UTC time must be year/month/day/hour/minute/second, as 2021/07/14/09/05/03!"},
          {false}}},
        {"token gone after the authentication",
         kSeed,
         now,
         "CardReadSnAndTime",
         2,
         {{"CardVerify", "CardReadSnAndTime"},
          {"7-The token changed! The operation began on TVK0000000007, but no token answers now; nothing was "
           "written to it."},
          {false}}},
        {"flags unreadable",
         kSeed,
         now,
         "CardReadSeedInfo",
         2,
         // After a device failure the serial number is read again: is the token still there?
         {{"CardVerify", "CardReadSnAndTime", "CardReadSeedInfo", "CardReadSnAndTime"},
          {"7-config failed![00000002]"},
          {false}}},
        {"config refused",
         kSeed,
         now,
         "CardConfig",
         0x6A80,
         {{"CardVerify", "CardReadSnAndTime", "CardReadSeedInfo", "CardConfig", "CardReadSnAndTime"},
          {"7-config failed![00006A80]"},
          {false}}},
        {"seed flag unreadable",
         kSeed,
         now,
         "CardGetSeedFlag",
         2,
         {{"CardVerify", "CardReadSnAndTime", "CardReadSeedInfo", "CardConfig", "CardGetSeedFlag",
           "CardReadSnAndTime"},
          {},
          {false}}},
        {"write failed", kSeed, now, "CardBurnSeed", 0x3002, {all, {}, {false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        // Only the named entry fails, once; every other entry answers with its default status.
        if (c.failingEntry != nullptr)
            device.SetStatusOnce(c.failingEntry, c.status);
        ProvisionProfile(Ctx(), Config(c.utcTime), QStringLiteral("Mail"), Typed(c.seed));
        Check(c.expect);
        // Every message this table expects is shown as an error.
        for (const QString& text : c.expect.messages) {
            EXPECT_EQ(IconOf(text), MsgIcon::Error);
        }
    }
}

// CardConfig carries the title as its ninth argument. CardBurnSeed gets the reader, key, profile,
// the seed as hex text and a length: the hex text has 20 digits, so 10 is its byte count.
TEST_F(ProfileOperationsTest, ProvisionSendsTitleWithConfigThenTheSeed) {
    ProvisionProfile(Ctx(), Config(), QStringLiteral("Mail"), Typed(kSeed));
    EXPECT_EQ(OnlyCall("CardConfig").at(8), "Mail");
    EXPECT_EQ(OnlyCall("CardBurnSeed"),
              (Args{"Tarvik Token 00 00", kKey.toStdString(), "7", "48656C6C6F21DEADBEEF", "10"}));
    Reset();
    ProvisionProfile(Ctx(), Config(), QString(), Typed(kSeed));
    // A second run after Reset, so OnlyCall again sees a single CardConfig.
    EXPECT_EQ(OnlyCall("CardConfig").at(8), ""); // an empty title is sent as an empty text
}

// With hasSeed set, the seed-flag read reports an existing seed and the overwrite question
// follows. Cancel ends the operation before the second serial read and the write, returns
// STATUS_NOTHING_WRITTEN and still logs a failed row.
TEST_F(ProfileOperationsTest, ProvisionOverwriteCancelledWritesNothingAndFails) {
    device.hasSeed = 1;
    prompts.answers = {MsgResult::Cancel};
    EXPECT_EQ(ProvisionProfile(Ctx(), Config(), QStringLiteral("Mail"), Typed(kSeed)),
              STATUS_NOTHING_WRITTEN);
    Check({{"CardVerify", "CardReadSnAndTime", "CardReadSeedInfo", "CardConfig", "CardGetSeedFlag"},
           {"This operation will overwrite the seed stored \r\nunder profile #7. Are you sure?"},
           {false}});
}

// A seed write that got no answer: the token pulled, or the PC/SC service gone (the library passing
// pcsc-lite's word for it, or only "no token" while the service no longer answers). Either is said, and
// that the token may hold the seed.
TEST_F(ProfileOperationsTest, ATokenPulledOrTheServiceLostDuringTheWriteIsSaidAndMayHoldTheSeed) {
    // burnStatus is what the write returns; serviceAnswers is what the service probe in the table
    // reports; said is the first message expected.
    struct Case {
        const char* name;
        int32_t burnStatus;
        bool serviceAnswers;
        const char* said;
    };
    const std::vector<Case> cases = {
        {"pulled", 0x1008, true, "7-The token was pulled out during the operation!"},
        {"service gone", STATUS_NOT_CONNECTED, false,
         "7-The connection to the PC/SC service was lost during the operation!"},
        {"service stopped", static_cast<int32_t>(0x8010001E), true,
         "7-The connection to the PC/SC service was lost during the operation!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        device.SetStatusOnce("CardBurnSeed", c.burnStatus);
        // The statuses are queued in call order. The first two serial reads succeed, and the
        // third, after the failed write, finds no token.
        device.SetStatusOnce("CardReadSnAndTime", STATUS_OK); // before the configuration
        device.SetStatusOnce("CardReadSnAndTime", STATUS_OK); // before the seed
        device.SetStatusOnce("CardReadSnAndTime", STATUS_NOT_CONNECTED);
        DeviceApi api = device.Api();
        // The unary + turns each captureless lambda into a function pointer; without it the two
        // lambda types have no common type for the conditional.
        api.serviceAnswers = c.serviceAnswers ? +[] { return true; } : +[] { return false; };
        OperationContext ctx = Ctx();
        // Rebuilds the context around the changed table. The session goes in as the ninth
        // initializer, where Ctx sets it after construction.
        const OperationContext withService{api,         ctx.prompts,     ctx.log,
                                           ctx.reader,  ctx.customerKey, ctx.serialNumber,
                                           ctx.profile, ctx.clock,       ctx.session};
        bool mayHoldSeed = false;
        // The write's own status comes back unchanged, and mayHoldSeed is set because the write
        // got no answer.
        EXPECT_EQ(ProvisionProfile(withService, Config(), QStringLiteral("Mail"), Typed(kSeed), &mayHoldSeed),
                  c.burnStatus);
        EXPECT_TRUE(mayHoldSeed);
        const std::vector<std::string> withoutLastRead = {
            "CardVerify",      "CardReadSnAndTime", "CardReadSeedInfo", "CardConfig",
            "CardGetSeedFlag", "CardReadSnAndTime", "CardBurnSeed"};
        std::vector<std::string> calls = withoutLastRead;
        // pcsc-lite's own word for a stopped service needs no look at the token.
        if (c.burnStatus != static_cast<int32_t>(0x8010001E))
            calls.push_back("CardReadSnAndTime");
        Check({calls,
               {c.said, "7-The token may hold the new seed: it was sent, but no answer came."},
               {false}});
    }
}

// This is the same 0x1008 status as the "pulled" case, but the following serial read finds the
// token. The token therefore answered and refused the seed, so mayHoldSeed starts true and must be
// cleared.
TEST_F(ProfileOperationsTest, AWriteTheTokenRefusedLeavesNoDoubtAboutTheSeed) {
    device.SetStatusOnce("CardBurnSeed", 0x1008);
    bool mayHoldSeed = true;
    EXPECT_EQ(ProvisionProfile(Ctx(), Config(), QStringLiteral("Mail"), Typed(kSeed), &mayHoldSeed), 0x1008);
    EXPECT_FALSE(mayHoldSeed) << "the token answered: it refused the seed";
    EXPECT_TRUE(prompts.Texts().isEmpty()) << "the status alone says it";
}

// The first title is 13 characters long, the second is short but not ASCII, and the third holds a
// tab. So the rule refuses control characters as well as length and non-ASCII text. Each title
// fails with no device call but logs a failed row.
TEST_F(ProfileOperationsTest, ProvisionRefusesATitleTheTokenCannotKeepBeforeAnyDeviceCall) {
    for (const QString& title :
         {QStringLiteral("Thirteen char"), QStringLiteral("Zürich"), QStringLiteral("tab\there")}) {
        SCOPED_TRACE(title.toStdString());
        Reset();
        EXPECT_EQ(ProvisionProfile(Ctx(), Config(), title, Typed(kSeed)), STATUS_INPUT_INVALID);
        Check({{}, {"7-The title must be no more than 12 ASCII characters!"}, {false}});
    }
}

// onShow runs while the overwrite question is up. The serial read that follows finds another
// token, so the operation returns STATUS_TOKEN_CHANGED and never calls CardBurnSeed.
TEST_F(ProfileOperationsTest, ProvisionWritesNothingIntoATokenSwappedDuringTheOverwriteQuestion) {
    device.hasSeed = 1;
    prompts.answers = {MsgResult::Ok};
    // The serial number read after the question is another token's.
    prompts.onShow = [this] { device.serial = "TVK0000000099"; };
    EXPECT_EQ(ProvisionProfile(Ctx(), Config(), QStringLiteral("Mail"), Typed(kSeed)), STATUS_TOKEN_CHANGED);
    Check({{"CardVerify", "CardReadSnAndTime", "CardReadSeedInfo", "CardConfig", "CardGetSeedFlag",
            "CardReadSnAndTime"},
           {"This operation will overwrite the seed stored \r\nunder profile #7. Are you sure?",
            "7-The token changed! The operation began on TVK0000000007, but it holds TVK0000000099 now; "
            "nothing "
            "was written to it."},
           {false}});
}

// CardChgPrompt gets the reader, key, profile, title and its length as decimal text; an empty
// title is sent with "0". The success message uses the Information icon, and SetTitle logs no row.
TEST_F(ProfileOperationsTest, SetTitleSendsTheTitlesByteCount) {
    struct Case {
        QString title;
        Args call; // title and length
    };
    const Case cases[] = {
        {QString(), {"", "0"}},
        {QStringLiteral("Mail"), {"Mail", "4"}},
        {QStringLiteral("12 chars max"), {"12 chars max", "12"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        Reset();
        EXPECT_EQ(SetTitle(Ctx(), c.title), STATUS_OK);
        Args expected{"Tarvik Token 00 00", kKey.toStdString(), "7"};
        expected.insert(expected.end(), c.call.begin(), c.call.end());
        EXPECT_EQ(OnlyCall("CardChgPrompt"), expected);
        Check({{"CardVerify", "CardChgPrompt"}, {"7-Change prompt success!"}, {}});
        EXPECT_EQ(IconOf(QStringLiteral("7-Change prompt success!")), MsgIcon::Information);
    }
}

// The second title has 12 characters but is not ASCII, so the character count alone does not
// decide. A refusal returns STATUS_INPUT_INVALID, calls nothing and logs no row.
TEST_F(ProfileOperationsTest, SetTitleRefusesATitleTheTokenCannotKeepBeforeAnyDeviceCall) {
    for (const QString& title :
         {QStringLiteral("WayTooLongTitle"), QStringLiteral("Ünïcødé-Tïtl"), QStringLiteral("tab\there")}) {
        SCOPED_TRACE(title.toStdString());
        Reset();
        EXPECT_EQ(SetTitle(Ctx(), title), STATUS_INPUT_INVALID);
        Check({{}, {"7-The title must be no more than 12 ASCII characters!"}, {}});
        EXPECT_EQ(IconOf(QStringLiteral("7-The title must be no more than 12 ASCII characters!")),
                  MsgIcon::Error);
    }
}

// SetTitle runs and reports the device status while the busy flag is taken, so it does not take
// the flag. The flag is released before Check and TearDown.
TEST_F(ProfileOperationsTest, SetTitleFailureAndItsIndependenceOfTheBusyFlag) {
    device.SetStatusOnce("CardChgPrompt", 0x6A80);
    ASSERT_TRUE(session.TryLock());
    EXPECT_EQ(SetTitle(Ctx(), QStringLiteral("Mail")), 0x6A80);
    session.Unlock();
    Check({{"CardVerify", "CardChgPrompt"}, {"7-Change prompt failed![00006A80]"}, {}});
    EXPECT_EQ(IconOf(QStringLiteral("7-Change prompt failed![00006A80]")), MsgIcon::Error);
}

// An empty reader name makes all four operations return STATUS_NO_READER. A held flag makes the
// three flag-taking ones return STATUS_DEVICE_BUSY; SetTitle is left out because it ignores the
// flag. Check then shows that nothing was called, shown or logged.
TEST_F(ProfileOperationsTest, NothingHappensWithoutReaderOrWhileBusy) {
    const auto deliver = [](const QString&) { ADD_FAILURE() << "delivered"; };
    const OperationContext noReader = Ctx(7, QString());
    EXPECT_EQ(RemoveSeed(noReader), STATUS_NO_READER);
    EXPECT_EQ(CopyOtp(noReader, deliver), STATUS_NO_READER);
    EXPECT_EQ(ProvisionProfile(noReader, Config(), QString(), Typed(kSeed)), STATUS_NO_READER);
    EXPECT_EQ(SetTitle(noReader, QStringLiteral("Mail")), STATUS_NO_READER);

    ASSERT_TRUE(session.TryLock());
    EXPECT_EQ(RemoveSeed(Ctx()), STATUS_DEVICE_BUSY);
    EXPECT_EQ(CopyOtp(Ctx(), deliver), STATUS_DEVICE_BUSY);
    EXPECT_EQ(ProvisionProfile(Ctx(), Config(), QString(), Typed(kSeed)), STATUS_DEVICE_BUSY);
    session.Unlock();
    Check({{}, {}, {}});
}

// SetStatus holds for both calls, so each authentication fails. The removal question is never
// asked because authentication comes first, and neither operation logs a row.
TEST_F(ProfileOperationsTest, RefusedAuthenticationEndsRemoveAndCopyWithoutRows) {
    device.SetStatus("CardVerify", 0xC003);
    prompts.answers = {MsgResult::Ok};
    RemoveSeed(Ctx());
    CopyOtp(Ctx(), [](const QString&) { ADD_FAILURE() << "delivered"; });
    Check({{"CardVerify", "CardVerify"},
           {"7-Authentication failed, remaining 3 times", "7-Authentication failed, remaining 3 times"},
           {}});
}

// The probe takes the place of the prompts. It tries the flag when the removal question is shown,
// and failing to take it proves that RemoveSeed holds it.
TEST_F(ProfileOperationsTest, OperationsHoldTheBusyFlagWhileTheyWork) {
    // The removal question is asked while "remove seed" holds the flag: another operation is dropped.
    class BusyProbe final : public IUserPrompts {
    public:
        explicit BusyProbe(ReaderSession& s) : session(s) {}
        MsgResult ShowMessage(const QString&, const QString&, MsgIcon, MsgButtons) override {
            // The probe releases the flag only if it took it, so it leaves the flag as it found
            // it.
            sawBusy = !session.TryLock();
            if (!sawBusy)
                session.Unlock();
            // Cancel ends the removal without a delete.
            return MsgResult::Cancel;
        }
        QString GetOpenFileName(const QString&, const QString&) override { return {}; }
        void NoteWaiting(const QString&) override {}
        ReaderSession& session;
        bool sawBusy = false;
    } probe(session);
    // Built by hand because the fixture's Ctx always uses the fixture's prompts.
    OperationContext ctx{device.Api(), probe, log, kReaderName, kKey, kSerialNumber, 7};
    ctx.session = &session;
    RemoveSeed(ctx);
    EXPECT_TRUE(probe.sawBusy);
}

} // namespace
} // namespace tarvik
