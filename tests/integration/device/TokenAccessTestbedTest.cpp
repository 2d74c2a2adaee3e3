// Authentication and the serial/clock read through the stand-in device library and a virtual token.
#include "FakePrompts.h"
#include "QtPrinters.h"
#include "Testbed.h"
#include "device/Authenticate.h"
#include "device/DeviceInfo.h"
#include "device/DeviceStatus.h"

#include <QString>
#include <cstdlib>
#include <gtest/gtest.h>

namespace tarvik {
namespace {

// Loads the device library once for the whole suite and shares it through a static pointer, while
// each test builds its own VirtualToken in slot 0, so a token lives only as long as its test.
class TokenAccessTestbed : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The library path comes from TARVIK_BIN_DIR, and the suite stops at once when it is
        // unset.
        const char* binDir = std::getenv("TARVIK_BIN_DIR");
        ASSERT_NE(binDir, nullptr);
        library_ = new DeviceLibrary;
        // LastError() is streamed only on failure, so the assertion shows why Load refused the
        // file.
        ASSERT_TRUE(library_->Load(std::string(binDir) + "/libKorrin.so")) << library_->LastError();
    }
    static void TearDownTestSuite() {
        delete library_;
        library_ = nullptr;
    }
    const DeviceApi& Api() { return library_->Api(); }

    static DeviceLibrary* library_;
    // Collects every message Authenticate raises, so tests can count them and read them in order.
    test::FakePrompts prompts;
    const QString reader = QString::fromLatin1(testbed::readerName(0));
};
DeviceLibrary* TokenAccessTestbed::library_ = nullptr;

TEST_F(TokenAccessTestbed, ReadsTheSerialNumberAndClockOfTheInsertedToken) {
    testbed::TokenState state;
    state.serial = QStringLiteral("TVK-DEVICE-0042");
    testbed::VirtualToken token(0, state);
    ASSERT_TRUE(token.ok()) << token.error().toStdString();

    // With the token present, the read answers status 0 and fills both text fields.
    const DeviceInfo info = ReadDeviceInfoFromToken(Api(), reader, 3);
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(info.serialNumber, "TVK-DEVICE-0042");
    EXPECT_FALSE(info.deviceTime.isEmpty());

    // Once the token is pulled, the same read answers not-connected and leaves both fields empty
    // rather than keeping the earlier values.
    ASSERT_TRUE(token.pull());
    const DeviceInfo gone = ReadDeviceInfoFromToken(Api(), reader, 3);
    EXPECT_EQ(gone.status, STATUS_NOT_CONNECTED);
    EXPECT_TRUE(gone.serialNumber.isEmpty());
    EXPECT_TRUE(gone.deviceTime.isEmpty());
}

TEST_F(TokenAccessTestbed, AuthenticationMessagesFollowTheToken) {
    testbed::VirtualToken token(0, testbed::TokenState{});
    ASSERT_TRUE(token.ok()) << token.error().toStdString();

    // The right key raises no prompt, and each failed call adds exactly one message, which is why
    // the later size checks grow 1, 2, 3.
    EXPECT_EQ(Authenticate(Api(), reader, testbed::defaultKeyHex(), 7, prompts), 0);
    EXPECT_TRUE(prompts.messages.empty());

    const int32_t wrong = Authenticate(Api(), reader, QString(32, QLatin1Char('0')), 7, prompts);
    EXPECT_TRUE(IsWrongKeyWithTries(wrong)) << std::hex << wrong;
    ASSERT_EQ(prompts.messages.size(), 1u);
    // The tries count in the expected text is read back from the token state, so it follows
    // whatever the token counted down; the 7 given to Authenticate shows as the "7-" prefix.
    EXPECT_EQ(prompts.messages[0].text,
              QString::asprintf("7-Authentication failed, remaining %d times", token.state().triesLeft));

    testbed::TokenState locked = token.state();
    locked.locked = true;
    // Locking through the state makes even the default key fail with the locked status.
    ASSERT_TRUE(token.setState(locked));
    EXPECT_EQ(Authenticate(Api(), reader, testbed::defaultKeyHex(), 7, prompts), STATUS_KEY_LOCKED);
    ASSERT_EQ(prompts.messages.size(), 2u);
    EXPECT_EQ(prompts.messages[1].text, "Customer key is locked");

    ASSERT_TRUE(token.pull());
    EXPECT_EQ(Authenticate(Api(), reader, testbed::defaultKeyHex(), 7, prompts), STATUS_NOT_CONNECTED);
    ASSERT_EQ(prompts.messages.size(), 3u);
    EXPECT_EQ(prompts.messages[2].text, "7-Device not connected");
    EXPECT_EQ(prompts.messages[2].caption, "Hints");
    EXPECT_EQ(prompts.messages[2].icon, MsgIcon::Error);
}

} // namespace
} // namespace tarvik
