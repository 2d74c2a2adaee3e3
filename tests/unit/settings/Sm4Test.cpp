/*
 * Tests Sm4Crypt, a block cipher call over whole 16-byte blocks that remembers the last key it was
 * given. It checks the standard's vectors and the reuse of that key when the key pointer is null.
 * It checks the refusal codes and what each refusal leaves in the capacity and the output, and it
 * compares results with the openssl command-line tool on random keys and data. Hex helpers go
 * through HexText. Because the key state is shared across calls, every test passes a key in its
 * first call.
 */
#include "settings/Sm4.h"

#include "settings/HexText.h"

#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <random>

namespace tarvik {
namespace {

using Block = std::array<std::uint8_t, 16>;

Block FromHex(const char* hex) {
    Block block{};
    // The hex must decode to exactly 16 bytes; a shorter decode fails the test and leaves the rest
    // of the block zero.
    EXPECT_EQ(HexToBytes(QString::fromLatin1(hex), block.data(), block.size()), block.size());
    return block;
}

QString ToHex(const std::uint8_t* bytes, std::size_t count) {
    // Lower case, because the expected vectors below are written that way.
    return BytesToHex(bytes, count).toLower();
}

// The standard vector uses this value both as the key and as the plaintext.
const Block kStandardKey = FromHex("0123456789abcdeffedcba9876543210");

TEST(Sm4Crypt, StandardVectorEnciphersAndDeciphers) {
    Block data = kStandardKey;
    std::uint32_t capacity = 16;
    // Enciphers in place, with the same buffer as input and output. Capacity gives the output's
    // room and comes back set to the length.
    ASSERT_EQ(Sm4Crypt(kStandardKey.data(), data.data(), 16, data.data(), &capacity, kSm4Encipher), 0);
    EXPECT_EQ(ToHex(data.data(), 16), "681edf34d206965e86b3e94f536e4246");
    EXPECT_EQ(capacity, 16u);

    Block plain{};
    // The capacity is still 16 from the previous call.
    ASSERT_EQ(Sm4Crypt(kStandardKey.data(), data.data(), 16, plain.data(), &capacity, kSm4Decipher), 0);
    EXPECT_EQ(plain, kStandardKey);
}

// The standard's second vector; after the first call the key comes from the remembered state.
TEST(Sm4Crypt, StandardVectorMillionTimesWithRememberedKey) {
    Block data = kStandardKey;
    std::uint32_t capacity = 16;
    ASSERT_EQ(Sm4Crypt(kStandardKey.data(), data.data(), 16, data.data(), &capacity, kSm4Encipher), 0);
    // Starting at 1, the first call plus the loop make a million encipherings. FAIL returns at the
    // first failure rather than reporting up to a million.
    for (int i = 1; i < 1000000; ++i) {
        if (Sm4Crypt(nullptr, data.data(), 16, data.data(), &capacity, kSm4Encipher) != 0) {
            FAIL() << "call " << i << " failed";
        }
    }
    EXPECT_EQ(ToHex(data.data(), 16), "595298c7c6fd271f0402f804c33d3f66");
}

TEST(Sm4Crypt, NullKeyUsesTheKeyOfTheLastCallThatGaveOne) {
    const Block keyA = FromHex("00112233445566778899aabbccddeeff");
    const Block keyB = kStandardKey;
    const Block plain = kStandardKey;
    std::uint32_t capacity = 16;
    Block withA{};
    Block withB{};
    ASSERT_EQ(Sm4Crypt(keyA.data(), plain.data(), 16, withA.data(), &capacity, kSm4Encipher), 0);
    ASSERT_EQ(Sm4Crypt(keyB.data(), plain.data(), 16, withB.data(), &capacity, kSm4Encipher), 0);
    ASSERT_NE(withA, withB);

    // A call refused for its capacity still takes its key.
    Block scratch{};
    // Giving keyA first makes the effect of the refused call visible. If the refused call ignored
    // keyB, the null-key call below would give withA.
    ASSERT_EQ(Sm4Crypt(keyA.data(), plain.data(), 16, scratch.data(), &capacity, kSm4Encipher), 0);
    std::uint32_t small = 0;
    // A capacity below the length returns 8 and sets capacity to the needed 16.
    ASSERT_EQ(Sm4Crypt(keyB.data(), plain.data(), 16, scratch.data(), &small, kSm4Encipher), 8);
    EXPECT_EQ(small, 16u);
    Block out{};
    ASSERT_EQ(Sm4Crypt(nullptr, plain.data(), 16, out.data(), &capacity, kSm4Encipher), 0);
    EXPECT_EQ(out, withB);

    ASSERT_EQ(Sm4Crypt(keyA.data(), plain.data(), 16, out.data(), &capacity, kSm4Encipher), 0);
    ASSERT_EQ(Sm4Crypt(nullptr, plain.data(), 16, out.data(), &capacity, kSm4Encipher), 0);
    EXPECT_EQ(out, withA);
}

// Bad pointers and lengths give -1 and a bad mode gives -2. In every refusal the capacity stays 48
// and the 0xAA fill is untouched. The length must be a nonzero multiple of 16, and it is checked
// before the mode.
TEST(Sm4Crypt, RefusalsAndTheirResults) {
    std::array<std::uint8_t, 48> in{};
    std::array<std::uint8_t, 48> out{};
    struct Case {
        const char* what;
        const std::uint8_t* in;
        std::uint32_t length;
        std::uint8_t* out;
        bool withCapacity;
        int mode;
        int expected;
    };
    const Case cases[] = {
        {"missing input", nullptr, 16, out.data(), true, kSm4Encipher, -1},
        {"length 0", in.data(), 0, out.data(), true, kSm4Encipher, -1},
        {"missing capacity", in.data(), 16, out.data(), false, kSm4Encipher, -1},
        {"length 15", in.data(), 15, out.data(), true, kSm4Encipher, -1},
        {"length 17", in.data(), 17, out.data(), true, kSm4Decipher, -1},
        {"missing output", in.data(), 16, nullptr, true, kSm4Encipher, -1},
        {"length checked before mode", in.data(), 15, out.data(), true, 2, -1},
        {"mode 2", in.data(), 16, out.data(), true, 2, -2},
        {"mode -1", in.data(), 32, out.data(), true, -1, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::uint32_t capacity = 48;
        out.fill(0xAA);
        EXPECT_EQ(Sm4Crypt(kStandardKey.data(), c.in, c.length, c.out, c.withCapacity ? &capacity : nullptr,
                           c.mode),
                  c.expected);
        EXPECT_EQ(capacity, 48u);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == 0xAA; }));
    }
}

