// libKorrin.so through the real pcscd and a virtual token: every entry point's main path and its statuses.

#include "KorrinFixture.h"
#include "wire/KorrinWire.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTimeZone>
#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace tarvik::testing {
namespace {
namespace st = wire::status;
using testbed::Confirmation;
using testbed::FaultKind;
using testbed::TokenState;

constexpr int64_t kFixedTime = 1796161746; // 2026/12/01 21:49:06 UTC
const QByteArray kSeed20("12345678901234567890");

// A token state whose clock stands still at kFixedTime, so clock texts can be compared exactly.
TokenState fixedClock() {
    TokenState s;
    s.clockFixedAt = kFixedTime;
    return s;
}

struct Clock {
    int32_t status;
    std::string serial;
    std::string clock;
};

// Zeroes both buffers first, so the returned strings are always terminated even when the call
// writes nothing; the two sizes are in/out arguments.
Clock readSnAndTime(const char* reader, int32_t profile = 0) {
    char serial[32];
    char clock[64];
    std::memset(serial, 0, sizeof serial);
    std::memset(clock, 0, sizeof clock);
    int32_t serialSize = sizeof serial;
    int32_t clockSize = sizeof clock;
    const int32_t rc = korrin().CardReadSnAndTime(reader, profile, serial, &serialSize, clock, &clockSize);
    return {rc, serial, clock};
}

// ---- presence -------------------------------------------------------------------------------------------

// One call of each entry point with arguments that a present token accepts; returns its status.
struct EntryCall {
    const char* name;
    std::function<int32_t(const char* reader)> call;
    // CardReadOTP and CardDeleteSeed answer the empty-seed status on a fresh token, because no
    // profile holds a seed yet.
    int32_t presentStatus; // what a fresh token answers
};

std::vector<EntryCall> everyEntry() {
    // These are static because the returned lambdas run after everyEntry has returned, and locals
    // would be gone by then; statics also need no capture.
    static char otp[16];
    static char serial[32];
    static char clock[64];
    static int32_t a, b, c, sn, cl;
    const auto& k = korrin();
    const char* key = kDefaultKey.c_str();
    return {
        {"CardInitKey", [&k](const char* r) { return k.CardInitKey(r); }, st::kOk},
        {"CardReadSnAndTime",
         [&k](const char* r) {
             // The sizes come back as text lengths, so they are reset to the full buffer sizes
             // before every call.
             sn = 32;
             cl = 64;
             return k.CardReadSnAndTime(r, 0, serial, &sn, clock, &cl);
         },
         st::kOk},
        {"CardVerify", [&k, key](const char* r) { return k.CardVerify(r, key); }, st::kOk},
        {"CardSetTime", [&k, key](const char* r) { return k.CardSetTime(r, key, "2027/01/01/00/00/00"); },
         st::kOk},
        {"CardBurnSeed",
         [&k, key](const char* r) {
             return k.CardBurnSeed(r, key, 1, reinterpret_cast<const unsigned char*>("abcdefghij"), 10);
         },
         st::kOk},
        {"CardSeal", [&k, key](const char* r) { return k.CardSeal(r, key); }, st::kOk},
        {"CardConfig",
         [&k, key](const char* r) { return k.CardConfig(r, key, 0, "SHA1", 30, 6, 0, "", nullptr, 0, 0); },
         st::kOk},
        {"CardChangeKey", [&k, key](const char* r) { return k.CardChangeKey(r, key, key); }, st::kOk},
        {"CardChgPrompt", [&k, key](const char* r) { return k.CardChgPrompt(r, key, 0, "Mail", 4); },
         st::kOk},
        {"CardSetStandbyTime", [&k, key](const char* r) { return k.CardSetStandbyTime(r, key, 60); },
         st::kOk},
        {"CardDisablePIN", [&k, key](const char* r) { return k.CardDisablePIN(r, key); }, st::kOk},
        {"CardSetPIN", [&k, key](const char* r) { return k.CardSetPIN(r, key, "1234"); }, st::kOk},
        {"CardReadOTP", [&k, key](const char* r) { return k.CardReadOTP(r, key, 0, otp); }, st::kEmptySeed},
        {"CardDeleteSeed", [&k](const char* r) { return k.CardDeleteSeed(r, 0); }, st::kEmptySeed},
        {"CardReadSeedInfo", [&k](const char* r) { return k.CardReadSeedInfo(r, 0, &a, &b, &c); }, st::kOk},
        {"CardSetkeypad", [&k, key](const char* r) { return k.CardSetkeypad(r, key, 1); }, st::kOk},
        {"CardGetSeedFlag", [&k](const char* r) { return k.CardGetSeedFlag(r, 0, &a); }, st::kOk},
    };
}

// Each entry gets a fresh state so its call count starts at zero; a call with the token present
// must reach it exactly once, while the empty reader 1 and an unknown name both answer
// not-connected.
TEST_F(KorrinTest, EveryEntryPointReachesAPresentTokenAndAnswersTwoWithoutOne) {
    const auto entries = everyEntry();
    ASSERT_EQ(entries.size(), 17u);
    for (const auto& e : entries) {
        use(TokenState{});
        EXPECT_EQ(e.call(reader()), e.presentStatus) << e.name << " with the token present";
        EXPECT_EQ(state().callCounts[QString::fromLatin1(e.name)], 1) << e.name << " reached the token once";
        EXPECT_EQ(e.call(testbed::readerName(1)), st::kNotConnected) << e.name << " on the empty reader";
        EXPECT_EQ(e.call("No Such Reader 00 00"), st::kNotConnected) << e.name << " on an unknown reader";
    }
    // After the pull, every entry answers not-connected on the token's own reader; the state is
    // reset after re-insertion so the final read starts clean.
    ASSERT_TRUE(token_->pull()) << token_->error().toStdString();
    for (const auto& e : entries)
        EXPECT_EQ(e.call(reader()), st::kNotConnected) << e.name << " after the token was pulled out";
    ASSERT_TRUE(token_->insert()) << token_->error().toStdString();
    use(TokenState{});
    EXPECT_EQ(readSnAndTime(reader()).status, st::kOk) << "answers again once plugged back in";
}

TEST_F(KorrinTest, ReaderOneServesItsOwnToken) {
    TokenState other;
    other.serial = "SECOND-READER";
    testbed::VirtualToken second(1, other);
    ASSERT_TRUE(second.ok()) << second.error().toStdString();
    EXPECT_EQ(readSnAndTime(second.reader()).serial, "SECOND-READER");
    // Reader 0 still gives the default serial, so the two tokens keep separate states.
    EXPECT_EQ(readSnAndTime(reader()).serial, TokenState{}.serial.toStdString());
}

// ---- serial number and clock ----------------------------------------------------------------------------

TEST_F(KorrinTest, ReadSnAndTimeGivesSerialAndClockAsText) {
    TokenState s = fixedClock();
    s.serial = QString(31, QLatin1Char('S')); // the longest serial fills the 32-byte buffer exactly
    use(s);
    char serial[32];
    char clock[64];
    // The 0x7F fill marks untouched bytes, so any write past the terminator shows up.
    std::memset(serial, 0x7F, sizeof serial);
    std::memset(clock, 0x7F, sizeof clock);
    int32_t serialSize = 32;
    int32_t clockSize = 64;
    ASSERT_EQ(api().CardReadSnAndTime(reader(), 5, serial, &serialSize, clock, &clockSize), st::kOk);
    EXPECT_EQ(std::string(serial), std::string(31, 'S'));
    EXPECT_EQ(std::string(clock), "2026/12/01 21:49:06");
    // The sizes come back as text lengths without the terminator: 31 serial characters and 19
    // clock characters.
    EXPECT_EQ(serialSize, 31);
    EXPECT_EQ(clockSize, 19);
    // The 19 clock characters fill indices 0 to 18 and the terminator takes 19, so index 20 must
    // still hold the fill.
    EXPECT_EQ(clock[20], 0x7F) << "nothing is written past the text and its terminator";
}

TEST_F(KorrinTest, ReadSnAndTimeNeverWritesPastTheCallersBuffers) {
    use(fixedClock());
    struct Case {
        int32_t serialSize, clockSize;
    };
    // Each case is at least one byte short: 13 is too small for the default serial, 19 leaves no
    // room for the clock's terminator, and zero or negative sizes hold nothing. The all-'#' checks
    // require the call to be refused before either buffer is written.
    for (const Case c : {Case{13, 64}, Case{32, 19}, Case{0, 64}, Case{-1, 64}, Case{32, 0}}) {
        std::array<char, 128> serial;
        std::array<char, 128> clock;
        serial.fill('#');
        clock.fill('#');
        int32_t serialSize = c.serialSize;
        int32_t clockSize = c.clockSize;
        EXPECT_EQ(api().CardReadSnAndTime(reader(), 0, serial.data(), &serialSize, clock.data(), &clockSize),
                  st::kBufferTooSmall)
            << c.serialSize << "/" << c.clockSize;
        EXPECT_EQ(std::count(serial.begin(), serial.end(), '#'), 128);
        EXPECT_EQ(std::count(clock.begin(), clock.end(), '#'), 128);
    }
    int32_t size = 32;
    char buffer[64];
    // A null serial buffer is a bad parameter rather than a short buffer; here one size variable
    // serves both size pointers.
    EXPECT_EQ(api().CardReadSnAndTime(reader(), 0, nullptr, &size, buffer, &size), st::kBadParameter);
}

TEST_F(KorrinTest, RunningClockIsComputerUtcPlusOffset) {
    TokenState s;
    // This is minus one year in seconds; a running clock shows computer UTC plus this offset.
    s.clockOffset = -86400 * 365;
    use(s);
    const Clock c = readSnAndTime(reader());
    ASSERT_EQ(c.status, st::kOk);
    // fromString yields a local time, so the fields are rebuilt as UTC before the seconds are
    // compared; the 3-second margin covers the time between the read and currentSecsSinceEpoch.
    const auto shown = QDateTime::fromString(QString::fromStdString(c.clock), "yyyy/MM/dd HH:mm:ss");
    ASSERT_TRUE(shown.isValid()) << c.clock;
    const qint64 expected = QDateTime::currentSecsSinceEpoch() + s.clockOffset;
    EXPECT_NEAR(
        static_cast<double>(QDateTime(shown.date(), shown.time(), QTimeZone::utc()).toSecsSinceEpoch()),
        static_cast<double>(expected), 3.0);
}

TEST_F(KorrinTest, ReadSnAndTimeRefusesProfilesOutsideTheRange) {
    // Profiles run from 0 to 99: 99 is accepted, while -1 and anything from 100 up are refused.
    for (int32_t profile : {-1, 100, 1000})
        EXPECT_EQ(readSnAndTime(reader(), profile).status, st::kProfileOutOfRange) << profile;
    EXPECT_EQ(readSnAndTime(reader(), 99).status, st::kOk);
}

// Time texts as CardConfig and CardSetTime receive them.
struct TimeCase {
    const char* text;
    const char* shown; // nullptr: refused
};
// Accepted texts are six slash-separated fields of a real UTC instant from 1970 on, and one-digit
// fields are padded when shown. Refused ones include an absent leap day, each field just past its
// range, a time before 1970, five or seven fields, other separators, a leading space, a non-digit
// and an overlong field.
const TimeCase kTimeCases[] = {
    {"2030/01/02/03/04/05", "2030/01/02 03:04:05"},
    {"2024/02/29/23/59/59", "2024/02/29 23:59:59"},
    {"2021/7/14/9/5/3", "2021/07/14 09:05:03"},
    {"1970/01/01/00/00/00", "1970/01/01 00:00:00"},
    {"2023/02/29/00/00/00", nullptr},
    {"2030/13/01/00/00/00", nullptr},
    {"2030/01/32/00/00/00", nullptr},
    {"2030/01/01/24/00/00", nullptr},
    {"2030/01/01/00/60/00", nullptr},
    {"2030/01/01/00/00/60", nullptr},
    {"1969/12/31/23/59/59", nullptr},
    {"2030/01/01/00/00", nullptr},
    {"2030/01/01/00/00/00/00", nullptr},
    {"2030-01-01-00-00-00", nullptr},
    {"2030/01/01 00:00:00", nullptr},
    {" 2030/01/01/00/00/00", nullptr},
    {"2030/01/01/00/00/0x", nullptr},
    {"//////", nullptr},
    {"garbage", nullptr},
    {"2030/01/01/00/00/00000000000000000000000000000001", nullptr},
};

TEST_F(KorrinTest, ConfigTimeTextSetsTheClockAndMalformedTextsAreRefused) {
    for (const auto& c : kTimeCases) {
        use(fixedClock());
        // An empty algorithm, -1 for step and length, 0 for the clear-seed flag and a null title
        // all keep the profile, so only the time text can change anything.
        const int32_t rc = api().CardConfig(reader(), key(), 0, "", -1, -1, 0, c.text, nullptr, 0, 0);
        if (c.shown == nullptr) {
            EXPECT_NE(rc, st::kOk) << c.text;
            // A refused text must leave the standing clock at the kFixedTime text.
            EXPECT_EQ(readSnAndTime(reader()).clock, "2026/12/01 21:49:06")
                << c.text << " left the clock alone";
        } else {
            EXPECT_EQ(rc, st::kOk) << c.text;
            EXPECT_EQ(readSnAndTime(reader()).clock, c.shown) << c.text;
        }
    }
}

TEST_F(KorrinTest, SetTimeSetsTheClockAndRefusesMalformedTexts) {
    for (const auto& c : kTimeCases) {
        use(fixedClock());
        const int32_t rc = api().CardSetTime(reader(), key(), c.text);
        // Success and an accepted text must go together, and the clock shows the new time only
        // when both hold.
        EXPECT_EQ(rc == st::kOk, c.shown != nullptr) << c.text;
        EXPECT_EQ(readSnAndTime(reader()).clock, c.shown ? c.shown : "2026/12/01 21:49:06") << c.text;
    }
    // A null time text answers the bad-parameter status.
    EXPECT_EQ(api().CardSetTime(reader(), key(), nullptr), st::kBadParameter);
}

TEST_F(KorrinTest, TimeTextOnARunningClockMovesItByTheOffset) {
    // The default state has a running clock, so setting the time stores an offset from computer
    // time instead of a fixed instant.
    use(TokenState{});
    ASSERT_EQ(api().CardConfig(reader(), key(), 0, "", -1, -1, 0, "2031/05/06/07/08/09", nullptr, 0, 0),
              st::kOk);
    // Only the minutes are compared, because the seconds may have moved on since the set.
    EXPECT_EQ(readSnAndTime(reader()).clock.substr(0, 16), "2031/05/06 07:08");
    const int64_t target = QDateTime(QDate(2031, 5, 6), QTime(7, 8, 9), QTimeZone::utc()).toSecsSinceEpoch();
    // The stored offset is the target minus the computer's UTC now, within 3 seconds.
    EXPECT_NEAR(static_cast<double>(state().clockOffset),
                static_cast<double>(target - QDateTime::currentSecsSinceEpoch()), 3.0);
}

// ---- customer key ---------------------------------------------------------------------------------------

// Every entry point that carries the key, called with `key` and otherwise valid arguments.
std::vector<std::pair<const char*, std::function<int32_t(const char*, const char*)>>> keyedEntries() {
    // This is static for the same reason as in everyEntry: the lambdas outlive this call.
    static char otp[16];
    const auto& k = korrin();
    // The pointer goes into a string literal, which lives for the whole program, so capturing the
    // pointer by value is enough.
    const auto* seed = reinterpret_cast<const unsigned char*>("abcdefghij");
    return {
        {"CardVerify", [&k](const char* r, const char* key) { return k.CardVerify(r, key); }},
        {"CardSetTime",
         [&k](const char* r, const char* key) { return k.CardSetTime(r, key, "2027/01/01/00/00/00"); }},
        {"CardBurnSeed",
         [&k, seed](const char* r, const char* key) { return k.CardBurnSeed(r, key, 1, seed, 10); }},
        {"CardSeal", [&k](const char* r, const char* key) { return k.CardSeal(r, key); }},
        {"CardConfig",
         [&k](const char* r, const char* key) {
             return k.CardConfig(r, key, 0, "SHA1", 30, 6, 0, "", nullptr, 0, 0);
         }},
        {"CardChangeKey",
         [&k](const char* r, const char* key) { return k.CardChangeKey(r, key, kOtherKey); }},
        {"CardChgPrompt",
         [&k](const char* r, const char* key) { return k.CardChgPrompt(r, key, 0, "Mail", 4); }},
        {"CardSetStandbyTime",
         [&k](const char* r, const char* key) { return k.CardSetStandbyTime(r, key, 60); }},
        {"CardDisablePIN", [&k](const char* r, const char* key) { return k.CardDisablePIN(r, key); }},
        {"CardSetPIN", [&k](const char* r, const char* key) { return k.CardSetPIN(r, key, "1234"); }},
        {"CardReadOTP", [&k](const char* r, const char* key) { return k.CardReadOTP(r, key, 0, otp); }},
        {"CardSetkeypad", [&k](const char* r, const char* key) { return k.CardSetkeypad(r, key, 1); }},
    };
}

TEST_F(KorrinTest, EveryKeyedEntryPointCountsAWrongKeyAndChangesNothing) {
    for (const auto& [name, call] : keyedEntries()) {
        TokenState s = fixedClock();
        s.maxTries = 10;
        s.triesLeft = 10;
        use(s);
        // Another key, a key one digit short, no hex at all, nothing: each costs one try.
        int left = 10;
        // Each wrong key, whatever its form, lowers the tries by one and answers kWrongKeyBase
        // plus the tries left: 9, 8, 7 and 6, then 5 for the null key.
        for (const char* wrong : {kOtherKey, "7C41E09A5B3D28F6C0A97E1352B8D46", "not a key", ""})
            EXPECT_EQ(call(reader(), wrong), st::kWrongKeyBase + --left)
                << name << " with key '" << wrong << "'";
        EXPECT_EQ(call(reader(), nullptr), st::kWrongKeyBase + --left) << name << " with a null key";
        // The state besides the counter is untouched.
        TokenState after = state();
        EXPECT_EQ(after.triesLeft, 5) << name;
        // Restoring the counter and dropping the call counts leaves every other field to compare,
        // so a wrong key must not set the clock, burn a seed or change any setting.
        after.triesLeft = s.triesLeft;
        after.callCounts.clear();
        EXPECT_EQ(after, s) << name << " changed the token with a wrong key";
    }
}

TEST_F(KorrinTest, WrongKeysCountDownToTheLockAndTheLockHoldsForTheRightKey) {
    TokenState s;
    s.maxTries = 3;
    s.triesLeft = 3;
    use(s);
    // With three tries, one wrong key leaves two and the status carries that count; the right key
    // then refills the tries to the maximum.
    EXPECT_EQ(api().CardVerify(reader(), kOtherKey), 0xC002);
    EXPECT_EQ(api().CardVerify(reader(), key()), st::kOk) << "the right key refills the tries";
    EXPECT_EQ(state().triesLeft, 3);
    // From three tries, the first three wrong keys leave 2, 1 and 0; from the fourth on the answer
    // is locked, and the count never goes below zero.
    const int32_t expected[] = {0xC002, 0xC001, 0xC000, st::kKeyLocked, st::kKeyLocked};
    for (int32_t e : expected)
        EXPECT_EQ(api().CardVerify(reader(), kOtherKey), e);
    // Once the token is locked, even the right key and other keyed calls are refused, and the seed
    // stays unburnt.
    EXPECT_EQ(api().CardVerify(reader(), key()), st::kKeyLocked);
    EXPECT_EQ(api().CardBurnSeed(reader(), key(), 0, reinterpret_cast<const unsigned char*>("x"), 1),
              st::kKeyLocked);
    const TokenState after = state();
    EXPECT_TRUE(after.locked);
    EXPECT_EQ(after.triesLeft, 0);
    EXPECT_TRUE(after.profiles[0].seed.isEmpty());
    // Entry points without the key still answer a locked token.
    EXPECT_EQ(readSnAndTime(reader()).status, st::kOk);
    int32_t flag = -1;
    EXPECT_EQ(api().CardGetSeedFlag(reader(), 0, &flag), st::kOk);
}

TEST_F(KorrinTest, TokenWithoutRetryLimitRefusesWrongKeysWithoutCounting) {
    TokenState s;
    // Without a retry limit, every wrong key answers the same status, the token never locks, and
    // the right key still works after eight failures.
    s.retryLimit = false;
    use(s);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(api().CardVerify(reader(), kOtherKey), st::kWrongKeyNoLimit);
    EXPECT_FALSE(state().locked);
    EXPECT_EQ(api().CardVerify(reader(), key()), st::kOk);
}

TEST_F(KorrinTest, ChangeKeyAndInitKeyFollowTheConfirmationOnTheToken) {
    struct Case {
        Confirmation confirmation;
        int32_t status;
    };
    // The confirmation outcome set on the token decides the status of both CardChangeKey and
    // CardInitKey.
    for (const Case c : {Case{Confirmation::Accept, st::kOk}, Case{Confirmation::Timeout, st::kTimeout},
                         Case{Confirmation::Cancel, st::kUserCancel}}) {
        const auto name = token::confirmationName(c.confirmation).toStdString();
        TokenState s;
        s.confirmation = c.confirmation;
        s.confirmationDelayMs = 100;
        use(s);
        EXPECT_EQ(api().CardChangeKey(reader(), key(), kOtherKey), c.status) << name;
        // The key changes only on Accept; a timeout or a cancel leaves the default key in place.
        const QByteArray expectedKey =
            c.status == st::kOk ? QByteArray::fromHex(kOtherKey) : token::defaultCustomerKey();
        EXPECT_EQ(state().key, expectedKey) << name;

        // A locked token with another key: the reset brings the default key back only when confirmed.
        s.key = QByteArray::fromHex(kOtherKey);
        s.locked = true;
        s.triesLeft = 0;
        use(s);
        EXPECT_EQ(api().CardInitKey(reader()), c.status) << name;
        const TokenState after = state();
        EXPECT_EQ(after.key,
                  c.status == st::kOk ? token::defaultCustomerKey() : QByteArray::fromHex(kOtherKey))
            << name;
        EXPECT_EQ(after.locked, c.status != st::kOk) << name;
        // An accepted reset unlocks the token and refills the tries to maxTries; otherwise it
        // stays locked with none left.
        EXPECT_EQ(after.triesLeft, c.status == st::kOk ? after.maxTries : 0) << name;
        EXPECT_EQ(api().CardVerify(reader(), key()), c.status == st::kOk ? st::kOk : st::kKeyLocked) << name;
    }
}

TEST_F(KorrinTest, ChangeKeyChecksTheCurrentKeyFirstAndRefusesABadNewKey) {
    TokenState s;
    s.confirmation = Confirmation::Accept;
    use(s);
    // The current key is checked before the new one and is counted as a wrong key. A default token
    // has five tries, so one miss answers the base plus four.
    EXPECT_EQ(api().CardChangeKey(reader(), kOtherKey, kOtherKey), 0xC004);
    // The new key must be exactly 32 hex digits, so an empty key, four digits, a non-hex G and 34
    // digits are all refused.
    for (const char* bad :
         {"", "0011", "00112233445566778899AABBCCDDEEFG", "00112233445566778899AABBCCDDEEFF00"})
        EXPECT_EQ(api().CardChangeKey(reader(), key(), bad), st::kBadParameter) << bad;
    EXPECT_EQ(api().CardChangeKey(reader(), key(), nullptr), st::kBadParameter);
    // None of the refused calls touched the stored key.
    EXPECT_EQ(state().key, token::defaultCustomerKey());
    // Lower-case digits decode to the same bytes as kOtherKey, which the next verify proves.
    EXPECT_EQ(api().CardChangeKey(reader(), key(), "00112233445566778899aabbccddeeff"), st::kOk)
        << "hex digits of either case";
    EXPECT_EQ(api().CardVerify(reader(), kOtherKey), st::kOk);
}

// ---- seeds ----------------------------------------------------------------------------------------------

TEST_F(KorrinTest, BurnSeedStoresTheBytesUpToTheTokensLimit) {
    struct Case {
        int32_t profile;
        int32_t length;
        int32_t status;
    };
    // A known byte pattern long enough for every case, so the stored seed can be compared byte by
    // byte.
    std::vector<unsigned char> bytes(300);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i * 7 + 1);
    // Seeds hold 1 to 128 bytes. 129 and 300 bytes are too long, 0 and -5 are bad parameters, and
    // profiles 100 and -1 are out of range.
    const Case cases[] = {
        {0, 1, st::kOk},
        {7, 20, st::kOk},
        {99, 128, st::kOk},
        {7, 129, st::kSeedTooLong},
        {7, 300, st::kSeedTooLong},
        {7, 0, st::kBadParameter},
        {7, -5, st::kBadParameter},
        {100, 20, st::kProfileOutOfRange},
        {-1, 20, st::kProfileOutOfRange},
    };
    for (const Case& c : cases) {
        use(TokenState{});
        EXPECT_EQ(api().CardBurnSeed(reader(), key(), c.profile, bytes.data(), c.length), c.status)
            << c.profile << "/" << c.length;
        const TokenState after = state();
        // All 100 profiles are checked, so the test fails if a seed lands in the wrong profile or
        // a refused call still stores one.
        for (int p = 0; p < 100; ++p) {
            const QByteArray expected =
                c.status == st::kOk && p == c.profile
                    ? QByteArray(reinterpret_cast<const char*>(bytes.data()), c.length)
                    : QByteArray();
            EXPECT_EQ(after.profiles[static_cast<size_t>(p)].seed, expected) << c.profile << "/" << c.length;
        }
    }
    EXPECT_EQ(api().CardBurnSeed(reader(), key(), 0, nullptr, 10), st::kBadParameter);
}

