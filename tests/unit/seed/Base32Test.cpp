#include "seed/Base32.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tarvik {
namespace {

constexpr std::uint8_t kCanary = 0xEE;

struct Decoded {
    int result;
    std::vector<std::uint8_t> bytes; // the first result bytes of the buffer
    bool guardIntact;                // nothing written past the reported length or the capacity
};

// Decodes into a buffer of capacity bytes followed by a guard, both filled with a non-zero canary so a
// byte that should be zero, or one written where it should not be, shows.
Decoded Decode(const std::string& text, std::size_t capacity = kSeedWriteBufferSize) {
    std::vector<std::uint8_t> buffer(capacity + 64, kCanary);
    const int result = Base32Decode(text.c_str(), text.size(), buffer.data(), capacity);
    Decoded d{result, {}, true};
    const std::size_t used = result > 0 ? static_cast<std::size_t>(result) : 0;
    d.bytes.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(used));
    for (std::size_t i = used; i < buffer.size(); ++i)
        d.guardIntact = d.guardIntact && buffer[i] == kCanary;
    return d;
}

std::vector<std::uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

struct Case {
    const char* name;
    std::string text;
    std::vector<std::uint8_t> expected; // empty: refused
};

const std::string kSeed16 = "JBSWY3DPEHPK3PXP"; // "Hello!" DE AD BE EF

const Case kCases[] = {
    {"sixteen characters give ten bytes", kSeed16, Bytes("Hello!\xDE\xAD\xBE\xEF")},
    {"thirty-two give twenty", "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ", Bytes("12345678901234567890")},
    {"trailing padding decodes the same",
     "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ========", Bytes("12345678901234567890")},
    {"full groups of the standard's examples", "MZXW6YTB", Bytes("fooba")},
    {"padded group of four", "MZXQ====", Bytes("fo")},
    {"padded group of seven", "MZXW6YQ=", Bytes("foob")},
    {"padded group of five", "MZXW6===", Bytes("foo")},
    {"padded group of two", "MY======", Bytes("f")},
    {"three data characters: a second byte of 0", "MFR", {0x61, 0x00}},
    {"six data characters: a fourth byte of 0", "MFRGGZ", {0x61, 0x62, 0x63, 0x00}},
    {"spaces between groups", "JBSW Y3DP EHPK 3PXP", Bytes("Hello!\xDE\xAD\xBE\xEF")},
    {"spaces before, after and doubled", "  JBSWY3DP  EHPK3PXP ", Bytes("Hello!\xDE\xAD\xBE\xEF")},
    {"'=' inside: the data characters in order", "MZ=XW=6", Bytes("foo")},
    {"'=' first", "==MZXW6YTB", Bytes("fooba")},
    {"'=' and spaces mixed inside", "MZ = XW 6Y =TB", Bytes("fooba")},
    {"lower case", "jbswy3dpehpk3pxp", {}},
    {"one lower-case letter", "JBSWY3DPEHPK3PXp", {}},
    {"digits outside the alphabet", "JBSWY3DPEHPK3PX1", {}},
    {"0, 8 and 9", "A0A8A9AA", {}},
    {"tab", "JBSW\tY3DP", {}},
    {"line feed", "JBSWY3DP\n", {}},
    {"carriage return and line feed", "JBSWY3DP\r\nEHPK3PXP", {}},
    {"non-ASCII (UTF-8)", "JBSWY3DP\xC3\x89", {}},
    {"a Latin-1 byte", "JBSWY3DP\xE9", {}},
    {"'-' between groups", "JBSW-Y3DP", {}},
    {"only spaces", std::string(256, ' '), {}},
    {"only '='", std::string(256, '='), {}},
    {"spaces and '=' alone", " = = ", {}},
};

TEST(Base32Decode, CasesTable) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const Decoded d = Decode(c.text);
        EXPECT_EQ(d.result, static_cast<int>(c.expected.size()));
        EXPECT_EQ(d.bytes, c.expected);
        EXPECT_TRUE(d.guardIntact);
    }
}

TEST(Base32Decode, RefusesAbsentEmptyAndMisstatedTexts) {
    std::uint8_t out[16] = {};
    EXPECT_EQ(Base32Decode(nullptr, 8, out, sizeof out), 0);
    EXPECT_EQ(Base32Decode("", 0, out, sizeof out), 0);
    EXPECT_EQ(Base32Decode("", 1, out, sizeof out), 0);
    EXPECT_EQ(Base32Decode("MZXW6YTB", 0, out, sizeof out), 0);
    // Refused on the length alone, before the text is read.
    EXPECT_EQ(Base32Decode("MZXW6YTB", BASE32_MAX_INPUT + 1, out, sizeof out), 0);
    for (const std::uint8_t b : out)
        EXPECT_EQ(b, 0);
}

