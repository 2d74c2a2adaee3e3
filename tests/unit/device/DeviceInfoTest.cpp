/*
 * Checks ReadDeviceInfoFromToken through a DeviceApi whose CardReadSnAndTime entry points at a
 * recording function. Each test sets the global g_read with what that function writes and returns,
 * then calls the reader. It then compares the resulting DeviceInfo, and what the function saw:
 * reader name, profile, buffer sizes and whether the buffers arrived zeroed. SetUp resets g_read
 * before each test, so captured values never carry over. FormatClockText is checked on its own
 * against fixed UTC seconds.
 */
#include "device/DeviceInfo.h"

#include "QtPrinters.h"
#include "common/Clock.h"
#include "device/DeviceStatus.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

namespace tarvik {
namespace {

// What the fake CardReadSnAndTime writes and returns, and what it saw.
struct ReadFake {
    int32_t status = 0;
    std::string serial;
    std::string clock;
    // When set, each buffer is filled to its full offered size with no terminating NUL.
    bool fillWithoutNul = false;

    // Counted so the missing-entry test can prove the entry was never called.
    int calls = 0;
    std::string reader;
    int32_t profile = -1;
    int32_t serialSize = 0;
    int32_t clockSize = 0;
    // True only if every byte of both buffers was NUL on entry, checked over the sizes the caller
    // offered.
    bool buffersZeroed = false;
};
// Global because the entry is a plain function pointer and cannot carry state of its own.
ReadFake g_read;

int32_t FakeCardReadSnAndTime(const char* reader, int32_t profile, char* serial, int32_t* serialSize,
                              char* clock, int32_t* clockSize) {
    ++g_read.calls;
    g_read.reader = reader;
    g_read.profile = profile;
    // Read before anything is written, so these record the capacity the caller offered.
    g_read.serialSize = *serialSize;
    g_read.clockSize = *clockSize;
    const auto isZero = [](char c) { return c == '\0'; };
    g_read.buffersZeroed =
        std::all_of(serial, serial + *serialSize, isZero) && std::all_of(clock, clock + *clockSize, isZero);
    if (g_read.fillWithoutNul) {
        std::memset(serial, 'S', static_cast<std::size_t>(*serialSize));
        std::memset(clock, 'C', static_cast<std::size_t>(*clockSize));
    } else {
        // Copies size() + 1 bytes so the terminator goes too; the texts used here fit the 32- and
        // 64-byte buffers.
        std::memcpy(serial, g_read.serial.c_str(), g_read.serial.size() + 1);
        std::memcpy(clock, g_read.clock.c_str(), g_read.clock.size() + 1);
    }
    return g_read.status;
}

class ReadDeviceInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_read = ReadFake{};
        api.CardReadSnAndTime = &FakeCardReadSnAndTime;
    }
    DeviceApi api;
};

TEST_F(ReadDeviceInfoTest, ReadsSerialAndClockFromZeroedBuffersOfTheirFullSize) {
    g_read.serial = "TK2100000517";
    g_read.clock = "2024/02/29 23:59:58";
    const DeviceInfo info = ReadDeviceInfoFromToken(api, "Tarvik Token 00 00", 12);

    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(info.serialNumber, "TK2100000517");
    EXPECT_EQ(info.deviceTime, "2024/02/29 23:59:58");
    EXPECT_EQ(g_read.reader, "Tarvik Token 00 00");
    EXPECT_EQ(g_read.profile, 12);
    EXPECT_EQ(g_read.serialSize, 32);
    EXPECT_EQ(g_read.clockSize, 64);
    EXPECT_TRUE(g_read.buffersZeroed);
}

TEST_F(ReadDeviceInfoTest, FailureGivesEmptyTextsEvenWhenTheLibraryWroteSome) {
    g_read.status = STATUS_NOT_CONNECTED;
    g_read.serial = "TK2100000517";
    g_read.clock = "2024/02/29 23:59:58";
    const DeviceInfo info = ReadDeviceInfoFromToken(api, "Tarvik Token 00 00", 0);

    EXPECT_EQ(info.status, STATUS_NOT_CONNECTED);
    EXPECT_TRUE(info.serialNumber.isEmpty());
    EXPECT_TRUE(info.deviceTime.isEmpty());
}

TEST_F(ReadDeviceInfoTest, UnterminatedTextsAreCutAtTheBufferEnd) {
    g_read.fillWithoutNul = true;
    const DeviceInfo info = ReadDeviceInfoFromToken(api, "Tarvik Token 00 00", 0);

    EXPECT_EQ(info.status, 0);
    // Exactly 32 'S' characters means the text stops at the buffer's size and reads nothing past
    // it.
    EXPECT_EQ(info.serialNumber, QString(32, QLatin1Char('S')));
    EXPECT_EQ(info.deviceTime, QString(64, QLatin1Char('C')));
}

TEST_F(ReadDeviceInfoTest, MissingEntryIsReportedNotCalled) {
    api.CardReadSnAndTime = nullptr;
    const DeviceInfo info = ReadDeviceInfoFromToken(api, "Tarvik Token 00 00", 0);
    EXPECT_EQ(info.status, STATUS_ENTRY_MISSING);
    EXPECT_TRUE(info.serialNumber.isEmpty());
    EXPECT_TRUE(info.deviceTime.isEmpty());
    EXPECT_EQ(g_read.calls, 0);
}

TEST(FormatClockText, PadsEveryFieldAfterTheYear) {
    const struct {
        std::time_t utcSeconds;
        const char* text;
    } cases[] = {
        {1626253503, "2021/07/14/09/05/03"},
        {951868799, "2000/02/29/23/59/59"},
        {0, "1970/01/01/00/00/00"},
    };
    for (const auto& c : cases) {
        // Seconds become a UTC time first; for example, 0 gives "1970/01/01/00/00/00", with every
        // field after the year padded to two digits.
        EXPECT_EQ(FormatClockText(ToUtc(std::chrono::system_clock::from_time_t(c.utcSeconds))),
                  QString::fromLatin1(c.text));
    }
}

} // namespace
} // namespace tarvik