TEST_F(KorrinTest, FirstGenerationTokenHoldsProfilesZeroToFortyNine) {
    TokenState s;
    // A generation-1 token has 50 profiles: profile 49 takes a seed, and every entry that takes a
    // profile refuses 50 and 99.
    s.generation = 1;
    use(s);
    const auto* seed = reinterpret_cast<const unsigned char*>("abcdefghij");
    int32_t flag = 0, a = 0, b = 0, c = 0;
    char otp[16];
    EXPECT_EQ(api().CardBurnSeed(reader(), key(), 49, seed, 10), st::kOk);
    for (int32_t p : {50, 99}) {
        EXPECT_EQ(api().CardBurnSeed(reader(), key(), p, seed, 10), st::kProfileOutOfRange);
        EXPECT_EQ(api().CardGetSeedFlag(reader(), p, &flag), st::kProfileOutOfRange);
        EXPECT_EQ(api().CardDeleteSeed(reader(), p), st::kProfileOutOfRange);
        EXPECT_EQ(api().CardReadSeedInfo(reader(), p, &a, &b, &c), st::kProfileOutOfRange);
        EXPECT_EQ(api().CardReadOTP(reader(), key(), p, otp), st::kProfileOutOfRange);
        EXPECT_EQ(api().CardChgPrompt(reader(), key(), p, "x", 1), st::kProfileOutOfRange);
        EXPECT_EQ(api().CardConfig(reader(), key(), p, "", -1, -1, 0, "", nullptr, 0, 0),
                  st::kProfileOutOfRange);
    }
}

