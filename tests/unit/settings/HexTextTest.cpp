/*
 * Pins down the hex and text helpers: the value of a single hex character, lenient pair decoding
 * into a QByteArray or a bounded buffer, and upper-case encoding with a length cap. It also covers
 * the strict IsHexText check and conversion of a QString to the locale's 8-bit encoding, whole or
 * into a fixed buffer. Each test is a table of inputs with expected outputs, or direct calls with
 * edge sizes and null pointers.
 */
#include "settings/HexText.h"

#include <array>
#include <cstring>
#include <gtest/gtest.h>

namespace tarvik {
namespace {

// Only the low byte of the UTF-16 unit is examined. U+0141 and U+FF41 both have low byte 0x41
// ('A') and give 10, while U+0100 has low byte 0 and gives 0xFF like any non-digit.
TEST(HexText, HexDigitValueUsesTheLowEightBits) {
    const struct {
        char16_t ch;
        int value;
    } cases[] = {
        {u'0', 0},    {u'9', 9},    {u'a', 10},     {u'f', 15},       {u'A', 10},      {u'F', 15},
        {u'g', 0xFF}, {u'G', 0xFF}, {u'z', 0xFF},   {u' ', 0xFF},     {u'/', 0xFF},    {u':', 0xFF},
        {u'@', 0xFF}, {u'`', 0xFF}, {u'\x141', 10}, {u'\x100', 0xFF}, {u'\xFF41', 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.ch));
        EXPECT_EQ(HexDigitValue(QChar(c.ch)), c.value);
    }
}

// Characters are taken two at a time as 16 * high + low, kept to one byte, and a trailing odd
// character is dropped. A non-digit's 0xFF enters the sum: "G1" is 16*255+1 = 4081 = 0xFF1, kept
// as 0xF1.
TEST(HexText, HexToBytesDecodesPairsLeniently) {
    const struct {
        const char16_t* text;
        QByteArray bytes;
    } cases[] = {
        {u"", QByteArray()},
        {u"0", QByteArray()},
        {u"0a", QByteArray("\x0a", 1)},
        {u"aBc", QByteArray("\xab", 1)},
        {u"0A1b2C", QByteArray("\x0a\x1b\x2c", 3)},
        {u"00ff", QByteArray("\x00\xff", 2)},
        {u"G1", QByteArray("\xf1", 1)}, // 16 * 0xFF + 1
        {u"1G", QByteArray("\x0f", 1)}, // 16 + 0xFF
        {u"zz", QByteArray("\xef", 1)}, // 16 * 0xFF + 0xFF
        {u"\x141"
         "1",
         QByteArray("\xa1", 1)},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString());
        // Comparing hex forms keeps embedded zero bytes visible and makes a mismatch readable.
        EXPECT_EQ(HexToBytes(text).toHex(), c.bytes.toHex());
    }
}

TEST(HexText, HexToBytesIntoABufferStopsAtItsCapacity) {
    std::array<std::uint8_t, 4> buffer{};
    buffer.fill(0xAA);
    // A capacity of 2 decodes only the first two pairs and leaves the rest of the buffer
    // untouched. The return value is the count of bytes written.
    EXPECT_EQ(HexToBytes(u"0102030405", buffer.data(), 2), 2u);
    EXPECT_EQ(buffer, (std::array<std::uint8_t, 4>{0x01, 0x02, 0xAA, 0xAA}));
    EXPECT_EQ(HexToBytes(u"0102", buffer.data(), 4), 2u);
    // A null buffer receives nothing and the count is 0.
    EXPECT_EQ(HexToBytes(u"01", nullptr, 4), 0u);
}

TEST(HexText, BytesToHexIsUpperCaseAndBounded) {
    const std::uint8_t twoBytes[] = {0x0A, 0xF0};
    EXPECT_EQ(BytesToHex(twoBytes, 2), "0AF0");
    EXPECT_EQ(BytesToHex(QByteArray("\x00\x7f\xab", 3)), "007FAB");
    EXPECT_EQ(BytesToHex(twoBytes, 0), "");
    EXPECT_EQ(BytesToHex(nullptr, 5), "");

    // 1500 bytes are cut to the first 1023, giving 2046 characters; exactly 1023 bytes fit without
    // loss.
    const QByteArray big(1500, '\xc3');
    const QString hex = BytesToHex(big);
    EXPECT_EQ(hex.size(), 2 * 1023);
    EXPECT_EQ(hex, QString("C3").repeated(1023));
    EXPECT_EQ(BytesToHex(QByteArray(1023, '\x01')).size(), 2046);
}

// Unlike HexDigitValue, IsHexText refuses full-width letters. Odd length, spaces and a 0x prefix
// also fail.
TEST(HexText, IsHexTextNeedsAnEvenRunOfDigits) {
    const struct {
        const char16_t* text;
        bool hex;
    } cases[] = {
        {u"", false},     {u"abc", false},  {u"12G4", false},         {u"aB3f", true},
        {u"0A", true},    {u"0A 1", false}, {u"\xFF41\xFF41", false}, // full-width letters are not digits
        {u"0x1F", false}, {u"ffFF", true},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(IsHexText(text), c.hex);
    }
    EXPECT_FALSE(IsHexText(QString()));
}

TEST(HexText, WideToAnsiConvertsToTheLocaleEncoding) {
    const QString text = QStringLiteral("Tarvik Token 00 01 \u00e9");
    // WideToAnsi must give exactly what QString::toLocal8Bit gives, so the non-ASCII letter
    // depends on the locale.
    EXPECT_EQ(WideToAnsi(text), text.toLocal8Bit());
    EXPECT_EQ(WideToAnsi(QString()), QByteArray());
}

TEST(HexText, WideToAnsiIntoABufferNeverWritesPastItAndAlwaysTerminates) {
    std::array<char, 8> buffer{};
    buffer.fill('#');
    EXPECT_TRUE(WideToAnsi(QStringLiteral("abcdefg"), buffer.data(), buffer.size()));
    EXPECT_STREQ(buffer.data(), "abcdefg");

    buffer.fill('#');
    // With size 6, five characters and a terminator are written, and false reports the cut.
    // buffer[6] stays '#', so nothing past the given size is touched.
    EXPECT_FALSE(WideToAnsi(QStringLiteral("abcdefgh"), buffer.data(), 6));
    EXPECT_STREQ(buffer.data(), "abcde");
    EXPECT_EQ(buffer[6], '#');

    buffer.fill('#');
    // An empty text into a 1-byte buffer succeeds and writes only the terminator.
    EXPECT_TRUE(WideToAnsi(QString(), buffer.data(), 1));
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], '#');

    // Size 0 writes nothing: buffer[0] still holds the '\0' from the call before, and false is
    // returned.
    EXPECT_FALSE(WideToAnsi(QStringLiteral("a"), buffer.data(), 0));
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_FALSE(WideToAnsi(QStringLiteral("a"), nullptr, 8));
}

} // namespace
} // namespace tarvik