TEST(Sm4Crypt, CapacityIsCheckedAndSetToTheLength) {
    std::array<std::uint8_t, 32> in{};
    std::array<std::uint8_t, 32> out{};
    out.fill(0xAA);
    std::uint32_t capacity = 16;
    // Refused for room: the needed 32 is reported and nothing is written.
    EXPECT_EQ(Sm4Crypt(kStandardKey.data(), in.data(), 32, out.data(), &capacity, kSm4Encipher), 8);
    EXPECT_EQ(capacity, 32u);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == 0xAA; }));

    // Spare room is accepted and the capacity is set down to the length.
    capacity = 100;
    EXPECT_EQ(Sm4Crypt(kStandardKey.data(), in.data(), 32, out.data(), &capacity, kSm4Encipher), 0);
    EXPECT_EQ(capacity, 32u);
}

// Enciphers with the openssl command line tool (ECB, no padding); decipher with `decipher`.
QByteArray OpensslSm4(const QByteArray& key, const QByteArray& data, bool decipher) {
    // -K takes the key as hex. -nopad fits the whole-block inputs, so the output is as long as the
    // input.
    QStringList args = {"enc", "-sm4-ecb", "-nopad", "-K", QString::fromLatin1(key.toHex())};
    if (decipher) {
        args << "-d";
    }
    QProcess openssl;
    openssl.start("openssl", args);
    if (!openssl.waitForStarted(10000)) {
        ADD_FAILURE() << "openssl did not start: " << openssl.errorString().toStdString();
        return {};
    }
    openssl.write(data);
    openssl.closeWriteChannel();
    openssl.waitForFinished(10000);
    if (openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        ADD_FAILURE() << "openssl failed: " << openssl.readAllStandardError().toStdString();
        // Returns empty after a non-fatal failure, so the caller's comparison fails as well.
        return {};
    }
    return openssl.readAllStandardOutput();
}

TEST(Sm4Crypt, MatchesOpensslOnRandomKeysAndBlocks) {
    // The seed is traced, so a failing run can be repeated with the same data.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> blocks(1, 4);
    const auto randomBytes = [&](int count) {
        QByteArray bytes(count, '\0');
        for (char& b : bytes) {
            b = static_cast<char>(byte(random));
        }
        return bytes;
    };

    for (int round = 0; round < 12; ++round) {
        const QByteArray key = randomBytes(16);
        const QByteArray plain = randomBytes(16 * blocks(random));
        const auto length = static_cast<std::uint32_t>(plain.size());
        SCOPED_TRACE("key " + key.toHex().toStdString() + " plain " + plain.toHex().toStdString());
        const auto* keyBytes = reinterpret_cast<const std::uint8_t*>(key.constData());

        // Enciphered in place.
        QByteArray ours = plain;
        auto* buffer = reinterpret_cast<std::uint8_t*>(ours.data());
        // An exact fit is accepted.
        std::uint32_t capacity = length;
        ASSERT_EQ(Sm4Crypt(keyBytes, buffer, length, buffer, &capacity, kSm4Encipher), 0);
        EXPECT_EQ(ours.toHex(), OpensslSm4(key, plain, false).toHex());

        // Deciphered into a separate buffer.
        const QByteArray cipher = randomBytes(static_cast<int>(length));
        QByteArray deciphered(cipher.size(), '\0');
        ASSERT_EQ(Sm4Crypt(keyBytes, reinterpret_cast<const std::uint8_t*>(cipher.constData()), length,
                           reinterpret_cast<std::uint8_t*>(deciphered.data()), &capacity, kSm4Decipher),
                  0);
        EXPECT_EQ(deciphered.toHex(), OpensslSm4(key, cipher, true).toHex());
    }
}

} // namespace
} // namespace tarvik