TEST_F(KorrinTest, SeedFlagDeleteAndOtpFollowTheSeed) {
    TokenState s = fixedClock();
    // Only profile 4 holds a seed, and profile 5 is the empty one to compare against.
    s.profiles[4].seed = kSeed20;
    use(s);
    int32_t flag = -1;
    ASSERT_EQ(api().CardGetSeedFlag(reader(), 4, &flag), st::kOk);
    EXPECT_EQ(flag, 1);
    ASSERT_EQ(api().CardGetSeedFlag(reader(), 5, &flag), st::kOk);
    EXPECT_EQ(flag, 0);

    char otp[16] = {};
    EXPECT_EQ(api().CardReadOTP(reader(), key(), 4, otp), st::kOk);
    // Six digits is the OTP length of a profile that was never configured.
    EXPECT_EQ(std::strlen(otp), 6u);
    EXPECT_EQ(api().CardDeleteSeed(reader(), 4), st::kOk);
    // A second delete finds nothing and answers the empty-seed status, and so does an OTP read
    // from the emptied profile.
    EXPECT_EQ(api().CardDeleteSeed(reader(), 4), st::kEmptySeed);
    EXPECT_EQ(api().CardReadOTP(reader(), key(), 4, otp), st::kEmptySeed);
    ASSERT_EQ(api().CardGetSeedFlag(reader(), 4, &flag), st::kOk);
    EXPECT_EQ(flag, 0);
    // Null output pointers are bad parameters even when the profile itself would answer.
    EXPECT_EQ(api().CardGetSeedFlag(reader(), 4, nullptr), st::kBadParameter);
    EXPECT_EQ(api().CardReadOTP(reader(), key(), 4, nullptr), st::kBadParameter);
}

