/*
 * Checks Authenticate, which presents a customer key through the table's CardVerify entry and
 * turns the status into at most one error message. A free function takes the place of CardVerify:
 * it records each reader and key and returns the global status the test sets. SetUp resets both
 * globals and binds the fake, so every test starts with success and no recorded calls. The tests
 * cover the status-to-text table, the key passed unchanged on every call, malformed keys refused
 * before any call, and a missing entry point.
 */
#include "device/Authenticate.h"

#include "FakePrompts.h"
#include "QtPrinters.h"
#include "device/DeviceStatus.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

using test::FakePrompts;

struct VerifyCall {
    std::string reader;
    std::string key;
};

// State of the fake CardVerify; reset by the fixture.
int32_t g_verifyStatus = 0;
std::vector<VerifyCall> g_verifyCalls;

// Copies both texts, so the recorded values do not depend on the caller's buffers.
int32_t FakeCardVerify(const char* reader, const char* key) {
    g_verifyCalls.push_back({reader, key});
    return g_verifyStatus;
}

class AuthenticateTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_verifyStatus = 0;
        g_verifyCalls.clear();
        api.CardVerify = &FakeCardVerify;
    }

    DeviceApi api;
    FakePrompts prompts;
};

struct StatusCase {
    int32_t status;
    int profile;
    const char* message; // nullptr: no message
};

// The status classes in the order they are tested.
const StatusCase kStatusTable[] = {
    {0, 7, nullptr},
    {0xC000, 7, "7-Authentication failed, remaining 0 times"},
    {0xC005, 12, "12-Authentication failed, remaining 5 times"},
    {0xC0FF, 3, "3-Authentication failed, remaining 255 times"},
    {0xC100, 7, "7-Authentication process failed!"},
    {0x1007, 7, "Customer key is locked"},
    {0x1002, 7, "7-Authentication failed, remaining unlimited times"},
    {2, 0, "0-Device not connected"},
    {0x3001, 99, "99-Authentication process failed!"},
    // Neither the low byte alone nor a negative value with 0xC0 in it counts as tries left.
    {0xC0, 7, "7-Authentication process failed!"},
    {static_cast<int32_t>(0xFFFFC005u), 7, "7-Authentication process failed!"},
};

// Statuses 0xC000 to 0xC0FF report their low byte as tries left (0xC0FF gives 255), while 0xC100
// falls outside that range. 0x1007's text has no profile prefix. Success returns 0 and shows
// nothing.
TEST_F(AuthenticateTest, ShowsTheTextOfTheFirstMatchingStatusClassAndReturnsTheStatus) {
    for (const StatusCase& c : kStatusTable) {
        SCOPED_TRACE(::testing::Message() << "status 0x" << std::hex << c.status);
        prompts.messages.clear();
        g_verifyStatus = c.status;

        EXPECT_EQ(
            Authenticate(api, "Tarvik Token 00 00", "00112233445566778899AABBCCDDEEFF", c.profile, prompts),
            c.status);
        if (c.message == nullptr) {
            EXPECT_TRUE(prompts.messages.empty());
            // AuthenticateMessage gives the same texts without showing them, and an empty text for
            // success.
            EXPECT_TRUE(AuthenticateMessage(c.status, c.profile).isEmpty());
            continue;
        }
        ASSERT_EQ(prompts.messages.size(), 1u);
        EXPECT_EQ(prompts.messages[0].caption, "Hints");
        EXPECT_EQ(prompts.messages[0].text, QString::fromUtf8(c.message));
        EXPECT_EQ(prompts.messages[0].icon, MsgIcon::Error);
        EXPECT_EQ(prompts.messages[0].buttons, MsgButtons::Ok);
    }
}

// The key goes to the token exactly as typed, lowercase included, and Authenticate calls
// CardVerify every time rather than reusing an earlier success.
TEST_F(AuthenticateTest, PassesReaderAndKeyAsTextAndVerifiesOnEveryCall) {
    EXPECT_EQ(Authenticate(api, "Tarvik Token 00 01", "7C41E09A5B3D28F6C0A97E1352B8D46F", 1, prompts), 0);
    g_verifyStatus = 0xC002;
    EXPECT_EQ(Authenticate(api, "Tarvik Token 00 01", "7C41E09A5B3D28F6C0A97E1352B8D46F", 1, prompts),
              0xC002);
    g_verifyStatus = 0;
    EXPECT_EQ(Authenticate(api, "Tarvik Token 00 01", "7c41e09a5b3d28f6c0a97e1352b8d46f", 1, prompts), 0);

    ASSERT_EQ(g_verifyCalls.size(), 3u);
    EXPECT_EQ(g_verifyCalls[0].reader, "Tarvik Token 00 01");
    EXPECT_EQ(g_verifyCalls[0].key, "7C41E09A5B3D28F6C0A97E1352B8D46F");
    EXPECT_EQ(g_verifyCalls[1].key, "7C41E09A5B3D28F6C0A97E1352B8D46F");
    EXPECT_EQ(g_verifyCalls[2].key, "7c41e09a5b3d28f6c0a97e1352b8d46f");
}

TEST_F(AuthenticateTest, AKeyThatIsNot32HexDigitsIsNeverPresented) {
    // The token would count each of these as a wrong key and spend one of its tries.
    for (const char* key :
         {"", "XYZ", "1234", "GG41E09A5B3D28F6C0A97E1352B8D46F", "7C41E09A5B3D28F6C0A97E1352B8D46F0"}) {
        SCOPED_TRACE(key);
        prompts.messages.clear();
        // Empty, short, non-hex and 33-digit keys are all refused with STATUS_KEY_TEXT_INVALID and
        // one error message.
        EXPECT_EQ(Authenticate(api, "Tarvik Token 00 01", key, 1, prompts), STATUS_KEY_TEXT_INVALID);
        ASSERT_EQ(prompts.messages.size(), 1u);
        EXPECT_EQ(prompts.messages[0].text, InvalidKeyTextMessage());
        EXPECT_EQ(prompts.messages[0].icon, MsgIcon::Error);
    }
    EXPECT_TRUE(g_verifyCalls.empty());
}

// A null entry is reported with MissingEntryMessage's text and STATUS_ENTRY_MISSING instead of
// being called.
TEST_F(AuthenticateTest, MissingCardVerifyIsReportedNotCalled) {
    api.CardVerify = nullptr;
    EXPECT_EQ(Authenticate(api, "Tarvik Token 00 00", "00112233445566778899AABBCCDDEEFF", 4, prompts),
              STATUS_ENTRY_MISSING);
    EXPECT_TRUE(g_verifyCalls.empty());
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].caption, "Hints");
    EXPECT_EQ(prompts.messages[0].text, "The device library has no CardVerify entry point!");
    EXPECT_EQ(prompts.messages[0].icon, MsgIcon::Error);
}

TEST(MissingEntryMessage, NamesTheEntry) {
    EXPECT_EQ(MissingEntryMessage("CardBurnSeed"), "The device library has no CardBurnSeed entry point!");
}

} // namespace
} // namespace tarvik
