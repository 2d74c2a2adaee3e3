// The command line's own TOTP and the token's clock text, against RFC 6238's table and oathtool.
#include "production/Totp.h"

#include "FakeDevice.h"
#include "FakePrompts.h"
#include "OtpReference.h"
#include "device/DeviceStatus.h"
#include "production/Verify.h"

#include <gtest/gtest.h>

namespace tarvik::cli {
namespace {

// Copies the characters of a C string up to, but not including, its terminating NUL, so each seed
// below is the exact ASCII text that is shown.
std::vector<std::uint8_t> Bytes(const char* text) {
    return {text, text + std::strlen(text)};
}

// RFC 6238 appendix B: 8 digits, step 30.
TEST(Totp, GivesTheRfcTable) {
    // Each row holds one time and the 8-digit code expected at that time from each hash, with step
    // 30.
    struct Row {
        std::int64_t time;
        const char* sha1;
        const char* sha256;
    };
    // At step 30 these times give counters 1, 37037036, 37037037, 41152263, 66666666 and
    // 666666666. So 1111111109 and 1111111111 fall on either side of a step boundary. The time
    // 20000000000 does not fit in 32 bits, which exercises the int64 time argument.
    const Row rows[] = {{59, "94287082", "46119246"},         {1111111109, "07081804", "68084774"},
                        {1111111111, "14050471", "67062674"}, {1234567890, "89005924", "91819424"},
                        {2000000000, "69279037", "90698825"}, {20000000000, "65353130", "77737706"}};
    // The SHA1 seed is 20 characters and the SHA256 seed is 32, so each hash is given its own seed
    // length.
    const auto sha1Seed = Bytes("12345678901234567890");
    const auto sha256Seed = Bytes("12345678901234567890123456789012");
    for (const Row& r : rows) {
        // Streaming the time into the failure message shows which row failed.
        EXPECT_EQ(ComputeTotp(sha1Seed, "SHA1", r.time, 30, 8), r.sha1) << r.time;
        EXPECT_EQ(ComputeTotp(sha256Seed, "SHA256", r.time, 30, 8), r.sha256) << r.time;
    }
}

// Every length and step the token takes, both hashes, a 10-byte and a 32-byte seed. oathtool gives 6 to 8
// digits; 4 digits are the last four of its 8, and 9 or 10 digits end in its 8 and stay below 2^31.
TEST(Totp, AgreesWithOathtool) {
    // The two hex strings hold 20 and 64 hex digits, which gives a 10-byte seed and a 32-byte
    // seed.
    const QByteArray seeds[] = {
        QByteArray::fromHex("3132333435363738393a"),
        QByteArray::fromHex("00ff10ee20dd30cc40bb50aa60997088800f7f6e5d4c3b2a1908f7e6d5c4b3a2")};
    // Two seeds, two hashes, two steps and three times make 24 combinations, and each is checked
    // at digit lengths 4 to 10.
    for (const QByteArray& seed : seeds)
        for (const char* algorithm : {"SHA1", "SHA256"})
            for (int step : {30, 60})
                for (std::int64_t t : {std::int64_t{0}, std::int64_t{1765620000}, std::int64_t{1765620029}}) {
                    const std::vector<std::uint8_t> bytes(seed.begin(), seed.end());
                    // The 8-digit reference is fetched once and reused for the 4, 9 and 10 digit
                    // checks that oathtool itself cannot produce.
                    const QString eight =
                        test::OathtoolTotp(seed, t, QString::fromLatin1(algorithm), step, 8);
                    // ASSERT leaves the whole test if oathtool's output is not 8 characters,
                    // because the right(4) and right(8) comparisons below would be meaningless.
                    ASSERT_EQ(eight.size(), 8) << eight.toStdString();
                    for (int digits : {6, 7, 8})
                        EXPECT_EQ(QString::fromStdString(ComputeTotp(bytes, algorithm, t, step, digits)),
                                  test::OathtoolTotp(seed, t, QString::fromLatin1(algorithm), step, digits));
                    // 10^4 divides 10^8, so the truncated value modulo 10^4 must equal the last
                    // four digits of its value modulo 10^8.
                    EXPECT_EQ(QString::fromStdString(ComputeTotp(bytes, algorithm, t, step, 4)),
                              eight.right(4));
                    // The truncated value is below 2^31 = 2147483648, which has 10 digits. So the
                    // 9 and 10 digit codes are that value zero-padded or reduced, and their last 8
                    // digits still equal oathtool's 8-digit code.
                    for (int digits : {9, 10}) {
                        const std::string code = ComputeTotp(bytes, algorithm, t, step, digits);
                        // The length check also proves that short values are padded with leading
                        // zeros up to the requested length.
                        ASSERT_EQ(code.size(), static_cast<std::size_t>(digits));
                        EXPECT_EQ(QString::fromStdString(code).right(8), eight);
                        EXPECT_LT(std::stoull(code), 1ull << 31);
                    }
                }
}

// Each line is expected to return an empty string. The cases are an unknown hash, a lower-case
// hash name (so the name match is case-sensitive), 3 and 11 digits (just outside the 4 to 10 used
// above), a step of 0, a negative time and an empty seed.
TEST(Totp, RefusesWhatTheTokenCannotShow) {
    const auto seed = Bytes("12345678901234567890");
    EXPECT_EQ(ComputeTotp(seed, "SHA512", 59, 30, 6), "");
    EXPECT_EQ(ComputeTotp(seed, "sha1", 59, 30, 6), "");
    EXPECT_EQ(ComputeTotp(seed, "SHA1", 59, 30, 3), "");
    EXPECT_EQ(ComputeTotp(seed, "SHA1", 59, 30, 11), "");
    EXPECT_EQ(ComputeTotp(seed, "SHA1", 59, 0, 6), "");
    EXPECT_EQ(ComputeTotp(seed, "SHA1", -1, 30, 6), "");
    EXPECT_EQ(ComputeTotp({}, "SHA1", 59, 30, 6), "");
}

// The clock text is read as UTC seconds since the epoch. It is accepted in two forms: all slashes,
// or a space before a colon-separated time.
TEST(TokenClock, ReadsTheClockTexts) {
    // 2026-12-13 10:00:00 UTC
    constexpr std::int64_t t = 1797156000;
    EXPECT_EQ(ParseTokenClock(u"2026/12/13/10/00/00"), t);
    EXPECT_EQ(ParseTokenClock(u"2026/12/13 10:00:00"), t);
    // Only the seconds field differs from the first line, so the result moves by exactly 7.
    EXPECT_EQ(ParseTokenClock(u"2026/12/13/10/00/07"), t + 7);
    // The epoch itself gives 0, the lowest value accepted; a second earlier is refused below.
    EXPECT_EQ(ParseTokenClock(u"1970/01/01/00/00/00"), 0);
    // The last second of a leap day is accepted, so February 29 is checked against the year.
    EXPECT_EQ(ParseTokenClock(u"2024/02/29/23/59/59"), 1709251199);
}

TEST(TokenClock, RefusesOtherTexts) {
    // Every text here must be refused. Fields have a fixed width (a three-digit day and a
    // five-digit year fail) and are checked against their ranges (month 13, hour 24, minute 60,
    // February 29 in a non-leap year). Nothing may come before or after the six fields: no leading
    // space, no trailing slash, no trailing character.
    for (const char16_t* text :
         {u"", u"2026/12/13/10/00", u"2026/12/13/10/00/00/", u"2026/12/13/10/00/00x", u"2026/13/13/10/00/00",
          u"2023/02/29/10/00/00", u"2026/12/13/24/00/00", u"2026/12/13/10/60/00", u"1969/12/31/23/59/59",
          u"2026//12/13/10/00", u"2026/12/013/10/00/00", u"20261/12/13/10/00/00", u" 2026/12/13/10/00/00"})
        EXPECT_FALSE(ParseTokenClock(text).has_value()) << QString::fromUtf16(text).toStdString();
}

// The computer's clock, standing at a given second.
class ComputerClock final : public IClock {
public:
    // Now() always returns this fixed second, so the computer's clock can be set apart from the
    // clock text the fake token reports.
    explicit ComputerClock(std::int64_t unixTime) : at_(unixTime) {}
    std::chrono::system_clock::time_point Now() const override {
        return std::chrono::system_clock::time_point(std::chrono::seconds(at_));
    }

private:
    // The computer's time in seconds since the epoch; it never changes after construction.
    std::int64_t at_;
};

// The write is proved at the token's clock, one step either side; two steps off is a mismatch.
TEST(VerifyWrittenSeed, AcceptsOneStepEitherSideOfTheTokensClock) {
    test::FakeDevice fake;
    test::FakePrompts prompts;
    test::RecordingLog log;
    // The context carries the reader name, the current key, the serial and profile 7. Profile 7
    // appears as the "7-" prefix of the failure message and as the last argument of CardReadOTP.
    const OperationContext ctx{fake.Api(),
                               prompts,
                               log,
                               QStringLiteral("Tarvik Token 00 00"),
                               QStringLiteral("00112233445566778899AABBCCDDEEFF"),
                               QStringLiteral("TVK1"),
                               7};
    const QByteArray seed = QByteArray::fromHex("3132333435363738393a3b3c3d3e3f40");
    const WrittenSeed written{std::vector<std::uint8_t>(seed.begin(), seed.end()), "SHA256", 8, 60};
    fake.clock = "2026/12/13 10:00:30";
    // 1797156030 modulo 60 is 30, so the token's clock sits mid-step. Offsets of ±60 seconds then
    // land mid-step in the neighbouring steps, not on a boundary.
    constexpr std::int64_t clock = 1797156030;
    for (int offset : {-2, -1, 0, 1, 2}) {
        // The fake token returns a code computed with oathtool at the token's clock shifted by
        // offset steps. Only the code varies between iterations; the clock text stays the same.
        fake.otp =
            test::OathtoolTotp(seed, clock + offset * 60, QStringLiteral("SHA256"), 60, 8).toStdString();
        const VerifyOutcome v = VerifyWrittenSeed(ctx, written, ComputerClock(clock));
        // Steps -1, 0 and +1 pass and report their offset in stepOffset; -2 and +2 are a mismatch.
        if (offset >= -1 && offset <= 1) {
            EXPECT_EQ(v.status, STATUS_OK) << offset << " " << v.message.toStdString();
            EXPECT_EQ(v.stepOffset, offset);
        } else {
            EXPECT_EQ(v.status, STATUS_VERIFY_MISMATCH) << offset;
            EXPECT_TRUE(v.message.startsWith(QStringLiteral("7-Verify failed"))) << v.message.toStdString();
            EXPECT_TRUE(v.message.endsWith(QStringLiteral("![7FFF0101]"))) << v.message.toStdString();
        }
        // Whatever the outcome, the result carries the code and clock text exactly as the token
        // gave them.
        EXPECT_EQ(v.tokenCode, QString::fromStdString(fake.otp));
        EXPECT_EQ(v.tokenClock, QStringLiteral("2026/12/13 10:00:30"));
    }
    // The code is read with the key, for the profile written.
    const auto reads = fake.CallsOf("CardReadOTP");
    ASSERT_FALSE(reads.empty());
    // In the recorded CardReadOTP arguments, index 1 is the current key and index 2 is the profile
    // number as text.
    EXPECT_EQ(reads.back().args[1], "00112233445566778899AABBCCDDEEFF");
    EXPECT_EQ(reads.back().args[2], "7");
}

// The right code at the token's clock is not enough: a token whose clock is more than one step away from the
// computer's gives codes no server accepts.
TEST(VerifyWrittenSeed, FailsATokenWhoseClockIsMoreThanAStepOff) {
    test::FakeDevice fake;
    test::FakePrompts prompts;
    test::RecordingLog log;
    const OperationContext ctx{fake.Api(),          prompts, log, QStringLiteral("R"), QStringLiteral("K"),
                               QStringLiteral("S"), 5};
    const QByteArray seed("12345678901234567890");
    // Step 60 and 6 digits, with the token's code exact at its own clock, so only the computer's
    // clock decides each case.
    const WrittenSeed written{std::vector<std::uint8_t>(seed.begin(), seed.end()), "SHA1", 6, 60};
    fake.clock = "2026/12/13 10:00:30";
    constexpr std::int64_t tokenClock = 1797156030;
    fake.otp = test::OathtoolTotp(seed, tokenClock, QStringLiteral("SHA1"), 60, 6).toStdString();
    struct Case {
        std::int64_t computer;
        int32_t status;
        const char* message; // how the failure ends, before the status
    };
    // The limit is inclusive: a difference of exactly 60 seconds passes and 61 fails. A difference
    // of 3600 seconds is also shown, to check the "ahead" wording.
    const Case cases[] = {
        {tokenClock, STATUS_OK, ""},
        {tokenClock + 60, STATUS_OK, ""},
        {tokenClock - 60, STATUS_OK, ""},
        {tokenClock + 61, STATUS_VERIFY_CLOCK,
         "the token's clock 2026/12/13 10:00:30 is 61 seconds behind this computer's UTC clock "
         "2026/12/13 10:01:31, more than one time step (60 seconds)"},
        {tokenClock - 3600, STATUS_VERIFY_CLOCK,
         "the token's clock 2026/12/13 10:00:30 is 3600 seconds ahead of this computer's UTC clock "
         "2026/12/13 09:00:30, more than one time step (60 seconds)"},
    };
    for (const Case& c : cases) {
        const VerifyOutcome v = VerifyWrittenSeed(ctx, written, ComputerClock(c.computer));
        EXPECT_EQ(v.status, c.status) << c.computer << " " << v.message.toStdString();
        // clockOff is the token's time minus the computer's. For example, computer = token + 61
        // gives -61, which the message words as "61 seconds behind".
        EXPECT_EQ(v.clockOff, tokenClock - c.computer);
        if (c.status != STATUS_OK) {
            // The failure message is the profile prefix, "Verify failed: ", the detail, and then
            // the bracketed code.
            EXPECT_EQ(v.message,
                      QStringLiteral("5-Verify failed: %1![7FFF0102]").arg(QLatin1String(c.message)));
        } else {
            EXPECT_TRUE(v.message.isEmpty()) << v.message.toStdString();
        }
    }
    // A wrong code is a mismatch whatever the clocks say.
    fake.otp = "000000";
    EXPECT_EQ(VerifyWrittenSeed(ctx, written, ComputerClock(tokenClock - 3600)).status,
              STATUS_VERIFY_MISMATCH);
}

TEST(VerifyWrittenSeed, PassesTheDevicesRefusalsOn) {
    test::FakeDevice fake;
    test::FakePrompts prompts;
    test::RecordingLog log;
    const OperationContext ctx{fake.Api(),          prompts, log, QStringLiteral("R"), QStringLiteral("K"),
                               QStringLiteral("S"), 3};
    const WrittenSeed written{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "SHA1", 6, 30};

    // SetStatusOnce makes only the next call to that entry return the given status. Each refusal
    // below therefore affects a single run.
    fake.SetStatusOnce("CardReadOTP", STATUS_EMPTY_SEED);
    const ComputerClock computer(1797156000);
    VerifyOutcome v = VerifyWrittenSeed(ctx, written, computer);
    EXPECT_EQ(v.status, STATUS_EMPTY_SEED);
    // A device status is passed on unchanged, and the message ends with it as eight hex digits in
    // brackets.
    EXPECT_TRUE(v.message.endsWith(QStringLiteral("![00003001]"))) << v.message.toStdString();

    fake.SetStatusOnce("CardReadSnAndTime", STATUS_NOT_CONNECTED);
    v = VerifyWrittenSeed(ctx, written, computer);
    EXPECT_EQ(v.status, STATUS_NOT_CONNECTED);
    // The count is still 1, from the first run only: the clock is read before the code, and a
    // failed clock read stops the run before CardReadOTP.
    EXPECT_TRUE(fake.CallsOf("CardReadOTP").size() == 1) << "no code is read without the clock";

    // Clock text the parser refuses is reported as a mismatch whose message says "not a date", not
    // as a device failure.
    fake.clock = "not a clock";
    v = VerifyWrittenSeed(ctx, written, computer);
    EXPECT_EQ(v.status, STATUS_VERIFY_MISMATCH);
    EXPECT_TRUE(v.message.contains(QStringLiteral("not a date"))) << v.message.toStdString();
    // No run above, successful or not, wrote a log row.
    EXPECT_TRUE(log.Rows().empty()) << "verifying logs nothing";
}

} // namespace
} // namespace tarvik::cli