// ---- profile settings -----------------------------------------------------------------------------------

TEST_F(KorrinTest, ConfigSetsEveryValueAndReadSeedInfoReadsTheFlagsBack) {
    use(fixedClock());
    // The arguments in order are profile 12, SHA256, step 60, length 8, clear-seed 1, a null time
    // text that keeps the clock, the title Mail, Enter flag 1 and reserve 77.
    ASSERT_EQ(api().CardConfig(reader(), key(), 12, "SHA256", 60, 8, 1, nullptr, "Mail", 1, 77), st::kOk);
    const token::Profile p = state().profiles[12];
    EXPECT_EQ(p.algorithm, "SHA256");
    EXPECT_EQ(p.timeStep, 60);
    EXPECT_EQ(p.otpLength, 8);
    EXPECT_TRUE(p.clearSeed);
    EXPECT_TRUE(p.autoEnter);
    EXPECT_EQ(p.reserve, 77);
    EXPECT_EQ(p.title, "Mail");

    int32_t clearSeed = -1, autoEnter = -1, reserve = -1;
    ASSERT_EQ(api().CardReadSeedInfo(reader(), 12, &clearSeed, &autoEnter, &reserve), st::kOk);
    EXPECT_EQ(clearSeed, 1);
    EXPECT_EQ(autoEnter, 1);
    EXPECT_EQ(reserve, 77);
    clearSeed = reserve = -1;
    ASSERT_EQ(api().CardReadSeedInfo(reader(), 12, &clearSeed, nullptr, &reserve), st::kOk)
        << "the Enter flag's pointer may be null";
    EXPECT_EQ(clearSeed, 1);
    EXPECT_EQ(reserve, 77);
    // Unlike the Enter flag's pointer, the clear-seed pointer must not be null.
    EXPECT_EQ(api().CardReadSeedInfo(reader(), 12, nullptr, &autoEnter, &reserve), st::kBadParameter);
}

