// CardReadOTP against references: oathtool, the RFC 6238 Appendix B vectors, and RFC 4226 truncation
// computed here for the lengths oathtool does not produce.

#include "KorrinFixture.h"
#include "OtpReference.h"
#include "wire/KorrinWire.h"

#include <QDateTime>
#include <QTimeZone>
#include <cstring>

namespace tarvik::testing {
namespace {
namespace st = wire::status;
using testbed::TokenState;

// The 20-byte seed goes with SHA1 and the 32-byte one with SHA256 in every test below; the choice
// is made by comparing the algorithm or hash.
const QByteArray kSeed20("12345678901234567890");
const QByteArray kSeed32("12345678901234567890123456789012");

class KorrinOtpTest : public KorrinTest {
protected:
    // Puts `seed` into profile 0 with the clock standing at `unixTime`, configures the profile through
    // CardConfig and reads its OTP.
    std::string otp(const QByteArray& seed, int64_t unixTime, const char* algorithm, int step, int digits) {
        // Each call builds a new token state, so profile 0 holds only this seed and the clock
        // stays at unixTime, which makes the expected code depend on nothing else.
        TokenState s;
        s.clockFixedAt = unixTime;
        s.profiles[0].seed = seed;
        use(s);
        // A failed configuration is recorded but does not stop the read, so a later mismatch still
        // shows what the token returned.
        EXPECT_EQ(api().CardConfig(reader(), key(), 0, algorithm, step, digits, 0, nullptr, nullptr, 0, 0),
                  st::kOk);
        char buffer[16];
        // The buffer is filled with '#' instead of zeros, so a code written without its terminator
        // leaves no '\0' in the 16 bytes and the memchr check below fails.
        std::memset(buffer, '#', sizeof buffer);
        const int32_t rc = api().CardReadOTP(reader(), key(), 0, buffer);
        EXPECT_EQ(rc, st::kOk);
        // On a failed read the empty string is returned, so the caller's comparison fails as well
        // and the buffer contents are not used.
        if (rc != st::kOk)
            return {};
        EXPECT_NE(std::memchr(buffer, '\0', sizeof buffer), nullptr) << "terminated within 16 bytes";
        // The std::string is built from the bytes up to the first '\0'.
        return buffer;
    }
};

TEST_F(KorrinOtpTest, MatchesOathtoolForBothAlgorithmsLengthsStepsAndClocks) {
    // At step 30, for example, 59 falls in window 1 (59 / 30 = 1), but at step 60 it falls in
    // window 0, so one clock tests two counters.
    const int64_t clocks[] = {59, 1111111109, 1700000015, 1796075346, 2000000000, 4102444799};
    for (const char* algorithm : {"SHA1", "SHA256"})
        for (int digits : {6, 7, 8})
            for (int step : {30, 60})
                for (int64_t t : clocks) {
                    // strcmp compares the text itself, so the seed follows the algorithm name used
                    // in this pass of the loop.
                    const QByteArray& seed = std::strcmp(algorithm, "SHA1") == 0 ? kSeed20 : kSeed32;
                    EXPECT_EQ(otp(seed, t, algorithm, step, digits),
                              test::OathtoolTotp(seed, t, QString::fromLatin1(algorithm), step, digits)
                                  .toStdString())
                        << algorithm << " " << digits << " digits, step " << step << ", time " << t;
                }
}

TEST_F(KorrinOtpTest, MatchesOathtoolWithAnOddSeedAndAClockSetByTimeText) {
    const QByteArray seed = QByteArray::fromHex("3f8a01ff0042e9c7d3b5a6");
    TokenState s;
    s.profiles[0].seed = seed;
    use(s);
    // The running clock is set to the start of a step window, so the code cannot change before it is read.
    ASSERT_EQ(api().CardConfig(reader(), key(), 0, "SHA256", 60, 8, 0, "2031/05/06/07/08/00", nullptr, 0, 0),
              st::kOk);
    char code[16] = {};
    ASSERT_EQ(api().CardReadOTP(reader(), key(), 0, code), st::kOk);
    // The expected time is the same calendar text read as UTC, so the test requires the token to
    // take the time text as UTC.
    const int64_t t = QDateTime(QDate(2031, 5, 6), QTime(7, 8, 0), QTimeZone::utc()).toSecsSinceEpoch();
    EXPECT_EQ(std::string(code), test::OathtoolTotp(seed, t, QStringLiteral("SHA256"), 60, 8).toStdString());
}

TEST_F(KorrinOtpTest, Rfc6238AppendixBVectors) {
    struct Vector {
        int64_t time;
        const char* sha1;
        const char* sha256;
    };
    // The last time, 20000000000, does not fit in 32 bits, so this vector only passes if the token
    // carries the time in 64 bits.
    const Vector vectors[] = {
        {59, "94287082", "46119246"},         {1111111109, "07081804", "68084774"},
        {1111111111, "14050471", "67062674"}, {1234567890, "89005924", "91819424"},
        {2000000000, "69279037", "90698825"}, {20000000000, "65353130", "77737706"},
    };
    for (const Vector& v : vectors) {
        EXPECT_EQ(otp(kSeed20, v.time, "SHA1", 30, 8), v.sha1) << v.time;
        EXPECT_EQ(otp(kSeed32, v.time, "SHA256", 30, 8), v.sha256) << v.time;
    }
}

TEST_F(KorrinOtpTest, FourAndTenDigitCodesFollowRfc4226Truncation) {
    struct Case {
        const char* algorithm;
        QCryptographicHash::Algorithm hash;
        int step;
    };
    const Case cases[] = {{"SHA1", QCryptographicHash::Sha1, 30},
                          {"SHA1", QCryptographicHash::Sha1, 60},
                          {"SHA256", QCryptographicHash::Sha256, 30},
                          {"SHA256", QCryptographicHash::Sha256, 60}};
    for (const Case& c : cases)
        for (int digits : {4, 5, 9, 10})
            for (int64_t t : {int64_t{0}, int64_t{1111111109}, int64_t{1796075346}, int64_t{20000000000}}) {
                // The seed is chosen by hash, which gives the same pairing as choosing it by the
                // algorithm name in the other tests.
                const QByteArray& seed = c.hash == QCryptographicHash::Sha1 ? kSeed20 : kSeed32;
                const std::string expected =
                    test::Rfc4226(seed, static_cast<uint64_t>(t / c.step), c.hash, digits).toStdString();
                const std::string got = otp(seed, t, c.algorithm, c.step, digits);
                EXPECT_EQ(got, expected)
                    << c.algorithm << " " << digits << " digits, step " << c.step << ", time " << t;
                // The length check needs the code padded to exactly `digits` characters, leading
                // zeros kept, even where the truncated value has fewer digits.
                EXPECT_EQ(got.size(), static_cast<size_t>(digits));
            }
}

} // namespace
} // namespace tarvik::testing
