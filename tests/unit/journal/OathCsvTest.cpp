// The OATH CSV reader: the hash from the secret's length or its own column, comments and blank lines, and
// every bad line refused with its number.
#include "seed/oathcsv/OathCsv.h"

#include <gtest/gtest.h>

namespace tarvik::testing {
namespace {

// Every test goes through this one call, so each reads as plain text in and parsed content out.
OathCsvContent Parse(const std::string& text) {
    return ParseOathCsvText(text);
}

// With no sixth column the secret's length picks the hash: the test expects a 20-byte secret to
// come out as SHA1 and a 32-byte one as SHA256.
const std::string kSha1Secret = "3132333435363738393031323334353637383930"; // 20 bytes
const std::string kSha256Secret = "3132333435363738393031323334353637383930313233343536373839303132"; // 32

TEST(OathCsvTest, TakesEntriesWithTheirHashDigitsAndStep) {
    // The input mixes CRLF and LF endings, a comment line, a blank line, spaces around fields,
    // lower-case "totp" and a last line with no line break; all four tokens must still come
    // through.
    const OathCsvContent c =
        Parse("# serial, secret, type, digits, step\r\n\n"
              "TVK-1, " +
              kSha1Secret +
              ", TOTP, 6, 30\r\n"
              "TVK-2," +
              kSha256Secret +
              ",totp,8,60\n"
              "  TVK-3 , 0102030405060708090a0b0c0d0e0f10 , TOTP , 6 , 30 , HMAC-SHA256\n"
              "TVK-4, " +
              kSha256Secret + ", TOTP, 10, 30, sha1");
    ASSERT_TRUE(c.ok) << c.badLine << ": " << c.problem.toStdString();
    ASSERT_EQ(c.entries.size(), 4u);
    EXPECT_EQ(c.entries[0].serial, QByteArray("TVK-1"));
    EXPECT_EQ(c.entries[0].secret.size(), 20u);
    EXPECT_EQ(c.entries[0].settings.algorithm, QByteArray("SHA1"));
    EXPECT_EQ(c.entries[1].settings.algorithm, QByteArray("SHA256"));
    EXPECT_EQ(c.entries[1].settings.digits, 8);
    EXPECT_EQ(c.entries[1].settings.timeStep, 60);
    EXPECT_EQ(c.entries[2].serial, QByteArray("TVK-3"));
    // A 16-byte secret fits neither length, so its hash comes from the sixth column, where
    // "HMAC-SHA256" is read as SHA256.
    EXPECT_EQ(c.entries[2].settings.algorithm, QByteArray("SHA256"));
    EXPECT_EQ(c.entries[3].settings.algorithm, QByteArray("SHA1")) << "the column wins over the length";
    // Ten digits are taken here, while three are refused below.
    EXPECT_EQ(c.entries[3].settings.digits, 10);

    // The seed source is built from the parsed entries; it answers by serial, and unknown serials
    // give false or an empty result rather than an error.
    OathCsvSeedSource source(std::move(const_cast<OathCsvContent&>(c).entries));
    std::vector<std::uint8_t> seed;
    EXPECT_TRUE(source.SeedFor("TVK-2", seed));
    EXPECT_EQ(seed.size(), 32u);
    EXPECT_FALSE(source.SeedFor("TVK-9", seed));
    EXPECT_EQ(source.SettingsFor("TVK-2")->digits, 8);
    EXPECT_FALSE(source.SettingsFor("TVK-9"));
}

TEST(OathCsvTest, RefusesTheFirstBadLineByNumber) {
    const std::string good = "TVK-1, " + kSha1Secret + ", TOTP, 6, 30\n";
    struct Case {
        std::string line;
        const char* reason;
    };
    // Each bad line is tried alone. The "twice" case repeats TVK-1, which the good line already
    // used. The 16-byte secret with no sixth column is refused because its length names no hash.
    const std::vector<Case> cases = {
        {"TVK-2, " + kSha1Secret + ", TOTP, 6", "columns"},
        {"TVK-2, " + kSha1Secret + ", TOTP, 6, 30, SHA1, extra", "columns"},
        {", " + kSha1Secret + ", TOTP, 6, 30", "serial"},
        {"TVK-2, 31323, TOTP, 6, 30", "hex"},
        {"TVK-2, zz" + kSha1Secret.substr(2) + ", TOTP, 6, 30", "hex"},
        {"TVK-2, " + std::string(130, 'a') + ", TOTP, 6, 30", "hex"},
        {"TVK-2, " + kSha1Secret + ", HOTP, 6, 30", "TOTP"},
        {"TVK-2, " + kSha1Secret + ", TOTP, 3, 30", "digits"},
        {"TVK-2, " + kSha1Secret + ", TOTP, 6, 45", "step"},
        {"TVK-2, " + kSha1Secret + ", TOTP, six, 30", "digits"},
        {"TVK-2, " + kSha1Secret + ", TOTP, 6, 30, MD5", "hash"},
        {"TVK-2, 0102030405060708090a0b0c0d0e0f10, TOTP, 6, 30", "sixth column"},
        {"TVK-1, " + kSha1Secret + ", TOTP, 6, 30", "twice"},
        {std::string("TVK-2\0, ", 8) + kSha1Secret + ", TOTP, 6, 30", "NUL"},
    };
    for (const Case& c : cases) {
        const OathCsvContent r = Parse("# header\n" + good + c.line + "\n" + good);
        EXPECT_FALSE(r.ok) << c.line;
        EXPECT_EQ(r.badLine, 3) << c.line;
        // Only a keyword of the message is checked, so its wording may change around it.
        EXPECT_TRUE(r.problem.contains(QLatin1String(c.reason)))
            << c.line << " -> " << r.problem.toStdString();
    }
}

} // namespace
} // namespace tarvik::testing