TEST_F(KorrinTest, ConfigKeepsWhatItIsToldToKeep) {
    TokenState s = fixedClock();
    token::Profile& p = s.profiles[3];
    p.seed = kSeed20;
    p.algorithm = "SHA256";
    p.timeStep = 60;
    p.otpLength = 8;
    p.title = "Bank";
    struct Case {
        const char* algorithm;
        const char* time;
    };
    char zeroFilled[16] = {};
    // Empty, null and zero-filled algorithm texts all keep the algorithm, an empty or null time
    // text keeps the clock, and -1 keeps step and length. The Enter flag 1 and reserve 5 are
    // written in every case.
    for (const Case c : {Case{"", ""}, Case{nullptr, nullptr}, Case{zeroFilled, ""}, Case{"", nullptr}}) {
        use(s);
        ASSERT_EQ(api().CardConfig(reader(), key(), 3, c.algorithm, -1, -1, 0, c.time, nullptr, 1, 5),
                  st::kOk);
        const TokenState after = state();
        const token::Profile& q = after.profiles[3];
        EXPECT_EQ(q.seed, kSeed20);
        EXPECT_EQ(q.algorithm, "SHA256");
        EXPECT_EQ(q.timeStep, 60);
        EXPECT_EQ(q.otpLength, 8);
        EXPECT_EQ(q.title, "Bank") << "a null title keeps the title";
        EXPECT_TRUE(q.autoEnter);
        EXPECT_EQ(q.reserve, 5);
        // The clock still standing at kFixedTime shows that the empty or null time text set
        // nothing.
        EXPECT_EQ(after.clockFixedAt, kFixedTime);
    }
    use(s);
    // Unlike a null title, an empty title replaces the stored one.
    ASSERT_EQ(api().CardConfig(reader(), key(), 3, "", -1, -1, 0, "", "", 0, 0), st::kOk);
    EXPECT_EQ(state().profiles[3].title, "") << "an empty title is a title";
}