TEST(Base32Decode, TerminatorMayStandLastButNotInside) {
    std::uint8_t out[16] = {};
    // Length counting the terminator.
    EXPECT_EQ(Base32Decode("MZXW6YTB", 9, out, sizeof out), 5);
    EXPECT_EQ(std::memcmp(out, "fooba", 5), 0);
    // A zero inside the stated length would silently shorten the seed.
    const char inside[] = "MZXW\0"
                          "6YTB";
    EXPECT_EQ(Base32Decode(inside, sizeof inside - 1, out, sizeof out), 0);
    // Only the stated length counts; what follows it is not part of the text.
    EXPECT_EQ(Base32Decode("MZXW6YTBxx", 8, out, sizeof out), 5);
    EXPECT_EQ(Base32Decode("MZ XW6YTB", 5, out, sizeof out), 2); // "MZ XW": four data characters
}

// The decoded length for c data characters, counted in double precision as the token's tools count it.
int CountedLength(int c) {
    volatile double withOffset = static_cast<double>(c) + 1.6;
    volatile double shifted = withOffset - 1.0;
    return static_cast<int>(shifted / 1.6);
}

TEST(Base32Decode, DecodedLengthForOneToSeventeenCharacters) {
    // Fixed points: 3 data characters give 2 bytes, 9 give 5 (not 6), 1 gives 1.
    EXPECT_EQ(CountedLength(1), 1);
    EXPECT_EQ(CountedLength(3), 2);
    EXPECT_EQ(CountedLength(9), 5);
    for (int c = 1; c <= 17; ++c) {
        SCOPED_TRACE(c);
        // 'B' = 1: every fifth bit set, so each completed byte is non-zero and the extra byte stands out.
        const std::string text(static_cast<std::size_t>(c), 'B');
        const Decoded d = Decode(text);
        ASSERT_EQ(d.result, CountedLength(c));
        const int completed = 5 * c / 8;
        if (c % 8 == 0 || c % 8 == 2 || c % 8 == 4 || c % 8 == 5 || c % 8 == 7) {
            EXPECT_EQ(d.result, completed);
        } else if (c % 8 == 3 || c % 8 == 6) {
            EXPECT_EQ(d.result, completed + 1);
        }
        for (int i = 0; i < completed; ++i)
            EXPECT_NE(d.bytes[static_cast<std::size_t>(i)], 0) << "byte " << i;
        for (int i = completed; i < d.result; ++i)
            EXPECT_EQ(d.bytes[static_cast<std::size_t>(i)], 0) << "extra byte " << i;
        EXPECT_TRUE(d.guardIntact);
    }
}

TEST(Base32Decode, NeverDecodesPastTheCallersBuffer) {
    struct Bound {
        std::size_t capacity;
        std::size_t longestFitting; // data characters
    };
    // 2049 characters count 1280 bytes (their last 5 bits complete no byte), 2050 count 1281; 820 count 512,
    // 821 count 513.
    for (const Bound b : {Bound{kSeedWriteBufferSize, 2049}, Bound{kSeedLineBufferSize, 820}}) {
        SCOPED_TRACE(b.capacity);
        ASSERT_EQ(CountedLength(static_cast<int>(b.longestFitting)), static_cast<int>(b.capacity));
        ASSERT_EQ(CountedLength(static_cast<int>(b.longestFitting) + 1), static_cast<int>(b.capacity) + 1);
        const Decoded fits = Decode(std::string(b.longestFitting, 'Q'), b.capacity);
        EXPECT_EQ(fits.result, static_cast<int>(b.capacity));
        EXPECT_TRUE(fits.guardIntact);
        const Decoded over = Decode(std::string(b.longestFitting + 1, 'Q'), b.capacity);
        EXPECT_EQ(over.result, 0);
        EXPECT_TRUE(over.guardIntact);
        // Spaces and padding do not count toward the bound.
        const Decoded spaced =
            Decode(std::string(b.longestFitting, 'Q') + std::string(300, ' ') + "====", b.capacity);
        EXPECT_EQ(spaced.result, static_cast<int>(b.capacity));
    }
}

TEST(Base32Validity, AlphabetPaddingAndTerminator) {
    EXPECT_TRUE(IsValidBase32("ABCXYZ234567=", 13));
    EXPECT_TRUE(IsValidBase32("AB", 3)); // the terminator in the last position
    EXPECT_FALSE(IsValidBase32("AB\0C", 4));
    EXPECT_FALSE(IsValidBase32("AB C", 4));
    EXPECT_FALSE(IsValidBase32("ab", 2));
    EXPECT_TRUE(IsValidBase32("ABc", 2)); // only the first length characters count

    EXPECT_EQ(Base32Index('A'), 0);
    EXPECT_EQ(Base32Index('Z'), 25);
    EXPECT_EQ(Base32Index('2'), 26);
    EXPECT_EQ(Base32Index('7'), 31);
    for (const char ch : {'=', 'a', '1', '8', '0', ' ', '\0', '\xC3'})
        EXPECT_EQ(Base32Index(ch), -1) << static_cast<int>(ch);

    char text[] = " A B  C ";
    EXPECT_EQ(RemoveChar(text, ' '), 5);
    EXPECT_STREQ(text, "ABC");
    EXPECT_EQ(RemoveChar(text, ' '), 0);
}

} // namespace
} // namespace tarvik
