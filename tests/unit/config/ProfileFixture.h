#pragma once

// The recording device, prompts and log an operation of the profile group is handed, for profile 7 on a
// connected reader.
#include "FakeClock.h"
#include "FakeDevice.h"
#include "FakePrompts.h"
#include "QtPrinters.h"
#include "device/OperationContext.h"

#include <QString>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tarvik::test {

class ProfileOpsTest : public ::testing::Test {
protected:
    static inline const QString kReaderName = QStringLiteral("Tarvik Token 00 00");
    static inline const QString kKey = QStringLiteral("00112233445566778899AABBCCDDEEFF");
    static inline const QString kSerialNumber = QStringLiteral("TVK0000000007");

    ProfileOpsTest() { device.serial = kSerialNumber.toStdString(); }

    OperationContext Ctx(int profile = 7, const QString& reader = kReaderName) {
        OperationContext ctx{device.Api(), prompts, log, reader, kKey, kSerialNumber, profile, &clock};
        ctx.session = &session;
        return ctx;
    }
    // Every argument of the one call of entry.
    std::vector<std::string> OnlyCall(const std::string& entry) const {
        const auto calls = device.CallsOf(entry);
        EXPECT_EQ(calls.size(), 1u) << entry;
        return calls.empty() ? std::vector<std::string>{} : calls[0].args;
    }
    std::vector<bool> RowResults() const {
        std::vector<bool> out;
        for (const RecordingLog::Row& row : log.Rows()) {
            EXPECT_EQ(row.serial, kSerialNumber);
            out.push_back(row.success);
        }
        return out;
    }
    void TearDown() override {
        // No operation leaves the device-busy flag taken.
        EXPECT_TRUE(session.TryLock());
        session.Unlock();
    }

    // 2026-12-13 09:59:59.400 UTC: "Auto time" waits for 10:00:00 and sends that.
    SettableClock clock{std::chrono::system_clock::from_time_t(1797155999) + std::chrono::milliseconds(400)};
    FakeDevice device;
    FakePrompts prompts;
    RecordingLog log;
    ReaderSession session;
};

using Entries = std::vector<std::string>;
using Args = std::vector<std::string>;

} // namespace tarvik::test