TEST_F(KorrinTest, ConfigRefusesValuesOutsideTheRangesAndChangesNothing) {
    struct Case {
        const char* what;
        const char* algorithm;
        int32_t timeStep, otpLength, clearSeed;
        const char* title;
        int32_t autoEnter;
    };
    // Values accepted elsewhere are SHA1 or SHA256 in upper case, steps of 30 or 60, lengths 6 to
    // 8, flags of 0 or 1, and titles of up to 12 printable ASCII characters; each case breaks one
    // of these.
    const Case cases[] = {
        {"algorithm MD5", "MD5", 30, 6, 0, nullptr, 0},
        {"algorithm lower case", "sha1", 30, 6, 0, nullptr, 0},
        {"algorithm SHA512", "SHA512", 30, 6, 0, nullptr, 0},
        {"time step 45", "SHA1", 45, 6, 0, nullptr, 0},
        {"time step 0", "SHA1", 0, 6, 0, nullptr, 0},
        {"time step -2", "SHA1", -2, 6, 0, nullptr, 0},
        {"OTP length 3", "SHA1", 30, 3, 0, nullptr, 0},
        {"OTP length 11", "SHA1", 30, 11, 0, nullptr, 0},
        {"OTP length 0", "SHA1", 30, 0, 0, nullptr, 0},
        {"clear-seed flag 2", "SHA1", 30, 6, 2, nullptr, 0},
        {"clear-seed flag -1", "SHA1", 30, 6, -1, nullptr, 0},
        {"Enter flag -1", "SHA1", 30, 6, 0, nullptr, -1},
        {"title of 13", "SHA1", 30, 6, 0, "ABCDEFGHIJKLM", 0},
        {"title of 40", "SHA1", 30, 6, 0, "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMN", 0},
        {"title not ASCII", "SHA1", 30, 6, 0, "Caf\xC3\xA9", 0},
        {"title with a tab", "SHA1", 30, 6, 0, "a\tb", 0},
    };
    TokenState s = fixedClock();
    s.profiles[9].seed = kSeed20;
    s.profiles[9].title = "Keep";
    for (const Case& c : cases) {
        use(s);
        EXPECT_EQ(api().CardConfig(reader(), key(), 9, c.algorithm, c.timeStep, c.otpLength, c.clearSeed,
                                   "2030/01/01/00/00/00", c.title, c.autoEnter, 1),
                  st::kBadParameter)
            << c.what;
        TokenState after = state();
        after.callCounts.clear();
        // One bad value refuses the whole call, so the valid time text and reserve passed with it
        // must not be applied either.
        EXPECT_EQ(after, s) << c.what << " changed the token";
    }
    use(s);
    // The time text is null here, so this call checks only the title limit.
    EXPECT_EQ(api().CardConfig(reader(), key(), 9, "SHA1", 30, 6, 0, nullptr, "ABCDEFGHIJKL", 0, 0), st::kOk)
        << "12 characters are a title";
    EXPECT_EQ(api().CardConfig(reader(), key(), 100, "SHA1", 30, 6, 0, nullptr, nullptr, 0, 0),
              st::kProfileOutOfRange);
}

TEST_F(KorrinTest, ConfigWithClearSeedRemovesTheSeedWhenStepOrAlgorithmChanges) {
    struct Case {
        const char* what;
        const char* algorithm;
        int32_t timeStep, otpLength, clearSeed;
        bool seedKept;
    };
    // The seed is removed only when the clear flag is set and the step or algorithm differs from
    // what is stored. Passing SHA1, 30 and 6 again keeps the seed, so matching values do not count
    // as a change, and a new OTP length alone never clears it.
    const Case cases[] = {
        {"flag set, step changes", "", 60, -1, 1, false},
        {"flag set, algorithm changes", "SHA256", -1, -1, 1, false},
        {"flag set, both change", "SHA256", 60, -1, 1, false},
        {"flag set, same values given", "SHA1", 30, 6, 1, true},
        {"flag set, only the OTP length changes", "", -1, 8, 1, true},
        {"flag set, everything kept", "", -1, -1, 1, true},
        {"flag clear, step changes", "", 60, -1, 0, true},
        {"flag clear, algorithm changes", "SHA256", -1, -1, 0, true},
    };
    for (const Case& c : cases) {
        TokenState s = fixedClock();
        s.profiles[2].seed = kSeed20;
        use(s);
        ASSERT_EQ(api().CardConfig(reader(), key(), 2, c.algorithm, c.timeStep, c.otpLength, c.clearSeed, "",
                                   nullptr, 0, 0),
                  st::kOk)
            << c.what;
        int32_t flag = -1;
        ASSERT_EQ(api().CardGetSeedFlag(reader(), 2, &flag), st::kOk);
        EXPECT_EQ(flag, c.seedKept ? 1 : 0) << c.what;
    }
}

TEST_F(KorrinTest, ChgPromptSetsTheTitleWithinTwelveAsciiCharacters) {
    struct Case {
        const char* title;
        int32_t length;
        int32_t status;
        const char* stored;
    };
    // The title is the first length bytes of the text, so Mailbox with 4 stores Mail. More than 12
    // bytes, non-ASCII bytes or a negative length are refused and keep Old.
    const Case cases[] = {
        {"Mail", 4, st::kOk, "Mail"},
        {"", 0, st::kOk, ""},
        {"ABCDEFGHIJKL", 12, st::kOk, "ABCDEFGHIJKL"},
        {"Mailbox", 4, st::kOk, "Mail"},
        {"ABCDEFGHIJKLM", 13, st::kBadParameter, "Old"},
        {"ABCDEFGHIJKLMNOPQRSTU", 21, st::kBadParameter, "Old"},
        {"Caf\xC3\xA9", 5, st::kBadParameter, "Old"},
        {"Mail", -1, st::kBadParameter, "Old"},
    };
    for (const Case& c : cases) {
        TokenState s;
        s.profiles[6].title = "Old";
        use(s);
        EXPECT_EQ(api().CardChgPrompt(reader(), key(), 6, c.title, c.length), c.status) << c.title;
        EXPECT_EQ(state().profiles[6].title, c.stored) << c.title;
    }
    EXPECT_EQ(api().CardChgPrompt(reader(), key(), 6, nullptr, 3), st::kBadParameter);
}

// ---- device settings and the entry points the tool does not call ----------------------------------------

TEST_F(KorrinTest, StandbyTimeAndKeypadAreStored) {
    // Each accepted standby time is stored; 0, a negative value and 3601 are refused and leave the
    // last accepted value, 120.
    for (int32_t seconds : {15, 30, 60, 120}) {
        EXPECT_EQ(api().CardSetStandbyTime(reader(), key(), seconds), st::kOk);
        EXPECT_EQ(state().standbySeconds, seconds);
    }
    for (int32_t seconds : {0, -15, 3601})
        EXPECT_EQ(api().CardSetStandbyTime(reader(), key(), seconds), st::kBadParameter) << seconds;
    EXPECT_EQ(state().standbySeconds, 120);

    // The keypad flag takes only 0 or 1 and is kept as a bool.
    for (int32_t on : {1, 0, 1}) {
        EXPECT_EQ(api().CardSetkeypad(reader(), key(), on), st::kOk);
        EXPECT_EQ(state().keypad, on == 1);
    }
    for (int32_t on : {2, -1})
        EXPECT_EQ(api().CardSetkeypad(reader(), key(), on), st::kBadParameter) << on;
}

TEST_F(KorrinTest, SealStopsSeedChanges) {
    TokenState s;
    s.profiles[1].seed = kSeed20;
    use(s);
    // Sealing blocks both burning and deleting seeds, and the seed already stored survives.
    EXPECT_EQ(api().CardSeal(reader(), key()), st::kOk);
    EXPECT_TRUE(state().sealed);
    EXPECT_EQ(api().CardBurnSeed(reader(), key(), 0, reinterpret_cast<const unsigned char*>("x"), 1),
              st::kSealed);
    EXPECT_EQ(api().CardDeleteSeed(reader(), 1), st::kSealed);
    EXPECT_EQ(state().profiles[1].seed, kSeed20);
}

TEST_F(KorrinTest, PinCanBeSetAndDisabled) {
    // A six-digit PIN is stored. Three or nine digits, a letter, an empty text and null are
    // refused without touching it, and disabling clears it to empty.
    EXPECT_EQ(api().CardSetPIN(reader(), key(), "123456"), st::kOk);
    EXPECT_EQ(state().pin, "123456");
    for (const char* bad : {"123", "123456789", "12a4", ""})
        EXPECT_EQ(api().CardSetPIN(reader(), key(), bad), st::kBadParameter) << bad;
    EXPECT_EQ(api().CardSetPIN(reader(), key(), nullptr), st::kBadParameter);
    EXPECT_EQ(state().pin, "123456");
    EXPECT_EQ(api().CardDisablePIN(reader(), key()), st::kOk);
    EXPECT_EQ(state().pin, "");
}

// ---- fault injection ------------------------------------------------------------------------------------

TEST_F(KorrinTest, InjectedFaultsAnswerTheirStatusOnceOrAlways) {
    for (const auto& e : everyEntry()) {
        TokenState s;
        // Each fault names an entry, the status it answers, and whether it fires once. A
        // once-fault is removed from the state after it fires, and the next call works normally.
        s.faults = {{QString::fromLatin1(e.name), 0x3002, true}};
        use(s);
        EXPECT_EQ(e.call(reader()), 0x3002) << e.name << " first call";
        EXPECT_TRUE(state().faults.empty()) << e.name;
        EXPECT_EQ(e.call(reader()), e.presentStatus) << e.name << " second call";

        // A lasting fault answers every call and stops the entry from doing its work, so the state
        // apart from call counts stays as set.
        s.faults = {{QString::fromLatin1(e.name), 0x1234, false}};
        use(s);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(e.call(reader()), 0x1234) << e.name << " call " << i;
        TokenState after = state();
        after.callCounts.clear();
        EXPECT_EQ(after, s) << e.name << " did its work despite the fault";
    }
    TokenState s;
    // A fault on one entry leaves the other entries alone.
    s.faults = {{"CardBurnSeed", 0x1234, false}};
    use(s);
    int32_t flag = -1;
    EXPECT_EQ(api().CardGetSeedFlag(reader(), 0, &flag), st::kOk) << "other entry points are not affected";
}

TEST_F(KorrinTest, SkippedAndDelayedFaultsLetCallsThroughFirstOrSlowThemDown) {
    TokenState s;
    // The fifth field is a skip count: two calls pass first, and the count is written back to the
    // state, where it reads 0 just before the faulting call.
    s.faults = {{"CardGetSeedFlag", 0x3002, true, FaultKind::Status, 2}};
    use(s);
    int32_t flag = -1;
    EXPECT_EQ(api().CardGetSeedFlag(reader(), 0, &flag), st::kOk);
    EXPECT_EQ(api().CardGetSeedFlag(reader(), 0, &flag), st::kOk);
    EXPECT_EQ(state().faults.front().skip, 0) << "the count down is kept in the state file";
    EXPECT_EQ(api().CardGetSeedFlag(reader(), 0, &flag), 0x3002);
    EXPECT_EQ(api().CardGetSeedFlag(reader(), 0, &flag), st::kOk);

    // A Delay fault with skip 1 and 300 ms lets the first call pass; the second waits at least 300
    // ms, then answers normally, and the once-fault is gone afterwards.
    s.faults = {{"CardGetSeedFlag", 0, true, FaultKind::Delay, 1, 300}};
    use(s);
    EXPECT_EQ(api().CardGetSeedFlag(reader(), 0, &flag), st::kOk);
    ASSERT_EQ(state().faults.size(), 1u) << "the skipped call left the delay in place";
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(api().CardGetSeedFlag(reader(), 0, &flag), st::kOk) << "delayed, then answered";
    EXPECT_GE(timer.elapsed(), 300);
    EXPECT_TRUE(state().faults.empty());
}

// ---- state across pull-out and re-insertion ---------------------------------------------------------------

TEST_F(KorrinTest, TokenKeepsProfilesKeyAndTriesAcrossPullOutAndReinsertion) {
    // The fixed clock keeps the OTP from changing between the reads before and after the pull.
    use(fixedClock());
    const auto* seed = reinterpret_cast<const unsigned char*>(kSeed20.constData());
    ASSERT_EQ(api().CardBurnSeed(reader(), key(), 8, seed, 20), st::kOk);
    ASSERT_EQ(api().CardConfig(reader(), key(), 8, "SHA256", 60, 7, 0, nullptr, "Work", 1, 3), st::kOk);
    ASSERT_EQ(api().CardChangeKey(reader(), key(), kOtherKey), st::kOk);
    // A wrong key leaves four of the default five tries; the right-key read that follows refills
    // them, so the next miss again shows four.
    ASSERT_EQ(api().CardVerify(reader(), key()), 0xC004) << "the old key is wrong now";
    char before[16] = {};
    ASSERT_EQ(api().CardReadOTP(reader(), kOtherKey, 8, before), st::kOk);
    ASSERT_EQ(api().CardVerify(reader(), key()), 0xC004);

    ASSERT_TRUE(token_->pull()) << token_->error().toStdString();
    ASSERT_TRUE(token_->insert()) << token_->error().toStdString();

    // This second miss since the refill leaves three, so re-insertion did not reset the counter.
    EXPECT_EQ(api().CardVerify(reader(), key()), 0xC003) << "the tries went on counting down";
    char after[16] = {};
    EXPECT_EQ(api().CardReadOTP(reader(), kOtherKey, 8, after), st::kOk);
    EXPECT_STREQ(after, before);
    // The OTP has seven digits, as profile 8 was configured before the pull.
    EXPECT_EQ(std::strlen(after), 7u);
    int32_t clearSeed = -1, autoEnter = -1, reserve = -1;
    EXPECT_EQ(api().CardReadSeedInfo(reader(), 8, &clearSeed, &autoEnter, &reserve), st::kOk);
    EXPECT_EQ(autoEnter, 1);
    EXPECT_EQ(reserve, 3);
    EXPECT_EQ(state().profiles[8].title, "Work");
}

// ---- several callers at once ----------------------------------------------------------------------------

TEST_F(KorrinTest, CallsFromSeveralThreadsAtOnceAllSucceed) {
    TokenState s;
    s.profiles[0].seed = kSeed20;
    use(s);
    testbed::VirtualToken second(1, s);
    ASSERT_TRUE(second.ok()) << second.error().toStdString();
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    // Even threads use reader 0 and odd ones reader 1, three threads each, and every thread runs
    // 15 rounds, so each token sees 3 × 15 = 45 seed-flag calls.
    for (int t = 0; t < 6; ++t) {
        // The reader names are copied before the threads start, so each thread touches only its
        // own copies and the atomic counter.
        threads.emplace_back([&failures, t, r0 = reader(), r1 = second.reader()] {
            const char* r = t % 2 == 0 ? r0 : r1;
            for (int i = 0; i < 15; ++i) {
                int32_t flag = 0;
                // A failed call or a missing seed flag both count as failures, so the test passes
                // only if all 180 calls succeed.
                if (korrin().CardGetSeedFlag(r, 0, &flag) != st::kOk || flag != 1)
                    ++failures;
                if (readSnAndTime(r).status != st::kOk)
                    ++failures;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    // readSnAndTime calls are counted under their own name, so these totals hold only the
    // seed-flag calls.
    EXPECT_EQ(state().callCounts["CardGetSeedFlag"], 45);
    EXPECT_EQ(second.state().callCounts["CardGetSeedFlag"], 45);
}

} // namespace
} // namespace tarvik::testing
